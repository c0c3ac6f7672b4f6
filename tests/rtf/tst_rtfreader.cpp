// Tests of the RTF reader: text, paragraphs, colour table and runs, on good and bad input.
#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>
#include <string>

#include "RtfReader.h"
#include "kelHTML.h"

namespace {

// Paragraphs as a list, so that a failure shows which one differs.
QList<QByteArray> Paragraphs(const TRtfDocument& doc) {
    // Builds the list by copying each paragraph's bytes with an explicit length, so NUL and high
    // bytes inside a paragraph come through unchanged and QCOMPARE can print the differing entry.
    QList<QByteArray> result;
    for (std::size_t i = 0; i < doc.ParagraphCount(); ++i) {
        const std::string_view text = doc.ParagraphText(i);
        result.append(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    }
    return result;
}

// Colours keep red in the low byte, green in the next and blue in the third. For example, 0x030201
// prints as "#010203" and 0x008000 as "#008000". The automatic colour is tested first because it
// is a separate value and is not split into bytes.
QString ColorName(std::int32_t color) {
    if (color == TRtfCharFormat::kAutoColor) return QStringLiteral("auto");
    const auto c = static_cast<std::uint32_t>(color);
    // Each channel is padded to two lower-case hex digits, so 0xFF0000 from the colour table test
    // prints as "#0000ff", which is blue.
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// "offset+length colour [b][i][u][sN]" per run, runs separated by " | ".
QString DumpRuns(const TRtfDocument& doc) {
    // Offsets are positions in the whole document text, not in the paragraph. In "a\par b" the run
    // for b is written "1+1" because the paragraph mark adds no byte to Text().
    QStringList runs;
    for (std::size_t p = 0; p < doc.ParagraphCount(); ++p)
        for (const TRtfRun& run : doc.ParagraphRuns(p)) {
            QString text = QStringLiteral("%1+%2 %3")
                               .arg(run.Offset)
                               .arg(run.Length)
                               .arg(ColorName(run.Format.Color));
            if (run.Format.Bold()) text += QStringLiteral(" b");
            if (run.Format.Italic()) text += QStringLiteral(" i");
            if (run.Format.Underline()) text += QStringLiteral(" u");
            // A size of zero means no \fs was seen, so unsized runs print only their colour, as in
            // "0+3 auto".
            if (run.Format.SizeHalfPoints != 0)
                text += QStringLiteral(" s%1").arg(run.Format.SizeHalfPoints);
            runs.append(text);
        }
    return runs.join(QStringLiteral(" | "));
}

// The invariants every document keeps, whatever the input.
void CheckShape(const TRtfDocument& doc) {
    // Even empty input must give one empty paragraph. Paragraph 0 starts at offset 0 and the last
    // paragraph ends at the text's size, so paragraphs tile the text from end to end.
    QVERIFY(doc.ParagraphCount() >= 1);
    QCOMPARE(doc.ParagraphStart(0), 0u);
    QCOMPARE(doc.ParagraphEnd(doc.ParagraphCount() - 1),
             static_cast<std::uint32_t>(doc.Text().size()));
    for (std::size_t p = 0; p < doc.ParagraphCount(); ++p) {
        std::uint32_t at = doc.ParagraphStart(p);
        std::optional<TRtfCharFormat> previous;
        for (const TRtfRun& run : doc.ParagraphRuns(p)) {
            // Each run must start where the one before it ended, and the first must start at the
            // paragraph start.
            QCOMPARE(run.Offset, at); // runs cover the paragraph without gaps
            QVERIFY(run.Length > 0);
            // Two neighbouring runs with equal formats should have been merged into one. A
            // repeated format here means the merge was missed.
            if (previous) QVERIFY(!(*previous == run.Format));
            at += run.Length;
            previous = run.Format;
        }
        // The last run must end exactly at the paragraph end. An empty paragraph has no runs and
        // passes because its start equals its end.
        QCOMPARE(at, doc.ParagraphEnd(p));
    }
}

// Turns HTML text into the RTF that the highlighting writer produces, so the reader is tested on
// real engine output rather than on hand-written samples.
std::string EngineRtf(const std::string& html) {
    TkelHTMLRTF writer;
    writer.SetText(html);
    return writer.GetRTF();
}

// The start of an engine document: its font and colour tables, then the paragraph setup.
const std::string kEngineHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier "
    "New;}}\r\n{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;\\red128\\green0\\blue0;"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red0\\green128\\blue0;"
    "\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;"
    "\\red7\\green7\\blue7;}\r\n\\deflang1033\\pard\\plain\\f0\\fs20\\f0 \\par \\cf5 \r\n";

// Engine lines of about 70 bytes, as many as make up at least `size` bytes.
std::string EngineLines(std::size_t size) {
    // Whole lines are appended until the size is reached, so the result is at least size bytes and
    // overshoots by less than one line.
    std::string lines;
    while (lines.size() < size)
        lines += "\\cf7 <\\cf4 td\\cf5  \\cf3 class\\cf7 =\\cf6 \"x\"\\cf7 >\\cf8 text\\cf7 "
                 "</\\cf4 td\\cf7 >\\par \\cf5 \r\n";
    return lines;
}

// The view points into the QByteArray's own buffer and is valid only while that array lives
// unchanged. The explicit length keeps embedded NUL bytes.
std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The check that the text and malformed rows share: the row's input reads as its paragraphs,
// in a document of the right shape.
void ReadsParagraphs() {
    // Both text_data and malformed_data declare the rtf and paragraphs columns, which is what lets
    // their test slots share this one body.
    QFETCH(QByteArray, rtf);
    QFETCH(QList<QByteArray>, paragraphs);
    TRtfDocument doc;
    TRtfReader::Parse(View(rtf), doc);
    QCOMPARE(Paragraphs(doc), paragraphs);
    CheckShape(doc);
}

// Calls check once with the widest scan the processor has and once with the portable one.
// The reader is set back to its widest scan even when a failed check returns early, so that
// later tests do not run on the portable scan unawares.
template <class Check> void WithBothScans(Check check) {
    // The destructor runs on every way out of the function, so the widest scan is restored after
    // both passes, after an early return, and when a check has failed.
    struct Restore {
        ~Restore() { TRtfReader::UsePortableScanOnly(false); }
    } restore;
    for (const bool portable : {false, true}) {
        TRtfReader::UsePortableScanOnly(portable);
        check();
        // A failing QCOMPARE inside check returns only from the lambda. This test stops the
        // portable pass from running after the wide pass has already failed.
        if (QTest::currentTestFailed()) return;
    }
}

// Each document read by Parse, with both scans of the engine's documents (the widest the
// processor has and the portable one), must be what ParseReference reads.
void ExpectAsReference(const std::vector<std::string>& documents) {
    // Both documents are reused for every input and for both scans, which also checks that each
    // Parse replaces everything left from the previous one.
    TRtfDocument fast, reference;
    WithBothScans([&] {
        for (const std::string& rtf : documents) {
            TRtfReader::Parse(rtf, fast);
            TRtfReader::ParseReference(rtf, reference);
            // Paragraphs and runs are compared first so that a mismatch prints readable lists. The
            // whole-document comparison follows and names the input on failure.
            QCOMPARE(Paragraphs(fast), Paragraphs(reference));
            QCOMPARE(DumpRuns(fast), DumpRuns(reference));
            QVERIFY2(fast == reference, rtf.c_str());
            CheckShape(fast);
        }
    });
}

} // namespace

// A QtTest fixture: each private slot is a test, and a slot ending in _data supplies the rows for
// the slot of the same name.
class TestRtfReader : public QObject {
    Q_OBJECT

  private slots:
    void text_data();
    void text();
    void runs_data();
    void runs();
    void colorTable();
    void unicode_data();
    void unicode();
    void malformed_data();
    void malformed();
    void deepNesting();
    void longRunsAndManyFormats();
    void reuseKeepsNothingOld();
    void engineDocuments_data();
    void engineDocuments();
    void shortcutsMatchReference_data();
    void shortcutsMatchReference();
    void shortcutsMatchReferenceOnEngineOutput();
    void twoHalvesMatchReference_data();
    void twoHalvesMatchReference();
    void twoHalvesOnEngineOutput();
    void looksLikeRtf_data();
    void looksLikeRtf();
};

void TestRtfReader::text_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<QByteArray>>("paragraphs");

    // Even with no bytes at all the document keeps one empty paragraph, as CheckShape requires.
    QTest::newRow("empty input") << QByteArray() << QList<QByteArray>{""};
    QTest::newRow("empty document") << QByteArray("{\\rtf1}") << QList<QByteArray>{""};
    QTest::newRow("no paragraph mark")
        << QByteArray("{\\rtf1 Hello}") << QList<QByteArray>{"Hello"};
    // A mark followed only by the document's end adds no paragraph, so this gives two paragraphs,
    // not three. Two marks in a row still leave an empty one, as the next row shows.
    QTest::newRow("last mark closes the document")
        << QByteArray("{\\rtf1 a\\par b\\par }") << QList<QByteArray>{"a", "b"};
    QTest::newRow("empty last paragraph")
        << QByteArray("{\\rtf1 a\\par \\par }") << QList<QByteArray>{"a", ""};
    QTest::newRow("text after the last mark")
        << QByteArray("{\\rtf1 a\\par b}") << QList<QByteArray>{"a", "b"};
    // \line, \sect, \page and \row each end a paragraph just as \par does.
    QTest::newRow("line sect page row end paragraphs")
        << QByteArray("{\\rtf1 a\\line b\\sect c\\page d\\row e}")
        << QList<QByteArray>{"a", "b", "c", "d", "e"};
    // A backslash followed by a CR LF pair acts as a paragraph mark.
    QTest::newRow("backslash before a line break")
        << QByteArray("{\\rtf1 a\\\r\nb}") << QList<QByteArray>{"a", "b"};
    // Bare CR and LF bytes are layout in the RTF source and add nothing to the text.
    QTest::newRow("raw line breaks ignored")
        << QByteArray("{\\rtf1 a\r\nb\rc\nd}") << QList<QByteArray>{"abcd"};
    // Only the first blank after \b delimits the word and is dropped. The second blank is text,
    // and the blank after \b0 is dropped too.
    QTest::newRow("delimiting blank eaten, second kept")
        << QByteArray("{\\rtf1\\b  x\\b0 y}") << QList<QByteArray>{" xy"};
    QTest::newRow("escapes") << QByteArray("{\\rtf1 a\\\\b\\{c\\}d}")
                             << QList<QByteArray>{"a\\b{c}d"};
    // The explicit length 7 keeps the NUL byte that \'00 produces. Hex escapes give single raw
    // bytes with no code-page conversion.
    QTest::newRow("hex escapes are bytes") << QByteArray("{\\rtf1 caf\\'e9\\'E9\\'00x}")
                                           << QList<QByteArray>{QByteArray("caf\xe9\xe9\0x", 7)};
    // Bytes of 0x80 and above outside any escape are copied unchanged, so UTF-8 input stays UTF-8.
    QTest::newRow("raw high bytes kept")
        << QByteArray("{\\rtf1 caf\xc3\xa9}") << QList<QByteArray>{"caf\xc3\xa9"};
    // Both \tab and \cell become a tab byte within the same paragraph.
    QTest::newRow("tab and cell") << QByteArray("{\\rtf1 a\\tab b\\cell c}")
                                  << QList<QByteArray>{"a\tb\tc"};
    QTest::newRow("raw tab kept") << QByteArray("{\\rtf1 a\tb}") << QList<QByteArray>{"a\tb"};
    QTest::newRow("backslash before a tab is a tab")
        << QByteArray("{\\rtf1 a\\\tb}") << QList<QByteArray>{"a\tb"};
    // Numeric parameters, including negative ones, belong to the word and are dropped with it. The
    // control symbols \-, \| and \: add no text.
    QTest::newRow("unknown words and symbols carry no text")
        << QByteArray("{\\rtf1\\ansi\\deff0\\foo12\\bar-3 a\\-b\\|c\\:d}")
        << QList<QByteArray>{"abcd"};
    // Table, information, picture, header and footer groups are skipped whole, including groups
    // nested inside an unknown \* destination.
    QTest::newRow("skipped destinations")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0\\fmodern Courier New;}}{\\stylesheet{\\s0 Normal;}}"
               "{\\info{\\title T}{\\author A}}{\\*\\generator Gen;}{\\pict\\wmetafile8 0a1b}"
               "{\\*\\unknown {nested} text}x{\\header h}{\\footer f}y}")
        << QList<QByteArray>{"xy"};
    QTest::newRow("more destinations without text")
        << QByteArray("{\\rtf1 a{\\annotation n}{\\*\\bkmkstart m}{\\sp{\\sn s}{\\sv v}}"
                      "{\\comment c}{\\background{\\shp x}}b}")
        << QList<QByteArray>{"ab"};
    // The \* marker wins over the word after it. Even \b or \par opens a group that is skipped
    // entirely.
    QTest::newRow("any word after \\* opens a group to skip")
        << QByteArray("{\\rtf1 a{\\*\\b x}{\\*\\par y}b}") << QList<QByteArray>{"ab"};
    // Worked trace: \bin4 plus its blank delimiter takes the four bytes "{}\}" as data, so those
    // braces do not count. Then b and } end the skipped picture group, c is text, \bin3 takes
    // "}{\", and d is text before the final brace closes the document.
    QTest::newRow("binary data skipped")
        << QByteArray("{\\rtf1 a{\\pict\\bin4 {}\\}b}c\\bin3 }{\\d}") << QList<QByteArray>{"acd"};
    // The instruction sits behind \* and is skipped, while the field result group is read as
    // ordinary text.
    QTest::newRow("field result shown, instruction skipped")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}")
        << QList<QByteArray>{"link"};
    // Input with no opening group is still read as text.
    QTest::newRow("text before any group")
        << QByteArray("plain text") << QList<QByteArray>{"plain text"};
    // Once the group that opened the document closes, reading stops, so "b{c}" is never seen.
    QTest::newRow("reading ends with the outer group")
        << QByteArray("{\\rtf1 a}b{c}") << QList<QByteArray>{"a"};
    QTest::newRow("colour table is no text")
        << QByteArray("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}a}") << QList<QByteArray>{"a"};
}

void TestRtfReader::text() {
    ReadsParagraphs();
}

void TestRtfReader::runs_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("runs");

    // The leading semicolon makes entry 0 empty, so \cf0 means the automatic colour. Entry 1 is
    // red and entry 2 is blue.
    const QByteArray table = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
    QTest::newRow("no formatting") << QByteArray("{\\rtf1 abc}") << QStringLiteral("0+3 auto");
    QTest::newRow("colour by index") << "{\\rtf1" + table + "\\cf1 a\\cf2 b\\cf0 c}"
                                     << QStringLiteral("0+1 #ff0000 | 1+1 #0000ff | 2+1 auto");
    // Each closing brace restores the colour the group was opened with, stepping back through blue
    // to red.
    QTest::newRow("group restores colour")
        << "{\\rtf1" + table + "\\cf1 a{\\cf2 b{\\cf0 c}d}e}"
        << QStringLiteral("0+1 #ff0000 | 1+1 #0000ff | 2+1 auto | 3+1 #0000ff | 4+1 #ff0000");
    // Repeated \cf1, even inside a nested group, keeps the same format, so the three bytes form
    // one run.
    QTest::newRow("same colour merges")
        << "{\\rtf1" + table + "\\cf1 a\\cf1 b{\\cf1 c}}" << QStringLiteral("0+3 #ff0000");
    // Index 3 is past the three entries and -1 is negative, so both give the automatic colour and
    // the two bytes merge into one run.
    QTest::newRow("index beyond the table")
        << "{\\rtf1" + table + "\\cf3 a\\cf-1 b}" << QStringLiteral("0+2 auto");
    // Runs are split at the paragraph mark even when the format on both sides is the same.
    QTest::newRow("runs end with the paragraph")
        << "{\\rtf1" + table + "\\cf1 a\\par b}" << QStringLiteral("0+1 #ff0000 | 1+1 #ff0000");
    // Colour changes with no text between them leave no trace. The first paragraph is empty and
    // has no run, so x is the only run.
    QTest::newRow("format change without text makes no run")
        << "{\\rtf1" + table + "\\cf1 \\cf2 \\par \\cf1 x}" << QStringLiteral("0+1 #ff0000");
    QTest::newRow("bold italic underline size")
        << QByteArray("{\\rtf1 \\b b\\b0 \\i i\\i0 \\ul u\\ulnone \\uldb d\\ul0 \\fs40 s\\plain p}")
        << QStringLiteral("0+1 auto b | 1+1 auto i | 2+2 auto u | 4+1 auto s40 | 5+1 auto");
    QTest::newRow("plain resets colour")
        << "{\\rtf1" + table + "\\cf1\\b a\\plain b}" << QStringLiteral("0+1 #ff0000 b | 1+1 auto");
    // A bare \fs sets the size to 24 half-points.
    QTest::newRow("fs without a number is 12 points")
        << QByteArray("{\\rtf1\\fs a}") << QStringLiteral("0+1 auto s24");
    QTest::newRow("underline kinds, and the underline's colour is none")
        << QByteArray("{\\rtf1 \\ulthd a\\ulnone \\ulwave b\\ul0 \\ulc c}")
        << QStringLiteral("0+2 auto u | 2+1 auto");
    // The \cf2 inside the \*-group is discarded with the group, so b continues the red run begun
    // by a.
    QTest::newRow("skipped group keeps the outer colour")
        << "{\\rtf1" + table + "\\cf1 a{\\*\\x \\cf2 y}b}" << QStringLiteral("0+2 #ff0000");
}

void TestRtfReader::runs() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, runs);
    TRtfDocument doc;
    TRtfReader::Parse(View(rtf), doc);
    QCOMPARE(DumpRuns(doc), runs);
    CheckShape(doc);
}

void TestRtfReader::colorTable() {
    TRtfDocument doc;
    // "\blue300" is stored as 0xFF0000, so out-of-range channel values are held at 255. Explicit
    // black is stored as 0, which is not the automatic colour.
    TRtfReader::Parse("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;\\blue300;\\red0\\green0\\blue0;}}",
                      doc);
    const std::vector<std::int32_t> expected{TRtfCharFormat::kAutoColor, 0x030201, 0xFF0000, 0};
    QCOMPARE(doc.ColorTable(), expected);

    // The engine declares entry 0 itself: \cf0 is black there, not the default colour.
    TRtfReader::Parse(
        "{\\rtf1{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;}\\cf0 a\\cf1 b}", doc);
    // Without a leading empty entry, index 0 is a real colour, so \cf0 gives black instead of
    // auto.
    QCOMPARE(DumpRuns(doc), QStringLiteral("0+1 #000000 | 1+1 #008000"));
}

void TestRtfReader::unicode_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("spans");

    QTest::newRow("one fallback character")
        << QByteArray("{\\rtf1 x\\u8364?y}") << QByteArray("x\xe2\x82\xacy") << 1;
    QTest::newRow("fallback as hex escape")
        << QByteArray("{\\rtf1 \\u233\\'e9x}") << QByteArray("\xc3\xa9x") << 1;
    QTest::newRow("uc0 skips nothing")
        << QByteArray("{\\rtf1\\uc0\\u8364 z}") << QByteArray("\xe2\x82\xacz") << 1;
    QTest::newRow("uc2 skips two")
        << QByteArray("{\\rtf1\\uc2\\u8364 ab c}") << QByteArray("\xe2\x82\xac c") << 1;
    QTest::newRow("uc restored by the group") << QByteArray("{\\rtf1{\\uc2 x}\\u8364 ab}")
                                              << QByteArray("x\xe2\x82\xac"
                                                            "b")
                                              << 1;
    // A count of 20 drops the twenty letters a to t, leaving only z.
    QTest::newRow("uc up to 255") << QByteArray("{\\rtf1\\uc20\\u8364 abcdefghijklmnopqrstz}")
                                  << QByteArray("\xe2\x82\xacz") << 1;
    // A negative value has 65536 added to it: -3 becomes 65533, which is U+FFFD, three bytes in
    // UTF-8.
    QTest::newRow("negative is the upper half")
        << QByteArray("{\\rtf1\\u-3 ?}") << QByteArray("\xef\xbf\xbd") << 1;
    // -10179 + 65536 = 0xD83D (a high surrogate) and -8704 + 65536 = 0xDE00 (a low surrogate).
    // Together they form one code point above U+FFFF, written as four UTF-8 bytes.
    QTest::newRow("surrogate pair")
        << QByteArray("{\\rtf1\\u-10179?\\u-8704?}") << QByteArray("\xf0\x9f\x98\x80") << 1;
    // A surrogate with no partner becomes U+FFFD instead of being encoded on its own.
    QTest::newRow("lone high surrogate")
        << QByteArray("{\\rtf1\\u-10179?x}") << QByteArray("\xef\xbf\xbdx") << 1;
    QTest::newRow("lone low surrogate")
        << QByteArray("{\\rtf1\\u-8704?x}") << QByteArray("\xef\xbf\xbdx") << 1;
    // The two spans come from the adjacent em dash, quote and no-break space, then the plain x,
    // then \_ on its own.
    QTest::newRow("named characters")
        << QByteArray("{\\rtf1\\emdash\\lquote\\~x\\_}")
        << QByteArray("\xe2\x80\x94\xe2\x80\x98\xc2\xa0x\xe2\x80\x91") << 2;
    QTest::newRow("braces end the fallback") << QByteArray("{\\rtf1\\uc3\\u8364{a}b}")
                                             << QByteArray("\xe2\x82\xac"
                                                           "ab")
                                             << 1;
}

// Every row must mark the document as holding Unicode, give the expected number of spans, and keep
// each span inside the text.
void TestRtfReader::unicode() {
    QFETCH(QByteArray, rtf);
    QFETCH(QByteArray, text);
    QFETCH(int, spans);
    TRtfDocument doc;
    TRtfReader::Parse(View(rtf), doc);
    QCOMPARE(QByteArray(doc.Text().data(), static_cast<qsizetype>(doc.Text().size())), text);
    QVERIFY(doc.HasUnicode());
    QCOMPARE(static_cast<int>(doc.UnicodeSpans().size()), spans);
    for (const TRtfSpan& span : doc.UnicodeSpans())
        QVERIFY(span.Offset + span.Length <= doc.Text().size());
    CheckShape(doc);
}

void TestRtfReader::malformed_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<QByteArray>>("paragraphs");

    // Groups left open at the end of input do not drop the text already read.
    QTest::newRow("unclosed groups") << QByteArray("{\\rtf1 a{b{c") << QList<QByteArray>{"abc"};
    // Closing braces before the document starts are ignored, and a counts as text before any
    // group.
    QTest::newRow("stray closing braces") << QByteArray("}}a{\\rtf1 b}") << QList<QByteArray>{"ab"};
    // The trailing backslash with CR LF is a final paragraph mark, which adds no empty paragraph.
    QTest::newRow("line break as the last byte") << QByteArray("w\\\r\n") << QList<QByteArray>{"w"};
    QTest::newRow("lone backslash at the end")
        << QByteArray("{\\rtf1 ab\\") << QList<QByteArray>{"ab"};
    // A control word cut short by the end of input is dropped.
    QTest::newRow("truncated control word")
        << QByteArray("{\\rtf1 ab\\pa") << QList<QByteArray>{"ab"};
    // A minus sign with no digits after it is not part of the word, so it stays as text.
    QTest::newRow("minus without a number is text")
        << QByteArray("{\\rtf1 ab\\cf-") << QList<QByteArray>{"ab-"};
    QTest::newRow("truncated hex escape")
        << QByteArray("{\\rtf1 ab\\'4") << QList<QByteArray>{"ab"};
    // A \' with no hex digits after it gives no byte, and the zz after it is ordinary text.
    QTest::newRow("bad hex escape") << QByteArray("{\\rtf1 a\\'zzb}") << QList<QByteArray>{"azzb"};
    QTest::newRow("huge numbers") << QByteArray("{\\rtf1\\cf99999999999999999999 a\\fs-99999999999 "
                                                "b\\u99999999999 c\\u-99999999999 d"
                                                "\\uc4294967297 e}")
                                  << QList<QByteArray>{"ab\xef\xbf\xbd\xef\xbf\xbd"
                                                       "e"};
    // A byte count larger than the input takes everything that is left, so "bc" never reaches the
    // text.
    QTest::newRow("binary longer than the input")
        << QByteArray("{\\rtf1 a\\bin999999999 bc}") << QList<QByteArray>{"a"};
    // A negative count takes no bytes, so the blank after it delimits the word and "bc" is read as
    // text.
    QTest::newRow("negative binary length")
        << QByteArray("{\\rtf1 a\\bin-5 bc}") << QList<QByteArray>{"abc"};
    // The unclosed font table goes on skipping until the input ends.
    QTest::newRow("unclosed skipped destination")
        << QByteArray("{\\rtf1 a{\\fonttbl{x") << QList<QByteArray>{"a"};
    // A 5000-letter word is dropped whole, and the text on both sides joins up.
    QTest::newRow("very long control word")
        << QByteArray("{\\rtf1 a\\") + QByteArray(5000, 'x') + QByteArray(" b}")
        << QList<QByteArray>{"ab"};
    QTest::newRow("NUL bytes are text")
        << QByteArray("{\\rtf1 a\0b}", 11) << QList<QByteArray>{QByteArray("a\0b", 3)};
}

void TestRtfReader::malformed() {
    ReadsParagraphs();
}

void TestRtfReader::deepNesting() {
    // Far deeper than the kept state: braces still pair up, and the colour of the deepest kept
    // group lasts until its own group closes.
    const int depth = 100000;
    // The colour table is read first so that \cf1 at depth 102 has a red entry to refer to.
    std::string rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}";
    for (int i = 0; i < depth; ++i)
        rtf += i == 100 ? "{\\cf1 " : "{";
    rtf += "x";
    for (int i = 0; i < depth; ++i)
        rtf += "}";
    // After all 100000 closing braces, y is back in the outer group and uncoloured. The trailing
    // "tail" is outside the document, so it is not read only if every brace was paired.
    rtf += "y}tail";
    TRtfDocument doc;
    TRtfReader::Parse(rtf, doc);
    QCOMPARE(Paragraphs(doc), QList<QByteArray>{"xy"});
    QCOMPARE(DumpRuns(doc), QStringLiteral("0+1 #ff0000 | 1+1 auto"));
    CheckShape(doc);
}

void TestRtfReader::longRunsAndManyFormats() {
    // A run longer than a storage cell holds still comes back as one run.
    std::string rtf =
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 " + std::string(200000, 'x') + "}";
    TRtfDocument doc;
    TRtfReader::Parse(rtf, doc);
    QCOMPARE(DumpRuns(doc), QStringLiteral("0+200000 #ff0000"));
    CheckShape(doc);

    // More formats than are told apart: the document stays whole, later formats share one.
    const int colours = 70000;
    rtf = "{\\rtf1{\\colortbl;";
    for (int i = 1; i <= colours; ++i)
        rtf += "\\red" + std::to_string(i % 256) + "\\green" + std::to_string(i / 256) + ";";
    rtf += "}";
    for (int i = 1; i <= colours; ++i)
        rtf += "\\cf" + std::to_string(i) + " x";
    rtf += "}";
    TRtfReader::Parse(rtf, doc);
    // Every x must be kept even after the distinct formats run out.
    QCOMPARE(doc.Text().size(), std::size_t(colours));
    QCOMPARE(doc.FormatCount(), TRtfDocument::kMaxFormats);
    CheckShape(doc);
    // The first x still gets its own exact colour, entry 1, because the cap only merges formats
    // past the limit.
    const TRtfRun first = *doc.ParagraphRuns(0).begin();
    QCOMPARE(first.Length, 1u);
    QCOMPARE(ColorName(first.Format.Color), QStringLiteral("#010000"));
}

void TestRtfReader::reuseKeepsNothingOld() {
    TRtfDocument doc;
    TRtfReader::Parse(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 long text\\par \\u8364?\\par more}",
        doc);
    // The second, plain document must replace the colour table, the Unicode spans, the three
    // paragraphs and the red runs.
    TRtfReader::Parse("{\\rtf1 b}", doc);
    QCOMPARE(Paragraphs(doc), QList<QByteArray>{"b"});
    QCOMPARE(DumpRuns(doc), QStringLiteral("0+1 auto"));
    QVERIFY(doc.ColorTable().empty());
    QVERIFY(!doc.HasUnicode());
}

void TestRtfReader::engineDocuments_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::newRow("worked example") << QByteArray("a\r\nb");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("final line break") << QByteArray("<p>x</p>\r\n");
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n<br>\r\n\r\n");
    QTest::newRow("tags attributes entities")
        << QByteArray("<a href=\"x.htm\" id=y>T&amp;&nbsp;x</a>\r\n<!-- c\r\n -->\r\n<% s %>\r\n");
    QTest::newRow("rtf specials") << QByteArray("<p>{a}\\b\\par\\'41</p>\r\n\\");
    QTest::newRow("high bytes") << QByteArray("<p>caf\xc3\xa9 \xe2\x82\xac \xe9</p>");
    QTest::newRow("tabs and slashes") << QByteArray("<script>\t// c\r\n\tx = \"s\";</script>");
}

void TestRtfReader::engineDocuments() {
    // The text read back equals the engine's input, and every byte carries the colour that
    // the engine wrote for its token.
    QFETCH(QByteArray, html);
    const std::string text(html.constData(), static_cast<std::size_t>(html.size()));
    const std::string rtf = EngineRtf(text);
    TRtfDocument doc;
    TRtfReader::Parse(rtf, doc);
    CheckShape(doc);

    // Paragraphs are joined with CR LF because the engine writes each CR LF of its input as a
    // paragraph mark. The result must match the HTML byte for byte.
    QByteArray joined;
    for (std::size_t i = 0; i < doc.ParagraphCount(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += QByteArray(doc.ParagraphText(i).data(),
                             static_cast<qsizetype>(doc.ParagraphText(i).size()));
    }
    QCOMPARE(joined, html);
    // Twelve entries, matching the table the engine writes.
    QCOMPARE(doc.ColorTable().size(), std::size_t{12});

    std::vector<std::int32_t> expected; // colour of each text byte, in token order
    TkelHTMLRTF scanner;
    scanner.SetText(text);
    while (!scanner.AtEnd()) {
        // Tokens are replayed in the same order the writer used. Each formatted fragment begins
        // with the three characters of \cf, and stoi reads its index up to the blank, so "\cf7 <"
        // gives 7.
        std::string token = scanner.GetToken();
        const std::string fragment = scanner.FormatToken(scanner.GetTokenColor(), token);
        const int index = std::stoi(fragment.substr(3));
        // Line-break tokens turn into paragraph marks, not text bytes, so they add no expected
        // colour.
        if (token != "\r\n")
            for (std::size_t i = 0; i < token.size(); ++i)
                expected.push_back(doc.ColorTable()[static_cast<std::size_t>(index)]);
        scanner.Next();
    }
    std::vector<std::int32_t> actual;
    for (std::size_t p = 0; p < doc.ParagraphCount(); ++p) {
        for (const TRtfRun& run : doc.ParagraphRuns(p)) {
            for (std::uint32_t i = 0; i < run.Length; ++i)
                actual.push_back(run.Format.Color);
            // Every run carries the 20 half-points from the header's \fs20.
            QCOMPARE(run.Format.SizeHalfPoints, std::uint16_t{20});
        }
    }
    QCOMPARE(actual, expected);
}

void TestRtfReader::shortcutsMatchReference_data() {
    // A fragment, read where the reader's shortcuts for the engine's documents see it: inside
    // engine text, at every offset within the blocks they scan, at the end of the input and
    // before the closing brace. The general reading is the measure.
    QTest::addColumn<QByteArray>("fragment");
    const auto row = [](const char* name, const QByteArray& fragment) {
        QTest::newRow(name) << fragment;
    };
    row("one token", "\\cf7 <");
    row("colour without a number", "\\cf x\\cf\\cf7 y");
    row("colour with a huge number", "\\cf123456789012 x");
    row("colour with a letter", "\\cfx y");
    row("colour beyond the table", "\\cf12 x\\cf99 y\\cf0 z");
    row("two-digit colours", "\\cf10 a\\cf11 b\\cf10 c");
    row("negative colour", "\\cf-1 x\\cf-12 y");
    row("colour after colour", "\\cf1\\cf2 x\\cf3\\cf4 y");
    row("colour without a blank", "\\cf7<\\cf4 a");
    row("colour with two blanks", "\\cf7  x");
    row("colour before a line break", "\\cf7\r\n\\cf4 x");
    row("colour and nothing else", "\\cf1 ");
    row("par without a blank", "a\\par\\cf4 b\\par");
    row("par with a number", "a\\par1 b\\par0 c");
    row("par then minus", "a\\par-b\\par-1 c");
    row("longer words", "a\\pard b\\parx c\\cfa d");
    row("escaped backslash before par", "a\\\\par b");
    row("escaped braces and backslash", "\\cf7 \\{\\}\\\\x");
    row("groups", "\\cf7 a{\\cf4 b}c{}d");
    row("closing brace", "\\cf7 a}b");
    row("raw line breaks in text", "\\cf7 a\rb\nc\r\nd");
    row("backslash before a line break", "\\cf7 a\\\r\nb");
    row("tab and high bytes", "\\cf7 \t\xe9\xc3\xa9\x80");
    row("NUL byte", QByteArray("\\cf7 a\0b", 8));
    row("long token", "\\cf6 " + QByteArray(300, 'x') + "\\cf7 y");
    row("token longer than a cell holds", "\\cf6 " + QByteArray(70000, 'x') + "\\cf7 y");
    row("long token of 64", "\\cf6 " + QByteArray(64, 'x') + "\\cf6 " + QByteArray(63, 'y'));
    row("same colour twice", "\\cf3 a\\cf5 b\\cf8 c");
    row("bold changes the format", "\\cf7 a\\b \\cf7 b\\cf4 c\\b0 \\cf7 d");
    row("plain resets the colour", "\\cf9 a\\plain b\\cf9 c");
    row("size changes the format", "\\cf4 a\\fs30 \\cf4 b");
    row("colour table read again",
        "\\cf1 a{\\colortbl;\\red1\\green1\\blue1;\\red2\\green2\\blue2;}\\cf1 b\\cf2 c");
    row("unicode between tokens", "\\cf7 a\\u8364?\\cf7 b\\u-10179?\\cf4 c");
    row("unicode fallback swallows a header", "\\uc1\\u8364\\cf4 x\\cf7 y");
    row("ignorable destination", "\\cf7 a{\\*\\cf4 b}c");
    row("skipped destination", "\\cf7 a{\\fonttbl\\cf4 b}\\cf4 c");
    row("binary data", "\\cf7 a\\bin5 \\cf4 x\\cf4 b");
    row("other control words", "\\cf7 a\\tab b\\line c\\emdash d\\~e");
    row("lone backslash", "\\cf7 a\\");
    row("truncated word", "\\cf7 a\\c");
}

void TestRtfReader::shortcutsMatchReference() {
    QFETCH(QByteArray, fragment);
    // Roughly 200 bytes of engine lines are placed on each side of the fragment. Shifts from 0 to
    // 80 move the fragment across every offset, and it is then followed by more lines, by a
    // closing brace, or by the end of input.
    const std::string body = EngineLines(200);
    const std::string piece(View(fragment));
    std::vector<std::string> documents;
    for (std::size_t shift = 0; shift <= 80; ++shift) {
        const std::string before = kEngineHeader + body + std::string(shift, 'a');
        documents.push_back(before + piece + body + "\\par }");
        documents.push_back(before + piece + "}");
        documents.push_back(before + piece);
    }
    // One more document puts the fragment first, with no header, before the engine lines.
    documents.push_back(piece + body);
    ExpectAsReference(documents);
}

void TestRtfReader::shortcutsMatchReferenceOnEngineOutput() {
    // Every engine test page, and all of them at once, read both ways.
    const QDir data(QStringLiteral(VESK_SOURCE_DIR "/tests/engine/data"));
    std::string all;
    TRtfDocument fast, reference;
    const QStringList pages = data.entryList({QStringLiteral("*.html")}, QDir::Files);
    // Failing on an empty list stops the test from passing with nothing read.
    QVERIFY(!pages.isEmpty());
    for (const QString& name : pages) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        all += View(html);
        const std::string rtf = EngineRtf(std::string(View(html)));
        TRtfReader::Parse(rtf, fast);
        TRtfReader::ParseReference(rtf, reference);
        QVERIFY2(fast == reference, qPrintable(name));
    }
    // The reference reading is done once for the whole concatenation, and the fast reading is then
    // repeated with each scan.
    const std::string rtf = EngineRtf(all);
    TRtfReader::ParseReference(rtf, reference);
    WithBothScans([&] {
        TRtfReader::Parse(rtf, fast);
        QVERIFY(fast == reference);
        CheckShape(fast);
    });
}

void TestRtfReader::twoHalvesMatchReference_data() {
    // Long input is read in two halves, the second from a paragraph start past the middle in
    // the state the first has after the header. Each fragment stands around the middle, at
    // every offset before and after the place where the second half would start; where the
    // halves cannot be joined the document is read afresh. One reading is the measure.
    QTest::addColumn<QByteArray>("fragment");
    const auto row = [](const char* name, const QByteArray& fragment) {
        QTest::newRow(name) << fragment;
    };
    row("engine lines", "\\cf7 <\\cf4 p\\cf7 >\\par \\cf5 \r\n");
    row("colour table read again",
        "\\par \\cf1 a{\\colortbl;\\red1\\green1\\blue1;}\\par \\cf1 b\\par \\cf1 c");
    row("group open over the middle", "{\\b \\cf4 x\\par \\cf4 y\\par \\cf4 z}\\cf7 w");
    row("skipped group over the middle", "{\\*\\x \\par \\cf4 a\\par \\cf4 b\\par \\cf4 c}\\cf7 d");
    row("font table over the middle", "{\\fonttbl\\par \\cf4 a\\par \\cf4 b}\\cf7 c");
    row("binary data over the middle",
        "\\cf7 a\\bin40 \\par \\cf4 b\\par \\cf4 c\\par \\cf4 d\\par \\cf4 e\\cf7 f");
    row("unicode next to the paragraph end", "\\cf7 \\u8364?\\par \\cf7 \\u8364?x\\par \\cf5 ");
    row("unicode fallback over a paragraph end", "\\uc2\\u8364\\par \\cf4 x\\par \\cf4 y");
    row("high surrogate before a paragraph end", "\\cf7 \\u-10179?\\par \\cf4 x\\u-9169?y");
    row("escaped backslash before par", "\\cf7 a\\\\par \\cf4 b\\\\par \\cf4 c");
    row("formats only after the middle", "\\par \\cf4 \\b x\\i y\\par \\cf4 \\fs30 z\\plain ");
    row("colour word with a letter", "\\par \\cfx a\\par \\cf4 b");
    row("empty paragraphs", "\\par \\cf5 \\par \\cf5 \\par \\cf5 ");
    row("closing brace", "\\par \\cf4 a}\\par \\cf4 b");
    row("end of the input", "\\par \\cf4 }");
    row("long run", "\\par \\cf6 " + QByteArray(70000, 'x') + "\\par \\cf6 y");
}

namespace {

// Sets the size from which the reader takes two halves, and back to its default.
struct TwoHalvesFrom {
    explicit TwoHalvesFrom(std::size_t bytes) { TRtfReader::SetTwoHalvesFrom(bytes); }
    ~TwoHalvesFrom() { TRtfReader::SetTwoHalvesFrom(TRtfReader::kTwoHalvesFrom); }
};

} // namespace

void TestRtfReader::twoHalvesMatchReference() {
    QFETCH(QByteArray, fragment);
    // A limit of zero makes every document here long enough to split. The guard restores the
    // default when the test ends, even on failure.
    const TwoHalvesFrom always(0);
    const std::string piece(View(fragment));
    // The second half starts at the first paragraph start past the middle; the text after the
    // fragment moves the middle from before the fragment, across it, to after it.
    const std::string head = kEngineHeader + EngineLines(700);
    // The middle of head + piece + tail lies near head.size() + (piece.size() + move) / 2. At move
    // = -span that is about 80 bytes before the fragment, and at +span about 80 bytes after it.
    const auto span = static_cast<std::ptrdiff_t>(piece.size()) + 160;
    const std::ptrdiff_t step = std::max<std::ptrdiff_t>(1, 2 * span / 60);
    std::vector<std::string> documents;
    for (std::ptrdiff_t move = -span; move <= span; move += step) {
        const auto tailSize = static_cast<std::ptrdiff_t>(head.size()) + move;
        const std::string tail =
            EngineLines(static_cast<std::size_t>(std::max<std::ptrdiff_t>(tailSize, 0)));
        documents.push_back(head + piece + tail + "\\par }");
        // The cut copy ends halfway through the tail with no closing brace, possibly inside a
        // control word.
        documents.push_back(head + piece + tail.substr(0, tail.size() / 2));
    }
    ExpectAsReference(documents);
}

void TestRtfReader::twoHalvesOnEngineOutput() {
    // A long page as the editor has it read, in two halves at the size the reader takes them
    // from, and every engine test page read so from any size.
    const QDir data(QStringLiteral(VESK_SOURCE_DIR "/tests/engine/data"));
    std::string all;
    for (const QString& name : data.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        all += View(file.readAll());
    }
    std::string page;
    // The engine pages are repeated until there are at least 524288 bytes.
    while (page.size() < (std::size_t{1} << 19))
        page += all;
    TRtfDocument halves, reference;
    const std::string rtf = EngineRtf(page);
    TRtfReader::ParseReference(rtf, reference);
    // Parse runs here with the reader's default limit, unlike the loop below, which uses a limit
    // of zero.
    TRtfReader::Parse(rtf, halves);
    QVERIFY(halves == reference);
    const TwoHalvesFrom always(0);
    for (const QString& name : data.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string one = EngineRtf(std::string(View(file.readAll())));
        TRtfReader::Parse(one, halves);
        TRtfReader::ParseReference(one, reference);
        QVERIFY2(halves == reference, qPrintable(name));
    }
}

void TestRtfReader::looksLikeRtf_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("rtf");
    QTest::newRow("document") << QByteArray("{\\rtf1\\ansi x}") << true;
    // Blanks, CR, LF and tab before the opening brace are skipped.
    QTest::newRow("leading blanks") << QByteArray(" \r\n\t{\\rtf1}") << true;
    // A leading UTF-8 byte order mark is skipped before the brace is looked for.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\\rtf1}") << true;
    QTest::newRow("plain text") << QByteArray("Help text") << false;
    QTest::newRow("other group") << QByteArray("{\\rtx}") << false;
    // A prefix cut before "rtf" is complete is not taken as RTF.
    QTest::newRow("truncated") << QByteArray("{\\rt") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestRtfReader::looksLikeRtf() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, rtf);
    QCOMPARE(LooksLikeRtf(View(bytes)), rtf);
}

// Runs the tests with a QCoreApplication only. The moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
