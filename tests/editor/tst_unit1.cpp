// Drives the real main window: start-up, the recolouring pass, the caret and layout controls.
#include <QScopeGuard>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "CommandLine.h"
#include "FindDialog.h"
#include "FolderHandle.h"
#include "Program.h"

namespace {

// The untitled document's text as the editor holds it, with \n line breaks; its first line
// "<html>\n" is 7 characters, so offset 7 is the empty second line.
const QString kTemplateText =
    QStringLiteral("<html>\n\n<head>\n<title>New Page</title>\n"
                   "<meta name=\"GENERATOR\" content=\"Vesk Web Editor 3.0 Basic\">\n</head>\n");

// A file named by its bytes, which QFile cannot do for a name that is not UTF-8.
QByteArray ReadBytes(const QByteArray& path) {
    // Opens the file by its bytes; a file that cannot be opened gives an empty array.
    std::ifstream file(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

// Pixels of a colour on a line of the editor, as the window shows it in `shot`.
template <typename Match>
int PixelsOnLine(const Program& p, const QImage& shot, int line, Match match) {
    // The caret rectangle at the start of the block gives the line's vertical span on screen.
    const QTextBlock block = p.Edit()->document()->findBlockByNumber(line);
    const QRect r = p.Edit()->cursorRect(QTextCursor(block));
    // The viewport's origin is mapped into form1 coordinates, because `shot` is a grab of form1.
    const QPoint origin = p.Edit()->viewport()->mapTo(p.form1.get(), QPoint(0, 0));
    int n = 0;
    // Only the first 200 pixels of each row are scanned.
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = shot.pixelColor(origin + QPoint(x, y));
            n += match(c) ? 1 : 0;
        }
    return n;
}
// The thresholds are loose so that anti-aliased glyph edges still count.
bool IsRed(const QColor& c) {
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}
bool IsMaroon(const QColor& c) {
    // The red range lies between the bright-red and dark thresholds, so maroon pixels never count
    // as red.
    return c.red() > 90 && c.red() < 170 && c.green() < 50 && c.blue() < 50;
}
bool IsBlue(const QColor& c) {
    return c.blue() > 180 && c.red() < 80 && c.green() < 80;
}

} // namespace

class TestUnit1 : public QObject {
    Q_OBJECT
  private slots:
    void startUpWithoutSettings();
    void startUpWithSettings();
    void programFolderNotUtf8();
    void keystrokeMidLine_data();
    void keystrokeMidLine();
    void reloadKeepsText_data();
    void reloadKeepsText();
    void undoSurvivesThePass();
    void largeDocumentPassAfterPass();
    void deleteAll();
    void loneSurrogateKeepsText();
    void selectionBecomesCaret();
    void lineIndicator_data();
    void lineIndicator();
    void gotoLine_data();
    void gotoLine();
    void gotoBoxEnterActsAsTheButton();
    void keyboardReachesEveryToolControl();
    void findSearchesTheDocumentFromAnyControl();
    void desktopShortcuts_data();
    void desktopShortcuts();
    void wordWrapCancelsRefresh();
    void sideBySide();
    void coloursOnScreen();
    void foreignCharacterInWindows1252Document();
    void commandLine_data();
    void commandLine();
    void fileFromTheCommandLineOpensAsFileOpen();
};

void TestUnit1::startUpWithoutSettings() {
    Program p;
    QCOMPARE(p.Text(), kTemplateText);
    QCOMPARE(p.form1->lblsaved->text(), QStringLiteral("1"));
    // The untitled document is called new.htm in panel 0 and as the current file.
    QCOMPARE(p.Panel(0), QStringLiteral("new.htm"));
    QCOMPARE(p.form1->GetCurrentFile(), QStringLiteral("new.htm"));
    // Loading the template does not arm a refresh.
    QVERIFY(!p.form1->Timer1->Enabled());
    QVERIFY(p.form4->isVisible());
    QVERIFY(p.form1->isVisible());
    QVERIFY(p.errors.isEmpty());
}

void TestUnit1::startUpWithSettings() {
    // Each value is checked below: Word Wrap against CheckBox2, Working Offline against CheckBox1
    // and the browser, and the Interface sizes against both windows' frames.
    Program p(
        QByteArray("[Vesk options]\r\nAutomatic Preview=1\r\nWord Wrap=1\r\nWorking Offline=0\r\n"
                   "[Vesk Interface]\r\nHeight=400\r\nWidth=600\r\nLeft=10\r\nTop=20\r\n"
                   "Height Pr=300\r\nWidth Pr=500\r\nLeft Pr=30\r\nTop Pr=40\r\n"));
    // lblsaved is empty when a settings file is read, where startUpWithoutSettings sees "1".
    QCOMPARE(p.form1->lblsaved->text(), QString());
    QVERIFY(p.form1->CheckBox2->isChecked());
    QVERIFY(p.form1->Edit1->WordWrap());
    QVERIFY(!p.form1->CheckBox1->isChecked());
    QVERIFY(!p.form4->WebBrowser1->Offline());
    QCOMPARE(p.form1->frameGeometry().size(), QSize(600, 400));
    QCOMPARE(p.form4->frameGeometry().size(), QSize(500, 300));
}

void TestUnit1::programFolderNotUtf8() {
    // The program's folder is reached as the program itself reaches it there: through a handle.
    QTemporaryDir root;
    const QByteArray folder = QFile::encodeName(root.path()) + "/caf\xe9/";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // QTemporaryDir cannot name what is in a folder whose name is not UTF-8.
    const auto removal = qScopeGuard([&] { std::filesystem::remove_all(folder.toStdString()); });
    // PathForFolder gives a path that reaches the folder through a handle, not through its name.
    const QString programFolder = PathForFolder(folder);
    WriteAll(programFolder + QStringLiteral("vesk.vkp"), "<p>start page</p>");
    WriteAll(programFolder + QStringLiteral("veskhelp.txt"), "help text\r\n");
    const QByteArray settings("[Vesk options]\r\nAutomatic Preview=0\r\nWord Wrap=1\r\n"
                              "Working Offline=0\r\n");
    {
        // Settings, start page and help text all come from the folder whose name is not UTF-8.
        Program p(settings, programFolder);
        QVERIFY(!p.form1->Check1->isChecked());
        QVERIFY(p.form1->CheckBox2->isChecked());
        QVERIFY(!p.form1->CheckBox1->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(PageText(p.form4->WebBrowser1), QStringLiteral("start page"),
                                  10000);
        p.form2->show();
        QCOMPARE(p.form2->RichEdit1->toPlainText(), QStringLiteral("help text\n"));
        p.form2->hide();
        // Unticking word wrap before Close makes the written settings show Word Wrap=0.
        p.form1->CheckBox2->setChecked(false);
        QVERIFY(p.Close());
        QCOMPARE(p.errors, QStringList());
    }
    // The settings file is read by its bytes, because its name is not UTF-8.
    const QByteArray written = ReadBytes(folder + "vesk.ini");
    QVERIFY2(written.startsWith("[Vesk options]\r\nAutomatic Preview=0\r\nWord Wrap=0\r\n"
                                "Working Offline=0\r\n[Vesk Interface]\r\n"),
             written.constData());

    // A settings file that cannot be written is named by the folder's own name.
    QCOMPARE(::chmod((folder + "vesk.ini").constData(), 0444), 0);
    {
        Program p(QByteArray(), programFolder);
        // The first Close fails and reports. The name it shows has the undecodable byte replaced
        // by U+FFFD.
        QVERIFY(!p.Close());
        const QString shown = root.path() + QStringLiteral("/caf\uFFFD/vesk.ini");
        QCOMPARE(
            p.errors,
            QStringList{QStringLiteral("Unable to write to %1.\nPermission denied").arg(shown)});
        // After the error, a second Close goes through.
        QVERIFY(p.Close());
    }
    // The failed write left the earlier settings untouched.
    QCOMPARE(ReadBytes(folder + "vesk.ini"), written);
}

void TestUnit1::keystrokeMidLine_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("first line") << 0 << 3;
    QTest::newRow("fifth line") << 4 << 10;
    QTest::newRow("inside the title") << 3 << 9;
}

void TestUnit1::keystrokeMidLine() {
    QFETCH(int, line);
    QFETCH(int, column);
    Program p;
    // Clearing the mark first means the check below proves that the keystroke set it.
    p.form1->lblsaved->setText(QString());
    const int at = p.Position(line, column);
    p.PlaceCaret(at);
    QTest::keyClick(p.Edit(), Qt::Key_X);
    QString expected = kTemplateText;
    expected.insert(at, u'x');
    QCOMPARE(p.Text(), expected);
    const QTextCursor cursor = p.Edit()->textCursor();
    QCOMPARE(cursor.position(), at + 1);
    QVERIFY(!cursor.hasSelection());
    QCOMPARE(p.form1->lblsaved->text(), QStringLiteral("1"));
    // Edit2 shows the caret's zero-based line.
    QCOMPARE(p.form1->Edit2->text(), QString::number(line));
    QVERIFY(p.form1->Timer1->Enabled());
    QVERIFY(p.form1->Timer1->Pending());
}

void TestUnit1::reloadKeepsText_data() {
    QTest::addColumn<QString>("typed");
    // Each row holds characters a reload could alter: escapes, braces, line breaks, text outside
    // ASCII, entities and comments.
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("braces") << QStringLiteral("{x}");
    QTest::newRow("rtf control word") << QStringLiteral("\\par }{\\b");
    QTest::newRow("line break") << QStringLiteral("one\ntwo");
    QTest::newRow("non-ASCII") << QStringLiteral("caf\u00e9 \u20ac \U0001F600");
    QTest::newRow("entity and comment") << QStringLiteral("&amp;<!-- x -->");
}

void TestUnit1::reloadKeepsText() {
    QFETCH(QString, typed);
    Program p;
    p.PlaceCaret(p.Position(1, 0));
    p.Type(typed);
    QString expected = kTemplateText;
    // Offset 7 is the empty second line.
    expected.insert(7, typed); // the empty second line
    QCOMPARE(p.Text(), expected);
}

void TestUnit1::undoSurvivesThePass() {
    Program p;
    p.PlaceCaret(p.Position(1, 0));
    QTest::keyClicks(p.Edit(), QStringLiteral("ab"));
    // Undo is still possible after the pass, so the pass recoloured the text without replacing the
    // document.
    QVERIFY(p.Edit()->document()->isUndoAvailable());
    p.Edit()->undo();
    QVERIFY(!p.Text().contains(QStringLiteral("ab")));
}

void TestUnit1::largeDocumentPassAfterPass() {
    // Large enough that the pass hands its buffers' memory back between passes: each pass
    // must still colour the document's own text and never replace it.
    Program p;
    QString text;
    const QString line = QStringLiteral("<p class=\"x\">caf") + QChar(0x00E9) +
                         QStringLiteral(" &amp; text</p> <!-- note -->\n");
    // The line is repeated until the text passes nine million characters.
    while (text.size() < 9'000'000)
        text += line;
    p.Edit()->SetText(text);
    p.PlaceCaret(p.Position(2, 3));
    for (const char* typed : {"a", "b", "c"}) {
        QTest::keyClicks(p.Edit(), QString::fromLatin1(typed));
        QCOMPARE(p.Edit()->textCursor().position(), p.Position(2, 3) + 1);
        QVERIFY(p.Edit()->document()->isUndoAvailable()); // recoloured, not reloaded
        // The caret goes back to the same spot, so each letter lands before the last: a, then
        // "ba", then "cba".
        p.PlaceCaret(p.Position(2, 3));
    }
    text.insert(p.Position(2, 3), QStringLiteral("cba"));
    QCOMPARE(p.Text(), text);
    QVERIFY(p.errors.isEmpty());
}

void TestUnit1::deleteAll() {
    Program p;
    p.Edit()->selectAll();
    QTest::keyClick(p.Edit(), Qt::Key_Delete);
    QCOMPARE(p.Text(), QString());
    QCOMPARE(p.Edit()->textCursor().position(), 0);
    QCOMPARE(p.Panel(1), QStringLiteral("Line: 0 of 0"));
    // Deleting everything is still a change, so the mark is set.
    QCOMPARE(p.form1->lblsaved->text(), QStringLiteral("1"));
}

void TestUnit1::loneSurrogateKeepsText() {
    Program p;
    // Broken pasted data: no encoding can write a lone surrogate, so the text is not
    // coloured anew, but it must stay exactly as it is.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    QTextCursor cursor = p.Edit()->textCursor();
    cursor.setPosition(0);
    cursor.insertText(broken);
    QCOMPARE(p.Text(), broken + kTemplateText);
    QCOMPARE(p.form1->lblsaved->text(), QStringLiteral("1"));
    // The change still arms a refresh, though the text is not recoloured.
    QVERIFY(p.form1->Timer1->Enabled());
}

void TestUnit1::selectionBecomesCaret() {
    Program p;
    p.Select(p.Position(3, 2), p.Position(3, 8));
    // A change elsewhere keeps the selection in the control; the pass makes it a caret.
    QTextCursor elsewhere(p.Edit()->document());
    elsewhere.setPosition(0);
    elsewhere.insertText(QStringLiteral("z"));
    const QTextCursor cursor = p.Edit()->textCursor();
    QVERIFY(!cursor.hasSelection());
    QCOMPARE(cursor.position(), p.Position(3, 2));
}

void TestUnit1::lineIndicator_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("panel");
    QTest::newRow("two lines, caret after the last break")
        << QStringLiteral("a\nb\n") << 4 << 4 << QStringLiteral("Line: 2 of 2");
    QTest::newRow("selection made upwards counts its later end")
        << QStringLiteral("0\n1\n2\n3\n4") << 7 << 2 << QStringLiteral("Line: 3 of 5");
    QTest::newRow("first line") << QStringLiteral("x\ny") << 1 << 1
                                << QStringLiteral("Line: 0 of 2");
}

void TestUnit1::lineIndicator() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, panel);
    Program p;
    p.Edit()->SetText(text);
    p.Select(anchor, position);
    QCOMPARE(p.Panel(1), panel);
    // Edit2 holds only the number, the second word of the panel, e.g. "3" from "Line: 3 of 5".
    QCOMPARE(p.form1->Edit2->text(), panel.section(u' ', 1, 1));
}

void TestUnit1::gotoLine_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("caret"); // -1: the caret stays
    QTest::addColumn<QString>("error");
    QTest::newRow("line 0") << QStringLiteral("0") << 0 << QString();
    QTest::newRow("line 3") << QStringLiteral("3") << 15 << QString();
    QTest::newRow("letters") << QStringLiteral("abc") << -1
                             << QStringLiteral("'abc' is not a valid integer value.");
    QTest::newRow("empty") << QString() << -1 << QStringLiteral("'' is not a valid integer value.");
    QTest::newRow("decimal point")
        << QStringLiteral("1.5") << -1 << QStringLiteral("'1.5' is not a valid integer value.");
    // 4294967296 is one more than the largest 32-bit unsigned value.
    QTest::newRow("beyond 32 bits") << QStringLiteral("4294967296") << -1
                                    << QStringLiteral("'4294967296' is not a valid integer value.");
}

void TestUnit1::gotoLine() {
    QFETCH(QString, typed);
    QFETCH(int, caret);
    QFETCH(QString, error);
    Program p;
    // The caret starts at 3, so an input that is rejected can be seen to leave it there.
    p.PlaceCaret(3);
    p.form1->Edit2->setText(typed);
    QTest::mouseClick(p.form1->Button1, Qt::LeftButton);
    if (caret < 0) {
        // A rejected number shows one box, titled with the program's name, and does not move the
        // caret.
        QCOMPARE(p.boxes, QStringList{QStringLiteral("Vesk Web Editor Basic|") + error});
        QCOMPARE(p.Edit()->textCursor().position(), 3);
    } else {
        QVERIFY(p.errors.isEmpty());
        QCOMPARE(p.Edit()->textCursor().position(), caret);
        // A good number stays in the box after the jump.
        QCOMPARE(p.form1->Edit2->text(), typed);
    }
}

void TestUnit1::gotoBoxEnterActsAsTheButton() {
    Program p;
    p.form1->Edit2->setText(QStringLiteral("3"));
    QTest::keyClick(p.form1->Edit2, Qt::Key_Return);
    QCOMPARE(p.Edit()->textCursor().position(), p.Position(3, 0));
    p.form1->Edit2->setText(QStringLiteral("x"));
    // Keypad Enter is also accepted, and it gives the same error as the button would.
    QTest::keyClick(p.form1->Edit2, Qt::Key_Enter);
    QCOMPARE(p.errors, QStringList{QStringLiteral("'x' is not a valid integer value.")});
}

// The window's focus after a key typed where the focus is.
QWidget* AfterKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The key goes to whatever has focus, or to the window if nothing has.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key,
                    modifiers);
    return QApplication::focusWidget();
}

void TestUnit1::keyboardReachesEveryToolControl() {
    // Tab is the editor's own (it inserts a tab); Ctrl+Tab and Ctrl+Shift+Tab leave the editor
    // for the tool controls, Tab goes on through all of them, and it comes back to the editor.
    Program p;
    TForm1& form = *p.form1;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    p.Edit()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), p.Edit());
    // Tab inside the editor inserts a tab character and keeps the focus.
    QTest::keyClick(p.Edit(), Qt::Key_Tab);
    QVERIFY(p.Text().contains(u'\t'));
    QCOMPARE(QApplication::focusWidget(), p.Edit());

    // Ctrl+Tab leaves the editor for the first tool control, CheckBox1.
    QCOMPARE(AfterKey(&form, Qt::Key_Tab, Qt::ControlModifier), form.CheckBox1);
    const QList<QWidget*> chain{form.Edit2,  form.Button1,   form.CheckBox2, form.check3,
                                form.Check1, form.dxButton1, p.Edit()};
    for (QWidget* next : chain)
        QCOMPARE(AfterKey(&form, Qt::Key_Tab, Qt::NoModifier), next);
    // Ctrl+Shift+Tab from the editor goes back to the last tool control.
    QCOMPARE(AfterKey(&form, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier),
             form.dxButton1);
    QCOMPARE(AfterKey(&form, Qt::Key_Tab, Qt::ControlModifier), p.Edit());
    // Enter on a focused button presses it; Space ticks a focused box.
    form.check3->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form.check3);
    QTest::keyClick(form.check3, Qt::Key_Space);
    QVERIFY(form.check3->isChecked());
}

void TestUnit1::findSearchesTheDocumentFromAnyControl() {
    Program p;
    TForm1& form = *p.form1;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.CheckBox2, form.Edit2, form.dxButton1, p.Edit()}) {
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);
        QVERIFY2(form.SearchFind1->isEnabled(), qPrintable(control->objectName()));
    }
    form.CheckBox2->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), form.CheckBox2);
    QVERIFY(form.SearchFind1->Execute());
    // Whichever control had focus when it opened, the dialog searches the editor.
    QCOMPARE(form.SearchFind1->Dialog()->Target(), static_cast<QWidget*>(p.Edit()));
    form.SearchFind1->Dialog()->close();
    // An empty document has nothing to find.
    p.Edit()->selectAll();
    QTest::keyClick(p.Edit(), Qt::Key_Delete);
    form.CheckBox2->setFocus();
    // With nothing left in the document, Find turns off.
    QTRY_VERIFY(!form.SearchFind1->isEnabled());
}

void TestUnit1::desktopShortcuts_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("does");
    QTest::newRow("F2: Save") << QKeyCombination(Qt::Key_F2) << "save";
    QTest::newRow("Ctrl+S: Save") << QKeyCombination(Qt::CTRL | Qt::Key_S) << "save";
    QTest::newRow("Ctrl+Shift+S: Save As")
        << QKeyCombination(Qt::CTRL | Qt::SHIFT | Qt::Key_S) << "save as";
    QTest::newRow("Ctrl+N: New") << QKeyCombination(Qt::CTRL | Qt::Key_N) << "new";
    QTest::newRow("Ctrl+O: Open") << QKeyCombination(Qt::CTRL | Qt::Key_O) << "open";
    QTest::newRow("Ctrl+Q: Exit") << QKeyCombination(Qt::CTRL | Qt::Key_Q) << "exit";
}

void TestUnit1::desktopShortcuts() {
    // Wherever the focus is in the window: the editor, or a tool control.
    QFETCH(QKeyCombination, key);
    QFETCH(QString, does);
    // Each row runs twice, with a fresh Program, once with focus in the editor and once on a tool
    // box.
    for (const bool inEditor : {true, false}) {
        Program p;
        TForm1& form = *p.form1;
        const QString page = p.Doc(QStringLiteral("page.htm"));
        WriteAll(page, "<p>page</p>");
        p.Open(page);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget* const focus = inEditor ? static_cast<QWidget*>(p.Edit()) : form.CheckBox2;
        focus->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        // The caret is at the start after Open, so "x" goes in front and makes the document
        // modified.
        p.Type(QStringLiteral("x"));
        // Clearing the count means only this key's dialog is counted.
        TFileDialog::ClearShowings();
        QSignalSpy closed(&form, &TForm1::Closed);
        // New, Open and Exit ask about the unsaved change, and the answer is no.
        if (does == u"new" || does == u"open" || does == u"exit") p.AnswerPrompt(false);
        if (does == u"open") p.answers << page;
        if (does == u"save as") p.answers << p.Doc(QStringLiteral("copy.htm"));
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        if (does == u"save") {
            QCOMPARE(ReadAll(page), QByteArray("x<p>page</p>"));
        } else if (does == u"save as") {
            QCOMPARE(ReadAll(p.Doc(QStringLiteral("copy.htm"))), QByteArray("x<p>page</p>"));
        } else if (does == u"new") {
            QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
        } else if (does == u"open") {
            QCOMPARE(TFileDialog::Showings().size(), std::size_t(1));
            QCOMPARE(p.Text(), QStringLiteral("<p>page</p>"));
        } else {
            QCOMPARE(closed.count(), 1);
        }
        QVERIFY(p.errors.isEmpty());
    }
}

void TestUnit1::wordWrapCancelsRefresh() {
    Program p;
    QTest::keyClick(p.Edit(), Qt::Key_A);
    // The keystroke arms a refresh.
    QVERIFY(p.form1->Timer1->Enabled());
    p.form1->CheckBox2->click();
    QVERIFY(p.Edit()->WordWrap());
    // Toggling word wrap turns off the pending refresh.
    QVERIFY(!p.form1->Timer1->Enabled());
    p.form1->CheckBox2->click();
    QVERIFY(!p.Edit()->WordWrap());
}

void TestUnit1::sideBySide() {
    Program p;
    p.form1->check3->click();
    // Side by side, both windows take fixed rectangles; unticking gives the fixed stacked layout.
    QCOMPARE(p.form1->frameGeometry(), QRect(1, 8, 499, 720));
    QCOMPARE(p.form4->frameGeometry(), QRect(495, 8, 527, 720));
    p.form1->check3->click();
    QCOMPARE(p.form1->frameGeometry(), QRect(91, 5, 865, 338));
    QCOMPARE(p.form4->frameGeometry(), QRect(91, 339, 865, 389));
}

void TestUnit1::coloursOnScreen() {
    Program p;
    p.Edit()->SetText(QStringLiteral("<xyz>\n<!-- c -->\n<b>"));
    // Pending paint events are processed so the grab shows the current colours.
    QApplication::processEvents();
    QImage shot = p.form1->grab().toImage();
    // Line 0 holds an unknown tag (red), line 1 a comment (maroon), line 2 a known tag (blue).
    const auto count = [&](int line, auto match) { return PixelsOnLine(p, shot, line, match); };
    const auto red = IsRed;
    const auto maroon = IsMaroon;
    const auto blue = IsBlue;
    QVERIFY(count(0, red) > 10);
    QCOMPARE(count(0, blue) > 10, true); // "<" and ">" are punctuation, blue
    QVERIFY(count(1, maroon) > 10);
    QCOMPARE(count(1, blue), 0);
    QVERIFY(count(2, blue) > 10);
    QCOMPARE(count(2, red), 0);

    // Typed keys recolour through the same passes: line 2 turned into a comment is maroon.
    QTextCursor cursor(p.Edit()->document()->findBlockByNumber(2));
    p.Edit()->setTextCursor(cursor);
    QTest::keyClicks(p.Edit(), QStringLiteral("<!-- "));
    QApplication::processEvents();
    shot = p.form1->grab().toImage();
    QVERIFY(count(2, maroon) > 10);
    QCOMPARE(count(2, blue), 0);
    QVERIFY(count(0, red) > 10);
}

void TestUnit1::foreignCharacterInWindows1252Document() {
    // A character that Windows-1252 lacks, typed into such a document: the text keeps being
    // coloured as it is typed into, also once the character is gone again, and the document
    // stays Windows-1252.
    Program p;
    const QString path = p.Doc(QStringLiteral("old.htm"));
    // The \xe9 byte is not valid UTF-8, so the document is read as Windows-1252.
    WriteAll(path, "<p>caf\xe9</p>\r\n<b>x</b>\r\n");
    p.Open(path);
    // Column 3 is after "<p>"; the character typed there is one the code page lacks.
    p.PlaceCaret(p.Position(0, 3));
    p.Type(QStringLiteral("\u03a9"));
    p.PlaceCaret(p.Position(1, 0));
    p.Type(QStringLiteral("<!-- "));
    QApplication::processEvents();
    QImage shot = p.form1->grab().toImage();
    QVERIFY(PixelsOnLine(p, shot, 1, IsMaroon) > 10);
    QCOMPARE(PixelsOnLine(p, shot, 1, IsBlue), 0);

    // Column 4 is just after the typed character, which Backspace removes.
    p.PlaceCaret(p.Position(0, 4));
    QTest::keyClick(p.Edit(), Qt::Key_Backspace);
    p.PlaceCaret(p.Position(1, 0));
    // Five deletes remove the five characters of "<!-- ".
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(p.Edit(), Qt::Key_Delete);
    QApplication::processEvents();
    shot = p.form1->grab().toImage();
    QVERIFY(PixelsOnLine(p, shot, 1, IsBlue) > 10);
    QCOMPARE(PixelsOnLine(p, shot, 1, IsMaroon), 0);

    // No question is asked after Action2, and the file still holds its original bytes, since the
    // text matches what was loaded.
    p.form1->Action2->trigger();
    QVERIFY(p.questions.isEmpty());
    QCOMPARE(ReadAll(path), QByteArray("<p>caf\xe9</p>\r\n<b>x</b>\r\n"));
    QVERIFY(p.errors.isEmpty());
}

QTEST_MAIN(TestUnit1)
void TestUnit1::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("file");
    using A = TCommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << int(A::Run) << QString();
    QTest::newRow("a file") << QStringList{"page.html"} << int(A::Run) << "page.html";
    // After "--" no argument is read as an option, so "--help" becomes a file name.
    QTest::newRow("a file named like an option, after --")
        << QStringList{"--", "--help"} << int(A::Run) << "--help";
    QTest::newRow("a lone dash is a name") << QStringList{"-"} << int(A::Run) << "-";
    QTest::newRow("--help") << QStringList{"--help"} << int(A::Help) << QString();
    // A help option wins even after a file name.
    QTest::newRow("-h after a file") << QStringList{"a.htm", "-h"} << int(A::Help) << QString();
    QTest::newRow("--version") << QStringList{"--version"} << int(A::Version) << QString();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(A::Error) << QString();
    QTest::newRow("two files") << QStringList{"a.htm", "b.htm"} << int(A::Error) << QString();
    // An empty name is an error, not a file.
    QTest::newRow("an empty name") << QStringList{""} << int(A::Error) << QString();
}

void TestUnit1::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, file);
    const TCommandLine line = ParseCommandLine(arguments);
    QCOMPARE(int(line.What), action);
    QCOMPARE(line.File, file);
    // A message is given only for an error.
    QCOMPARE(line.Message.isEmpty(), action != int(TCommandLine::Action::Error));
}

void TestUnit1::fileFromTheCommandLineOpensAsFileOpen() {
    Program p;
    const QString path = p.Doc(QStringLiteral("given.htm"));
    WriteAll(path, "<p>given</p>\r\n");
    // The untitled document is modified before the file is opened.
    p.Type(QStringLiteral("x"));
    p.form1->OpenDocument(path);
    // The file's CRLF comes back as \n in the editor.
    QCOMPARE(p.Text(), QStringLiteral("<p>given</p>\n"));
    QCOMPARE(p.Panel(), path);
    // An empty flag means the opened document counts as saved.
    QCOMPARE(p.Flag(), QString());
    // A file that cannot be opened: the open error, and the document stays.
    const QString missing = p.Doc(QStringLiteral("missing.htm"));
    p.form1->OpenDocument(missing);
    QCOMPARE(p.errors,
             QStringList{
                 QStringLiteral("Cannot open file %1.\nNo such file or directory").arg(missing)});
    // A failed open keeps the previous document's text and its panel name.
    QCOMPARE(p.Text(), QStringLiteral("<p>given</p>\n"));
    QCOMPARE(p.Panel(), path);
}

#include "tst_unit1.moc"
