// Tests of the rich edit control: lines and selection, text, events, and RTF reloads that
// recolour in place.
#include <QApplication>
#include <QClipboard>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "DocumentText.h"
#include "RichEdit.h"
#include "TextPieces.h"
#include "kelHTML.h"

namespace {

// What the recolouring pass does: the engine's RTF of the control's own text, loaded back.
// Text that cannot be encoded (a lone surrogate) keeps its colours, as in the editor.
void Recolour(TRichEdit& edit, TextEncoding encoding = TextEncoding::Utf8) {
    QByteArray bytes;
    if (!EncodeText(edit.DocumentText(), encoding, bytes, nullptr)) return;
    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TkelHTMLRTF writer;
    writer.SetText(text);
    TMemoryStream stream;
    writer.SaveToStream(stream);
    edit.SetTextEncoding(encoding);
    edit.SetPlainText(false);
    stream.SetPosition(0);
    edit.LoadFromStream(stream);
    edit.SetPlainText(true);
}

void Load(TRichEdit& edit, const QByteArray& bytes) {
    TMemoryStream stream;
    stream.Write(bytes.constData(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    edit.LoadFromStream(stream);
}

// The foreground colour that the block's layout gives the character at `offset`, as
// "#rrggbb", or "" when the layout leaves it to the document.
QString LayoutColour(const QTextBlock& block, int offset) {
    QString colour;
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (offset >= range.start && offset < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush))
            colour = range.format.foreground().color().name();
    return colour;
}

QTextBlock Block(const TRichEdit& edit, int number) {
    return edit.document()->findBlockByNumber(number);
}

// A widget on the offscreen screen with a fixed size, so that which lines show is known.
struct Shown {
    explicit Shown(TRichEdit& edit) {
        edit.resize(400, 200);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
    }
};

// One way of changing the text, as a user or the program does it; `followed` tells whether
// the encoded copy is expected to take the change edit by edit rather than read it afresh.
struct Edit {
    const char* Name;
    bool Followed;
    std::function<void(TRichEdit&, QRandomGenerator&)> Apply;
};

int RandomPosition(TRichEdit& edit, QRandomGenerator& random) {
    return random.bounded(edit.document()->characterCount()); // 0 .. the place after the end
}

void PlaceCaret(TRichEdit& edit, int position) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(position);
    edit.setTextCursor(cursor);
}

void SelectRandomRange(TRichEdit& edit, QRandomGenerator& random) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(RandomPosition(edit, random));
    cursor.setPosition(RandomPosition(edit, random), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

// Pressing `key` with the caret at a random place.
std::function<void(TRichEdit&, QRandomGenerator&)> KeyAtRandomPlace(Qt::Key key) {
    return [key](TRichEdit& edit, QRandomGenerator& random) {
        PlaceCaret(edit, RandomPosition(edit, random));
        QTest::keyClick(&edit, key);
    };
}

const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"type a character", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             PlaceCaret(edit, RandomPosition(edit, random));
             QTest::keyClick(&edit, static_cast<char>('a' + random.bounded(26)));
         }},
        {"type non-ASCII", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             PlaceCaret(edit, RandomPosition(edit, random));
             const QString text =
                 random.bounded(2) ? QStringLiteral("\U0001F600") : QString(QChar(0x00E9));
             QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
             QApplication::sendEvent(&edit, &press);
         }},
        {"Enter", true, KeyAtRandomPlace(Qt::Key_Return)},
        {"Backspace", true, KeyAtRandomPlace(Qt::Key_Backspace)},
        {"Delete", true, KeyAtRandomPlace(Qt::Key_Delete)},
        {"paste multi-line text", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             PlaceCaret(edit, RandomPosition(edit, random));
             QApplication::clipboard()->setText(RandomPiece(random) + RandomPiece(random));
             edit.paste();
         }},
        {"insert plain text", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             PlaceCaret(edit, RandomPosition(edit, random));
             edit.insertPlainText(RandomPiece(random));
         }},
        {"replace a selection across lines", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             SelectRandomRange(edit, random);
             edit.insertPlainText(RandomPiece(random));
         }},
        {"type over a selection", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             SelectRandomRange(edit, random);
             QTest::keyClick(&edit, Qt::Key_Q);
         }},
        {"cut a selection", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             SelectRandomRange(edit, random);
             edit.cut();
         }},
        {"cursor edit at the very end", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             QTextCursor cursor(edit.document());
             cursor.movePosition(QTextCursor::End);
             cursor.insertText(RandomPiece(random));
         }},
        {"cursor edit at the start", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             QTextCursor cursor(edit.document());
             cursor.insertText(RandomPiece(random));
         }},
        {"character format change", true,
         [](TRichEdit& edit, QRandomGenerator& random) {
             SelectRandomRange(edit, random);
             QTextCharFormat bold;
             bold.setFontWeight(QFont::Bold);
             edit.textCursor().mergeCharFormat(bold);
         }},
        {"undo", true, [](TRichEdit& edit, QRandomGenerator&) { edit.undo(); }},
        {"redo", true, [](TRichEdit& edit, QRandomGenerator&) { edit.redo(); }},
        {"append a line", true,
         [](TRichEdit& edit, QRandomGenerator& random) { edit.AppendLine(RandomPiece(random)); }},
        {"recolouring pass", true, [](TRichEdit& edit, QRandomGenerator&) { Recolour(edit); }},
        {"delete all", true,
         [](TRichEdit& edit, QRandomGenerator&) {
             edit.selectAll();
             QTest::keyClick(&edit, Qt::Key_Delete);
         }},
        {"SetText", false,
         [](TRichEdit& edit, QRandomGenerator& random) {
             edit.SetText(RandomPiece(random) + ManyLines(random.bounded(4)) + RandomPiece(random));
         }},
        {"setPlainText", false,
         [](TRichEdit& edit, QRandomGenerator& random) { edit.setPlainText(RandomPiece(random)); }},
        {"document cleared", false,
         [](TRichEdit& edit, QRandomGenerator&) { edit.document()->clear(); }},
        {"foreign RTF replaces the text", false,
         [](TRichEdit& edit, QRandomGenerator&) {
             edit.SetPlainText(false);
             Load(edit, QByteArray("{\\rtf1 {\\b new}\\par second\\par}"));
             edit.SetPlainText(true);
         }},
        {"plain bytes loaded", false,
         [](TRichEdit& edit, QRandomGenerator& random) {
             edit.SetPlainText(true);
             Load(edit, RandomPiece(random).toUtf8() + "<b>file</b>\r\nend");
         }},
        {"document replaced", false,
         [](TRichEdit& edit, QRandomGenerator& random) {
             auto* doc = new QTextDocument(&edit);
             doc->setPlainText(RandomPiece(random));
             doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
             edit.setDocument(doc);
         }},
    };
    return edits;
}

// The bytes the control's copy must hold: the document's own text, encoded whole.
std::string ExpectedBytes(TRichEdit& edit, TextEncoding encoding = TextEncoding::Utf8) {
    std::string bytes;
    if (!EncodeText(edit.DocumentText(), encoding, bytes, nullptr)) return "<unencodable>";
    return bytes;
}

std::string CopiedBytes(TRichEdit& edit, TextEncoding encoding = TextEncoding::Utf8) {
    const std::string* bytes = edit.EncodedText(encoding);
    return bytes ? *bytes : "<unencodable>";
}

// Compares the control's encoded copy of its text with the document's own text; `followed`
// asks that the copy was kept current by the edit rather than read again.
bool CheckCopy(TRichEdit& edit, bool followed, const char* what) {
    const bool current = edit.EncodedTextIsCurrent(TextEncoding::Utf8);
    // A cut through a surrogate pair leaves a text that no encoding holds: there is no copy.
    const bool encodable = ExpectedBytes(edit) != "<unencodable>";
    if (followed && encodable && !current) {
        qWarning("the copy was dropped by: %s", what);
        return false;
    }
    if (CopiedBytes(edit) != ExpectedBytes(edit)) {
        qWarning("the copy differs after: %s", what);
        return false;
    }
    return true;
}

constexpr const char* kBlue = "#0000ff";
constexpr const char* kBlack = "#000000";
constexpr const char* kMaroon = "#800000";
constexpr const char* kGreen = "#008000";

} // namespace

class TestRichEdit : public QObject {
    Q_OBJECT

  private slots:
    void defaults();
    void lines_data();
    void lines();
    void lineIndex_data();
    void lineIndex();
    void selection_data();
    void selection();
    void textHasCrLf();
    void textFollowsEdits();
    void encodedTextFollowsEachEdit_data();
    void encodedTextFollowsEachEdit();
    void encodedTextFollowsRandomEdits();
    void passLeavesUnchangedLinesAlone();
    void staleCopyNeverReplacesTheText();
    void reloadFromTheCopyColoursAsTheBlocks();
    void setTextAndClearFireOneChange();
    void appendLine_data();
    void appendLine();
    void userTypingFiresOneChangePerKey();
    void selectionChangeEvents();
    void reloadKeepsDocumentUndoCaretAndScroll();
    void reloadColours();
    void reloadColoursMultiByteText_data();
    void reloadColoursMultiByteText();
    void offscreenBlocksColouredWhenShown();
    void offscreenMultiByteBlocksColouredWhenShown();
    void nulPrefixKeepsAllText();
    void foreignRtfReplacesContent();
    void editedBlockIsComparedAgain();
    void plainModeTakesBytesAsText();
    void nonRtfInRichModeIsText();
    void passInsideChangeHandler();
    void shiftEnterBreaksTheLine();
    void heldCharactersStayCharacters();
};

void TestRichEdit::defaults() {
    TRichEdit edit;
    QVERIFY(!edit.WordWrap());
    QVERIFY(!edit.PlainText());
    QCOMPARE(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(edit.font().family(), QStringLiteral("Courier New"));
    QCOMPARE(edit.font().pointSize(), 10);
    QCOMPARE(edit.font().styleHint(), QFont::Monospace);
    edit.SetWordWrap(true);
    QVERIFY(edit.WordWrap());
    QCOMPARE(edit.lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

void TestRichEdit::lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("lineCount");

    QTest::newRow("empty text") << QString() << 0 << 0 << 0;
    QTest::newRow("one line without break") << QStringLiteral("abc") << 3 << 0 << 1;
    QTest::newRow("two lines and a final break, caret at the end")
        << QStringLiteral("a\r\nb\r\n") << 4 << 2 << 2;
    QTest::newRow("two lines, caret on the break") << QStringLiteral("a\r\nb") << 1 << 0 << 2;
    QTest::newRow("caret after the break") << QStringLiteral("a\r\nb") << 2 << 1 << 2;
    QTest::newRow("only a break") << QStringLiteral("\r\n") << 1 << 1 << 1;
    QTest::newRow("empty lines inside") << QStringLiteral("a\r\n\r\n\r\nb") << 4 << 3 << 4;
    QTest::newRow("LF and CR alone are breaks too") << QStringLiteral("a\nb\rc") << 4 << 2 << 3;
}

void TestRichEdit::lines() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, caretLine);
    QFETCH(int, lineCount);
    TRichEdit edit;
    edit.SetText(text);
    edit.SetSelection(caret, caret);
    std::int32_t start = -1, end = -1;
    edit.GetSelection(start, end);
    QCOMPARE(end, caret);
    QCOMPARE(edit.LineFromChar(end), caretLine);
    QCOMPARE(edit.LineCount(), lineCount);
    QCOMPARE(edit.LineFromChar(-1), caretLine); // a negative position is the selection's start
}

void TestRichEdit::lineIndex_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    // Text "ab\r\n\r\ncd\r\n": lines start at 0, 3, 4 and (the empty last line) 7.
    QTest::newRow("first line") << 0 << 0;
    QTest::newRow("line after a break") << 1 << 3;
    QTest::newRow("empty line") << 2 << 4;
    QTest::newRow("empty last line") << 3 << 7;
    QTest::newRow("beyond the end") << 4 << -1;
    QTest::newRow("far beyond") << 1000000 << -1;
    QTest::newRow("negative means the caret's line") << -1 << 3;
    QTest::newRow("any negative") << -7 << 3;
}

void TestRichEdit::lineIndex() {
    QFETCH(int, line);
    QFETCH(int, index);
    TRichEdit edit;
    edit.SetText(QStringLiteral("ab\r\n\r\ncd\r\n"));
    edit.SetSelection(3, 3);
    QCOMPARE(edit.LineIndex(line), index);
    // Going to a line's start and asking for its line closes the circle.
    if (index >= 0) QCOMPARE(edit.LineFromChar(index), line >= 0 ? line : 1);
}

void TestRichEdit::selection_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expectedStart");
    QTest::addColumn<int>("expectedEnd");
    QTest::addColumn<int>("caret");
    // Text "abc\r\nde": 6 positions of characters and line breaks, caret positions 0 to 6.
    QTest::newRow("caret") << 2 << 2 << 2 << 2 << 2;
    QTest::newRow("forward") << 1 << 5 << 1 << 5 << 5;
    QTest::newRow("backward: the caret goes to the end argument") << 5 << 1 << 1 << 5 << 1;
    QTest::newRow("clamped at the end") << 4 << 100 << 4 << 6 << 6;
    QTest::newRow("both beyond") << 100 << 200 << 6 << 6 << 6;
    QTest::newRow("select all") << 0 << -1 << 0 << 6 << 6;
    QTest::newRow("negative end means the end") << 2 << -5 << 2 << 6 << 6;
    QTest::newRow("negative start deselects") << -1 << -1 << 3 << 3 << 3;
}

void TestRichEdit::selection() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, expectedStart);
    QFETCH(int, expectedEnd);
    QFETCH(int, caret);
    TRichEdit edit;
    edit.SetText(QStringLiteral("abc\r\nde"));
    edit.SetSelection(1, 3); // the "negative start" row keeps the caret of this selection
    edit.SetSelection(start, end);
    std::int32_t s = -1, e = -1;
    edit.GetSelection(s, e);
    QCOMPARE(s, expectedStart);
    QCOMPARE(e, expectedEnd);
    QCOMPARE(edit.textCursor().position(), caret);
}

void TestRichEdit::textHasCrLf() {
    TRichEdit edit;
    QCOMPARE(edit.Text(), QString());
    edit.SetText(QStringLiteral("a\nb\r\nc\rd\r\n"));
    QCOMPARE(edit.Text(), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
    // Characters that a plain conversion would change survive: no-break space, NUL, tab.
    const QString special =
        QStringLiteral("x") + QChar(0x00A0) + QChar(u'\0') + QStringLiteral("\ty");
    edit.SetText(special);
    QCOMPARE(edit.Text(), special);
}

void TestRichEdit::textFollowsEdits() {
    // After a reload the control keeps its text between edits; every kind of edit keeps it
    // exact, including characters that a plain conversion would change.
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(QStringLiteral("<p>one</p>\r\n<p>two</p>\r\n"));
    Recolour(edit);
    const auto expected = [&] {
        QString raw = edit.document()->toRawText();
        raw.replace(QChar(0x2029), QStringLiteral("\r\n"));
        return raw;
    };
    QTextCursor cursor(edit.document());
    cursor.setPosition(3);
    cursor.insertText(QStringLiteral("a") + QChar(0x00A0) + QChar(u'\0') +
                      QStringLiteral("\U0001F600"));
    QCOMPARE(edit.Text(), expected());
    cursor.insertText(QStringLiteral("x\ny\r\nz"));
    QCOMPARE(edit.Text(), expected());
    cursor.setPosition(1);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(edit.Text(), expected());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("end"));
    cursor.deletePreviousChar();
    QCOMPARE(edit.Text(), expected());
    edit.undo();
    edit.undo();
    QCOMPARE(edit.Text(), expected());
    edit.redo();
    QCOMPARE(edit.Text(), expected());
    QTest::keyClicks(&edit, QStringLiteral("typed"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.Text(), expected());
    // And a reload still recolours in place rather than replacing.
    const int revision = edit.document()->revision();
    Recolour(edit);
    QCOMPARE(edit.document()->revision(), revision);
    QVERIFY(edit.document()->isUndoAvailable());
}

void TestRichEdit::encodedTextFollowsEachEdit_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < Edits().size(); ++i)
        QTest::newRow(Edits()[i].Name) << static_cast<int>(i);
}

void TestRichEdit::encodedTextFollowsEachEdit() {
    QFETCH(int, index);
    const Edit& change = Edits()[static_cast<std::size_t>(index)];
    // Each edit from a few texts and places: empty, one line, several lines with and without
    // a final line break.
    const QString starts[] = {QString(), QStringLiteral("abc"), ManyLines(5),
                              ManyLines(3) + QStringLiteral("last")};
    for (const QString& start : starts) {
        for (quint32 seed = 1; seed <= 8; ++seed) {
            TRichEdit edit;
            Shown shown(edit);
            edit.SetText(start);
            QTest::keyClicks(&edit, QStringLiteral("<i>")); // something to undo
            QCOMPARE(CopiedBytes(edit), ExpectedBytes(edit));
            QRandomGenerator random(seed);
            change.Apply(edit, random);
            QVERIFY(CheckCopy(edit, change.Followed, change.Name));
        }
    }
}

void TestRichEdit::encodedTextFollowsRandomEdits() {
    // Long random runs, the copy read after every step, so each edit starts from a document
    // that earlier edits (and their undo history) shaped.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        TRichEdit edit;
        Shown shown(edit);
        edit.OnChange = [&] { Recolour(edit); };
        edit.SetText(ManyLines(6));
        edit.EncodedText(TextEncoding::Utf8);
        QRandomGenerator random(seed);
        for (int step = 0; step < 150; ++step) {
            const Edit& change = Edits()[random.bounded(static_cast<int>(Edits().size()))];
            // Only a copy that there was can be followed.
            const bool copied = edit.EncodedTextIsCurrent(TextEncoding::Utf8);
            change.Apply(edit, random);
            QVERIFY(CheckCopy(edit, change.Followed && copied, change.Name));
            edit.viewport()->repaint(); // blocks come and go from the screen's kept layouts
        }
    }
}

void TestRichEdit::staleCopyNeverReplacesTheText() {
    // An edit made while the document's signals are blocked escapes the copy, and one that
    // keeps the size and the paragraphs passes its checks. A pass coloured from that copy
    // must leave the user's text alone, and the next read must be right again.
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(QStringLiteral("<p>one</p>\r\n<p>two</p>\r\n"));
    QCOMPARE(CopiedBytes(edit), ExpectedBytes(edit));
    QTextCursor cursor(edit.document());
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    edit.document()->blockSignals(true);
    cursor.insertText(QStringLiteral("ONE"));
    edit.document()->blockSignals(false);
    const QString typed = edit.document()->toRawText();
    QVERIFY(edit.EncodedTextIsCurrent(TextEncoding::Utf8)); // the checks cannot see it

    TkelHTMLRTF writer;
    const std::string text = CopiedBytes(edit);
    writer.SetText(text);
    TMemoryStream stream;
    writer.SaveToStream(stream);
    edit.SetPlainText(false);
    stream.SetPosition(0);
    edit.LoadFromStream(stream);
    edit.SetPlainText(true);

    QCOMPARE(edit.document()->toRawText(), typed);
    QCOMPARE(CopiedBytes(edit), ExpectedBytes(edit));
    // Foreign RTF still replaces the text when the copy is right.
    edit.SetPlainText(false);
    Load(edit, QByteArray("{\\rtf1 other\\par}"));
    QCOMPARE(edit.Text(), QStringLiteral("other"));
}

namespace {

// The colour of every character of the lines on screen, line by line.
QStringList ScreenColours(const TRichEdit& edit) {
    QStringList lines;
    for (QTextBlock block = Block(edit, 0); block.isValid() && lines.size() < 12;
         block = block.next()) {
        QString line;
        for (int i = 0; i < block.length() - 1; ++i)
            line += LayoutColour(block, i) + u' ';
        lines.append(line);
    }
    return lines;
}

} // namespace

void TestRichEdit::reloadFromTheCopyColoursAsTheBlocks() {
    // Once a reload has found the blocks equal to the document read, a later reload that holds
    // the bytes of the control's encoded copy takes them for the text without walking the
    // blocks. The same edits, with and without a current copy, must give the same colours,
    // in either encoding.
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Windows1252}) {
        for (quint32 seed = 1; seed <= 6; ++seed) {
            TRichEdit copied, walked;
            Shown shownCopied(copied), shownWalked(walked);
            for (TRichEdit* edit : {&copied, &walked})
                edit->SetText(ManyLines(8));
            QRandomGenerator first(seed), second(seed);
            for (int step = 0; step < 40; ++step) {
                const std::size_t kind = first.bounded(static_cast<int>(Edits().size()));
                second.bounded(static_cast<int>(Edits().size()));
                Edits()[kind].Apply(copied, first);
                Edits()[kind].Apply(walked, second);
                QCOMPARE(copied.document()->toRawText(), walked.document()->toRawText());
                copied.EncodedText(encoding);
                Recolour(copied, encoding);
                Recolour(walked, encoding);
                QCOMPARE(copied.Text(), walked.Text());
                QCOMPARE(ScreenColours(copied), ScreenColours(walked));
                QVERIFY(!walked.EncodedTextIsCurrent(encoding));
            }
        }
    }
}

void TestRichEdit::passLeavesUnchangedLinesAlone() {
    // A pass after typing in one line gives new formats to that line only: the other lines
    // on screen keep their layouts, shaped glyphs included, and are not laid out again.
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(ManyLines(100));
    Recolour(edit);
    edit.viewport()->repaint();
    QCOMPARE(edit.cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
    std::vector<const void*> before;
    for (int b = 0; b < 8; ++b) {
        QVERIFY2(Block(edit, b).layout()->cacheEnabled(), "a line on screen keeps its glyphs");
        before.push_back(Block(edit, b).layout()->formats().constData());
    }
    QTextCursor cursor(Block(edit, 3));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(" <b>"));
    Recolour(edit);
    for (int b = 0; b < 8; ++b) {
        if (b == 3) {
            QVERIFY(Block(edit, b).layout()->formats().constData() != before[3]);
            QCOMPARE(LayoutColour(Block(edit, 3), Block(edit, 3).length() - 3),
                     QString::fromLatin1(kBlue));
        } else {
            QCOMPARE(Block(edit, b).layout()->formats().constData(), before[b]);
        }
    }
    // Lines that leave the screen give their glyphs back.
    edit.verticalScrollBar()->setValue(60);
    edit.viewport()->repaint();
    QVERIFY(!Block(edit, 0).layout()->cacheEnabled());
    QVERIFY(edit.cursorForPosition(QPoint(0, 0)).block().layout()->cacheEnabled());
    QCOMPARE(LayoutColour(Block(edit, 0), 1), QString::fromLatin1(kBlue)); // colours stay
}

void TestRichEdit::setTextAndClearFireOneChange() {
    TRichEdit edit;
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    edit.SetText(QStringLiteral("one\r\ntwo\r\nthree"));
    QCOMPARE(changes, 1);
    edit.Clear();
    QCOMPARE(changes, 2);
    QCOMPARE(edit.Text(), QString());

    // Mode switches, selection, focus, scrolling and word wrap are no changes.
    edit.SetText(QStringLiteral("abc"));
    changes = 0;
    edit.SetPlainText(true);
    edit.SetPlainText(false);
    edit.SetSelection(1, 2);
    edit.ScrollCaret();
    edit.SetFocus();
    edit.SetWordWrap(true);
    edit.SetTextEncoding(TextEncoding::Windows1252);
    QCOMPARE(changes, 0);
}

void TestRichEdit::appendLine_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("after");

    QTest::newRow("empty text") << QString() << QStringList{QStringLiteral("a")}
                                << QStringLiteral("a\r\n");
    QTest::newRow("template style")
        << QString() << QStringList{QStringLiteral("<html>"), QString(), QStringLiteral("<head>")}
        << QStringLiteral("<html>\r\n\r\n<head>\r\n");
    QTest::newRow("after a final break")
        << QStringLiteral("x\r\n") << QStringList{QStringLiteral("y")}
        << QStringLiteral("x\r\ny\r\n");
    QTest::newRow("after a last line without break")
        << QStringLiteral("x") << QStringList{QStringLiteral("y")} << QStringLiteral("x\r\ny");
}

void TestRichEdit::appendLine() {
    QFETCH(QString, before);
    QFETCH(QStringList, lines);
    QFETCH(QString, after);
    TRichEdit edit;
    edit.SetText(before);
    edit.SetSelection(0, 0);
    int changes = 0;
    std::int32_t caretSeen = -1;
    edit.OnChange = [&] {
        ++changes;
        std::int32_t start = 0;
        edit.GetSelection(start, caretSeen);
    };
    for (const QString& line : lines)
        edit.AppendLine(line);
    QCOMPARE(changes, lines.size());
    QCOMPARE(edit.Text(), after);
    // The change handler already sees the caret after the inserted text.
    QCOMPARE(caretSeen, edit.document()->characterCount() - 1);
    QVERIFY(edit.document()->isUndoAvailable());
}

void TestRichEdit::userTypingFiresOneChangePerKey() {
    TRichEdit edit;
    Shown shown(edit);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    QCOMPARE(changes, 3);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(changes, 4);
    QTest::keyClick(&edit, Qt::Key_Left); // a caret move only
    QCOMPARE(changes, 4);
    edit.undo();
    QCOMPARE(changes, 5);
    QCOMPARE(edit.Text(), QStringLiteral("abc"));
}

void TestRichEdit::selectionChangeEvents() {
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(QStringLiteral("abc\r\ndef"));
    int moves = 0;
    edit.OnSelectionChange = [&] { ++moves; };
    edit.SetSelection(2, 2);
    QCOMPARE(moves, 1);
    edit.SetSelection(2, 2); // nothing moved
    QCOMPARE(moves, 1);
    edit.SetSelection(2, 5);
    QCOMPARE(moves, 2);
    QTest::keyClick(&edit, Qt::Key_End);
    QCOMPARE(moves, 3);
    QTest::keyClick(&edit, Qt::Key_X);
    QCOMPARE(moves, 4);
    // A reload stands for replacing the content and placing the caret: one event, even
    // where the caret stays.
    Recolour(edit);
    QCOMPARE(moves, 5);
}

void TestRichEdit::reloadKeepsDocumentUndoCaretAndScroll() {
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(ManyLines(400));
    Recolour(edit);
    edit.verticalScrollBar()->setValue(200);
    const int caret = edit.LineIndex(210) + 5;
    edit.SetSelection(caret, caret);
    QTest::keyClick(&edit, Qt::Key_Z); // typed, so there is something to undo
    const QString typed = edit.Text();
    const int scroll = edit.verticalScrollBar()->value();
    const int revision = edit.document()->revision();

    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    Recolour(edit);

    QCOMPARE(changes, 0);
    QCOMPARE(edit.Text(), typed);
    QCOMPARE(edit.document()->revision(), revision); // the content was not rebuilt
    QCOMPARE(edit.textCursor().position(), caret + 1);
    QCOMPARE(edit.verticalScrollBar()->value(), scroll);
    QVERIFY(edit.document()->isUndoAvailable());
    edit.undo();
    QCOMPARE(edit.Text(), ManyLines(400));
    QCOMPARE(changes, 1); // the undo is a change of its own
}

void TestRichEdit::reloadColours() {
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(QStringLiteral("<b>x</b> <!-- c -->\r\nplain\r\n"));
    Recolour(edit);
    const QTextBlock first = Block(edit, 0);
    // "<", tag names and ">" blue, text black, the comment maroon: the engine's colours.
    QCOMPARE(LayoutColour(first, 0), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(first, 1), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(first, 3), QString::fromLatin1(kBlack));
    QCOMPARE(LayoutColour(first, 4), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(first, 9), QString::fromLatin1(kMaroon));
    QCOMPARE(LayoutColour(first, 17), QString::fromLatin1(kMaroon));
    QCOMPARE(LayoutColour(Block(edit, 1), 0), QString::fromLatin1(kBlack));
    // Layout colours only: the document's own character formats stay plain.
    QTextCursor cursor(edit.document());
    cursor.setPosition(1);
    QVERIFY(!cursor.charFormat().hasProperty(QTextFormat::ForegroundBrush));

    // After an edit that turns the line into a comment, the new colours replace the old.
    QTextCursor edit0(edit.document());
    edit0.insertText(QStringLiteral("<!--"));
    Recolour(edit);
    QCOMPARE(LayoutColour(Block(edit, 0), 4), QString::fromLatin1(kMaroon));
    QCOMPARE(LayoutColour(Block(edit, 0), 7), QString::fromLatin1(kMaroon));
}

void TestRichEdit::reloadColoursMultiByteText_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("tagAt"); // UTF-16 offset of the "<" of the closing tag

    const QString accents =
        QStringLiteral("<p>caf") + QChar(0x00E9) + QChar(0x20AC) + QStringLiteral("</p>");
    QTest::newRow("UTF-8 two and three bytes") << accents << int(TextEncoding::Utf8) << 8;
    QTest::newRow("Windows-1252") << accents << int(TextEncoding::Windows1252) << 8;
    QTest::newRow("UTF-8 four bytes")
        << QStringLiteral("<p>a\U0001F600b</p>") << int(TextEncoding::Utf8) << 7;
    QTest::newRow("paragraph and line separators inside the line")
        << QStringLiteral("<p>a") + QChar(0x2029) + QChar(0x2028) + QStringLiteral("b</p>")
        << int(TextEncoding::Utf8) << 7;
}

void TestRichEdit::reloadColoursMultiByteText() {
    QFETCH(QString, line);
    QFETCH(int, encoding);
    QFETCH(int, tagAt);
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(line + QStringLiteral("\r\n") + line);
    const int revision = edit.document()->revision();
    Recolour(edit, static_cast<TextEncoding>(encoding));
    QCOMPARE(edit.document()->revision(), revision); // recoloured, not replaced
    for (int b = 0; b < 2; ++b) {
        QCOMPARE(LayoutColour(Block(edit, b), tagAt - 1), QString::fromLatin1(kBlack));
        QCOMPARE(LayoutColour(Block(edit, b), tagAt), QString::fromLatin1(kBlue));
        QCOMPARE(LayoutColour(Block(edit, b), tagAt + 1), QString::fromLatin1(kBlue));
    }
}

void TestRichEdit::offscreenBlocksColouredWhenShown() {
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(ManyLines(2000));
    Recolour(edit);
    QCOMPARE(LayoutColour(Block(edit, 0), 0), QString::fromLatin1(kBlue));
    // Far below the screen nothing has been laid out or coloured yet...
    QVERIFY(Block(edit, 1995).layout()->formats().isEmpty());
    // ...until the block comes into view.
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    QCOMPARE(LayoutColour(Block(edit, 1995), 1), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(Block(edit, 1995), 3), QString::fromLatin1(kBlack));
    QCOMPARE(LayoutColour(Block(edit, 1995), 12), QString::fromLatin1(kGreen));
    QCOMPARE(LayoutColour(Block(edit, 1995), 17), QString::fromLatin1(kBlack));

    // A block coloured earlier and edited while off screen gets its new colours on return.
    QTextCursor cursor(Block(edit, 1));
    cursor.insertText(QStringLiteral("<!-- "));
    Recolour(edit);
    edit.verticalScrollBar()->setValue(0);
    QCOMPARE(LayoutColour(Block(edit, 1), 6), QString::fromLatin1(kMaroon));
}

void TestRichEdit::offscreenMultiByteBlocksColouredWhenShown() {
    // Offsets of UTF-8 lines are converted to UTF-16 once, when the line is first shown, and
    // stay right however often it comes back into view.
    TRichEdit edit;
    Shown shown(edit);
    QString text;
    const QString line =
        QStringLiteral("<p>") + QChar(0x00E9) + QChar(0x20AC) + QStringLiteral("</p>\r\n");
    for (int i = 0; i < 500; ++i)
        text += line;
    edit.SetText(text);
    Recolour(edit);
    QScrollBar* bar = edit.verticalScrollBar();
    for (int round = 0; round < 2; ++round) {
        bar->setValue(bar->maximum());
        QCOMPARE(LayoutColour(Block(edit, 495), 4), QString::fromLatin1(kBlack));
        QCOMPARE(LayoutColour(Block(edit, 495), 5), QString::fromLatin1(kBlue));
        bar->setValue(0);
        QCOMPARE(LayoutColour(Block(edit, 0), 4), QString::fromLatin1(kBlack));
        QCOMPARE(LayoutColour(Block(edit, 0), 5), QString::fromLatin1(kBlue));
    }
}

void TestRichEdit::nulPrefixKeepsAllText() {
    // The engine stops at a NUL: the RTF holds only the text before it.
    TRichEdit edit;
    Shown shown(edit);
    const QString text =
        QStringLiteral("<b>a</b>\r\n<i>x") + QChar(u'\0') + QStringLiteral("y<i>\r\nlast line");
    edit.SetText(text);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    const int revision = edit.document()->revision();
    Recolour(edit);
    QCOMPARE(edit.Text(), text);
    QCOMPARE(changes, 0);
    QCOMPARE(edit.document()->revision(), revision);
    QCOMPARE(LayoutColour(Block(edit, 0), 0), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(Block(edit, 1), 1), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(Block(edit, 1), 3), QString::fromLatin1(kBlack));
    QCOMPARE(LayoutColour(Block(edit, 1), 5), QString()); // after the NUL: default colour
    QVERIFY(Block(edit, 2).layout()->formats().isEmpty());
}

void TestRichEdit::foreignRtfReplacesContent() {
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(QStringLiteral("old text"));
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    Load(edit,
         QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                    "\\f0\\fs24 {\\cf1\\b Red bold}\\par {\\i italic} caf\\'e9 \\u8364?\\par}"));
    QCOMPARE(changes, 0);
    QCOMPARE(edit.Text(), QStringLiteral("Red bold\r\nitalic caf") + QChar(0x00E9) +
                              QStringLiteral(" ") + QChar(0x20AC));
    QVERIFY(!edit.document()->isUndoAvailable());
    QCOMPARE(edit.textCursor().position(), 0);

    QTextCursor cursor(edit.document());
    cursor.setPosition(1);
    QCOMPARE(cursor.charFormat().foreground().color().name(), QStringLiteral("#ff0000"));
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(cursor.charFormat().fontPointSize(), 12.0);
    cursor.setPosition(Block(edit, 1).position() + 1);
    QVERIFY(cursor.charFormat().fontItalic());
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
}

void TestRichEdit::editedBlockIsComparedAgain() {
    // A block remembers the paragraph it matched; once edited it must be read again.
    TRichEdit edit;
    const QByteArray rtf("{\\rtf1 abc\\par def}");
    Load(edit, rtf); // replaces: the text differs
    Load(edit, rtf); // matches: the blocks remember their paragraphs
    QCOMPARE(edit.Text(), QStringLiteral("abc\r\ndef"));
    QVERIFY(!edit.document()->isUndoAvailable());
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral("X"));
    QVERIFY(edit.document()->isUndoAvailable());
    Load(edit, rtf); // the text differs again, so the content is replaced
    QCOMPARE(edit.Text(), QStringLiteral("abc\r\ndef"));
    QVERIFY(!edit.document()->isUndoAvailable());
}

void TestRichEdit::plainModeTakesBytesAsText() {
    TRichEdit edit;
    edit.SetText(QStringLiteral("old"));
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    edit.SetPlainText(true);
    Load(edit, QByteArray("{\\rtf1 x}\r\ncaf\xc3\xa9"));
    QCOMPARE(edit.Text(), QStringLiteral("{\\rtf1 x}\r\ncaf") + QChar(0x00E9));
    edit.SetTextEncoding(TextEncoding::Windows1252);
    Load(edit, QByteArray("caf\xe9 \x80"));
    QCOMPARE(edit.Text(),
             QStringLiteral("caf") + QChar(0x00E9) + QStringLiteral(" ") + QChar(0x20AC));
    // Bytes that are no UTF-8 are not turned into replacement characters.
    edit.SetTextEncoding(TextEncoding::Utf8);
    Load(edit, QByteArray("caf\xe9"));
    QCOMPARE(edit.Text(), QStringLiteral("caf") + QChar(0x00E9));
    QCOMPARE(changes, 0);

    // The stream is read from its position and left at its end.
    TMemoryStream stream;
    stream.Write("skip|text", 9);
    stream.SetPosition(5);
    edit.LoadFromStream(stream);
    QCOMPARE(edit.Text(), QStringLiteral("text"));
    QCOMPARE(stream.GetPosition(), 9);
}

void TestRichEdit::nonRtfInRichModeIsText() {
    TRichEdit edit;
    Load(edit, QByteArray("Help\r\n{not rtf}"));
    QCOMPARE(edit.Text(), QStringLiteral("Help\r\n{not rtf}"));
}

void TestRichEdit::passInsideChangeHandler() {
    // The editor runs the whole pass inside the change event: it must not start another.
    TRichEdit edit;
    Shown shown(edit);
    int passes = 0;
    edit.OnChange = [&] {
        ++passes;
        std::int32_t start = 0, end = 0;
        edit.GetSelection(start, end);
        Recolour(edit);
        edit.SetSelection(start, start);
        edit.ScrollCaret();
    };
    QTest::keyClicks(&edit, QStringLiteral("<b>"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    QCOMPARE(passes, 5);
    QCOMPARE(edit.Text(), QStringLiteral("<b>\r\nx"));
    QCOMPARE(edit.textCursor().position(), 5);
    QCOMPARE(LayoutColour(Block(edit, 0), 1), QString::fromLatin1(kBlue));
    QCOMPARE(LayoutColour(Block(edit, 1), 0), QString::fromLatin1(kBlack));
    QVERIFY(edit.document()->isUndoAvailable());
}

void TestRichEdit::shiftEnterBreaksTheLine() {
    TRichEdit edit;
    Shown shown(edit);
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&edit, QStringLiteral("c"));
    QCOMPARE(edit.Text(), QStringLiteral("ab\r\nc"));
    QCOMPARE(edit.LineCount(), 2);
}

void TestRichEdit::heldCharactersStayCharacters() {
    // U+2028, U+2029 and the document's own frame marks are characters of a line like any
    // other, through SetText, typing beside them, a pass, the clipboard and undo. A U+FFFD of
    // the text stays itself, also next to a character it stands for on screen.
    const QChar ps(0x2029), ls(0x2028), fdd0(0xFDD0), fffd(0xFFFD);
    const QString line = QStringLiteral("<p>a") + ps + QStringLiteral("b") + ls + fdd0 + fffd +
                         QStringLiteral("c</p>");
    TRichEdit edit;
    Shown shown(edit);
    edit.SetText(line + QStringLiteral("\r\nend"));
    QCOMPARE(edit.LineCount(), 2);
    QCOMPARE(edit.DocumentText(), line + QStringLiteral("\nend"));
    QCOMPARE(edit.Text(), line + QStringLiteral("\r\nend"));
    const std::string bytes = (line + QStringLiteral("\r\nend")).toStdString();
    QCOMPARE(CopiedBytes(edit), bytes);

    // Typed after a stand-in, a character is itself; the copy follows.
    PlaceCaret(edit, 5);
    QTest::keyClick(&edit, 'Z');
    const QString typed = line.left(5) + u'Z' + line.mid(5);
    QCOMPARE(edit.DocumentText(), typed + QStringLiteral("\nend"));
    QVERIFY(CheckCopy(edit, true, "typing after a stand-in"));
    const int revision = edit.document()->revision();
    Recolour(edit);
    QCOMPARE(edit.document()->revision(), revision); // recoloured, not replaced
    QCOMPARE(LayoutColour(Block(edit, 0), typed.indexOf(QStringLiteral("</p>"))),
             QString::fromLatin1(kBlue));

    // The clipboard carries the characters; pasting them back keeps them characters.
    edit.SetSelection(0, static_cast<int>(typed.size()));
    edit.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), typed);
    edit.SetSelection(edit.document()->characterCount() - 1, -1);
    edit.paste();
    QCOMPARE(edit.DocumentText(), typed + QStringLiteral("\nend") + typed);
    QCOMPARE(edit.LineCount(), 2);
    QVERIFY(CheckCopy(edit, true, "pasting held characters"));
    edit.undo();
    QCOMPARE(edit.DocumentText(), typed + QStringLiteral("\nend"));

    // Pasted right after a stand-in, U+FFFD is U+FFFD.
    PlaceCaret(edit, 4);
    QGuiApplication::clipboard()->setText(QString(fffd));
    edit.paste();
    QCOMPARE(edit.DocumentText().left(7), QStringLiteral("<p>a") + fffd + ps + u'Z');
    PlaceCaret(edit, 6);
    QGuiApplication::clipboard()->setText(QString(fffd) + u'y');
    edit.paste();
    QCOMPARE(edit.DocumentText().left(9), QStringLiteral("<p>a") + fffd + ps + fffd + u'y' + u'Z');
    QVERIFY(CheckCopy(edit, true, "pasting the stand-in itself"));
}

QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"
