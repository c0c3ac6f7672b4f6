// Tests of the encoded copy of a document's text: whatever edits the document takes, the copy
// answers the bytes that encoding the whole text afresh gives, and it follows the edits one by
// one rather than reading the text again.
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>

#include "DocumentText.h"
#include "EncodedText.h"
#include "HeldCharacters.h"
#include "TextPieces.h"

namespace {

constexpr TextEncoding kEncodings[] = {TextEncoding::Utf8, TextEncoding::Windows1252};

std::string Encoded(QStringView text, TextEncoding encoding) {
    std::string bytes;
    if (!EncodeText(text, encoding, bytes, nullptr)) return "<unencodable>";
    return bytes;
}

// The bytes the copy must hold: the document's text read out whole and encoded.
std::string FreshBytes(const QTextDocument& doc, TextEncoding encoding) {
    return Encoded(DocumentTextOf(doc), encoding);
}

std::string CopiedBytes(TEncodedText& copy, TextEncoding encoding) {
    const std::string* bytes = copy.Text(encoding);
    return bytes ? *bytes : "<unencodable>";
}

// Compares the copy with the document's text encoded afresh, and each of its lines with its
// block; `followed` asks that the copy was kept current by the edit rather than read again.
bool CheckCopy(TEncodedText& copy, const QTextDocument& doc, TextEncoding encoding, bool followed,
               const char* what) {
    const std::string fresh = FreshBytes(doc, encoding);
    // A cut through a surrogate pair, or a character the encoding lacks: there is no copy.
    if (followed && fresh != "<unencodable>" && !copy.IsCurrent(encoding)) {
        qWarning("the copy was dropped by: %s", what);
        return false;
    }
    if (CopiedBytes(copy, encoding) != fresh) {
        qWarning("the copy differs after: %s", what);
        return false;
    }
    if (fresh == "<unencodable>") return true;
    if (copy.LineCount() != static_cast<std::size_t>(doc.blockCount())) {
        qWarning("the copy's lines are not the blocks after: %s", what);
        return false;
    }
    std::size_t line = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next(), ++line) {
        QString text = block.text();
        RestoreHeldCharacters(doc, text, block.position());
        if (copy.Line(line) != Encoded(text, encoding)) {
            qWarning("line %zu of the copy is not its block after: %s", line, what);
            return false;
        }
    }
    return true;
}

int RandomPosition(const QTextDocument& doc, QRandomGenerator& random) {
    return random.bounded(doc.characterCount()); // 0 .. the place after the end
}

QTextCursor RandomSelection(QTextDocument& doc, QRandomGenerator& random) {
    QTextCursor cursor(&doc);
    cursor.setPosition(RandomPosition(doc, random));
    cursor.setPosition(RandomPosition(doc, random), QTextCursor::KeepAnchor);
    return cursor;
}

QTextCursor RandomPlace(QTextDocument& doc, QRandomGenerator& random) {
    QTextCursor cursor(&doc);
    cursor.setPosition(RandomPosition(doc, random));
    return cursor;
}

// Text with the characters that the document holds apart, and a U+FFFD that is itself.
QString HeldPiece(QRandomGenerator& random) {
    static const char16_t held[] = {0x2028, 0x2029, 0xFDD0, 0xFDD1, 0xFFFD};
    return QStringLiteral("h") + QChar(held[random.bounded(static_cast<int>(std::size(held)))]) +
           QStringLiteral("eld");
}

// One way the document's text changes; `followed` tells whether the copy is expected to take
// the change edit by edit rather than read it afresh.
struct Edit {
    const char* Name;
    bool Followed;
    std::function<void(QTextDocument&, QRandomGenerator&)> Apply;
};

const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"insert a piece", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             RandomPlace(doc, random).insertText(RandomPiece(random));
         }},
        {"insert held characters", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCursor cursor = RandomPlace(doc, random);
             InsertKeepingCharacters(cursor, HeldPiece(random), cursor.charFormat());
         }},
        {"type after a held character", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             // The stand-in's format, mark included, goes to the text typed after it.
             QTextCursor cursor = RandomPlace(doc, random);
             InsertKeepingCharacters(cursor, HeldPiece(random).left(2), QTextCharFormat());
             cursor.insertText(QStringLiteral("typed"));
         }},
        {"remove a range", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             RandomSelection(doc, random).removeSelectedText();
         }},
        {"replace a range across lines", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             RandomSelection(doc, random).insertText(RandomPiece(random));
         }},
        {"insert a block", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             RandomPlace(doc, random).insertBlock();
         }},
        {"delete a line break", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCursor cursor(doc.findBlockByNumber(random.bounded(doc.blockCount())));
             cursor.movePosition(QTextCursor::EndOfBlock);
             cursor.deleteChar();
         }},
        {"edit at the very end", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCursor cursor(&doc);
             cursor.movePosition(QTextCursor::End);
             cursor.insertText(RandomPiece(random));
         }},
        {"edit at the start", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCursor(&doc).insertText(RandomPiece(random));
         }},
        {"several edits in one edit block", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCursor cursor(&doc);
             cursor.beginEditBlock();
             RandomSelection(doc, random).removeSelectedText();
             RandomPlace(doc, random).insertText(RandomPiece(random));
             RandomPlace(doc, random).insertBlock();
             cursor.endEditBlock();
         }},
        {"character format change", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             QTextCharFormat bold;
             bold.setFontWeight(QFont::Bold);
             RandomSelection(doc, random).mergeCharFormat(bold);
         }},
        {"delete everything", true,
         [](QTextDocument& doc, QRandomGenerator&) {
             QTextCursor cursor(&doc);
             cursor.select(QTextCursor::Document);
             cursor.removeSelectedText();
         }},
        {"lone surrogate typed", true,
         [](QTextDocument& doc, QRandomGenerator& random) {
             RandomPlace(doc, random).insertText(QString(QChar(0xD83D)));
         }},
        {"undo", true, [](QTextDocument& doc, QRandomGenerator&) { doc.undo(); }},
        {"redo", true, [](QTextDocument& doc, QRandomGenerator&) { doc.redo(); }},
        {"setPlainText", false,
         [](QTextDocument& doc, QRandomGenerator& random) {
             doc.setPlainText(RandomPiece(random) + ManyLines(random.bounded(4)));
         }},
        {"document cleared", false, [](QTextDocument& doc, QRandomGenerator&) { doc.clear(); }},
    };
    return edits;
}

const QString& StartText(int index) {
    // Empty, one line, several lines with and without a final line break.
    static const QString starts[] = {QString(), QStringLiteral("abc"), ManyLines(5),
                                     ManyLines(3) + QStringLiteral("last")};
    return starts[index];
}

} // namespace

class TestEncodedText : public QObject {
    Q_OBJECT

  private slots:
    void followsEachEdit_data();
    void followsEachEdit();
    void followsRandomEdits();
    void eitherEncoding();
    void heldCharactersAreThemselves();
    void changeThatEscapesTheCopy();
    void followsOneDocument();
};

void TestEncodedText::followsEachEdit_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("encoding");
    for (const TextEncoding encoding : kEncodings)
        for (std::size_t i = 0; i < Edits().size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QString::fromLatin1(Edits()[i].Name), EncodingName(encoding))))
                << static_cast<int>(i) << static_cast<int>(encoding);
}

void TestEncodedText::followsEachEdit() {
    QFETCH(int, index);
    QFETCH(int, encoding);
    const Edit& change = Edits()[static_cast<std::size_t>(index)];
    const auto used = static_cast<TextEncoding>(encoding);
    // Each edit from a few texts and places.
    for (int start = 0; start < 4; ++start) {
        for (quint32 seed = 1; seed <= 8; ++seed) {
            QTextDocument doc;
            doc.setPlainText(StartText(start));
            QTextCursor(&doc).insertText(QStringLiteral("<i>")); // something to undo
            TEncodedText copy(&doc);
            QCOMPARE(CopiedBytes(copy, used), FreshBytes(doc, used));
            QRandomGenerator random(seed);
            change.Apply(doc, random);
            QVERIFY(CheckCopy(copy, doc, used, change.Followed, change.Name));
        }
    }
}

void TestEncodedText::followsRandomEdits() {
    // Long random runs, the copy read after every step, so each edit starts from a document
    // that earlier edits (and their undo history) shaped.
    for (const TextEncoding encoding : kEncodings) {
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QTextDocument doc;
            doc.setPlainText(ManyLines(6));
            TEncodedText copy(&doc);
            copy.Text(encoding);
            QRandomGenerator random(seed);
            for (int step = 0; step < 200; ++step) {
                const Edit& change = Edits()[random.bounded(static_cast<int>(Edits().size()))];
                // Only a copy that there was can be followed.
                const bool copied = copy.IsCurrent(encoding);
                change.Apply(doc, random);
                QVERIFY(CheckCopy(copy, doc, encoding, change.Followed && copied, change.Name));
            }
        }
    }
}

void TestEncodedText::eitherEncoding() {
    // The copy is kept in the encoding asked for; a character that Windows-1252 cannot hold
    // makes it unavailable there until the character is gone, and UTF-8 always has it. A lone
    // surrogate has no form in either.
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("caf\u00e9 \u20ac\r\nline two\r\n"));
    TEncodedText copy(&doc);
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252),
             std::string("caf\xe9 \x80\r\nline two\r\n"));
    QTextCursor cursor(&doc);
    cursor.setPosition(2);
    cursor.insertText(QStringLiteral("\u03a9"));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252), std::string("<unencodable>"));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), FreshBytes(doc, TextEncoding::Utf8));
    cursor.deletePreviousChar();
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252),
             std::string("caf\xe9 \x80\r\nline two\r\n"));
    cursor.setPosition(doc.characterCount() - 1);
    cursor.insertText(QStringLiteral("x\u00ffy"));
    QVERIFY(copy.IsCurrent(TextEncoding::Windows1252));
    QVERIFY(!copy.IsCurrent(TextEncoding::Utf8)); // one encoding at a time
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252),
             FreshBytes(doc, TextEncoding::Windows1252));
    cursor.insertText(QString(QChar(0xD800)));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), std::string("<unencodable>"));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252), std::string("<unencodable>"));
    cursor.deletePreviousChar();
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), FreshBytes(doc, TextEncoding::Utf8));
}

void TestEncodedText::heldCharactersAreThemselves() {
    // The copy holds the characters that the document's marked stand-ins stand for, read in
    // full and followed edit by edit; a U+FFFD without the mark is itself.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    InsertKeepingCharacters(cursor, u"a\u2029b\u2028c", QTextCharFormat());
    cursor.insertText(QStringLiteral("\uFFFD\nnext"));
    QCOMPARE(doc.blockCount(), 2);
    TEncodedText copy(&doc);
    const std::string expected = "a\xe2\x80\xa9"
                                 "b\xe2\x80\xa8"
                                 "c\xef\xbf\xbd\r\nnext";
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), expected);
    cursor.setPosition(1);
    InsertKeepingCharacters(cursor, u"\uFDD0", QTextCharFormat());
    QVERIFY(copy.IsCurrent(TextEncoding::Utf8));
    const std::string first = "a\xef\xb7\x90\xe2\x80\xa9"
                              "b\xe2\x80\xa8"
                              "c\xef\xbf\xbd";
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), first + "\r\nnext");
    QCOMPARE(std::string(copy.Line(0)), first);
    QCOMPARE(std::string(copy.Line(1)), std::string("next"));
    // Windows-1252 holds none of them.
    QCOMPARE(CopiedBytes(copy, TextEncoding::Windows1252), std::string("<unencodable>"));
}

void TestEncodedText::changeThatEscapesTheCopy() {
    // A change made while the document's signals are blocked escapes the copy, and one that
    // keeps the size and the lines passes IsCurrent; DiffersFrom finds it, and a dropped copy
    // is read right again.
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("<p>one</p>\r\n<p>two</p>\r\n"));
    TEncodedText copy(&doc);
    QVERIFY(!copy.DiffersFrom(DocumentTextOf(doc))); // no copy yet: nothing to differ
    const std::string before = CopiedBytes(copy, TextEncoding::Utf8);
    QVERIFY(!copy.DiffersFrom(DocumentTextOf(doc)));
    copy.Confirm(true);
    QTextCursor cursor(&doc);
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    doc.blockSignals(true);
    cursor.insertText(QStringLiteral("ONE"));
    doc.blockSignals(false);
    QVERIFY(copy.IsCurrent(TextEncoding::Utf8)); // the checks cannot see it
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), before);
    QVERIFY(copy.Confirmed());
    QVERIFY(copy.DiffersFrom(DocumentTextOf(doc)));
    copy.Drop();
    QVERIFY(!copy.Confirmed());
    QVERIFY(!copy.IsCurrent(TextEncoding::Utf8));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), FreshBytes(doc, TextEncoding::Utf8));
    QVERIFY(!copy.DiffersFrom(DocumentTextOf(doc)));
    // Confirmation lasts while edits are followed and ends with a fresh read.
    copy.Confirm(true);
    cursor.insertText(QStringLiteral("x"));
    QVERIFY(copy.Confirmed());
    copy.Text(TextEncoding::Windows1252);
    QVERIFY(!copy.Confirmed());
}

void TestEncodedText::followsOneDocument() {
    // Following another document drops the copy of the first, whose edits then change
    // nothing; a followed document that is deleted leaves no copy.
    auto first = std::make_unique<QTextDocument>();
    QTextDocument second;
    first->setPlainText(QStringLiteral("first"));
    second.setPlainText(QStringLiteral("second\r\ndocument"));
    TEncodedText copy(first.get());
    QCOMPARE(copy.Document(), first.get());
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), std::string("first"));
    copy.Follow(&second);
    QVERIFY(!copy.IsCurrent(TextEncoding::Utf8));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), std::string("second\r\ndocument"));
    QTextCursor(first.get()).insertText(QStringLiteral("more "));
    QVERIFY(copy.IsCurrent(TextEncoding::Utf8));
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), std::string("second\r\ndocument"));
    copy.Follow(first.get());
    QCOMPARE(CopiedBytes(copy, TextEncoding::Utf8), std::string("more first"));
    first.reset();
    QCOMPARE(copy.Document(), nullptr);
    QVERIFY(!copy.IsCurrent(TextEncoding::Utf8));
    QCOMPARE(copy.Text(TextEncoding::Utf8), nullptr);
    TEncodedText none;
    QCOMPARE(none.Text(TextEncoding::Utf8), nullptr);
}

QTEST_MAIN(TestEncodedText)
#include "tst_encodedtext.moc"
