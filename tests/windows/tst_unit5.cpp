// TForm5, the save prompt: Yes saves then closes, No closes, nothing else closes it.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "Application.h"
#include "CaptionBar.h"
#include "Errors.h"
#include "Unit5.h"

namespace {

// A result that is neither Accepted nor Rejected, so a test comparing against either fails when
// the helper had to close the prompt itself.
constexpr int Rescued = 99;

// Runs `whileOpen` inside the prompt's modal loop; a prompt still open afterwards is closed
// with the marker result, so that a fault fails the test instead of hanging it.
template <typename Body> int RunModal(TForm5& form, Body whileOpen) {
    // A zero-delay single shot fires only once ShowModal's event loop is running, so whileOpen
    // always acts on the shown prompt; the lambda holds its own copy of whileOpen.
    QTimer::singleShot(0, &form, [&form, whileOpen] {
        whileOpen();
        // If the body left the prompt open, done ends the loop and ShowModal returns 99 instead of
        // blocking the test.
        if (form.isVisible()) form.done(Rescued);
    });
    // The loop's result: Accepted after Yes, Rejected after No, 99 after a rescue.
    return form.ShowModal();
}

} // namespace

class TestUnit5 : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test slot, so each test sees only its own errors; the title set here
    // becomes the first half of each recorded entry.
    void init() {
        Errors.clear();
        Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
        // Each error box is recorded as title and text joined by '|', e.g. "Vesk Web Editor
        // Basic|Cannot create file /tmp/missing/page.htm.".
        Application().SetErrorBox(
            [this](const QString& title, const QString& text) { Errors << title + '|' + text; });
    }
    // Runs after each slot; the empty function removes the recorder, which captures this test
    // object.
    void cleanup() { Application().SetErrorBox({}); }

    void layout() {
        TForm5 form({});
        QCOMPARE(form.windowTitle(), QStringLiteral("Do you want to save?"));
        QCOMPARE(form.Client->size(), QSize(333, 105));
        // The outer size is the client plus the caption bar and a border on each side, e.g. a
        // width of 333 + 2 * kBorder.
        QCOMPARE(form.size(), QSize(333 + 2 * TCaptionBar::kBorder,
                                    105 + TCaptionBar::kHeight + 2 * TCaptionBar::kBorder));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(form.windowType(), Qt::Dialog);
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(
            !(form.windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        const auto* caption = form.findChild<TCaptionBar*>();
        QVERIFY(caption);
        QCOMPARE(caption->ShownText(), QStringLiteral("Do you want to save?"));
        for (const QWidget* control :
             QList<QWidget*>{form.Label1, form.Bevel1, form.dxButton1, form.dxButton2})
            QCOMPARE(control->parentWidget(), form.Client);
        QCOMPARE(form.Label1->text(), QStringLiteral("Do you want to save the file?"));
        QCOMPARE(form.Label1->pos(), QPoint(40, 16));
        QCOMPARE(form.Bevel1->geometry(), QRect(0, 64, 329, 1));
        QCOMPARE(form.dxButton2->text(), QStringLiteral("No"));
        QCOMPARE(form.dxButton2->geometry(), QRect(40, 72, 113, 25));
        QCOMPARE(form.dxButton1->text(), QStringLiteral("Yes"));
        QCOMPARE(form.dxButton1->geometry(), QRect(176, 72, 113, 25));
        // Tab from Yes moves focus to No.
        QCOMPARE(form.dxButton1->nextInFocusChain(), form.dxButton2);
    }

    void yesHasFocusAndPromptIsCentred() {
        TForm5 form({});
        QWidget* focused = nullptr;
        QPoint centre;
        RunModal(form, [&] {
            focused = form.focusWidget();
            centre = form.geometry().center();
            // No closes the prompt, so RunModal's rescue is not needed.
            form.dxButton2Click();
        });
        QCOMPARE(focused, form.dxButton1);
        // The centres may differ by up to 2 pixels in total, which allows for odd sizes being
        // halved.
        QVERIFY((centre - form.screen()->availableGeometry().center()).manhattanLength() <= 2);
    }

    // Save runs while the prompt is still open, and the prompt closes after it.
    void yesSavesThenCloses() {
        int saves = 0;
        bool openDuringSave = false;
        TForm5* prompt = nullptr;
        TForm5 form([&] {
            ++saves;
            openDuringSave = prompt->isVisible();
        });
        // Set before any click, so the save callback can check that the prompt is still visible
        // while it runs.
        prompt = &form;
        const int result =
            RunModal(form, [&] { QTest::mouseClick(form.dxButton1, Qt::LeftButton); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(saves, 1);
        QVERIFY(openDuringSave);
        QVERIFY(!form.isVisible());
        QVERIFY(Errors.isEmpty());
    }

    void keyOnFocusedYesSaves() {
        int saves = 0;
        TForm5 form([&] { ++saves; });
        const int result =
            RunModal(form, [&] { QTest::keyClick(form.focusWidget(), Qt::Key_Space); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(saves, 1);
    }

    // A failed save is reported and leaves the prompt open for another try or No.
    void yesWithFailingSaveStaysOpen() {
        int saves = 0;
        TForm5 form([&] {
            ++saves;
            throw EFCreateError(QStringLiteral("/tmp/missing/page.htm"));
        });
        bool openAfterFailure = false;
        // Two failing saves and then No: the prompt must survive each failure and still close on
        // No.
        const int result = RunModal(form, [&] {
            QTest::mouseClick(form.dxButton1, Qt::LeftButton);
            openAfterFailure = form.isVisible();
            QTest::mouseClick(form.dxButton1, Qt::LeftButton);
            QTest::mouseClick(form.dxButton2, Qt::LeftButton);
        });
        QVERIFY(openAfterFailure);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(saves, 2);
        // One entry per failed click on Yes, each carrying the application title set in init.
        QCOMPARE(Errors, QStringList(2, QStringLiteral("Vesk Web Editor Basic|Cannot create file "
                                                       "/tmp/missing/page.htm.")));
    }

    void noClosesWithoutSaving() {
        int saves = 0;
        TForm5 form([&] { ++saves; });
        const int result =
            RunModal(form, [&] { QTest::mouseClick(form.dxButton2, Qt::LeftButton); });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(saves, 0);
        QVERIFY(!form.isVisible());
    }

    // Minimising would leave the editor blocked behind a prompt out of sight.
    void comesBackWhenMinimised() {
        TForm5 form({});
        bool minimised = false;
        bool restored = false;
        RunModal(form, [&] {
            form.showMinimized();
            minimised = form.isMinimized();
            // qWaitFor polls until its default timeout, so the prompt must restore itself without
            // any further input.
            restored = QTest::qWaitFor([&] { return !form.isMinimized() && form.isVisible(); });
            form.dxButton2Click();
        });
        QVERIFY(minimised);
        QVERIFY(restored);
    }

    void noOtherWayOut() {
        int saves = 0;
        TForm5 form([&] { ++saves; });
        bool openAfterEscape = false;
        bool closeAccepted = true;
        bool openAfterClose = false;
        const int result = RunModal(form, [&] {
            QTest::keyClick(&form, Qt::Key_Escape);
            openAfterEscape = form.isVisible();
            // close() returns false when the prompt ignores the close request.
            closeAccepted = form.close();
            openAfterClose = form.isVisible();
            // Only No can end the loop once Escape and close have both been refused.
            form.dxButton2Click();
        });
        QVERIFY(openAfterEscape);
        QVERIFY(!closeAccepted);
        QVERIFY(openAfterClose);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(saves, 0);
    }

  private:
    // The recorded error boxes, one "title|text" entry per report, cleared before each test.
    QStringList Errors;
};

// Generates main, which creates the application and runs each private slot with init and cleanup
// around it.
QTEST_MAIN(TestUnit5)
#include "tst_unit5.moc"
