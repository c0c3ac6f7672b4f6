// Tests of the standard actions: enabling as focus, selection and clipboard change, acting on the
// focused edit control, shortcuts handled once, the guard, and the file-dialog actions' order.
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "Application.h"
#include "Errors.h"
#include "FindDialog.h"
#include "StandardActions.h"

namespace {

// One recorded message: the title and text that the hooks installed in init capture in place of a
// real message box, so tests can count the boxes and compare what they would have shown.
struct TBox {
    QString Title;
    QString Text;
};

// A window with both kinds of edit control, a control that is no edit, and the edit actions.
struct TEditWindow {
    // Declared before the controls and actions so it exists when they take it as parent, and
    // destroyed last; deleting it then deletes every child created below with new.
    QWidget Window;
    QPlainTextEdit* Plain = new QPlainTextEdit(&Window);
    QLineEdit* Line = new QLineEdit(&Window);
    QPushButton* Button = new QPushButton(QStringLiteral("Other"), &Window);
    TEditCopy* Copy = new TEditCopy(&Window);
    TEditCut* Cut = new TEditCut(&Window);
    TEditPaste* Paste = new TEditPaste(&Window);
    TSearchFind* Find = new TSearchFind(&Window);

    TEditWindow() {
        auto* layout = new QVBoxLayout(&Window);
        layout->addWidget(Plain);
        layout->addWidget(Line);
        layout->addWidget(Button);
        // Ensures the button accepts focus from setFocus, which the "button" row of enabling()
        // verifies through focusWidget before reading the actions' states.
        Button->setFocusPolicy(Qt::StrongFocus);
        // With the actions added to the window, their shortcuts are live while it is active;
        // shortcutsRunOnce and the Ctrl+F step in findOpensDialogForFocusedControl rely on that.
        Window.addActions({Copy, Cut, Paste, Find});
        // Shown here so init can wait for activation; focus changes and simulated keys only take
        // effect in an active window.
        Window.show();
    }

    // Maps a data-row name to a control; any name other than "plain" or "line" falls through to
    // the button, which is how the "button" row gets it.
    QWidget* Named(const QString& name) const {
        if (name == u"plain") return Plain;
        if (name == u"line") return Line;
        return Button;
    }
};

// A null string clears the clipboard and any other string is set as text, so rows pass a null
// QString for "nothing to paste".
void SetClipboard(const QString& text) {
    if (text.isNull())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(text);
}

// For the plain-text edit the anchor goes to start and the cursor to start + length, so start 3
// and length 4 in "<b>bold</b>" selects "bold"; any widget that is neither edit, such as the
// button, is left alone.
void Select(QWidget* edit, int start, int length) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        plain->setTextCursor(cursor);
    } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setSelection(start, length);
    }
}

// Treats every non-plain widget as a line edit, so callers pass only the two edits, never the
// button.
QString TextOf(QWidget* edit) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) return plain->toPlainText();
    return static_cast<QLineEdit*>(edit)->text();
}

} // namespace

class TestStandardActions : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function and each data row, so every row starts with a new window, an
    // empty clipboard and no recorded boxes.
    void init();
    // Runs after each test function and each data row.
    void cleanup();

    void captionsAndShortcuts_data();
    void captionsAndShortcuts();
    void enabling_data();
    void enabling();
    void enablingFollowsChanges();
    void actsOnFocusedControl_data();
    void actsOnFocusedControl();
    void shortcutsRunOnce_data();
    void shortcutsRunOnce();
    void findOpensDialogForFocusedControl();
    void errorsGoToTheGuard();
    void disabledActionDoesNothing();
    void fileExitClosesItsWindow();
    void fileSaveAsOrder();
    void fileOpenRunsAcceptOnlyOnAcceptance();
    void failingBeforeExecuteShowsNoDialog();

  private:
    // Created in init and destroyed in cleanup, so no focus, text or selection carries over
    // between rows.
    std::unique_ptr<TEditWindow> Edits;
    // Filled by both the application error box and the find dialog message hook, so a single check
    // covers either kind of message.
    std::vector<TBox> Boxes;
};

void TestStandardActions::init() {
    Boxes.clear();
    // errorsGoToTheGuard expects this exact text as the title of the recorded error box.
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    // Records errors in Boxes rather than opening a modal box that would block the test.
    Application().SetErrorBox([this](const QString& title, const QString& text) {
        Boxes.push_back({title, text});
    });
    TFindDialog::SetMessageHook([this](const QString& title, const QString& text) {
        Boxes.push_back({title, text});
    });
    // Cleared before the window is built, so Paste starts disabled in every test.
    SetClipboard(QString());
    Edits = std::make_unique<TEditWindow>();
    // Focus and key tests are meaningless until the window is active; a timeout fails init and
    // skips the test.
    QVERIFY(QTest::qWaitForWindowActive(&Edits->Window));
}

void TestStandardActions::cleanup() {
    // Destroys the window and all its controls and actions before the next test builds fresh ones.
    Edits.reset();
    // The answer hooks capture locals of the test functions by reference, so they are cleared
    // before those locals go out of scope.
    TFileDialog::SetAnswerHook({});
    TFindDialog::SetMessageHook({});
    Application().SetErrorBox({});
}

// Each row's index selects an entry of the actions array in captionsAndShortcuts, so the indexes
// must follow that array's order.
void TestStandardActions::captionsAndShortcuts_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<int>("index");

    // clang-format off
    QTest::newRow("copy") << "&Copy" << "Edit" << QKeySequence(Qt::CTRL | Qt::Key_C) << 0;
    QTest::newRow("cut") << "Cu&t" << "Edit" << QKeySequence(Qt::CTRL | Qt::Key_X) << 1;
    QTest::newRow("paste") << "&Paste" << "Edit" << QKeySequence(Qt::CTRL | Qt::Key_V) << 2;
    QTest::newRow("find") << "&Find..." << "Search" << QKeySequence(Qt::CTRL | Qt::Key_F) << 3;
    QTest::newRow("open") << "&Open..." << "File" << QKeySequence(Qt::CTRL | Qt::Key_O) << 4;
    // An empty QKeySequence means the action must have no shortcut.
    QTest::newRow("save as") << "Save &As..." << "File" << QKeySequence() << 5;
    QTest::newRow("exit") << "E&xit" << "File" << QKeySequence() << 6;
    // clang-format on
}

void TestStandardActions::captionsAndShortcuts() {
    QFETCH(QString, caption);
    QFETCH(QString, category);
    QFETCH(QKeySequence, shortcut);
    QFETCH(int, index);

    // Open and save-as are created without a parent because only their text, category and shortcut
    // are read; exit takes the window as parent.
    TFileOpen open;
    TFileSaveAs saveAs;
    TFileExit exit(&Edits->Window);
    // Order matches the index column of the data rows: 0 to 3 are the window's edit actions, 4 to
    // 6 the file actions.
    const TAction* actions[] = {Edits->Copy, Edits->Cut, Edits->Paste, Edits->Find,
                                &open,       &saveAs,    &exit};
    const TAction* action = actions[index];
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->Category(), category);
    QCOMPARE(action->shortcut(), shortcut);
}

void TestStandardActions::enabling_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("lineText");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("find");

    // A null string, so rows that use it clear the clipboard; x puts text on it.
    const QString none;
    const QString x = QStringLiteral("x");
    // clang-format off
    QTest::newRow("plain, caret only") << "plain" << "<html>" << "" << 2 << 0 << x << "" << false
        << false << true << true;
    // Selecting 6 characters from offset 3 spans the line break, and copy, cut, paste and find are
    // all enabled.
    QTest::newRow("plain, selection") << "plain" << "<html>\n<head>" << "" << 3 << 6 << x << ""
        << true << true << true << true;
    // The unfocused line edit holds "abc", yet all four are off, so only the focused control's
    // text counts.
    QTest::newRow("plain, empty, clipboard empty") << "plain" << "" << "abc" << 0 << 0 << none << ""
        << false << false << false << false;
    // With a selection in a read-only edit, copy and find stay on while cut and paste go off.
    QTest::newRow("plain, read-only") << "plain" << "abc" << "" << 0 << 2 << x << "read-only"
        << true << false << false << true;
    QTest::newRow("line, selection") << "line" << "" << "hello" << 1 << 3 << x << "" << true << true
        << true << true;
    // Find is off while the unfocused plain edit has text, so find follows the focused control's
    // text.
    QTest::newRow("line, empty") << "line" << "text" << "" << 0 << 0 << x << "" << false << false
        << true << false;
    // The plain edit's selection is made before the line edit takes focus; copy and cut stay off
    // because the line edit itself has no selection.
    QTest::newRow("line, selection in the other control") << "line" << "abc" << "12" << 0 << 0
        << none << "select plain" << false << false << false << true;
    QTest::newRow("line, read-only") << "line" << "" << "hello" << 0 << 5 << x << "read-only"
        << true << false << false << true;
    // Even with all six characters selected, a password field keeps copy and cut off.
    QTest::newRow("line, password") << "line" << "" << "secret" << 0 << 6 << x << "password"
        << false << false << true << true;
    // With the button focused, every action is off although both edits have text and the clipboard
    // is filled.
    QTest::newRow("no edit control focused") << "button" << "abc" << "abc" << 0 << 3 << x << ""
        << false << false << false << false;
    // clang-format on
}

void TestStandardActions::enabling() {
    QFETCH(QString, focus);
    QFETCH(QString, plainText);
    QFETCH(QString, lineText);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);
    QFETCH(QString, variant);

    Edits->Plain->setPlainText(plainText);
    Edits->Line->setText(lineText);
    if (variant == u"read-only") {
        Edits->Plain->setReadOnly(true);
        Edits->Line->setReadOnly(true);
    } else if (variant == u"password") {
        Edits->Line->setEchoMode(QLineEdit::Password);
    } else if (variant == u"select plain") {
        // Made before the focus moves, so the plain edit keeps a selection while the line edit is
        // focused.
        Select(Edits->Plain, 0, 3);
    }
    SetClipboard(clipboard);
    QWidget* focused = Edits->Named(focus);
    focused->setFocus();
    // Guards against focus landing elsewhere, which would silently check the wrong control.
    QCOMPARE(QApplication::focusWidget(), focused);
    // For the button row Select does nothing, so the selection columns have no effect there.
    Select(focused, selStart, selLength);

    QTEST(Edits->Copy->isEnabled(), "copy");
    QTEST(Edits->Cut->isEnabled(), "cut");
    QTEST(Edits->Paste->isEnabled(), "paste");
    QTEST(Edits->Find->isEnabled(), "find");
}

void TestStandardActions::enablingFollowsChanges() {
    QPlainTextEdit* plain = Edits->Plain;
    QLineEdit* line = Edits->Line;
    plain->setFocus();
    // The plain edit is empty at this point, so there is nothing to copy or find.
    QVERIFY(!Edits->Copy->isEnabled());
    QVERIFY(!Edits->Find->isEnabled());

    QTest::keyClicks(plain, QStringLiteral("<p>"));
    QVERIFY(Edits->Find->isEnabled());
    // The caret sits after "<p>", so Shift+Home selects all three characters.
    QTest::keyClick(plain, Qt::Key_Home, Qt::ShiftModifier);
    QVERIFY(Edits->Copy->isEnabled());
    QVERIFY(Edits->Cut->isEnabled());
    // Moving right collapses the selection, disabling copy again without a focus change.
    QTest::keyClick(plain, Qt::Key_Right);
    QVERIFY(!Edits->Copy->isEnabled());

    // The selection stays in the plain-text edit; the empty line edit decides now.
    QTest::keyClick(plain, Qt::Key_Home, Qt::ShiftModifier);
    // The empty line edit now decides: copy, find and paste are off, paste because init cleared
    // the clipboard.
    line->setFocus();
    QVERIFY(!Edits->Copy->isEnabled());
    QVERIFY(!Edits->Find->isEnabled());
    QVERIFY(!Edits->Paste->isEnabled());
    // Paste follows clipboard changes on its own while the focus stays put.
    SetClipboard(QStringLiteral("clip"));
    QVERIFY(Edits->Paste->isEnabled());
    SetClipboard(QString());
    QVERIFY(!Edits->Paste->isEnabled());

    // The plain edit kept its selection while unfocused, so refocusing it re-enables copy at once.
    plain->setFocus();
    QVERIFY(Edits->Copy->isEnabled());
    plain->clear();
    QVERIFY(!Edits->Copy->isEnabled());
    QVERIFY(!Edits->Find->isEnabled());

    // The focused control going away leaves nothing to act on.
    plain->setPlainText(QStringLiteral("abc"));
    plain->selectAll();
    QVERIFY(Edits->Copy->isEnabled());
    // Deletes the focused control; the checks below expect the actions to notice and to have no
    // edit to act on.
    delete plain;
    QVERIFY(!Edits->Copy->isEnabled());
    QCOMPARE(TEditAction::FocusedEdit(), nullptr);
    // Execute reports false when the action cannot run, as disabledActionDoesNothing also shows.
    QVERIFY(!Edits->Copy->Execute());
}

void TestStandardActions::actsOnFocusedControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");

    // clang-format off
    QTest::newRow("copy from plain") << "plain" << "copy" << "<b>bold</b>\nx" << 3 << 4 << "old"
        << "<b>bold</b>\nx" << "bold";
    // Offset 1, length 3 in "ab\ncd" spans the line break, so the clipboard must hold "b\nc" with
    // a plain newline.
    QTest::newRow("copy across lines") << "plain" << "copy" << "ab\ncd" << 1 << 3 << "" << "ab\ncd"
        << "b\nc";
    QTest::newRow("cut from plain") << "plain" << "cut" << "<b>bold</b>" << 3 << 4 << "old"
        << "<b></b>" << "bold";
    QTest::newRow("paste into plain over selection") << "plain" << "paste" << "<b>bold</b>" << 3
        << 4 << "thin" << "<b>thin</b>" << "thin";
    QTest::newRow("copy from line") << "line" << "copy" << "12345" << 1 << 2 << "old" << "12345"
        << "23";
    // Cutting offset 0, length 4 from "12345" leaves "5" and puts "1234" on the clipboard.
    QTest::newRow("cut from line") << "line" << "cut" << "12345" << 0 << 4 << "old" << "5"
        << "1234";
    // An empty selection at offset 1 in "12" makes paste insert "9" there, giving "192".
    QTest::newRow("paste into line") << "line" << "paste" << "12" << 1 << 0 << "9" << "192" << "9";
    // clang-format on
}

void TestStandardActions::actsOnFocusedControl() {
    QFETCH(QString, focus);
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clipboard);

    // The other control holds a selection too, so acting on the wrong one shows.
    Edits->Plain->setPlainText(QStringLiteral("other plain"));
    Edits->Line->setText(QStringLiteral("other line"));
    // Both controls get their first five characters selected before the target's text is replaced.
    Select(Edits->Plain, 0, 5);
    Select(Edits->Line, 0, 5);
    QWidget* target = Edits->Named(focus);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
        plain->setPlainText(text);
    else
        static_cast<QLineEdit*>(target)->setText(text);
    SetClipboard(clipboard);
    target->setFocus();
    Select(target, selStart, selLength);

    // Any action name other than copy or cut selects Paste.
    TAction* act = action == u"copy"  ? static_cast<TAction*>(Edits->Copy)
                   : action == u"cut" ? static_cast<TAction*>(Edits->Cut)
                                      : static_cast<TAction*>(Edits->Paste);
    // A disabled action would ignore the trigger, so this keeps a row from failing later with a
    // misleading text mismatch.
    QVERIFY(act->isEnabled());
    act->trigger();

    QTEST(TextOf(target), "expectedText");
    QTEST(QGuiApplication::clipboard()->text(), "expectedClipboard");
    QWidget* other = target == Edits->Plain ? static_cast<QWidget*>(Edits->Line) : Edits->Plain;
    // The unfocused control must keep its original text, which a cut or paste applied to it would
    // change.
    QCOMPARE(TextOf(other),
             other == Edits->Plain ? QStringLiteral("other plain") : QStringLiteral("other line"));
    QVERIFY(Boxes.empty());
}

void TestStandardActions::shortcutsRunOnce_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");

    // Each control starts as "abcd" with "bc" selected and "XY" on the clipboard.
    // clang-format off
    QTest::newRow("Ctrl+V in plain") << "plain" << int(Qt::Key_V) << "aXYd" << "XY";
    QTest::newRow("Ctrl+V in line") << "line" << int(Qt::Key_V) << "aXYd" << "XY";
    QTest::newRow("Ctrl+X in plain") << "plain" << int(Qt::Key_X) << "ad" << "bc";
    QTest::newRow("Ctrl+X in line") << "line" << int(Qt::Key_X) << "ad" << "bc";
    QTest::newRow("Ctrl+C in plain") << "plain" << int(Qt::Key_C) << "abcd" << "bc";
    QTest::newRow("Ctrl+C in line") << "line" << int(Qt::Key_C) << "abcd" << "bc";
    // clang-format on
}

void TestStandardActions::shortcutsRunOnce() {
    QFETCH(QString, focus);
    QFETCH(int, key);

    Edits->Plain->setPlainText(QStringLiteral("abcd"));
    Edits->Line->setText(QStringLiteral("abcd"));
    QWidget* target = Edits->Named(focus);
    target->setFocus();
    Select(target, 1, 2);
    SetClipboard(QStringLiteral("XY"));
    // Count triggers of the edit actions, since a second cut would find no selection and leave the
    // text unchanged.
    QSignalSpy copies(Edits->Copy, &QAction::triggered);
    QSignalSpy cuts(Edits->Cut, &QAction::triggered);
    QSignalSpy pastes(Edits->Paste, &QAction::triggered);

    // Pasting twice would give "aXYXYd" from "abcd" with "bc" selected, so the expected text shows
    // the edit ran exactly once.
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);

    QTEST(TextOf(target), "expectedText");
    QTEST(QGuiApplication::clipboard()->text(), "expectedClipboard");
    // The focused control did the work; the actions stayed out of it.
    QCOMPARE(copies.count() + cuts.count() + pastes.count(), 0);
}

void TestStandardActions::findOpensDialogForFocusedControl() {
    Edits->Plain->setPlainText(QStringLiteral("one two one"));
    Edits->Line->setText(QStringLiteral("two"));
    Edits->Line->setFocus();

    QTest::keyClick(Edits->Line, Qt::Key_F, Qt::ControlModifier);
    // The dialog object is kept, so the later checks see the same instance being retargeted.
    TFindDialog* dialog = Edits->Find->Dialog();
    QVERIFY(dialog->isVisible());
    // A non-modal dialog leaves the main window usable, which the retargeting step below needs.
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->Target(), Edits->Line);

    // Invoked again from the main window's other control, the dialog follows it.
    Edits->Window.activateWindow();
    // Activation is asynchronous, so QTRY polls until the main window is really active before the
    // focus moves.
    QTRY_COMPARE(QApplication::activeWindow(), &Edits->Window);
    Edits->Plain->setFocus();
    QVERIFY(Edits->Find->isEnabled());
    // With the plain edit focused, triggering Find points the existing dialog at it.
    Edits->Find->trigger();
    QCOMPARE(dialog->Target(), Edits->Plain);

    // With the focus in the dialog's own "Find what" box, the target stays.
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QTest::keyClicks(dialog->FindWhatEdit(), QStringLiteral("one"));
    // FocusedEdit reports the dialog's own box, yet the next Execute keeps the plain edit as
    // target, so that box is never taken as target.
    QCOMPARE(TEditAction::FocusedEdit(), dialog->FindWhatEdit());
    QVERIFY(Edits->Find->Execute());
    QCOMPARE(dialog->Target(), Edits->Plain);

    // Return searches the target: in "one two one" the first "one" starts at 0.
    QTest::keyClick(dialog->FindWhatEdit(), Qt::Key_Return);
    QCOMPARE(Edits->Plain->textCursor().selectedText(), QStringLiteral("one"));
    QCOMPARE(Edits->Plain->textCursor().selectionStart(), 0);
    QVERIFY(Boxes.empty());
}

void TestStandardActions::errorsGoToTheGuard() {
    TAction action(QStringLiteral("&Save"), QStringLiteral("File"), QKeySequence(Qt::Key_F2),
                   &Edits->Window);
    // The handler throws the kind of error a failed file creation raises, with the file name in
    // it.
    action.OnExecute = [] { throw EFCreateError(QStringLiteral("/tmp/none/x.htm")); };

    // The exception stays inside trigger; the guard turns it into one box titled with the
    // application title set in init.
    action.trigger();
    QCOMPARE(Boxes.size(), std::size_t(1));
    QCOMPARE(Boxes[0].Title, QStringLiteral("Vesk Web Editor Basic"));
    QCOMPARE(Boxes[0].Text, QStringLiteral("Cannot create file /tmp/none/x.htm."));

    // Run by another handler, the error reaches that handler's own guard instead.
    QVERIFY_THROWS_EXCEPTION(EFCreateError, action.Execute());
    QCOMPARE(Boxes.size(), std::size_t(1));
}

void TestStandardActions::disabledActionDoesNothing() {
    int runs = 0;
    TAction action(&Edits->Window);
    action.OnExecute = [&runs] { ++runs; };
    // Execute returns true when the handler ran; once disabled it returns false and skips it, so
    // runs ends at 1.
    QVERIFY(action.Execute());
    action.setEnabled(false);
    QVERIFY(!action.Execute());
    QCOMPARE(runs, 1);

    // A standard action's handler replaces its standard behaviour.
    Edits->Plain->setPlainText(QStringLiteral("abc"));
    Edits->Plain->setFocus();
    Edits->Plain->selectAll();
    SetClipboard(QStringLiteral("old"));
    // Once given a handler, Copy runs it in place of copying: runs rises and the clipboard keeps
    // "old" though "abc" is selected.
    Edits->Copy->OnExecute = [&runs] { ++runs; };
    Edits->Copy->trigger();
    QCOMPARE(runs, 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("old"));
}

void TestStandardActions::fileExitClosesItsWindow() {
    QWidget main;
    main.show();
    TFileExit exit(&main);
    // The action closes the window it is parented to, so its parent is checked first.
    QCOMPARE(exit.parent(), &main);
    exit.trigger();
    QVERIFY(!main.isVisible());
}

void TestStandardActions::fileSaveAsOrder() {
    QStringList steps;
    TFileSaveAs saveAs(&Edits->Window);
    saveAs.Dialog.Filter = QStringLiteral("Htm Files(*.htm)|*.htm");
    // OnBeforeExecute runs before the dialog and may change its settings; the InitialDir set here
    // is the one the hook then sees.
    saveAs.OnBeforeExecute = [&] {
        steps << QStringLiteral("before");
        saveAs.Dialog.InitialDir = QStringLiteral("/srv/site/");
    };
    // Reads the file name the dialog took from the accepted answer.
    saveAs.OnAccept = [&] { steps << QStringLiteral("accept ") + saveAs.Dialog.FileName; };
    // A value means the user accepted that file name; nullopt means the dialog was cancelled.
    std::optional<QString> answer = QStringLiteral("/srv/site/page.htm");
    // Captures answer by reference, so changing it later changes what the next showing returns.
    TFileDialog::SetAnswerHook([&](TFileDialog& dialog) {
        steps << QStringLiteral("dialog ") + dialog.InitialDir;
        return answer;
    });

    QVERIFY(saveAs.Execute());
    QCOMPARE(steps, QStringList({"before", "dialog /srv/site/", "accept /srv/site/page.htm"}));
    QCOMPARE(TFileDialog::Showings().size(), std::size_t(1));
    QCOMPARE(TFileDialog::Showings()[0].Kind, TFileDialog::TKind::Save);
    QCOMPARE(TFileDialog::Showings()[0].Filter, QStringLiteral("Htm Files(*.htm)|*.htm"));

    steps.clear();
    // On cancel the before and dialog steps still run but OnAccept does not, and FileName keeps
    // the previous accepted value.
    answer = std::nullopt;
    saveAs.trigger();
    QCOMPARE(steps, QStringList({"before", "dialog /srv/site/"}));
    QCOMPARE(saveAs.Dialog.FileName, QStringLiteral("/srv/site/page.htm"));
    // Cancelling is not an error, so no box was recorded.
    QVERIFY(Boxes.empty());
}

void TestStandardActions::fileOpenRunsAcceptOnlyOnAcceptance() {
    TFileOpen open(&Edits->Window);
    int accepted = 0;
    open.OnAccept = [&] {
        ++accepted;
        // Throws after counting, so the test shows both that accept ran and that its error reached
        // the guard.
        throw EFOpenError(open.Dialog.FileName);
    };
    std::optional<QString> answer;
    // answer starts empty, so the first trigger is a cancel.
    TFileDialog::SetAnswerHook([&](TFileDialog&) { return answer; });

    open.trigger();
    QCOMPARE(accepted, 0);
    answer = QStringLiteral("/tmp/missing.htm");
    // Now accepted, OnAccept runs once, and its thrown error becomes one box naming the file.
    open.trigger();
    QCOMPARE(accepted, 1);
    QCOMPARE(Boxes.size(), std::size_t(1));
    QCOMPARE(Boxes[0].Text, QStringLiteral("Cannot open file /tmp/missing.htm."));
    // The cancelled showing is counted too, so the accepted one is entry 1, of the Open kind.
    QCOMPARE(TFileDialog::Showings().size(), std::size_t(2));
    QCOMPARE(TFileDialog::Showings()[1].Kind, TFileDialog::TKind::Open);
}

void TestStandardActions::failingBeforeExecuteShowsNoDialog() {
    TFileSaveAs saveAs(&Edits->Window);
    bool accepted = false;
    // Throwing here must stop the action before any dialog is shown.
    saveAs.OnBeforeExecute = [] { throw EConvertError(QStringLiteral("x")); };
    saveAs.OnAccept = [&] { accepted = true; };
    // This hook would accept a file, so an accept run here would show the dialog had been reached.
    TFileDialog::SetAnswerHook([](TFileDialog&) { return QStringLiteral("/tmp/a.htm"); });

    saveAs.trigger();
    QVERIFY(TFileDialog::Showings().empty());
    QVERIFY(!accepted);
    QCOMPARE(Boxes.size(), std::size_t(1));
    // The box text comes from the conversion error built with "x".
    QCOMPARE(Boxes[0].Text, QStringLiteral("'x' is not a valid integer value."));
}

// Creates the application object the widgets need and runs every private slot as a test; the moc
// include supplies the Q_OBJECT code for this class.
QTEST_MAIN(TestStandardActions)
#include "tst_standardactions.moc"
