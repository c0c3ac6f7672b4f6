// The own caption bar: the window's shape around its client area, the caption it shows, and
// what clicks, drags and state changes do to the window.
#include <QDialog>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QtTest>

#include "CaptionBar.h"

namespace {

// Counts the paint events of a widget.
class TPaints : public QObject {
  public:
    // Installs itself as the widget's event filter; Qt removes the filter when this object is
    // destroyed, so it may live on the stack beside the widget.
    explicit TPaints(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Count;
        // Returning false lets each paint event go on to the widget, so counting does not stop the
        // bar from being drawn.
        return false;
    }
};

// A dialog that counts the clicks that reach it.
class TClickedDialog : public QDialog {
  public:
    int Clicks = 0;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) ++Clicks;
        // Passed on to QDialog so the base class still handles the release after it is counted.
        QDialog::mouseReleaseEvent(event);
    }
};

} // namespace

class TestCaptionBar : public QObject {
    Q_OBJECT

  private slots:
    void shape_data() {
        QTest::addColumn<QSize>("client");
        QTest::newRow("wide") << QSize(333, 105);
        QTest::newRow("small") << QSize(115, 40);
    }
    void shape() {
        QFETCH(QSize, client);
        QDialog window;
        QWidget* area = UseOwnCaption(&window, client, CaptionedRole::Dialog);
        const int border = TCaptionBar::kBorder;
        // The window is the client plus the bar's height plus a border on every side; for "wide"
        // that is 333 + 2·kBorder by 105 + kHeight + 2·kBorder.
        const QSize outer(client.width() + 2 * border,
                          client.height() + TCaptionBar::kHeight + 2 * border);
        QCOMPARE(window.size(), outer);
        // Minimum and maximum equal to the size mean the window cannot be resized.
        QCOMPARE(window.minimumSize(), outer);
        QCOMPARE(window.maximumSize(), outer);
        QCOMPARE(window.windowType(), Qt::Dialog);
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);

        const auto* caption = window.findChild<TCaptionBar*>();
        QVERIFY(caption);
        // The bar sits inside the border at the top and is exactly as wide as the client area,
        // which lies directly below it.
        QCOMPARE(caption->geometry(), QRect(border, border, client.width(), TCaptionBar::kHeight));
        QCOMPARE(area->parentWidget(), &window);
        QCOMPARE(area->geometry(), QRect(QPoint(border, border + TCaptionBar::kHeight), client));
        // The text keeps clear of the bar's ends.
        QVERIFY(caption->rect().contains(caption->TextRect()));
        QVERIFY(caption->TextRect().width() < client.width());
    }

    void captionFollowsTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << "Voz Ode" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("too long for the bar")
            << "A caption far longer than the hundred-odd pixels of this small window" << false;
    }
    void captionFollowsTitle() {
        QFETCH(QString, title);
        QFETCH(bool, fits);
        QDialog window;
        UseOwnCaption(&window, QSize(115, 40), CaptionedRole::Dialog);
        auto* caption = window.findChild<TCaptionBar*>();
        window.setWindowTitle(QStringLiteral("Before"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(caption->ShownText(), QStringLiteral("Before"));
        // Created only after the first exposure, so Count only counts paints caused by the title
        // change.
        TPaints paints(caption);
        window.setWindowTitle(title);
        // The bar is drawn again with the new title.
        QTRY_VERIFY(paints.Count > 0);
        const QString shown = caption->ShownText();
        QVERIFY(QFontMetrics(TCaptionBar::CaptionFont()).horizontalAdvance(shown) <=
                caption->TextRect().width());
        if (fits) {
            QCOMPARE(shown, title);
        } else {
            // A title that does not fit is cut and ends in an ellipsis, and what is left before
            // the ellipsis must be the start of the title.
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(title.startsWith(shown.chopped(1)));
        }
    }

    // The caption is drawn in the active colours only while its window is the active one.
    void captionShowsWhetherItsWindowIsActive() {
        QDialog window;
        UseOwnCaption(&window, QSize(115, 40), CaptionedRole::Dialog);
        window.setWindowTitle(QStringLiteral("Voz Ode"));
        auto* caption = window.findChild<TCaptionBar*>();
        // A second top-level window, used only to take activation away from the dialog.
        QWidget other;
        other.resize(100, 100);
        // Samples one pixel near the bar's corner from a grab, so the test sees the drawn
        // background rather than a property.
        const auto colour = [caption] { return caption->grab().toImage().pixel(2, 2); };
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(colour(), caption->palette().color(QPalette::Highlight).rgb());
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_COMPARE(colour(), caption->palette().color(QPalette::Dark).rgb());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(colour(), caption->palette().color(QPalette::Highlight).rgb());
    }

    // A click on the bar is the window's; a drag moves the window and is not a click.
    void clickAndDrag_data() {
        QTest::addColumn<QPoint>("moveBy");
        QTest::addColumn<int>("clicks");
        QTest::newRow("click") << QPoint(0, 0) << 1;
        QTest::newRow("drag") << QPoint(40, 25) << 0;
    }
    void clickAndDrag() {
        QFETCH(QPoint, moveBy);
        QFETCH(int, clicks);
        TClickedDialog window;
        UseOwnCaption(&window, QSize(200, 60), CaptionedRole::Dialog);
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* caption = window.findChild<TCaptionBar*>();
        const QPoint grip = caption->rect().center();
        const QPoint start = window.pos();

        // Each move event carries both the local and the global position, because a drag may
        // follow either one.
        const QPoint pressedAt = caption->mapToGlobal(grip);
        QTest::mousePress(caption, Qt::LeftButton, {}, grip);
        // In steps, as a hand moves the mouse; the first step stays within the drag distance.
        for (const QPoint step : {moveBy / 8, moveBy / 2, moveBy}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(grip + step), QPointF(pressedAt + step),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(caption, &move);
        }
        // The release uses the original local point, because the bar moved with the window and
        // that point is still under the mouse.
        QTest::mouseRelease(caption, Qt::LeftButton, {}, grip);
        QCOMPARE(window.Clicks, clicks);
        // Offscreen the window system cannot move windows, and the window follows the mouse.
        QCOMPARE(window.pos(), start + moveBy);
    }

    void returnsToNormalState_data() {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }
    void returnsToNormalState() {
        QFETCH(Qt::WindowState, state);
        QDialog window;
        UseOwnCaption(&window, QSize(200, 60), CaptionedRole::Dialog);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize size = window.size();
        window.setWindowState(state);
        // The requested state is reported at once, before the window returns to having no state.
        QCOMPARE(window.windowState(), Qt::WindowStates(state));
        QTRY_COMPARE(window.windowState(), Qt::WindowStates(Qt::WindowNoState));
        QVERIFY(window.isVisible());
        // Returning to the normal state keeps the fixed size set by UseOwnCaption.
        QCOMPARE(window.size(), size);
    }
};

// QTEST_MAIN creates the application, and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(TestCaptionBar)
#include "tst_captionbar.moc"
