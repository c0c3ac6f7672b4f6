// The editor on an X desktop with a real window manager: window rectangles with their frames
// across restarts, settings that would lose the windows, captions in the fonts the program
// draws them with, and the commands whose state depends on focus and window state.
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QStyleOptionButton>

#include "FindDialog.h"
#include "Program.h"
#include "WindowFrame.h"
#include "XDesktop.h"

namespace {

using namespace xdesktop;

bool Framed(Program& p) {
    return IsFramed(p.form1.get()) && IsFramed(p.form4.get());
}

// What "Height=...\r\n..." lines of the settings file hold for a rectangle.
QByteArray StoredLines(const QRect& r, const char* suffix) {
    return QStringLiteral("Height%5=%1\r\nWidth%5=%2\r\nLeft%5=%3\r\nTop%5=%4\r\n")
        .arg(r.height())
        .arg(r.width())
        .arg(r.left())
        .arg(r.top())
        .arg(QString::fromLatin1(suffix))
        .toLatin1();
}

// The texts of the designed layout are drawn in the program's fonts without being cut.
void VerifyCheckBoxFits(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    const int text = box->fontMetrics().horizontalAdvance(box->text());
    QVERIFY2(text <= room.width(), qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3")
                                                  .arg(box->text())
                                                  .arg(text)
                                                  .arg(room.width())));
}
void VerifyButtonFits(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    QVERIFY2(text < room.width(), qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3")
                                                 .arg(button->text())
                                                 .arg(text)
                                                 .arg(room.width())));
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void rectanglesSurviveRestarts_data();
    void rectanglesSurviveRestarts();
    void badSettingsKeepWindowsUsable_data();
    void badSettingsKeepWindowsUsable();
    void captionsFit();
    void findFromTheKeyboardAtStart();
    void f1RestoresMinimisedWindows();
    void aboutCentredOverTheMainWindow();
};

void TestDesktop::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The desktop comes with a window manager that frames windows.
    Program p;
    QTRY_VERIFY(Framed(p));
    QTRY_VERIFY(FrameRect(*p.form1).height() > p.form1->height());
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
}

void TestDesktop::rectanglesSurviveRestarts_data() {
    QTest::addColumn<QByteArray>("settings"); // null: none
    QTest::addColumn<int>("sideBySide");      // 0 no, 1 with the preview shown, 2 hidden
    QTest::addColumn<QRect>("main");          // outer rectangles; a null main is the designed one
    QTest::addColumn<QRect>("preview");
    QTest::newRow("first start") << QByteArray() << 0 << QRect() << QRect(86, 341, 868, 389);
    QTest::newRow("stored rectangles")
        << QByteArray("[Vesk options]\r\nWorking Offline=1\r\n[Vesk Interface]\r\nHeight=400\r\n"
                      "Width=600\r\nLeft=-3\r\nTop=30\r\nHeight Pr=300\r\nWidth Pr=500\r\n"
                      "Left Pr=700\r\nTop Pr=600\r\n")
        << 0 << QRect(-3, 30, 600, 400) << QRect(700, 600, 500, 300);
    QTest::newRow("side by side") << QByteArray() << 1 << QRect(1, 8, 499, 720)
                                  << QRect(495, 8, 527, 720);
    QTest::newRow("side by side, preview hidden")
        << QByteArray() << 2 << QRect(1, 8, 499, 720) << QRect(495, 8, 527, 720);
}

void TestDesktop::rectanglesSurviveRestarts() {
    QFETCH(QByteArray, settings);
    QFETCH(int, sideBySide);
    QFETCH(QRect, main);
    QFETCH(QRect, preview);
    QTemporaryDir folder;
    const QString programFolder = folder.path() + u'/';
    const QString ini = programFolder + QStringLiteral("vesk.ini");
    QByteArray stored;
    for (int run = 0; run < 3; ++run) {
        Program p(run == 0 ? settings : QByteArray(), programFolder);
        QTRY_VERIFY(Framed(p));
        if (run == 0 && sideBySide > 0) {
            if (sideBySide == 2) {
                p.form4->close();
                QTRY_VERIFY(!p.form4->isVisible());
            }
            p.form1->check3->click();
            if (sideBySide == 2) {
                QVERIFY(!p.form4->isVisible());
                QTRY_VERIFY(p.form1->isActiveWindow());
                QTest::keyClick(p.form1.get(), Qt::Key_F1);
                QTRY_VERIFY(IsFramed(p.form4.get()));
            }
        }
        if (main.isNull()) {
            // The designed place is the frame's, the designed size the client area's.
            QTRY_COMPARE(FrameRect(*p.form1).topLeft(), QPoint(88, 12));
            QCOMPARE(p.form1->size(), QSize(857, 300));
        } else {
            QTRY_COMPARE(FrameRect(*p.form1), main);
        }
        QTRY_COMPARE(FrameRect(*p.form4), preview);
        QTRY_COMPARE(OuterRect(p.form1.get()), FrameRect(*p.form1));
        QTRY_COMPARE(OuterRect(p.form4.get()), FrameRect(*p.form4));

        const QRect mainOnScreen = FrameRect(*p.form1);
        p.AnswerPrompt(false);
        QVERIFY(p.Close());
        // What was on screen is what the file holds, and a start with it changes nothing.
        const QByteArray now = ReadAll(ini);
        QVERIFY2(now.contains(StoredLines(mainOnScreen, "")), now.constData());
        QVERIFY2(now.contains(StoredLines(preview, " Pr")), now.constData());
        if (run > 0) QCOMPARE(now, stored);
        stored = now;
        if (run == 0 && main.isNull()) main = mainOnScreen;
    }
}

void TestDesktop::badSettingsKeepWindowsUsable_data() {
    QTest::addColumn<QByteArray>("settings"); // null: a folder stands where the file belongs
    QRandomGenerator noise(20261214);
    QByteArray random(4096, '\0');
    for (char& byte : random)
        byte = static_cast<char>(noise.bounded(256));
    QTest::newRow("options only") << QByteArray("[Vesk options]\r\nWord Wrap=0\r\n");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("width not a number") << QByteArray("[Vesk Interface]\r\nWidth=abc\r\n");
    QTest::newRow("height only") << QByteArray("[Vesk Interface]\r\nHeight=300\r\n");
    QTest::newRow("random bytes") << random;
    QTest::newRow("one pixel") << QByteArray("[Vesk Interface]\r\nWidth=1\r\nHeight=1\r\n"
                                             "Width Pr=1\r\nHeight Pr=1\r\n");
    QTest::newRow("far off the screen")
        << QByteArray("[Vesk Interface]\r\nHeight=300\r\nWidth=400\r\nLeft=-5000\r\nTop=-400\r\n"
                      "Height Pr=300\r\nWidth Pr=400\r\nLeft Pr=90000\r\nTop Pr=70000\r\n");
    QTest::newRow("larger than the desktop")
        << QByteArray("[Vesk Interface]\r\nHeight=2147483647\r\nWidth=99999\r\nLeft=0\r\n"
                      "Top=0\r\nHeight Pr=-20\r\nWidth Pr=-2147483648\r\n");
    QTest::newRow("a folder named vesk.ini") << QByteArray();
    QTest::newRow("main window usable, preview too small")
        << QByteArray("[Vesk Interface]\r\nHeight=400\r\nWidth=600\r\nLeft=10\r\nTop=30\r\n"
                      "Height Pr=1\r\nWidth Pr=1\r\nLeft Pr=0\r\nTop Pr=0\r\n");
}

void TestDesktop::badSettingsKeepWindowsUsable() {
    QFETCH(QByteArray, settings);
    QTemporaryDir folder;
    const QString programFolder = folder.path() + u'/';
    if (settings.isNull()) QVERIFY(QDir().mkdir(programFolder + QStringLiteral("vesk.ini")));
    Program p(settings, programFolder);
    QTRY_VERIFY(Framed(p));
    const QRect desktop = p.form1->screen()->availableGeometry();
    for (QWidget* window :
         {static_cast<QWidget*>(p.form1.get()), static_cast<QWidget*>(p.form4.get())}) {
        QTRY_VERIFY2(Viewable(*window), qPrintable(window->windowTitle()));
        const QRect r = FrameRect(*window);
        QVERIFY2(r.width() >= kSmallestOuterSize.width() &&
                     r.height() >= kSmallestOuterSize.height(),
                 qPrintable(window->windowTitle()));
        QVERIFY2(desktop.contains(r), qPrintable(window->windowTitle()));
    }
    // A usable rectangle is used as it is; anything else leaves the design's.
    const QLatin1String row(QTest::currentDataTag());
    if (row == QLatin1String("main window usable, preview too small")) {
        QTRY_COMPARE(FrameRect(*p.form1), QRect(10, 30, 600, 400));
    } else if (row == QLatin1String("height only")) {
        // The values that are missing are the design's, and together they are usable.
        QTRY_COMPARE(FrameRect(*p.form1).topLeft(), QPoint(88, 12));
        QCOMPARE(FrameRect(*p.form1).height(), 300);
        QCOMPARE(p.form1->width(), 857);
    } else {
        QTRY_COMPARE(FrameRect(*p.form1).topLeft(), QPoint(88, 12));
        QCOMPARE(p.form1->size(), QSize(857, 300));
    }
    QTRY_COMPARE(FrameRect(*p.form4), TForm4::DesignedRect);
    // Exit and the close button work: a close ends the program, after one report when the
    // settings cannot be written.
    p.AnswerPrompt(false);
    if (!p.Close()) {
        QCOMPARE(p.errors.size(), 1);
        QVERIFY(p.Close());
    }
}

void TestDesktop::captionsFit() {
    Program p;
    QTRY_VERIFY(Framed(p));
    TForm1& form = *p.form1;
    for (QCheckBox* box : {form.check3, form.Check1, form.CheckBox2, form.CheckBox1})
        VerifyCheckBoxFits(box);
    for (QPushButton* button :
         {form.dxButton1, form.Button1, p.form5->dxButton1, p.form5->dxButton2})
        VerifyButtonFits(button);
    // Every menu title lies before the tool controls, so that a click on it reaches the menu.
    const QRect tools = form.check3->geometry();
    for (QAction* title : form.ActionMainMenuBar1->actions()) {
        const QRect place = form.ActionMainMenuBar1->actionGeometry(title).translated(
            form.ActionMainMenuBar1->mapTo(&form, QPoint(0, 0)));
        QVERIFY2(place.right() < tools.left(), qPrintable(title->text()));
        QCOMPARE(form.childAt(place.center()), form.ActionMainMenuBar1);
        QCOMPARE(form.childAt(QPoint(place.right() - 1, place.center().y())),
                 form.ActionMainMenuBar1);
    }
    // The labels of the secondary windows within the widths they were designed with.
    const QList<std::pair<QLabel*, int>> labels = {
        {p.form3->Label1, 186}, {p.form3->Label2, 25},  {p.form5->Label1, 237},
        {p.form2->Label1, 297}, {p.form2->Label2, 58},  {p.form2->Label5, 27},
        {p.form2->Label6, 285}, {p.form2->Label7, 139},
    };
    for (const auto& [label, width] : labels)
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= width,
                 qPrintable(label->text()));
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
}

void TestDesktop::findFromTheKeyboardAtStart() {
    Program p;
    QTRY_VERIFY(Framed(p));
    QTRY_VERIFY(p.form1->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p.Edit()));
    QMenu* search = p.form1->ActionMainMenuBar1->actions().at(2)->menu();
    QTest::keyClick(p.Edit(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(search->isVisible());
    QVERIFY(p.form1->SearchFind1->isEnabled());
    // Enter on the item opens the find dialog for the editor.
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_VERIFY(p.form1->SearchFind1->Dialog()->isVisible());
    p.form1->SearchFind1->Dialog()->close();
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
}

void TestDesktop::f1RestoresMinimisedWindows() {
    Program p;
    QTRY_VERIFY(Framed(p));
    p.form4->showMinimized();
    QTRY_VERIFY(!p.form4->windowHandle()->isExposed());
    QTRY_VERIFY(p.form1->isActiveWindow());
    QTest::keyClick(p.form1.get(), Qt::Key_F1);
    QTRY_VERIFY(p.form4->isActiveWindow());
    QVERIFY(!p.form4->isMinimized());
    QTRY_VERIFY(p.form4->windowHandle()->isExposed());

    // And the other way: F1 in the preview brings a minimised code window back.
    p.form1->showMinimized();
    QTRY_VERIFY(!p.form1->windowHandle()->isExposed());
    QTRY_VERIFY(p.form4->isActiveWindow());
    QTest::keyClick(p.form4.get(), Qt::Key_F1);
    QTRY_VERIFY(p.form1->isActiveWindow());
    QVERIFY(!p.form1->isMinimized());
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
}

void TestDesktop::aboutCentredOverTheMainWindow() {
    Program p;
    QTRY_VERIFY(Framed(p));
    QTRY_COMPARE(FrameRect(*p.form1).topLeft(), QPoint(88, 12));
    const QRect main = FrameRect(*p.form1);
    p.form2->show(); // as ShowModal shows it, without its loop
    QTRY_VERIFY(IsFramed(p.form2.get()));
    // Centred frame on frame, where the main window's middle leaves room for the caption. The
    // frame's rectangle can lag a moment behind its extents.
    QTRY_VERIFY(FrameRect(*p.form2).height() > p.form2->height());
    const QRect about = FrameRect(*p.form2);
    QRect centred(QPoint(0, 0), about.size());
    centred.moveTopLeft(QPoint(main.x() + (main.width() - about.width()) / 2,
                               main.y() + (main.height() - about.height()) / 2));
    QTRY_COMPARE(FrameRect(*p.form2), UsableOuterRect(centred));
    p.form2->hide();
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
