// Tests of the find dialog: the search over a text, selecting and revealing matches in both kinds
// of edit control, and the "not found" message.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <vector>

#include "Application.h"
#include "FindDialog.h"

namespace {

// Checks TFindDialog through its static Find, which takes a text, a TSearch of pattern,
// match-case, whole-word and direction flags, and the current selection, and returns the match
// start or -1, and through FindNext on a plain-text or line edit target. Message boxes are not
// shown: init routes them through SetMessageHook into Boxes so each test can count and read them,
// and cleanup removes the hook again. Dialog tests either click its buttons or call its setters
// and FindNext directly.
struct TBox {
    QString Title;
    QString Text;
};

// Packs start and end into a pair so a whole selection can be compared with qMakePair in one
// QCOMPARE.
QPair<int, int> SelectionOf(const QPlainTextEdit& edit) {
    return {edit.textCursor().selectionStart(), edit.textCursor().selectionEnd()};
}

} // namespace

class TestFindDialog : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void find_data();
    void find();
    void findNextWalksThroughPlainText();
    void findNextInLineEdit();
    void notFoundMessage_data();
    void notFoundMessage();
    void matchIsScrolledIntoView();
    void findNextNeedsText();
    void goneTargetIsNotSearched();

  private:
    // Title and text of every message the dialog raised during the current test, in order.
    std::vector<TBox> Boxes;
};

// Runs before each test; clearing Boxes keeps counts per test, and the title set here is what
// notFoundMessage expects as the box title.
void TestFindDialog::init() {
    Boxes.clear();
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    TFindDialog::SetMessageHook([this](const QString& title, const QString& text) {
        Boxes.push_back({title, text});
    });
}

// Resets the hook to an empty function so later code cannot call a lambda that still captures this
// test object.
void TestFindDialog::cleanup() {
    TFindDialog::SetMessageHook({});
}

// selStart and selEnd give the current selection or caret; expected is the match start, or -1 when
// nothing is found.
void TestFindDialog::find_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<int>("expected");

    const QString ones = QStringLiteral("one two one");
    // clang-format off
    QTest::newRow("down from the start") << ones << "one" << false << false << true << 0 << 0 << 0;
    // Downward search starts at the selection end: with 0..3 selected in "one two one" the match
    // at 0 is passed and 8 is found.
    QTest::newRow("down skips the selection") << ones << "one" << false << false << true << 0 << 3
        << 8;
    QTest::newRow("down past the last") << ones << "one" << false << false << true << 8 << 11 << -1;
    QTest::newRow("up from the end") << ones << "one" << false << false << false << 11 << 11 << 8;
    QTest::newRow("up skips the selection") << ones << "one" << false << false << false << 8 << 11
        << 0;
    QTest::newRow("up before the first") << ones << "one" << false << false << false << 0 << 3
        << -1;
    // Upward search takes only a match ending at or before the selection start: caret 10 rules out
    // the match at 8 (it ends at 11), so 0 is found.
    QTest::newRow("up from inside a match") << ones << "one" << false << false << false << 10 << 10
        << 0;
    QTest::newRow("down, overlapping") << "aaaa" << "aa" << false << false << true << 0 << 2 << 2;
    QTest::newRow("up, match ends before selection") << "aaaa" << "aa" << false << false << false
        << 2 << 4 << 0;
    // Caret 3 in "aaaa" allows matches at 0, 1 and 2; only 0 and 1 end by 3, and the nearer one,
    // 1, wins.
    QTest::newRow("up, caret inside run") << "aaaa" << "aa" << false << false << false << 3 << 3
        << 1;
    QTest::newRow("any case") << "Hello HELLO" << "hello" << false << false << true << 0 << 0 << 0;
    QTest::newRow("match case") << "Hello hello" << "hello" << true << false << true << 0 << 0 << 6;
    QTest::newRow("match case, none") << "HELLO" << "hello" << true << false << true << 0 << 0
        << -1;
    QTest::newRow("match case, up") << "abc ABC abc" << "ABC" << true << false << false << 11 << 11
        << 4;
    // clang-format on
    const QString cats = QStringLiteral("cat concat cat_x cat");
    // clang-format off
    QTest::newRow("whole word, down") << cats << "cat" << false << true << true << 0 << 3 << 17;
    // In cats the "cat" at 7 lies inside "concat" and the one at 11 is followed by an underscore,
    // so both are rejected as words: down from 0..3 reaches 17 and up from 17..20 reaches 0.
    QTest::newRow("whole word, up") << cats << "cat" << false << true << false << 17 << 20 << 0;
    QTest::newRow("part of a word") << cats << "cat" << false << false << true << 0 << 3 << 7;
    // Angle brackets are not word characters, so "title" at 1 counts as a whole word.
    QTest::newRow("whole word between tags") << "<title>x</title>" << "title" << false << true
        << true << 0 << 0 << 1;
    QTest::newRow("whole word, whole text") << "cat" << "cat" << false << true << true << 0 << 0
        << 0;
    // "ü" counts as a letter like ASCII ones, so "all" at 4 inside "überall" is rejected and 8 is
    // found.
    QTest::newRow("whole word, letters beyond ASCII") << QStringLiteral("überall all") << "all"
        << false << true << true << 0 << 0 << 8;
    // The surrogate pair before "cat" is treated as one letter, so "cat" has a word character
    // before it and there is no whole-word match.
    QTest::newRow("whole word, letter outside the BMP") << QStringLiteral("\U0001D400cat") << "cat"
        << false << true << true << 0 << 0 << -1;
    QTest::newRow("whole word, case folded") << "x CAT" << "cat" << false << true << true << 0 << 0
        << 2;
    // An empty text or an empty search string gives -1, not a zero-length match.
    QTest::newRow("empty text") << "" << "a" << false << false << true << 0 << 0 << -1;
    QTest::newRow("nothing to find") << "abc" << "" << false << false << true << 0 << 0 << -1;
    QTest::newRow("longer than the text") << "ab" << "abc" << false << false << false << 2 << 2
        << -1;
    QTest::newRow("across a line break") << "ab\ncd\ncd" << "cd" << false << false << true << 0 << 0
        << 3;
    // clang-format on
}

void TestFindDialog::find() {
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, down);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);

    const TFindDialog::TSearch search{what, matchCase, wholeWord, down};
    // The cast makes Find's result comparable with the int "expected" column.
    QTEST(int(TFindDialog::Find(text, search, selStart, selEnd)), "expected");
}

// The caret starts at 0, so the first click finds the lowercase "one" at 3..6 and the second finds
// "ONE" at 18..21 because case is ignored by default.
void TestFindDialog::findNextWalksThroughPlainText() {
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("<p>one</p>\n<p>two ONE</p>\n"));
    TFindDialog dialog;
    dialog.Execute(&edit);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isModal());
    QTest::keyClicks(dialog.FindWhatEdit(), QStringLiteral("one"));

    QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
    QCOMPARE(SelectionOf(edit), qMakePair(3, 6));
    QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
    QCOMPARE(SelectionOf(edit), qMakePair(18, 21));
    QCOMPARE(edit.textCursor().selectedText(), QStringLiteral("ONE"));
    QVERIFY(Boxes.empty());

    // With no match below 21, one message is raised and the selection stays where it was.
    QTest::mouseClick(dialog.FindNextButton(), Qt::LeftButton);
    QCOMPARE(Boxes.size(), std::size_t(1));
    QCOMPARE(SelectionOf(edit), qMakePair(18, 21));

    // Searching up from the selection start 18 reaches the match at 3 again.
    dialog.SetDown(false);
    QVERIFY(dialog.FindNext());
    QCOMPARE(SelectionOf(edit), qMakePair(3, 6));

    dialog.SetMatchCase(true);
    dialog.SetDown(true);
    // Below 6 only "ONE" remains, which match case rejects, so FindNext fails and the selection is
    // kept.
    QVERIFY(!dialog.FindNext());
    QCOMPARE(SelectionOf(edit), qMakePair(3, 6));

    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// Starting at the end, 9, searching up for whole words finds 7, then 0, skipping the "a1" at 3
// inside "a12"; a third search fails with one message.
void TestFindDialog::findNextInLineEdit() {
    QLineEdit edit(QStringLiteral("a1 a12 a1"));
    edit.setCursorPosition(9);
    TFindDialog dialog;
    dialog.SetTarget(&edit);
    dialog.SetFindText(QStringLiteral("a1"));
    dialog.SetWholeWord(true);
    dialog.SetDown(false);

    QVERIFY(dialog.FindNext());
    QCOMPARE(edit.selectionStart(), 7);
    QCOMPARE(edit.selectedText(), QStringLiteral("a1"));
    QVERIFY(dialog.FindNext());
    QCOMPARE(edit.selectionStart(), 0);
    QVERIFY(!dialog.FindNext());
    QCOMPARE(edit.selectionStart(), 0);
    QCOMPARE(Boxes.size(), std::size_t(1));
}

// The search string appears verbatim between quotes, including blanks, inner quotes and "%1 %2",
// which must not be replaced as placeholders.
void TestFindDialog::notFoundMessage_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("plain") << "xyz" << "Text not found: \"xyz\"";
    QTest::newRow("quotes and blanks") << " say \"hi\" " << "Text not found: \" say \"hi\" \"";
    QTest::newRow("placeholder-like") << "%1 %2" << "Text not found: \"%1 %2\"";
    // clang-format on
}

// "<html>" contains none of the rows' strings, so exactly one box is raised, titled with the
// application title set in init.
void TestFindDialog::notFoundMessage() {
    QFETCH(QString, what);
    QPlainTextEdit edit(QStringLiteral("<html>"));
    TFindDialog dialog;
    dialog.SetTarget(&edit);
    dialog.SetFindText(what);
    QVERIFY(!dialog.FindNext());
    QCOMPARE(Boxes.size(), std::size_t(1));
    QCOMPARE(Boxes[0].Title, QStringLiteral("Vesk Web Editor Basic"));
    QTEST(Boxes[0].Text, "message");
}

void TestFindDialog::matchIsScrolledIntoView() {
    QPlainTextEdit edit;
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("<p>line %1</p>").arg(i);
    lines[350] += QStringLiteral(" needle");
    edit.setPlainText(lines.join(u'\n'));
    edit.resize(300, 120);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.verticalScrollBar()->value(), 0);

    TFindDialog dialog;
    dialog.SetTarget(&edit);
    dialog.SetFindText(QStringLiteral("needle"));
    QVERIFY(dialog.FindNext());
    QCOMPARE(edit.textCursor().block().blockNumber(), 350);
    QVERIFY(edit.verticalScrollBar()->value() > 0);
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));
}

// Find Next is enabled only while the find text is not empty.
void TestFindDialog::findNextNeedsText() {
    TFindDialog dialog;
    QVERIFY(!dialog.FindNextButton()->isEnabled());
    dialog.SetFindText(QStringLiteral("x"));
    QVERIFY(dialog.FindNextButton()->isEnabled());
    dialog.SetFindText(QString());
    QVERIFY(!dialog.FindNextButton()->isEnabled());
}

// Without a target FindNext fails; once the edit is destroyed the dialog reports no target, and
// neither case raises a message.
void TestFindDialog::goneTargetIsNotSearched() {
    TFindDialog dialog;
    dialog.SetFindText(QStringLiteral("x"));
    QVERIFY(!dialog.FindNext());
    {
        QPlainTextEdit edit(QStringLiteral("x"));
        dialog.SetTarget(&edit);
    }
    QCOMPARE(dialog.Target(), nullptr);
    QVERIFY(!dialog.FindNext());
    QVERIFY(Boxes.empty());
}

QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
