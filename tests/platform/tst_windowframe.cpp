// Rectangles from stored values are made usable on the desktop: small, far off or absurd ones
// come back with a usable size and a caption within reach; usable ones come back unchanged.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include "WindowFrame.h"

class TestWindowFrame : public QObject {
    Q_OBJECT

  private slots:
    void usableRectangles_data() {
        // Two screens side by side (two-screens.json): 800 x 600 at the origin, and 1024 x 768
        // to its right, 100 pixels lower.
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("usable");
        QTest::newRow("within the screen") << QRect(10, 20, 600, 400) << QRect(10, 20, 600, 400);
        QTest::newRow("the whole screen") << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
        QTest::newRow("partly off the right, caption reachable")
            << QRect(700, 100, 400, 300) << QRect(700, 100, 400, 300);
        QTest::newRow("partly off the left, caption reachable")
            << QRect(-300, 100, 400, 300) << QRect(-300, 100, 400, 300);
        QTest::newRow("bottom below the screen")
            << QRect(100, 500, 400, 300) << QRect(100, 500, 400, 300);
        QTest::newRow("all zero") << QRect(0, 0, 0, 0) << QRect(0, 0, 200, 100);
        QTest::newRow("one pixel") << QRect(0, 0, 1, 1) << QRect(0, 0, 200, 100);
        QTest::newRow("negative size") << QRect(50, 60, -20, -30) << QRect(50, 60, 200, 100);
        QTest::newRow("caption above the screen")
            << QRect(100, -8, 400, 300) << QRect(100, 0, 400, 300);
        QTest::newRow("caption below the screen")
            << QRect(100, 590, 400, 300) << QRect(100, 300, 400, 300);
        QTest::newRow("caption across both screens")
            << QRect(700, 150, 400, 300) << QRect(700, 150, 400, 300);
        QTest::newRow("on the second screen")
            << QRect(1000, 200, 600, 400) << QRect(1000, 200, 600, 400);
        QTest::newRow("above the second screen, beside the first")
            << QRect(1000, 20, 600, 400) << QRect(1000, 100, 600, 400);
        QTest::newRow("far to the left") << QRect(-5000, 100, 400, 300) << QRect(0, 100, 400, 300);
        QTest::newRow("far away, onto the primary screen")
            << QRect(90000, 70000, 400, 300) << QRect(400, 300, 400, 300);
        QTest::newRow("larger than the desktop, which spans both screens")
            << QRect(0, 0, 99999, 2000000) << QRect(0, 0, 1824, 868);
        QTest::newRow("extreme corner")
            << QRect(2147483000, -2147483000, 300, 200) << QRect(500, 0, 300, 200);
    }
    void usableRectangles() {
        QFETCH(QRect, stored);
        QFETCH(QRect, usable);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(UsableOuterRect(stored), usable);
        QCOMPARE(UsableOuterRect(usable), usable);
    }

    // Without a window manager's frame the outer rectangle is the window's own, shown or not.
    void outerRectangleOfAHiddenWindow() {
        QWidget window;
        SetOuterRect(&window, QRect(30, 40, 300, 200));
        QCOMPARE(OuterRect(&window), QRect(30, 40, 300, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(OuterRect(&window), window.frameGeometry());
        QCOMPARE(OuterRect(&window).size(), QSize(300, 200));
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
