// Tests of TkelRTFSyntax: document pieces, font and colour tables, and the token loop.
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "kelHTML.h"
#include "kelSyntax.h"

namespace {

// Font match answer shared by both font hooks, as charset then pitch-and-family. init sets it back
// to {0, 0x31} before every test, so tests that change it leave nothing behind. With the default
// it yields the kCourier entry.
TFontMatch gFixedFont{0, 0x31};
// Font match hook that ignores the name asked for, so every font-table entry gets the charset and
// family of gFixedFont.
TFontMatch FixedFontMatch(const std::string&) {
    return gFixedFont;
}

std::vector<std::string> gMatchedNames;
// Records each name in the order asked and answers like FixedFontMatch. This shows which names a
// writer matches and when: constructing one asks for "Courier New" once.
TFontMatch RecordingFontMatch(const std::string& name) {
    gMatchedNames.push_back(name);
    return gFixedFont;
}

// The colour FixedSysColor reports for every index. A test changes it between calls to show when
// the writer asks the system.
TColor gSysColorAnswer = RGBColor(1, 2, 3);
// The indices handed to FixedSysColor, in call order. A colour given as RGB adds nothing here.
std::vector<int> gSysColorAsked;
TColor FixedSysColor(int index) {
    gSysColorAsked.push_back(index);
    return gSysColorAnswer;
}

/// Keeps every write as its own piece, so a test sees how the document was cut.
class RecordingStream : public TStream {
  public:
    // Stores every call as its own piece and reports the full count as written. It has no
    // position, so pieces pile up in call order and a test can check where the writer cut the
    // document.
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        Pieces.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        return count;
    }
    // Concatenating the pieces gives the bytes a TMemoryStream or GetRTF would hold.
    std::string All() const {
        std::string all;
        for (const std::string& piece : Pieces)
            all += piece;
        return all;
    }
    std::vector<std::string> Pieces;
};

/// A writer whose tokens are given as a list, logging which operations the base calls.
class ListedTokens : public TkelRTFSyntax {
  public:
    // Each token is its text and the colour index passed to FormatToken. The default empty list
    // makes AtEnd true at once, which is the case that produces a document with no body.
    explicit ListedTokens(std::vector<std::pair<std::string, std::int32_t>> tokens = {})
        : Tokens(std::move(tokens)) {}

    // Logs the call and forwards it, so the base escaping is unchanged and the order of calls
    // becomes visible in Log.
    void EscapeText(std::string& text) override {
        Log += "EscapeText ";
        TkelRTFSyntax::EscapeText(text);
    }
    // Logs the call and keeps the base formatting, so the written tokens look exactly like the
    // base writer's output.
    void FormatToken(std::int32_t color, const std::string& text, std::string& fragment) override {
        Log += "FormatToken ";
        TkelRTFSyntax::FormatToken(color, text, fragment);
    }
    // Only advances the cursor; the loop relies on Next to leave a token behind, so without it
    // AtEnd would never turn true.
    void Next() override {
        Log += "Next ";
        ++Index;
    }
    // True once the cursor has passed the last token, and true from the start on an empty list.
    bool AtEnd() override {
        Log += "AtEnd ";
        return Index >= Tokens.size();
    }
    // Reads the token under the cursor without a range check, so it may only be called while AtEnd
    // is false, as the loop does.
    void GetToken(std::string& token) override {
        Log += "GetToken ";
        token = Tokens[Index].first;
    }
    // Same precondition as GetToken: the colour of the token under the cursor.
    std::int32_t GetTokenColor() override {
        Log += "GetTokenColor ";
        return Tokens[Index].second;
    }
    // Replaces the RGB text with the raw colour number in angle brackets. RGBColor(10, 0, 0) shows
    // as <10>, which lets a test see which colours SetColors converts and in what order.
    std::string ColorToRTF(TColor color) override {
        Log += "ColorToRTF ";
        return "<" + std::to_string(color) + ">";
    }
    // SetText hands its text to SetLine, as the log in loopCallsTheSlotsInOrder shows. Here the
    // text is ignored and the cursor rewinds, so each SetText replays the listed tokens from the
    // first.
    void SetLine(const std::string& text) override {
        Log += "SetLine(" + text + ") ";
        Index = 0;
    }
    // GetRTF goes through this override too, so its log starts with SaveToStream.
    void SaveToStream(TStream& stream) override {
        Log += "SaveToStream ";
        TkelRTFSyntax::SaveToStream(stream);
    }

    std::vector<std::pair<std::string, std::int32_t>> Tokens;
    // Cursor into Tokens; it stays at the end after a save until SetLine rewinds it.
    std::size_t Index = 0;
    // Names of the overridden calls, each followed by a space, in the order the base made them.
    std::string Log;
};

// The header a writer builds, ending with the opening of the font table group. The font entries
// and FontTableEnd close that group.
const std::string kHeader = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl";
// The single font entry a default writer gets under FixedFontMatch with {0, 0x31}.
const std::string kCourier = "{\\f0\\fmodern\\fcharset0 Courier New;}";
// The document defaults. The text prefix "\f0 " is written as a separate piece after them.
const std::string kDefaults = "\\deflang1033\\pard\\plain\\f0\\fs20";
// The colour table TkelHTMLRTF sets for itself. The indices in its "\cfN" words count entries of
// this table, with entry 0 the leading black one.
const std::string kScannerColors =
    "{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;\\red128\\green0\\blue0;"
    "\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red0\\green128\\blue0;"
    "\\red0\\green0\\blue255;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;"
    "\\red0\\green0\\blue0;}\r\n";

} // namespace

class TestKelSyntax : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test. A writer builds its font table in its constructor, so the hook must
    // be in place before any writer is made. The system colour hook is cleared so a hook set by
    // one test cannot answer in the next.
    void init() {
        gFixedFont = TFontMatch{0, 0x31};
        SetFontMatchHook(&FixedFontMatch);
        SetSysColorHook(nullptr);
    }
    // Clears both hooks so nothing after these tests calls back into this file's functions.
    void cleanupTestCase() {
        SetFontMatchHook(nullptr);
        SetSysColorHook(nullptr);
    }

    // A default writer holds every fixed piece from construction on. ColorTable stays empty until
    // SetColors, so such a document has no colour table group.
    void constructionBuildsThePieces() {
        const TkelRTFSyntax writer;
        QCOMPARE(writer.CodePage, 1252);
        QCOMPARE(Q(writer.Header), Q(kHeader));
        QCOMPARE(Q(writer.FontTable), Q(kCourier));
        QCOMPARE(Q(writer.FontTableEnd), QByteArray("}\r\n"));
        QCOMPARE(Q(writer.DocumentDefaults), Q(kDefaults));
        QCOMPARE(writer.DocumentDefaults.size(), std::size_t{31});
        QVERIFY(writer.ColorTable.empty());
    }

    // "a\r\nb" through the HTML scanner gives eleven pieces. The fixed pieces come first and the
    // text prefix "\f0 " follows. Then comes one piece per token, "\cf3 a", "\cf5 \r\n" and "\cf3
    // b", with the paragraph mark "\par " as a piece of its own just before the CR LF token. The
    // closing "\par }" is last.
    void workedExample() {
        TkelHTMLRTF writer;
        const std::string text = "a\r\nb";
        writer.SetText(text);
        RecordingStream stream;
        writer.SaveToStream(stream);
        const std::vector<std::string> expected = {
            kHeader,   kCourier, "}\r\n",      kScannerColors, kDefaults, "\\f0 ",
            "\\cf3 a", "\\par ", "\\cf5 \r\n", "\\cf3 b",      "\\par }"};
        // Comparing the counts first keeps the index loop below inside both vectors.
        QCOMPARE(stream.Pieces.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(Q(stream.Pieces[i]), Q(expected[i]));
        // Saving consumed the scanner's tokens.
        QVERIFY(writer.AtEnd());

        // Four lines: the line breaks are those of the font table end, the colour table and
        // the CR LF token.
        QCOMPARE(QByteArray(Q(stream.All())).count("\r\n"), 3);
        // The document stops at its closing brace, with no line end after it.
        QVERIFY(!stream.All().ends_with("\n"));

        // A fresh writer, because the first one is drained after its save. GetRTF must give the
        // same bytes as saving to a stream.
        TkelHTMLRTF again;
        again.SetText(text);
        QCOMPARE(Q(again.GetRTF()), Q(stream.All()));
    }

    // The base class has no tokens of its own: AtEnd is true at once and the text given to SetText
    // is never read. Only the six fixed pieces are written, and no colour table appears because
    // none was set.
    void baseAloneWritesAnEmptyDocument() {
        TkelRTFSyntax writer;
        writer.SetText("<p>ignored</p>");
        RecordingStream stream;
        writer.SaveToStream(stream);
        const std::vector<std::string> expected = {kHeader,   kCourier, "}\r\n",
                                                   kDefaults, "\\f0 ",  "\\par }"};
        QCOMPARE(stream.Pieces.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(Q(stream.Pieces[i]), Q(expected[i]));
        // Two lines, the second holding no text.
        QCOMPARE(Q(writer.GetRTF()), Q(kHeader + kCourier + "}\r\n" + kDefaults + "\\f0 \\par }"));
    }

    // The base EscapeText leaves braces, backslashes and high bytes as they are, so escaping is
    // left to derived writers. FormatToken writes "\cf", the colour in decimal (a minus sign
    // included), one space, then the text unchanged.
    void baseTokenOperations() {
        TkelRTFSyntax writer;
        std::string text = "{\\}\xE9\x80";
        writer.EscapeText(text);
        QCOMPARE(Q(text), QByteArray("{\\}\xE9\x80"));
        QCOMPARE(Q(writer.FormatToken(7, "x y")), QByteArray("\\cf7 x y"));
        QCOMPARE(Q(writer.FormatToken(-12, "")), QByteArray("\\cf-12 "));
        QCOMPARE(Q(writer.FormatToken(0, "\xE9")), QByteArray("\\cf0 \xE9"));
        QVERIFY(writer.AtEnd());
        QVERIFY(writer.GetToken().empty());
        QCOMPARE(writer.GetTokenColor(), 0);
    }

    // Every table starts with the black entry 0. One ColorToRTF result per colour follows in list
    // order, then the closing brace and CR LF. So the first colour handed over is always index 1.
    void setColors_data() {
        QTest::addColumn<std::vector<TColor>>("colors");
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("empty list: the black entry alone")
            << std::vector<TColor>{} << QByteArray("{\\colortbl\\red0\\green0\\blue0;}\r\n");
        QTest::newRow("one colour")
            << std::vector<TColor>{RGBColor(0, 128, 0)}
            << QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;}\r\n");
        QTest::newRow("three colours in list order")
            << std::vector<TColor>{RGBColor(255, 0, 0), RGBColor(1, 2, 3), RGBColor(0, 0, 255)}
            << QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;"
                          "\\red1\\green2\\blue3;\\red0\\green0\\blue255;}\r\n");
        // Only the three low bytes count, lowest first as red, green, blue. 0x7E0A0B0C therefore
        // gives red 0x0C = 12, green 0x0B = 11 and blue 0x0A = 10, and the 0x7E byte is dropped.
        QTest::newRow("bits 24-30 are no colour")
            << std::vector<TColor>{0x7E0A0B0C}
            << QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red12\\green11\\blue10;}\r\n");
    }
    // Also checks that the table sits in the document between FontTableEnd and the defaults.
    void setColors() {
        QFETCH(std::vector<TColor>, colors);
        QFETCH(QByteArray, table);
        TkelRTFSyntax writer;
        writer.SetColors(colors);
        QCOMPARE(Q(writer.ColorTable), table);
        // The table goes into the document between the font table and the defaults.
        QCOMPARE(Q(writer.GetRTF()),
                 Q(kHeader + kCourier + "}\r\n") + table + Q(kDefaults + "\\f0 \\par }"));
    }

    // SetColors calls the virtual ColorToRTF, so the override's markers appear in the table. The
    // black entry is written literally and never goes through ColorToRTF.
    void colorIndicesReferToTheListInOrder() {
        // Index k of the document is the k-th colour handed over, after the black entry 0.
        ListedTokens writer({{"one", 1}, {"two", 2}, {"three", 3}});
        writer.SetColors({RGBColor(10, 0, 0), RGBColor(20, 0, 0), RGBColor(30, 0, 0)});
        QCOMPARE(Q(writer.ColorTable),
                 QByteArray("{\\colortbl\\red0\\green0\\blue0;<10><20><30>}\r\n"));
        TkelRTFSyntax plain;
        plain.SetColors({RGBColor(10, 0, 0), RGBColor(20, 0, 0), RGBColor(30, 0, 0)});
        QCOMPARE(Q(plain.ColorTable),
                 QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red10\\green0\\blue0;"
                            "\\red20\\green0\\blue0;\\red30\\green0\\blue0;}\r\n"));
        // SetText rewinds the cursor through SetLine, so the three tokens are written with the
        // indices they were listed with.
        writer.SetText("");
        QVERIFY(writer.GetRTF().ends_with("\\f0 \\cf1 one\\cf2 two\\cf3 three\\par }"));
    }

    // A system colour is resolved through the hook each time ColorToRTF meets one. SetColors
    // resolves it once and keeps only the text.
    void systemColorResolvesThroughTheHook() {
        gSysColorAsked.clear();
        gSysColorAnswer = RGBColor(1, 2, 3);
        SetSysColorHook(&FixedSysColor);
        TkelRTFSyntax writer;
        // One hook call, with the index given to SystemColor.
        QCOMPARE(Q(writer.ColorToRTF(SystemColor(5))), QByteArray("\\red1\\green2\\blue3;"));
        QCOMPARE(gSysColorAsked, std::vector<int>{5});
        // Only the system colour reaches the hook; the RGB colour 9,9,9 is converted without
        // asking.
        writer.SetColors({SystemColor(30), RGBColor(9, 9, 9)});
        QCOMPARE(gSysColorAsked, (std::vector<int>{5, 30}));
        const std::string table = writer.ColorTable;
        QCOMPARE(Q(table), QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red1\\green2\\blue3;"
                                      "\\red9\\green9\\blue9;}\r\n"));

        // The value is the one the system reported when SetColors ran.
        gSysColorAnswer = RGBColor(200, 100, 50);
        // The table keeps the answer from the moment SetColors ran, while ColorToRTF asks again
        // and sees the new one.
        QCOMPARE(Q(writer.ColorTable), Q(table));
        QVERIFY(writer.GetRTF().find(table) != std::string::npos);
        QCOMPARE(Q(writer.ColorToRTF(SystemColor(30))), QByteArray("\\red200\\green100\\blue50;"));

        // Without a hook a system colour takes the built-in palette, never its own bits.
        SetSysColorHook(nullptr);
        // With no hook, the expected text is built from DefaultSysColor, using the same byte order
        // as RGB colours.
        const TColor window = DefaultSysColor(5);
        QCOMPARE(Q(writer.ColorToRTF(SystemColor(5))),
                 Q("\\red" + std::to_string(window & 0xFF) + "\\green" +
                   std::to_string((window >> 8) & 0xFF) + "\\blue" +
                   std::to_string((window >> 16) & 0xFF) + ";"));
    }

    // The family word comes from the high nibble of pitch-and-family, and the low nibble is
    // ignored. 0x0 gives dontcare, 0x1 roman, 0x2 swiss, 0x3 modern, 0x4 script and 0x5
    // decorative. The other high nibbles tried, 0x6 and 0xF, fall back to roman. The charset
    // number is written as it comes, and the name is always the one asked for.
    void fontTableEntry_data() {
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("pitchAndFamily");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("fixed-pitch modern TrueType, Western")
            << 0 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset0 Courier New;}");
        QTest::newRow("dont care")
            << 0 << 0x00 << QByteArray("{\\f0\\fdontcare\\fcharset0 Courier New;}");
        QTest::newRow("roman") << 0 << 0x12 << QByteArray("{\\f0\\froman\\fcharset0 Courier New;}");
        QTest::newRow("swiss, pitch bits ignored")
            << 0 << 0x2F << QByteArray("{\\f0\\fswiss\\fcharset0 Courier New;}");
        QTest::newRow("script") << 0 << 0x40
                                << QByteArray("{\\f0\\fscript\\fcharset0 Courier New;}");
        QTest::newRow("decorative")
            << 0 << 0x55 << QByteArray("{\\f0\\fdecorative\\fcharset0 Courier New;}");
        QTest::newRow("0x60 is roman")
            << 0 << 0x60 << QByteArray("{\\f0\\froman\\fcharset0 Courier New;}");
        QTest::newRow("0xF0 is roman")
            << 0 << 0xF3 << QByteArray("{\\f0\\froman\\fcharset0 Courier New;}");
        QTest::newRow("default charset")
            << 1 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset1 Courier New;}");
        QTest::newRow("symbol charset")
            << 2 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset2 Courier New;}");
        QTest::newRow("shift-jis charset")
            << 128 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset128 Courier New;}");
        QTest::newRow("oem charset")
            << 255 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset255 Courier New;}");
        QTest::newRow("other charsets keep their number")
            << 186 << 0x31 << QByteArray("{\\f0\\fmodern\\fcharset186 Courier New;}");
    }
    // gFixedFont is set before the writer is made, because the constructor is where the font table
    // is built.
    void fontTableEntry() {
        QFETCH(int, charset);
        QFETCH(int, pitchAndFamily);
        QFETCH(QByteArray, entry);
        gFixedFont = TFontMatch{static_cast<std::uint8_t>(charset),
                                static_cast<std::uint8_t>(pitchAndFamily)};
        const TkelRTFSyntax writer;
        QCOMPARE(Q(writer.FontTable), entry);
        // The header is fixed, whatever the font.
        QCOMPARE(Q(writer.Header), Q(kHeader));
    }

    // SetFonts rebuilds the table from the list, numbering \f0, \f1 and so on in list order and
    // keeping each name exactly as given. An empty list leaves FontTable empty. FontTableEnd and
    // the "\f0 " prefix are still written, so the font table group is just opened and closed.
    void setFontsNumbersFromZeroWithTheGivenNames() {
        gMatchedNames.clear();
        SetFontMatchHook(&RecordingFontMatch);
        TkelRTFSyntax writer;
        QCOMPARE(gMatchedNames, std::vector<std::string>{"Courier New"});
        gFixedFont = TFontMatch{0, 0x22};
        writer.SetFonts({TFont{"MS Sans Serif"}, TFont{"courier new"}});
        QCOMPARE(
            Q(writer.FontTable),
            QByteArray(
                "{\\f0\\fswiss\\fcharset0 MS Sans Serif;}{\\f1\\fswiss\\fcharset0 courier new;}"));
        writer.SetFonts({});
        QVERIFY(writer.FontTable.empty());
        QCOMPARE(Q(writer.GetRTF()), Q(kHeader + "}\r\n" + kDefaults + "\\f0 \\par }"));
    }

    // In the base loop a "\par " goes only before a token that is exactly CR LF. Lone line ends,
    // CR LF inside longer text, doubled CR LF and LF CR all pass as plain token text. Bytes are
    // never escaped.
    void paragraphMarkOnlyBeforeExactCrLf_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("\\par \\cf5 \r\n");
        QTest::newRow("lone CR") << QByteArray("\r") << QByteArray("\\cf5 \r");
        QTest::newRow("lone LF") << QByteArray("\n") << QByteArray("\\cf5 \n");
        QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\\cf5 \n\r");
        QTest::newRow("CR LF then text") << QByteArray("\r\nx") << QByteArray("\\cf5 \r\nx");
        QTest::newRow("text then CR LF") << QByteArray("x\r\n") << QByteArray("\\cf5 x\r\n");
        QTest::newRow("two CR LF") << QByteArray("\r\n\r\n") << QByteArray("\\cf5 \r\n\r\n");
        QTest::newRow("empty") << QByteArray("") << QByteArray("\\cf5 ");
        QTest::newRow("high bytes pass unchanged")
            << QByteArray("\xE9\x80\xFF") << QByteArray("\\cf5 \xE9\x80\xFF");
    }
    // No colours are set, so pieces 0 to 2 are the header, font table and font table end, and
    // piece 3 is the defaults. The body is everything from piece 5 up to the last piece. Requiring
    // more than six pieces guarantees that the body holds at least one piece.
    void paragraphMarkOnlyBeforeExactCrLf() {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, written);
        ListedTokens writer({{token.toStdString(), 5}});
        writer.SetText("");
        RecordingStream stream;
        writer.SaveToStream(stream);
        QVERIFY(stream.Pieces.size() > 6);
        QCOMPARE(Q(stream.Pieces[3]), Q(kDefaults));
        QCOMPARE(Q(stream.Pieces[4]), QByteArray("\\f0 "));
        QCOMPARE(Q(stream.Pieces.back()), QByteArray("\\par }"));
        QByteArray body;
        for (std::size_t i = 5; i + 1 < stream.Pieces.size(); ++i)
            body += Q(stream.Pieces[i]);
        QCOMPARE(body, written);
    }

    // SetText calls only SetLine. Saving runs AtEnd, GetToken, GetTokenColor, EscapeText,
    // FormatToken and Next for each token, then one last AtEnd that ends the loop. Two tokens make
    // thirteen calls after SaveToStream.
    void loopCallsTheSlotsInOrder() {
        ListedTokens writer({{"a", 1}, {"b", 2}});
        writer.SetText("text");
        QCOMPARE(Q(writer.Log), QByteArray("SetLine(text) "));
        writer.Log.clear();
        const std::string document = writer.GetRTF();
        QCOMPARE(Q(writer.Log),
                 QByteArray("SaveToStream "
                            "AtEnd GetToken GetTokenColor EscapeText FormatToken Next "
                            "AtEnd GetToken GetTokenColor EscapeText FormatToken Next AtEnd "));
        QVERIFY(document.ends_with("\\f0 \\cf1 a\\cf2 b\\par }"));

        // The loop drained the tokens: a second document has none.
        writer.Log.clear();
        RecordingStream stream;
        writer.SaveToStream(stream);
        QCOMPARE(Q(writer.Log), QByteArray("SaveToStream AtEnd "));
        QCOMPARE(Q(stream.Pieces.back()), QByteArray("\\par }"));
        QCOMPARE(Q(stream.Pieces[stream.Pieces.size() - 2]), QByteArray("\\f0 "));
    }

    // The scanner behaves the same way. A second GetRTF without SetText keeps the fixed pieces and
    // its colour table but has an empty body.
    void secondDocumentOfTheScannerHasNoTokens() {
        TkelHTMLRTF writer;
        const std::string text = "<p>x</p>";
        writer.SetText(text);
        const std::string first = writer.GetRTF();
        // The tag name "p" of the first document is written with colour 4.
        QVERIFY(first.find("\\cf4 p") != std::string::npos);
        QCOMPARE(Q(writer.GetRTF()),
                 Q(kHeader + kCourier + "}\r\n" + kScannerColors + kDefaults + "\\f0 \\par }"));
    }

    // Write puts bytes at the current position and reports their count, overwriting what is there
    // and growing the content past its end. Clear and TakeBytes empty the stream and put the
    // position back at 0.
    void memoryStream() {
        TMemoryStream stream;
        const auto write = [&stream](const std::string& s) {
            return stream.Write(s.data(), static_cast<std::int32_t>(s.size()));
        };
        QCOMPARE(write("abcdef"), 6);
        QCOMPARE(write(""), 0);
        QCOMPARE(Q(stream.Bytes()), QByteArray("abcdef"));
        // Reading the content and writing on keeps both intact.
        write("gh");
        QCOMPARE(Q(stream.Bytes()), QByteArray("abcdefgh"));
        QCOMPARE(stream.Size(), 8);

        // Writing inside the content overwrites in place; "XY" at 2 replaces "cd" and the size
        // stays 8.
        stream.SetPosition(2);
        write("XY");
        QCOMPARE(Q(stream.Bytes()), QByteArray("abXYefgh"));
        stream.SetPosition(6);
        // Writing across the end overwrites "gh" and grows the content by two bytes to 10, leaving
        // the position at 10.
        write("1234");
        QCOMPARE(Q(stream.Bytes()), QByteArray("abXYef1234"));
        QCOMPARE(stream.GetPosition(), 10);
        // Position 12 is past the end of 10 bytes, so bytes 10 and 11 are filled with NUL before
        // "z".
        stream.SetPosition(12);
        write("z");
        QCOMPARE(Q(stream.Bytes()), QByteArray("abXYef1234\0\0z", 13));

        // Emptied for the next pass, it holds exactly what is written then.
        stream.Clear();
        QCOMPARE(stream.Size(), 0);
        QCOMPARE(Q(stream.Bytes()), QByteArray());
        write("new");
        // After Clear the same padding applies. Size is 3, so writing at 5 fills positions 3 and 4
        // with NUL.
        stream.SetPosition(5);
        write("!");
        QCOMPARE(Q(stream.Bytes()), QByteArray("new\0\0!", 6));

        // Three 200000-byte writes check that growth keeps every byte. TakeBytes hands back all
        // 600000 and leaves the stream empty for further writes.
        const std::string big(200000, 'b');
        stream.Clear();
        for (int i = 0; i < 3; ++i)
            write(big);
        QCOMPARE(stream.Size(), 600000);
        QVERIFY(stream.Bytes() == big + big + big);
        const std::string taken = stream.TakeBytes();
        QCOMPARE(taken.size(), std::size_t{600000});
        QCOMPARE(stream.Size(), 0);
        write("after");
        QCOMPARE(Q(stream.Bytes()), QByteArray("after"));
    }

    // SaveToStream writes at the stream's position, not at its end. The document replaces "456789"
    // and extends past it, leaving only "0123" before it.
    void streamWritesAtItsPosition() {
        TMemoryStream stream;
        const std::string before = "0123456789";
        stream.Write(before.data(), static_cast<std::int32_t>(before.size()));
        stream.SetPosition(4);
        TkelRTFSyntax writer;
        writer.SaveToStream(stream);
        const std::string document = writer.GetRTF();
        QCOMPARE(Q(stream.Bytes()), Q("0123" + document));
    }
};

QTEST_GUILESS_MAIN(TestKelSyntax)
#include "tst_kelsyntax.moc"
