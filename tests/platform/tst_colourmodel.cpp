// Tests of the colour model: an RTF document read is matched against a document's blocks,
// remembers which blocks it matched until they are edited, and gives each block its runs in
// UTF-16 units of the block.
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ColourModel.h"
#include "DocumentText.h"
#include "EncodedText.h"
#include "HeldCharacters.h"

// Declared as metatypes so the enums can serve as QTest data columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(TColourModel::Match)
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// A document holding `text` ('\n' between lines), the characters held apart as marked
// stand-ins.
void Fill(QTextDocument& doc, const QString& text) {
    // Cleared first so the document holds only `text`; InsertKeepingCharacters then turns each
    // '\n' into a block break.
    doc.clear();
    QTextCursor cursor(&doc);
    InsertKeepingCharacters(cursor, text, QTextCharFormat());
}

// RTF colour table whose entry 0 is empty (the automatic colour) and entry 1 is blue, so \cf1
// selects blue.
constexpr const char* kBlueTable = "{\\colortbl;\\red0\\green0\\blue255;}";

} // namespace

class TestColourModel : public QObject {
    Q_OBJECT

  private slots:
    void matchesBlocks_data();
    void matchesBlocks();
    void editedBlocksAreReadAgain();
    void runsCountUnitsOfTheBlock_data();
    void runsCountUnitsOfTheBlock();
    void confirmsTheCopyItHolds();
    void writesTheDocumentRead();
    void decodesAsAReloadReads_data();
    void decodesAsAReloadReads();
};

void TestColourModel::matchesBlocks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<TColourModel::Match>("match");
    using M = TColourModel::Match;
    const auto utf8 = TextEncoding::Utf8;
    const auto latin = TextEncoding::Windows1252;
    QTest::newRow("equal") << "abc\ndef" << QByteArray("{\\rtf1 abc\\par def}") << utf8 << M::Equal;
    QTest::newRow("a character differs")
        << "abX\ndef" << QByteArray("{\\rtf1 abc\\par def}") << utf8 << M::Different;
    QTest::newRow("a block more") << "abc\ndef\nghi" << QByteArray("{\\rtf1 abc\\par def}") << utf8
                                  << M::Different;
    QTest::newRow("a paragraph more")
        << "abc" << QByteArray("{\\rtf1 abc\\par def}") << utf8 << M::Different;
    QTest::newRow("a longer block")
        << "abc\ndefg" << QByteArray("{\\rtf1 abc\\par def}") << utf8 << M::Different;
    // The last block's text, cut at its NUL, equals the last paragraph read, so the model reports
    // a prefix match.
    QTest::newRow("cut at a NUL") << QStringLiteral("abc\nde") + QChar(u'\0') + u'f'
                                  << QByteArray("{\\rtf1 abc\\par de}") << utf8 << M::NulPrefix;
    // A NUL that is not in the last line gives no prefix match; the whole read is then Different.
    QTest::newRow("cut at a NUL, not the last line")
        << QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c\ndef")
        << QByteArray("{\\rtf1 ab\\par def}") << utf8 << M::Different;
    QTest::newRow("UTF-8 bytes") << QStringLiteral("caf\u00e9 \u20ac")
                                 << QByteArray("{\\rtf1 caf\\'c3\\'a9 \\'e2\\'82\\'ac}") << utf8
                                 << M::Equal;
    QTest::newRow("Windows-1252 bytes")
        << QStringLiteral("caf\u00e9 \u20ac") << QByteArray("{\\rtf1 caf\\'e9 \\'80}") << latin
        << M::Equal;
    // In UTF-8 mode a byte that cannot begin a sequence is still decoded, as the stray-byte row of
    // decodesAsAReloadReads shows, so the text matches.
    QTest::newRow("a byte that starts no UTF-8 sequence")
        << QStringLiteral("caf\u00e9") << QByteArray("{\\rtf1 caf\\'e9}") << utf8 << M::Equal;
    // Read as Windows-1252, each of the two bytes becomes its own character, so the block no
    // longer equals "café".
    QTest::newRow("UTF-8 bytes read as Windows-1252")
        << QStringLiteral("caf\u00e9") << QByteArray("{\\rtf1 caf\\'c3\\'a9}") << latin
        << M::Different;
    QTest::newRow("characters the reader writes itself")
        << QStringLiteral("\u03a9 \U0001F600") << QByteArray("{\\rtf1 \\u937? \\u-10179?\\u-8704?}")
        << latin << M::Equal;
    // The paragraph separator written by the reader stays inside its block and matches the
    // character that Fill kept in the document.
    QTest::newRow("a character held apart")
        << QStringLiteral("a\u2029b") << QByteArray("{\\rtf1 a\\u8233?b}") << utf8 << M::Equal;
}

void TestColourModel::matchesBlocks() {
    QFETCH(QString, text);
    QFETCH(QByteArray, rtf);
    QFETCH(TextEncoding, encoding);
    QFETCH(TColourModel::Match, match);
    QTextDocument doc;
    Fill(doc, text);
    TEncodedText copy(&doc);
    TColourModel model;
    // Twice: the second time the blocks' remembered paragraphs answer.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(model.Read(std::string_view(rtf.constData(), static_cast<std::size_t>(rtf.size())),
                            doc, copy, encoding),
                 match);
        // Valid holds for Equal and NulPrefix; only Different clears it.
        QCOMPARE(model.Valid(), match != TColourModel::Match::Different);
    }
}

void TestColourModel::editedBlocksAreReadAgain() {
    // A matched block keeps the hash of its paragraph until an edit touches it; then the
    // model is no longer valid, and a document read that holds the old text does not match.
    QTextDocument doc;
    Fill(doc, QStringLiteral("abc\ndef\nghi"));
    TEncodedText copy(&doc);
    TColourModel model;
    const std::string_view rtf = "{\\rtf1 abc\\par def\\par ghi}";
    QCOMPARE(model.Read(rtf, doc, copy, TextEncoding::Utf8), TColourModel::Match::Equal);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        QVERIFY(block.userState() != TColourModel::kUnknownText);
    // The insert goes at the start of block 1, so position − 1 with length 1 reports exactly the
    // one inserted unit to Edited.
    QTextCursor cursor(doc.findBlockByNumber(1));
    cursor.insertText(QStringLiteral("X"));
    model.Edited(doc, cursor.position() - 1, 1);
    QVERIFY(!model.Valid());
    // Only the edited block forgets its paragraph; its neighbours keep theirs.
    QVERIFY(doc.findBlockByNumber(0).userState() != TColourModel::kUnknownText);
    QCOMPARE(doc.findBlockByNumber(1).userState(), TColourModel::kUnknownText);
    QVERIFY(doc.findBlockByNumber(2).userState() != TColourModel::kUnknownText);
    // The read's old "def" no longer equals the edited block, while the read holding "Xdef"
    // matches again.
    QCOMPARE(model.Read(rtf, doc, copy, TextEncoding::Utf8), TColourModel::Match::Different);
    QCOMPARE(model.Read("{\\rtf1 abc\\par Xdef\\par ghi}", doc, copy, TextEncoding::Utf8),
             TColourModel::Match::Equal);
}

void TestColourModel::runsCountUnitsOfTheBlock_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<TextEncoding>("encoding");
    // "blue" is coloured after text whose bytes outnumber its UTF-16 units.
    QTest::newRow("ASCII") << QStringLiteral("cafe blue x") << QByteArray("cafe ")
                           << TextEncoding::Utf8;
    QTest::newRow("UTF-8") << QStringLiteral("caf\u00e9\u20ac blue x")
                           << QByteArray("caf\\'c3\\'a9\\'e2\\'82\\'ac ") << TextEncoding::Utf8;
    QTest::newRow("four UTF-8 bytes, two units")
        << QStringLiteral("\U0001F600 blue x") << QByteArray("\\'f0\\'9f\\'98\\'80 ")
        << TextEncoding::Utf8;
    QTest::newRow("Windows-1252") << QStringLiteral("caf\u00e9\u20ac blue x")
                                  << QByteArray("caf\\'e9\\'80 ") << TextEncoding::Windows1252;
    QTest::newRow("written by the reader")
        << QStringLiteral("\u03a9 blue x") << QByteArray("\\u937? ") << TextEncoding::Windows1252;
}

void TestColourModel::runsCountUnitsOfTheBlock() {
    QFETCH(QString, text);
    QFETCH(QByteArray, before);
    QFETCH(TextEncoding, encoding);
    QTextDocument doc;
    // The line under test is block 1, after "first", so RunsOf(1) is the block that holds the
    // coloured run.
    Fill(doc, QStringLiteral("first\n") + text);
    TEncodedText copy(&doc);
    // Builds the encoded copy beforehand so that the second round can take its match from the
    // copy.
    copy.Text(encoding);
    TColourModel model;
    const QByteArray rtf =
        QByteArray("{\\rtf1") + kBlueTable + "first\\par " + before + "{\\cf1 blue} x}";
    const std::string_view bytes(rtf.constData(), static_cast<std::size_t>(rtf.size()));
    // Once through the blocks and once through the copy that a first match confirmed.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(model.Read(bytes, doc, copy, encoding), TColourModel::Match::Equal);
        std::vector<TColourRun> runs;
        model.RunsOf(1, runs);
        QCOMPARE(runs.size(), std::size_t{1});
        // Start counts UTF-16 units of the block, not bytes: in the emoji row four bytes are two
        // units, so "blue" starts at unit 3.
        QCOMPARE(runs[0].Start, static_cast<std::uint32_t>(text.indexOf(u"blue")));
        QCOMPARE(runs[0].Length, 4u);
        QCOMPARE(TColourModel::RunFormat(runs[0].Format).foreground().color().name(),
                 QStringLiteral("#0000ff"));
        model.RunsOf(1, runs); // converted once only
        QCOMPARE(runs[0].Start, static_cast<std::uint32_t>(text.indexOf(u"blue")));
        // Block 0 has no coloured text, block 2 does not exist and −1 is out of range; each of
        // these leaves the vector empty.
        model.RunsOf(0, runs);
        QVERIFY(runs.empty());
        model.RunsOf(2, runs); // no paragraph
        QVERIFY(runs.empty());
        model.RunsOf(-1, runs);
        QVERIFY(runs.empty());
    }
}

void TestColourModel::confirmsTheCopyItHolds() {
    // A match found by walking the blocks confirms a copy whose lines the document read
    // holds; one that the document read does not hold byte for byte is not confirmed.
    QTextDocument doc;
    Fill(doc, QStringLiteral("caf\u00e9\nline"));
    TEncodedText copy(&doc);
    TColourModel model;
    copy.Text(TextEncoding::Utf8);
    QCOMPARE(model.Read("{\\rtf1 caf\\'c3\\'a9\\par line}", doc, copy, TextEncoding::Utf8),
             TColourModel::Match::Equal);
    // Confirmed because the copy's UTF-8 bytes for the two lines are the very bytes read.
    QVERIFY(copy.Confirmed());
    // The same text, the é written by the reader: equal, but not the copy's bytes.
    QCOMPARE(model.Read("{\\rtf1 caf\\u233?\\par line}", doc, copy, TextEncoding::Utf8),
             TColourModel::Match::Equal);
    QVERIFY(!copy.Confirmed());
    // A copy in another encoding than the bytes read is no copy of them.
    copy.Text(TextEncoding::Windows1252);
    QCOMPARE(model.Read("{\\rtf1 caf\\'c3\\'a9\\par line}", doc, copy, TextEncoding::Utf8),
             TColourModel::Match::Equal);
    QVERIFY(!copy.Confirmed());
    // A copy of another document is none either.
    QTextDocument other;
    Fill(other, QStringLiteral("caf\u00e9\nline"));
    TEncodedText otherCopy(&other);
    otherCopy.Text(TextEncoding::Utf8);
    // The copy belongs to `other`, not to `doc`, so it is not confirmed even though its bytes are
    // equal.
    QCOMPARE(model.Read("{\\rtf1 caf\\'c3\\'a9\\par line}", doc, otherCopy, TextEncoding::Utf8),
             TColourModel::Match::Equal);
    QVERIFY(!otherCopy.Confirmed());
}

void TestColourModel::writesTheDocumentRead() {
    QTextDocument doc;
    Fill(doc, QStringLiteral("old"));
    TEncodedText copy(&doc);
    TColourModel model;
    const std::string_view rtf =
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\fs24 {\\cf1\\b Red}\\par "
        "caf\\'e9 \\u8232?}";
    // The document holds "old", so the read is Different, yet the model keeps what it read and can
    // write it out.
    QCOMPARE(model.Read(rtf, doc, copy, TextEncoding::Windows1252), TColourModel::Match::Different);
    doc.clear();
    QTextCursor cursor(&doc);
    model.WriteTo(cursor, TextEncoding::Windows1252);
    QCOMPARE(DocumentTextOf(doc), QStringLiteral("Red\ncaf\u00e9 \u2028"));
    QCOMPARE(doc.blockCount(), 2);
    // Position 1 is inside "Red", where the first run's format applies.
    cursor.setPosition(1);
    QCOMPARE(cursor.charFormat().foreground().color().name(), QStringLiteral("#ff0000"));
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    // RTF \fs counts half-points, so \fs24 becomes 12 points.
    QCOMPARE(cursor.charFormat().fontPointSize(), 12.0);
    // What it wrote matches it.
    QCOMPARE(model.Read(rtf, doc, copy, TextEncoding::Windows1252), TColourModel::Match::Equal);
}

void TestColourModel::decodesAsAReloadReads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << TextEncoding::Utf8
                           << QStringLiteral("caf\u00e9 \U0001F600");
    // Bytes that do not form valid UTF-8 are decoded as Windows-1252, giving "café €".
    QTest::newRow("a stray byte in UTF-8")
        << QByteArray("caf\xe9 \x80") << TextEncoding::Utf8 << QStringLiteral("caf\u00e9 \u20ac");
    // Windows-1252 turns each byte into one character, so the two UTF-8 bytes of é become two
    // characters.
    QTest::newRow("Windows-1252") << QByteArray("caf\xc3\xa9") << TextEncoding::Windows1252
                                  << QStringLiteral("caf\u00c3\u00a9");
}

void TestColourModel::decodesAsAReloadReads() {
    QFETCH(QByteArray, bytes);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QCOMPARE(
        TColourModel::Decode(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), encoding),
        text);
}

QTEST_MAIN(TestColourModel)
#include "tst_colourmodel.moc"
