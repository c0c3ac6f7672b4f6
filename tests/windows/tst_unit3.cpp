// TForm3, the splash: its layout, its picture, and its timer closing the modal loop.
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "CaptionBar.h"
#include "Fonts.h"
#include "Timer.h"
#include "Unit3.h"

namespace {

// Closes a dialog that failed to close itself, so that a fault fails the test instead of
// hanging it; the marker result tells which way the loop ended.
constexpr int Rescued = 99;
void RescueAfter(QDialog& dialog, int milliseconds) {
    QTimer::singleShot(milliseconds, &dialog, [&dialog] {
        if (dialog.isVisible()) dialog.done(Rescued);
    });
}

} // namespace

class TestUnit3 : public QObject {
    Q_OBJECT
  private slots:
    void layout() {
        TForm3 form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Vesk Web Editor"));
        QCOMPARE(form.Client->size(), QSize(330, 135));
        QCOMPARE(form.size(), QSize(330 + 2 * TCaptionBar::kBorder,
                                    135 + TCaptionBar::kHeight + 2 * TCaptionBar::kBorder));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // The caption bar is the window's own: the window manager is to draw nothing.
        const Qt::WindowFlags flags = form.windowFlags();
        QCOMPARE(form.windowType(), Qt::Dialog);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const auto* caption = form.findChild<TCaptionBar*>();
        QVERIFY(caption);
        QCOMPARE(caption->ShownText(), QStringLiteral("Vesk Web Editor"));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(0, 0, 128));
        for (const QWidget* control : QList<QWidget*>{form.Image1, form.Label1, form.Label2})
            QCOMPARE(control->parentWidget(), form.Client);
        QCOMPARE(form.Image1->geometry(), QRect(8, 8, 89, 121));
        QCOMPARE(form.Label1->text(), QStringLiteral("Vesk Web Editor Basic"));
        QCOMPARE(form.Label1->pos(), QPoint(120, 48));
        QCOMPARE(form.Label1->font(), DesignFont(QStringLiteral("MS Sans Serif"), 19));
        QCOMPARE(form.Label1->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(form.Label2->text(), QStringLiteral("3.0"));
        QCOMPARE(form.Label2->pos(), QPoint(192, 80));
        QVERIFY(!form.isVisible());
    }

    void picture() {
        TForm3 form;
        QCOMPARE(form.Image1->pixmap().size(), QSize(90, 120));
    }

    // The timer runs from creation, not from the showing.
    void timerRunsFromCreation() {
        TForm3 form;
        QCOMPARE(form.Timer1->Interval(), 6000);
        QVERIFY(form.Timer1->Enabled());
        QVERIFY(form.Timer1->Pending());
        QVERIFY(!form.TimeUp());
    }

    void closesByTimer() {
        TForm3 form(nullptr, 100);
        bool visibleWhileModal = false;
        QPoint centre;
        QTimer::singleShot(0, &form, [&] {
            visibleWhileModal = form.isVisible();
            centre = form.geometry().center();
        });
        RescueAfter(form, 20000);
        const int result = form.ShowModal();
        QVERIFY(result != Rescued);
        QVERIFY(visibleWhileModal);
        QVERIFY((centre - form.screen()->availableGeometry().center()).manhattanLength() <= 2);
        QVERIFY(form.TimeUp());
        QVERIFY(!form.isVisible());
        QVERIFY(!form.Timer1->Enabled());
    }

    // Escape, and a close from the window system, wait for the timer; its close still works.
    void closesOnlyByTimer() {
        TForm3 form(nullptr, 300);
        bool openAfterEscape = false;
        bool closeAccepted = true;
        bool openAfterClose = false;
        QTimer::singleShot(0, &form, [&] {
            QTest::keyClick(&form, Qt::Key_Escape);
            openAfterEscape = form.isVisible();
            closeAccepted = form.close();
            openAfterClose = form.isVisible();
        });
        RescueAfter(form, 20000);
        const int result = form.ShowModal();
        QVERIFY(result != Rescued);
        QVERIFY(openAfterEscape);
        QVERIFY(!closeAccepted);
        QVERIFY(openAfterClose);
        QVERIFY(form.TimeUp());
        QVERIFY(!form.isVisible());
    }

    // A start slower than the splash's time must not wait for another interval.
    void expiredBeforeShowModal() {
        TForm3 form(nullptr, 10);
        QTRY_VERIFY(form.TimeUp());
        RescueAfter(form, 20000);
        QVERIFY(form.ShowModal() != Rescued);
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestUnit3)
#include "tst_unit3.moc"
