// Tests of TkelHTMLRTF: token decisions, recolouring, escaping, tag names, entities, line ends
// and the golden RTF documents in data/.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Bytes.h"
#include "kelHTML.h"

namespace {

// Ignores the font name and gives the same match every time. initTestCase installs it through
// SetFontMatchHook and cleanupTestCase removes it, so every slot of TestKelHtml writes its
// documents with this one answer.
TFontMatch FixedFontMatch(const std::string&) {
    return TFontMatch{0, 0x31};
}

// The colour index of each token kind, by kind value.
constexpr std::int32_t kColorOfKind[12] = {11, 1, 2, 3, 4, 11, 5, 6, 7, 8, 9, 10};

// Token text as a reviewer reads it: control characters, bytes above 126 and the backslash
// are spelled out.
std::string Visible(const std::string& text) {
    // Indexed only by a nibble from 0 to 15. The sixteen digits are followed by the literal's NUL,
    // which no index reaches.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Casting to unsigned char keeps bytes above 127 positive. Without it, the c > 126 test
        // would fail for them and c >> 4 would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        // Line breaks, TAB and the backslash get two-character spellings. Spelling the backslash
        // itself keeps a literal backslash in a token apart from the escapes this function adds.
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c > 126) {
            // Every other byte below 32 or above 126 becomes \x and two upper-case hex digits. For
            // example, byte 0x1F gives high nibble 1 and low nibble F, so "\x1F", as the
            // control-character rows of tokens_data expect.
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else
            out.push_back(ch);
    }
    return out;
}

// Returns line repeated count times; a count of 0 gives an empty array. Reserving line.size() *
// count first lets the loop append without regrowing.
QByteArray Lines(const QByteArray& line, int count) {
    QByteArray lines;
    lines.reserve(line.size() * count);
    for (int i = 0; i < count; ++i)
        lines += line;
    return lines;
}

/// The scanner with a record of what the document loop did with each token: `{Kind}text`
/// runs of the unescaped token texts, the colour asked and the colour written.
class TokenDump : public TkelHTMLRTF {
  public:
    // Keeps the unescaped token in Raw before the base class escapes it in place. FormatToken
    // below reads Raw, so Dump shows the right text only when a token is escaped before it is
    // formatted.
    void EscapeText(std::string& text) override {
        Raw = text;
        TkelHTMLRTF::EscapeText(text);
    }
    // Calls the base first so that fragment holds the written RTF. It then records three things:
    // the kind and visible raw text in Dump, the written colour in Written, and whether the asked
    // colour disagrees with kColorOfKind for the current kind.
    void FormatToken(std::int32_t color, const std::string& text, std::string& fragment) override {
        TkelHTMLRTF::FormatToken(color, text, fragment);
        Dump += std::string("{") + TokenName(CurrentKind()) + "}" + Visible(Raw);
        // The fragment has the form \cf, then the colour number, a space and the text. The three
        // characters before the number are skipped and the number runs up to the first space. For
        // example, "\cf10 x" gives blank 5 and substr(3, 2), which is "10".
        const std::size_t blank = fragment.find(' ');
        Written += (Written.empty() ? "" : " ") + fragment.substr(3, blank - 3);
        // The colour passed in is what the loop asked for. The written one may differ, as with 10
        // asked and 6 written for a quoted value, so the two are checked separately.
        if (color != kColorOfKind[static_cast<int>(CurrentKind())]) WrongAsked = true;
    }
    // Exposes PendingEntity. It is -1 on a new scanner, and after the scanner passes a text token
    // that an entity follows, it is that entity's index in EntityList.
    std::int32_t Pending() const { return PendingEntity; }

    // The text given to the last EscapeText call, before escaping.
    std::string Raw;
    // Grows over every token formatted, across GetRTF calls; scannerMayTakeASecondText clears it
    // between texts.
    std::string Dump;
    // The written colour numbers, separated by single spaces, with no leading space.
    std::string Written;
    // Once set it stays set for the life of the object; Run and tokens report it as a failure.
    bool WrongAsked = false;
};

// The scanner's own class writes a memory stream's document with its own loop (on two threads
// for a long text); it must be the document and end state of the loop through the slots.
void ExpectSameAsSlotBySlot(const std::string& text) {
    // Writes the reference document through TokenDump, whose overrides make the loop go through
    // the token operations one by one.
    TokenDump bySlots;
    bySlots.SetText(text);
    const std::string expected = bySlots.GetRTF();
    // A plain TkelHTMLRTF takes the class's own loop in SaveToStream, which is the path being
    // compared against the reference.
    TkelHTMLRTF plain;
    plain.SetText(text);
    TMemoryStream stream;
    plain.SaveToStream(stream);
    // Both paths must produce the same bytes. QCOMPARE returns only from this helper on failure,
    // so callers check QTest::currentTestFailed afterwards.
    QCOMPARE(Q(std::string(stream.View())), Q(expected));
    QVERIFY(plain.AtEnd());
    // Besides the bytes, the direct loop must leave the scanner at the same position and in the
    // same state as the slot-by-slot loop.
    QCOMPARE(plain.CurrentPosition(), bySlots.CurrentPosition());
    QCOMPARE(plain.CurrentState(), bySlots.CurrentState());
    // A second document from the drained scanner has no tokens.
    stream.Clear();
    // The scanner is already at the end, so this document has no token fragments and ends with the
    // font selection followed by \par }.
    plain.SaveToStream(stream);
    QVERIFY(std::string(stream.View()).ends_with("\\f0 \\par }"));
}

// The result of one scan through TokenDump. dump and written are QByteArray so that QCOMPARE
// prints them readably, and document is the full RTF from GetRTF.
struct Scan {
    QByteArray dump;
    QByteArray written;
    std::string document;
};

Scan Run(const QByteArray& input) {
    // The text is held in a local that outlives the whole scan, as in every other use of SetText
    // here.
    const std::string text = S(input);
    TokenDump scanner;
    scanner.SetText(text);
    Scan scan;
    // GetRTF runs the document loop over every token, and that loop fills Dump, Written and
    // WrongAsked as a side effect.
    scan.document = scanner.GetRTF();
    scan.dump = Q(scanner.Dump);
    scan.written = Q(scanner.Written);
    // A helper cannot return from the test function; the failure is recorded all the same.
    if (scanner.WrongAsked)
        QTest::qFail("GetTokenColor disagrees with the token's kind", __FILE__, __LINE__);
    return scan;
}

// The listed names, start tags with the document type first, then the end tags.
const std::vector<std::string> kStartTags = {
    "A",        "B",        "DD",         "I",         "H1",      "H2",      "H3",       "H4",
    "H5",       "H6",       "DL",         "P",         "KBD",     "Q",       "BIG",      "EM",
    "HEAD",     "S",        "BR",         "DEL",       "LI",      "U",       "ABBR",     "DFN",
    "DT",       "TD",       "AREA",       "HR",        "BASE",    "CODE",    "OL",       "TH",
    "EMBED",    "IMG",      "COL",        "MAP",       "DIR",     "LABEL",   "UL",       "DIV",
    "CITE",     "THEAD",    "TR",         "META",      "PRE",     "TABLE",   "TT",       "var",
    "INS",      "SUB",      "FRAME",      "WBR",       "BODY",    "LINK",    "LEGend",   "BLINK",
    "NOBR",     "PARAM",    "SAMP",       "SPAN",      "FORM",    "IFRAME",  "HTML",     "MENU",
    "XMP",      "FONT",     "object",     "SUP",       "SMALL",   "NOEMBED", "LAYER",    "SPACER",
    "SELECT",   "CENTER",   "TBODY",      "TITLE",     "KEYGEN",  "ADDRESS", "APPLET",   "ILAYER",
    "NEXTID",   "TFOOT",    "CAPTION",    "FIELDSET",  "INPUT",   "MARQUEE", "STYLE",    "BASEFONT",
    "BGSOUND",  "STRIKE",   "COMMENT",    "ISINDEX",   "SCRIPT",  "SERVER",  "FRAMESET", "ACRONYM",
    "OPTION",   "LISTING",  "NOLAYER",    "NOFRAMES",  "BUTTON",  "STRONG",  "TEXTAREA", "MULTICOL",
    "COLGROUP", "NOSCRIPT", "BLOCKQUOTE", "PLAINTEXT", "!DOCTYPE"};
// Each of the 89 entries is a slash followed by a name from kStartTags in the same spelling, which
// tagNamesAreTheListedOnes checks. Mixed spellings such as "LEGend", "var" and "object" are kept
// as listed; everyTagNameIsKnown also tries their upper and lower case.
const std::vector<std::string> kEndTags = {
    "/A",        "/B",        "/DD",       "/I",        "/H1",        "/H2",       "/H3",
    "/H4",       "/H5",       "/H6",       "/DL",       "/P",         "/KBD",      "/Q",
    "/BIG",      "/EM",       "/HEAD",     "/S",        "/DEL",       "/LI",       "/U",
    "/ABBR",     "/DFN",      "/DT",       "/TD",       "/CODE",      "/OL",       "/TH",
    "/EMBED",    "/MAP",      "/DIR",      "/LABEL",    "/UL",        "/DIV",      "/CITE",
    "/THEAD",    "/TR",       "/PRE",      "/TABLE",    "/TT",        "/var",      "/INS",
    "/SUB",      "/BODY",     "/LEGend",   "/BLINK",    "/NOBR",      "/SAMP",     "/SPAN",
    "/FORM",     "/IFRAME",   "/HTML",     "/MENU",     "/XMP",       "/FONT",     "/object",
    "/SUP",      "/SMALL",    "/NOEMBED",  "/LAYER",    "/SELECT",    "/CENTER",   "/TBODY",
    "/TITLE",    "/ADDRESS",  "/APPLET",   "/ILAYER",   "/TFOOT",     "/CAPTION",  "/FIELDSET",
    "/MARQUEE",  "/STYLE",    "/STRIKE",   "/COMMENT",  "/SCRIPT",    "/FRAMESET", "/SERVER",
    "/ACRONYM",  "/OPTION",   "/LISTING",  "/NOLAYER",  "/NOFRAMES",  "/BUTTON",   "/STRONG",
    "/TEXTAREA", "/MULTICOL", "/COLGROUP", "/NOSCRIPT", "/BLOCKQUOTE"};
// These 19 start tags have no listed end form, and endFormsThatAreNotListed checks that a slash
// before each does not give KnownTag. Together with !DOCTYPE they account for 109 - 89 = 20 start
// tags without an end tag.
const std::vector<std::string> kStartTagsWithoutEnd = {
    "BR",    "AREA",     "HR",      "BASE",    "IMG",      "COL",    "META",
    "FRAME", "WBR",      "LINK",    "PARAM",   "SPACER",   "KEYGEN", "NEXTID",
    "INPUT", "BASEFONT", "BGSOUND", "ISINDEX", "PLAINTEXT"};

// The 151 entries must equal EntityList entry by entry and in order. "&divide" at index 98 has no
// semicolon, and index 107 is "&ldots;"; rows are eight wide, so 98 is the third entry of row 12.
const std::vector<std::string> kEntities = {
    "&amp;",    "&lt;",     "&gt;",     "&quot;",   "&trade;",  "&nbsp;",   "&copy;",   "&reg;",
    "&Agrave;", "&Aacute;", "&Acirc;",  "&Atilde;", "&Auml;",   "&Aring;",  "&AElig;",  "&Ccedil;",
    "&Egrave;", "&Eacute;", "&Ecirc;",  "&Euml;",   "&Igrave;", "&Iacute;", "&Icirc;",  "&Iuml;",
    "&ETH;",    "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",  "&Otilde;", "&Ouml;",   "&Oslash;",
    "&Ugrave;", "&Uacute;", "&Ucirc;",  "&Uuml;",   "&Yacute;", "&THORN;",  "&szlig;",  "&agrave;",
    "&aacute;", "&acirc;",  "&atilde;", "&auml;",   "&aring;",  "&aelig;",  "&ccedil;", "&egrave;",
    "&eacute;", "&ecirc;",  "&euml;",   "&igrave;", "&iacute;", "&icirc;",  "&iuml;",   "&eth;",
    "&ntilde;", "&ograve;", "&oacute;", "&ocirc;",  "&otilde;", "&ouml;",   "&oslash;", "&ugrave;",
    "&uacute;", "&ucirc;",  "&uuml;",   "&yacute;", "&thorn;",  "&yuml;",   "&iexcl;",  "&cent;",
    "&pound;",  "&curren;", "&yen;",    "&brvbar;", "&sect;",   "&uml;",    "&ordf;",   "&laquo;",
    "&shy;",    "&macr;",   "&deg;",    "&plusmn;", "&sup2;",   "&sup3;",   "&acute;",  "&micro;",
    "&middot;", "&cedil;",  "&sup1;",   "&ordm;",   "&raquo;",  "&frac14;", "&frac12;", "&frac34;",
    "&iquest;", "&times;",  "&divide",  "&euro;",   "&#9;",     "&#127;",   "&#128;",   "&#129;",
    "&#130;",   "&#131;",   "&#132;",   "&ldots;",  "&#134;",   "&#135;",   "&#136;",   "&#137;",
    "&#138;",   "&#139;",   "&#140;",   "&#141;",   "&#142;",   "&#143;",   "&#144;",   "&#152;",
    "&#153;",   "&#154;",   "&#155;",   "&#156;",   "&#157;",   "&#158;",   "&#159;",   "&#161;",
    "&#162;",   "&#163;",   "&#164;",   "&#165;",   "&#166;",   "&#167;",   "&#168;",   "&#170;",
    "&#175;",   "&#176;",   "&#177;",   "&#178;",   "&#180;",   "&#181;",   "&#183;",   "&#184;",
    "&#185;",   "&#186;",   "&#188;",   "&#189;",   "&#190;",   "&#191;",   "&#215;"};

// Changes only a to z, by the ASCII case distance of 32. Digits, '&', '#', ';', '!' and '/' and
// bytes above 127 are unchanged, so "&#9;" has the same upper, lower and listed forms.
std::string AsciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}
// The lower-case mirror of AsciiUpper, changing only A to Z.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The kind LookupTagName gives the name at the start of text, with the measured length.
std::pair<HtmlTokenKind, std::int32_t> Lookup(const std::string& text) {
    // A new scanner for each call, so CurrentNameLength reports this lookup alone.
    TkelHTMLRTF scanner;
    // c_str ends the text with a NUL, which is what ends the name at the end of the text; an empty
    // text gives length 0 and UnknownTag in lookup_data.
    const HtmlTokenKind kind = scanner.LookupTagName(text.c_str());
    return {kind, scanner.CurrentNameLength()};
}

// The expected hashes in this file equal sums of CharValues entries over the name. For example,
// "html" is 8+20+13+12 = 53, and "/A" is 122+1 = 123. For names with digits the expected value
// adds each digit's value, so "h12" is 8+1+2 = 11.
std::int32_t Hash(const std::string& text) {
    TkelHTMLRTF scanner;
    return scanner.HashName(text.c_str());
}

// ok must point to a bool and is set before anything is returned. A file that cannot be opened
// gives an empty array, so callers must test *ok rather than the size.
QByteArray ReadFile(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls the private slots in declaration order. Each slot named with _data fills the rows
// that the slot of the same name without it reads through QFETCH.
class TestKelHtml : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first slot, so every scanner built here sees FixedFontMatch.
    void initTestCase() { SetFontMatchHook(&FixedFontMatch); }
    // Puts the hook back to none after the last slot.
    void cleanupTestCase() { SetFontMatchHook(nullptr); }

    // A new scanner has no pending entity (-1), state Start, kind Entity and position 0. Its
    // colour table has twelve entries; RTF numbers \cf entries from 0, so colours 0 to 11 all
    // exist.
    void newScanner() {
        TokenDump scanner;
        QCOMPARE(scanner.Pending(), -1);
        QCOMPARE(scanner.CurrentState(), HtmlScanState::Start);
        QCOMPARE(scanner.CurrentKind(), HtmlTokenKind::Entity);
        QCOMPARE(scanner.CurrentPosition(), 0);
        QCOMPARE(Q(scanner.ColorTable),
                 QByteArray("{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;"
                            "\\red128\\green0\\blue0;\\red0\\green0\\blue0;\\red0\\green0\\blue255;"
                            "\\red0\\green0\\blue0;\\red0\\green128\\blue0;\\red0\\green0\\blue255;"
                            "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;"
                            "\\red0\\green0\\blue0;}\r\n"));
        // ColorOf must agree with kColorOfKind for all twelve kinds, since TokenDump checks each
        // asked colour against that table.
        for (int kind = 0; kind < 12; ++kind)
            QCOMPARE(TkelHTMLRTF::ColorOf(static_cast<HtmlTokenKind>(kind)), kColorOfKind[kind]);
    }

    // Each row gives an input, the expected Dump (kind names in braces before the visible raw
    // text) and the expected Written colours. A token whose text is empty still appears as its
    // kind name with nothing after it.
    void tokens_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<QByteArray>("written");

        // No tokens at all, so FormatToken is never called and both records stay empty.
        QTest::newRow("empty text") << B("") << QByteArray() << QByteArray();
        // Unquoted value "x" is asked and written in colour 10. The PlainText "T" is written in 8
        // and the entity in 11; the end tag "/a" is one KnownTag token written in 4.
        QTest::newRow("link with entity")
            << B("<a href=x>T&amp;</a>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}href{Punctuation}={AttrValue}x)"
                   R"({Punctuation}>{PlainText}T{Entity}&amp;{Punctuation}<{KnownTag}/a{Punctuation}>)")
            << QByteArray("7 4 5 3 7 10 7 8 11 7 4 7");
        // The quoted value is still asked in colour 10, but FormatToken writes a value that starts
        // with a quote in 6, as formatToken_data's "quoted value" row shows.
        QTest::newRow("quoted value is written in colour 6")
            << B("<a href=\"x\">T&amp;</a>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}href{Punctuation}={AttrValue}"x")"
                   R"({Punctuation}>{PlainText}T{Entity}&amp;{Punctuation}<{KnownTag}/a{Punctuation}>)")
            << QByteArray("7 4 5 3 7 6 7 8 11 7 4 7");
        // In the Start state, words are read as attribute names, and "<" does not end such a name,
        // so "world<b" is one token. Only after ">" does text become PlainText.
        QTest::newRow("words before the first tag run through <")
            << B("Hello world<b>bold")
            << QByteArray(
                   R"({AttrName}Hello{Blank} {AttrName}world<b{Punctuation}>{PlainText}bold)")
            << QByteArray("3 5 3 7 8");
        // A new scanner's current kind is Entity, so the first token is an empty Entity written in
        // 11, followed by the lone "&" as PlainText.
        QTest::newRow("lone ampersand")
            << B("&") << QByteArray(R"({Entity}{PlainText}&)") << QByteArray("11 8");
        // The empty Entity at the start is followed by an empty PlainText. The text run before an
        // entity is a token even when it has no characters.
        QTest::newRow("entity alone")
            << B("&amp;") << QByteArray(R"({Entity}{PlainText}{Entity}&amp;)")
            << QByteArray("11 8 11");
        // After ">", an empty PlainText comes before the entity, as in "entity alone".
        QTest::newRow("entity right after a tag")
            << B("<b>&amp;")
            << QByteArray(R"({Punctuation}<{KnownTag}b{Punctuation}>{PlainText}{Entity}&amp;)")
            << QByteArray("7 4 7 8 11");
        // "&AMP;" matches "&amp;" regardless of case. "&foo;" has no entry and stays text.
        // "&divide;" matches the entry "&divide", which has no semicolon, so the ";" becomes the
        // next PlainText token.
        QTest::newRow("entity case, unknown entity, entity without semicolon")
            << B(">&AMP;&foo;&divide;")
            << QByteArray(
                   R"({Punctuation}>{PlainText}{Entity}&AMP;{PlainText}&foo;{Entity}&divide{PlainText};)")
            << QByteArray("7 8 11 8 11 8");
        // In text content, spaces stay in the PlainText token but a TAB becomes a Blank token of
        // its own (written 5).
        QTest::newRow("spaces belong to text, TABs do not")
            << B(">a b\tc") << QByteArray(R"({Punctuation}>{PlainText}a b{Blank}\t{PlainText}c)")
            << QByteArray("7 8 5 8");
        // The two spaces form one Blank token; the TAB starts a second Blank token, which also
        // takes the spaces after it.
        QTest::newRow("a TAB starts a new blank run")
            << B("<a  \t  b>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank}  {Blank}\t  {AttrName}b{Punctuation}>)")
            << QByteArray("7 4 5 5 3 7");
        // Bytes 1 to 31 other than TAB and the line breaks join the Blank run. 0x7F is above 31,
        // so it is a name character and stays in the AttrName "x\x7F".
        QTest::newRow("control characters join blank runs")
            << B("<a \x01\x08\x0b\x0c\x0e\x1f x\x7f>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} \x01\x08\x0B\x0C\x0E\x1F {AttrName}x\x7F{Punctuation}>)")
            << QByteArray("7 4 5 3 7");
        // Tag names are matched regardless of case, and each keeps its own spelling in the token.
        QTest::newRow("known tag in any case")
            << B("<BR><br><Br>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}BR{Punctuation}>{Punctuation}<{KnownTag}br{Punctuation}>)"
                   R"({Punctuation}<{KnownTag}Br{Punctuation}>)")
            << QByteArray("7 4 7 7 4 7 7 4 7");
        // The slash counts toward the name, so "br/" is measured as three characters and matches
        // no listed name.
        QTest::newRow("the slash of br/ is part of the name")
            << B("<br/>") << QByteArray(R"({Punctuation}<{UnknownTag}br/{Punctuation}>)")
            << QByteArray("7 9 7");
        // With a blank before it, the slash is its own AttrName token and "br" is a KnownTag.
        QTest::newRow("the slash of br / is an attribute")
            << B("<br />")
            << QByteArray(R"({Punctuation}<{KnownTag}br{Blank} {AttrName}/{Punctuation}>)")
            << QByteArray("7 4 5 3 7");
        // "/blockquote" hashes to 243 and is known. Adding "s" (19) gives 262, which is above the
        // largest bucket and makes the whole name an AttrName.
        QTest::newRow("a hash of 244 and above is an attribute name")
            << B("</blockquote></blockquotes>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}/blockquote{Punctuation}>{Punctuation}<{AttrName}/blockquotes{Punctuation}>)")
            << QByteArray("7 4 7 7 3 7");
        // "h7" is unknown. In "h1a" the name ends after its digits, so "h1" is a KnownTag and "a"
        // becomes an AttrName.
        QTest::newRow("headings")
            << B("<h1><h7><h1a>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}h1{Punctuation}>{Punctuation}<{UnknownTag}h7{Punctuation}>)"
                   R"({Punctuation}<{KnownTag}h1{AttrName}a{Punctuation}>)")
            << QByteArray("7 4 7 7 9 7 7 4 3 7");
        // "?" gives an empty name, so an empty UnknownTag token (written 9) comes first. "?xml" is
        // then an AttrName, and the unquoted value "1.0?" runs up to ">".
        QTest::newRow("processing instruction: empty name")
            << B("<?xml version=1.0?>")
            << QByteArray(
                   R"({Punctuation}<{UnknownTag}{AttrName}?xml{Blank} {AttrName}version{Punctuation}=)"
                   R"({AttrValue}1.0?{Punctuation}>)")
            << QByteArray("7 9 3 5 3 7 10 7");
        // A line break inside a comment is a Blank token of its own, and the comment continues as
        // a new Comment token on the next line.
        QTest::newRow("comment across a line break")
            << B("<!-- a\r\nb -->x")
            << QByteArray(R"({Comment}<!--{Comment} a{Blank}\r\n{Comment}b -->{PlainText}x)")
            << QByteArray("2 2 5 2 8");
        // The opener's dashes count toward the closing "-->": "<!-->" closes at once, and in
        // "<!--->" the remaining "->" closes it.
        QTest::newRow("comment closed by the opener's dashes")
            << B("<!-->a<!--->b")
            << QByteArray(
                   R"({Comment}<!--{Comment}>{PlainText}a{Comment}<!--{Comment}->{PlainText}b)")
            << QByteArray("2 2 8 2 2 8");
        // Only "-->" closes; a lone ">" and "->" after other text stay inside the comment.
        QTest::newRow("comment: > and -> do not close")
            << B("<!-- a > b -> c -->d")
            << QByteArray(R"({Comment}<!--{Comment} a > b -> c -->{PlainText}d)")
            << QByteArray("2 2 8");
        // Without "-->", everything to the end is comment, tags included; only line breaks split
        // it into Blank tokens.
        QTest::newRow("unclosed comment lasts to the end")
            << B("<!-- a\r\n<b>\r\n")
            << QByteArray(R"({Comment}<!--{Comment} a{Blank}\r\n{Comment}<b>{Blank}\r\n)")
            << QByteArray("2 2 5 2 5");
        // "<!-" is not a comment opener: "!" alone is an unknown tag name and "-x" is an attribute
        // name.
        QTest::newRow("<!- is no comment")
            << B("<!-x>") << QByteArray(R"({Punctuation}<{UnknownTag}!{AttrName}-x{Punctuation}>)")
            << QByteArray("7 9 3 7");
        // As with comments, the opener's "%" together with the next ">" closes the block.
        QTest::newRow("server block closed at once")
            << B("<%>a") << QByteArray(R"({ServerBlock}<%{ServerBlock}>{PlainText}a)")
            << QByteArray("1 1 8");
        // A ">" alone does not close the block, and the line break is a Blank token between its
        // two parts.
        QTest::newRow("server block across lines")
            << B("<% a > b\r\n%>x")
            << QByteArray(
                   R"({ServerBlock}<%{ServerBlock} a > b{Blank}\r\n{ServerBlock}%>{PlainText}x)")
            << QByteArray("1 1 5 1 8");
        // The opener alone is the one and only token.
        QTest::newRow("unclosed server block")
            << B("<%") << QByteArray(R"({ServerBlock}<%)") << QByteArray("1");
        // A line break ends an open quoted value. "y" then reads as an attribute name, and the
        // next quote opens a new quoted string that runs to the end, taking ">" with it.
        QTest::newRow("quoted value broken by a line break")
            << B("<a b=\"x\r\ny\">")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}b{Punctuation}={AttrValue}"x{Blank}\r\n)"
                   R"({AttrName}y{Quoted}">)")
            << QByteArray("7 4 5 3 7 6 5 3 6");
        // Apostrophes are ordinary characters. The value "'x" ends at the blank and "y'" is an
        // attribute name.
        QTest::newRow("apostrophes delimit nothing")
            << B("<a b='x y'>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}b{Punctuation}={AttrValue}'x{Blank} {AttrName}y'{Punctuation}>)")
            << QByteArray("7 4 5 3 7 10 5 3 7");
        // Inside a tag, "&" ends the tag reading after an empty Blank token. From there the text
        // "&x>y" is PlainText up to the next "<".
        QTest::newRow("ampersand inside a tag")
            << B("<a &x>y<b>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {Blank}{PlainText}&x>y{Punctuation}<{KnownTag}b{Punctuation}>)")
            << QByteArray("7 4 5 5 8 7 4 7");
        // Entity lookup happens only in text, so "&amp;" stays inside the unquoted value.
        QTest::newRow("ampersand in a value is not looked up")
            << B("<a href=x&amp;y>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}href{Punctuation}={AttrValue}x&amp;y{Punctuation}>)")
            << QByteArray("7 4 5 3 7 10 7");
        // An unquoted value ends only at a blank, a line break or ">", so the quote, "<" and "="
        // are all part of it.
        QTest::newRow("unquoted value takes quotes, < and =")
            << B("<a b=x\"<=y>")
            << QByteArray("{Punctuation}<{KnownTag}a{Blank} "
                          "{AttrName}b{Punctuation}={AttrValue}x\"<=y{Punctuation}>")
            << QByteArray("7 4 5 3 7 10 7");
        // After "=", blanks and further "=" signs are each their own tokens, and the value is the
        // first other run.
        QTest::newRow("value after blanks and a second =")
            << B("<a b= ==x>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}b{Punctuation}={Blank} {Punctuation}={Punctuation}={AttrValue}x{Punctuation}>)")
            << QByteArray("7 4 5 3 7 5 7 7 10 7");
        // A quoted string where no value is expected is a Quoted token (6). After ">" the quotes
        // are plain text content.
        QTest::newRow("quoted string outside a value")
            << B("<a \"x\">\"y\" z")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {Quoted}"x"{Punctuation}>{PlainText}"y" z)")
            << QByteArray("7 4 5 6 7 8");
        // A quoted value runs to its closing quote, so the ">" inside it does not end the tag. A
        // second quoted string right after it is a separate Quoted token.
        QTest::newRow("quoted value keeps > inside")
            << B("<a b=\"x>y\"\"z\">w")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}a{Blank} {AttrName}b{Punctuation}={AttrValue}"x>y"{Quoted}"z"{Punctuation}>{PlainText}w)")
            << QByteArray("7 4 5 3 7 6 6 7 8");
        // Outside tags, "=" still starts a value and blanks still end it, because the Start state
        // reads words as attribute names.
        QTest::newRow("= outside a tag starts a value")
            << B("a=b c")
            << QByteArray(R"({AttrName}a{Punctuation}={AttrValue}b{Blank} {AttrName}c)")
            << QByteArray("3 7 10 5 3");
        // Text content after a tag holds ">", "=", quotes and apostrophes as plain characters up
        // to the next "<".
        QTest::newRow("text content keeps > = and quotes")
            << B("<p>a > \"b\" 'c' = d</p>")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}p{Punctuation}>{PlainText}a > "b" 'c' = d{Punctuation}<{KnownTag}/p{Punctuation}>)")
            << QByteArray("7 4 7 8 7 4 7");
        // A blank may come between "<" and the name. A slash alone is an UnknownTag name.
        QTest::newRow("blank before the tag name")
            << B("< a></>")
            << QByteArray(
                   R"({Punctuation}<{Blank} {KnownTag}a{Punctuation}>{Punctuation}<{UnknownTag}/{Punctuation}>)")
            << QByteArray("7 5 4 7 7 9 7");
        // A "<" where a name is expected is another Punctuation token.
        QTest::newRow("< right after <")
            << B("<<a>") << QByteArray(R"({Punctuation}<{Punctuation}<{KnownTag}a{Punctuation}>)")
            << QByteArray("7 7 4 7");
        // Tokens whose text starts with "//" after leading blanks are written in colour 2,
        // whatever their kind. "a//b" keeps colour 10 because its slashes are not first.
        QTest::newRow("slashes after trimming: text, values, names")
            << B(">\r\n  // note\r\n<a b=//x c=a//b //d>")
            << QByteArray(
                   R"({Punctuation}>{Blank}\r\n{PlainText}  // note{Blank}\r\n{Punctuation}<{KnownTag}a)"
                   R"({Blank} {AttrName}b{Punctuation}={AttrValue}//x{Blank} {AttrName}c{Punctuation}=)"
                   R"({AttrValue}a//b{Blank} {AttrName}//d{Punctuation}>)")
            << QByteArray("7 5 2 5 7 4 5 3 7 2 5 3 7 10 5 2 7");
        // A NUL byte ends the scan like the end of the text, and nothing after it is tokenised.
        QTest::newRow("a NUL ends the scan")
            << B("<p>a\0b</p>")
            << QByteArray(R"({Punctuation}<{KnownTag}p{Punctuation}>{PlainText}a)")
            << QByteArray("7 4 7 8");
        // A control byte in text content splits it, becoming a Blank token (5) between two
        // PlainText tokens.
        QTest::newRow("control character in text content")
            << B("<p>a\x01"
                 "b")
            << QByteArray(
                   R"({Punctuation}<{KnownTag}p{Punctuation}>{PlainText}a{Blank}\x01{PlainText}b)")
            << QByteArray("7 4 7 8 5 8");
        // Bytes above 127 are not name characters. "t" alone is the tag name, while "\xC4g",
        // "\xE9" and "\xFF" become an attribute name, another attribute name and a value. In text
        // they stay plain.
        QTest::newRow("high bytes are ordinary characters")
            << B("<t\xC4g \xE9=\xFF>\xC3\xA9&nbsp;")
            << QByteArray(
                   R"({Punctuation}<{UnknownTag}t{AttrName}\xC4g{Blank} {AttrName}\xE9{Punctuation}=)"
                   R"({AttrValue}\xFF{Punctuation}>{PlainText}\xC3\xA9{Entity}&nbsp;)")
            << QByteArray("7 9 3 5 3 7 10 7 8 11");
        // The last line needs no line break; its text ends at the end of the input.
        QTest::newRow("last line without a line break")
            << B("<p>\r\nend")
            << QByteArray(R"({Punctuation}<{KnownTag}p{Punctuation}>{Blank}\r\n{PlainText}end)")
            << QByteArray("7 4 7 5 8");
    }
    // Checks the row's Dump and Written and the asked colours. Then it checks that a plain scanner
    // writing through SaveToStream gives the same bytes as the TokenDump document.
    void tokens() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, dump);
        QFETCH(QByteArray, written);
        const std::string text = S(input);
        TokenDump scanner;
        scanner.SetText(text);
        const std::string document = scanner.GetRTF();
        QCOMPARE(Q(scanner.Dump), dump);
        QCOMPARE(Q(scanner.Written), written);
        QVERIFY2(!scanner.WrongAsked, "GetTokenColor disagrees with the token's kind");
        QVERIFY(scanner.AtEnd());
        // A derived class's operations run through the slots; the scanner's own class takes the
        // loop that calls them directly. Both must write the same document.
        TkelHTMLRTF plain;
        plain.SetText(text);
        TMemoryStream direct;
        plain.SaveToStream(direct);
        QCOMPARE(Q(std::string(direct.View())), Q(document));
    }

    // Byte 0 is left out because a NUL ends the scan. For each other byte c the text is "<a ", c
    // and "x", so the Dump after the KnownTag "a" shows which handler took c.
    void everyCharacterCodeDispatches() {
        // Inside a tag, each character code goes to its handler; the kind of what it starts
        // shows which one.
        for (int c = 1; c < 256; ++c) {
            const std::string text = std::string("<a ") + static_cast<char>(c) + "x";
            TokenDump scanner;
            scanner.SetText(text);
            scanner.GetRTF();
            const QByteArray dump = Q(scanner.Dump);
            QByteArray expected;
            const QByteArray shown = Q(Visible(std::string(1, static_cast<char>(c))));
            // For example, "=" gives a Punctuation token and a value "x"; "<" starts a new tag
            // whose name "x" is unknown (hash 24 has only DFN, DT and TD); and a printable byte
            // joins "x" in one AttrName.
            if (c == '"')
                expected = "{Blank} {Quoted}\"x";
            else if (c == '&')
                expected = "{Blank} {Blank}{PlainText}&x";
            else if (c == '<')
                expected = "{Blank} {Punctuation}<{UnknownTag}x";
            else if (c == '=')
                expected = "{Blank} {Punctuation}={AttrValue}x";
            else if (c == '>')
                expected = "{Blank} {Punctuation}>{PlainText}x";
            else if (c == '\t' || c == '\n' || c == '\r')
                expected = "{Blank} {Blank}" + shown + "{AttrName}x";
            else if (c < 32)
                expected = "{Blank} " + shown + "{AttrName}x";
            else if (c == ' ')
                expected = "{Blank}  {AttrName}x";
            else
                expected = "{Blank} {AttrName}" + shown + "x";
            QCOMPARE(dump, "{Punctuation}<{KnownTag}a" + expected);
        }
    }

    // Rows give the asked colour, the token text and the expected fragment "\cf", number, space,
    // text. "//" first after leading spaces, TAB, CR or LF forces colour 2, even before a quote. A
    // leading quote turns an asked 10 into 6 but leaves 6 and 8 as they are.
    void formatToken_data() {
        QTest::addColumn<int>("color");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("fragment");
        QTest::newRow("plain") << 8 << B("text") << B("\\cf8 text");
        QTest::newRow("empty") << 11 << B("") << B("\\cf11 ");
        QTest::newRow("// after blanks") << 8 << B("  // note") << B("\\cf2   // note");
        QTest::newRow("// after TAB and CR LF") << 8 << B("\t\r\n//x") << B("\\cf2 \t\r\n//x");
        QTest::newRow("// after trailing trim") << 3 << B("//  ") << B("\\cf2 //  ");
        QTest::newRow("lone slash") << 3 << B("/") << B("\\cf3 /");
        QTest::newRow("slashes later") << 10 << B("a//b") << B("\\cf10 a//b");
        QTest::newRow("unquoted value //") << 10 << B("//x") << B("\\cf2 //x");
        QTest::newRow("quoted value") << 10 << B("\"x\"") << B("\\cf6 \"x\"");
        QTest::newRow("quoted value of //") << 10 << B("\"//x\"") << B("\\cf6 \"//x\"");
        QTest::newRow("lone quote") << 10 << B("\"") << B("\\cf6 \"");
        QTest::newRow("quote after a blank stays 10") << 10 << B(" \"x\"") << B("\\cf10  \"x\"");
        QTest::newRow("quote in colour 6 stays 6") << 6 << B("\"x\"") << B("\\cf6 \"x\"");
        QTest::newRow("quote in colour 8 stays 8") << 8 << B("\"x\"") << B("\\cf8 \"x\"");
        QTest::newRow("// then quote wins over 6") << 10 << B("//\"") << B("\\cf2 //\"");
        // Bytes 0xA0 and 0x80 are not skipped as blanks before "//", so these tokens keep their
        // asked colour.
        QTest::newRow("byte A0 is not trimmed") << 8 << B("\xA0//x") << B("\\cf8 \xA0//x");
        QTest::newRow("byte 80 is not trimmed") << 8 << B("\x80//x") << B("\\cf8 \x80//x");
        // The colour is written as a decimal number of any size or sign, such as "\cf-3 ".
        QTest::newRow("large index") << 12345 << B("x") << B("\\cf12345 x");
        QTest::newRow("negative index") << -3 << B("x") << B("\\cf-3 x");
    }
    // Uses the two-argument FormatToken, which returns the fragment rather than filling one.
    void formatToken() {
        QFETCH(int, color);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, fragment);
        TkelHTMLRTF scanner;
        QCOMPARE(Q(scanner.FormatToken(color, S(text))), fragment);
    }

    // Every backslash, "{" and "}" gets a backslash before it, and the added backslashes are not
    // escaped again. For example, the two bytes backslash and "{" become four: "\\" then "\{".
    void escapeText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("braces and backslash") << B("a{b}\\c") << B("a\\{b\\}\\\\c");
        QTest::newRow("empty") << B("") << B("");
        QTest::newRow("nothing to escape") << B("<p>x</p>") << B("<p>x</p>");
        QTest::newRow("backslash before brace is doubled once") << B("\\{") << B("\\\\\\{");
        QTest::newRow("reversed braces") << B("}{") << B("\\}\\{");
        QTest::newRow("only backslashes") << B("\\\\") << B("\\\\\\\\");
        QTest::newRow("high bytes and controls pass")
            << B("\xE9\x80\xFF\t\x01") << B("\xE9\x80\xFF\t\x01");
    }
    // EscapeText works in place on the string it is given.
    void escapeText() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        TkelHTMLRTF scanner;
        std::string t = S(text);
        scanner.EscapeText(t);
        QCOMPARE(Q(t), escaped);
    }

    // For each length from 1 to 40 and each position, one special byte among a's must come out
    // with exactly one backslash before it, making the text one byte longer.
    void escapeTextAtEveryLengthAndPlace() {
        // Short texts are tested character by character, longer ones in blocks whose last one
        // may overlap the one before: a special character must be found wherever it stands.
        TkelHTMLRTF scanner;
        for (std::size_t n = 1; n <= 40; ++n) {
            for (std::size_t at = 0; at < n; ++at) {
                for (const char special : {'\\', '{', '}'}) {
                    std::string text(n, 'a');
                    text[at] = special;
                    std::string expected(n + 1, 'a');
                    expected[at] = '\\';
                    expected[at + 1] = special;
                    scanner.EscapeText(text);
                    QCOMPARE(Q(text), Q(expected));
                }
            }
            std::string plain(n, 'a');
            // '|' is 0x7C, between '{' (0x7B) and '}' (0x7D), and must pass through unchanged.
            plain[n / 2] = '|'; // next to the braces, but not one of them
            const std::string before = plain;
            scanner.EscapeText(plain);
            QCOMPARE(Q(plain), Q(before));
        }
    }

    // For a row such as "quoted to its quote", the head `<a "` has 4 bytes and a lead of 1, so the
    // token starts at 3. With a run of length n and a taken of 1, it must end at 4 + n + 1.
    void runsAcrossBlocks_data() {
        // Text, quoted strings, unquoted values and comments are skipped many characters at a
        // time where the text has them; each must still stop at exactly its first stop
        // character, and at the end of the text. The token starts `lead` characters before
        // the run (a quote) and takes in `taken` characters of the tail (a closing quote or
        // "-->").
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("taken");
        QTest::newRow("text to <") << B(">") << B("<") << QByteArray("PlainText") << 0 << 0;
        QTest::newRow("text to &amp;") << B(">") << B("&amp;") << QByteArray("PlainText") << 0 << 0;
        QTest::newRow("text to TAB") << B(">") << B("\t") << QByteArray("PlainText") << 0 << 0;
        // B keeps the NUL, so the tail really holds a NUL byte followed by "<p>".
        QTest::newRow("text to NUL") << B(">") << B("\0<p>") << QByteArray("PlainText") << 0 << 0;
        QTest::newRow("text to the end") << B(">") << B("") << QByteArray("PlainText") << 0 << 0;
        QTest::newRow("quoted to its quote")
            << B("<a \"") << B("\"") << QByteArray("Quoted") << 1 << 1;
        QTest::newRow("quoted to LF") << B("<a \"") << B("\n") << QByteArray("Quoted") << 1 << 0;
        QTest::newRow("quoted to the end") << B("<a \"") << B("") << QByteArray("Quoted") << 1 << 0;
        QTest::newRow("value to >") << B("<a b=") << B(">") << QByteArray("AttrValue") << 0 << 0;
        QTest::newRow("value to a blank")
            << B("<a b=") << B(" ") << QByteArray("AttrValue") << 0 << 0;
        QTest::newRow("value to CR") << B("<a b=") << B("\r") << QByteArray("AttrValue") << 0 << 0;
        QTest::newRow("comment to -->") << B("<!--") << B("-->") << QByteArray("Comment") << 0 << 3;
        // ">" does not close a comment, so the token takes ">x" (taken 2) and stops before the CR,
        // which becomes its own token.
        QTest::newRow("comment past > to CR")
            << B("<!--") << B(">x\r") << QByteArray("Comment") << 0 << 2;
        QTest::newRow("comment to the end")
            << B("<!--") << B("") << QByteArray("Comment") << 0 << 0;
    }
    // For each run length from 1 to 50, the scanner is stepped to the token starting at
    // head.size() - lead. That token's kind, start and end are then compared.
    void runsAcrossBlocks() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, kind);
        QFETCH(int, lead);
        QFETCH(int, taken);
        for (int length = 1; length <= 50; ++length) {
            const QByteArray input = head + QByteArray(length, 'x') + tail;
            const std::string text = S(input);
            TkelHTMLRTF scanner;
            scanner.SetText(text);
            // Stops at the first token that starts at or after the expected start, or at the end
            // of the text. A wrong start therefore fails the next check instead of looping.
            while (!scanner.AtEnd() && scanner.CurrentTokenStart() < head.size() - lead)
                scanner.Next();
            QCOMPARE(TokenName(scanner.CurrentKind()), kind.constData());
            QCOMPARE(scanner.CurrentTokenStart(), head.size() - lead);
            QCOMPARE(scanner.CurrentPosition(), head.size() + length + taken);
        }
    }

    // Line i has a value of i % 23 bytes, a quoted value of (i * 7) % 41 bytes and text of (i * 5)
    // % 37 bytes, so the token lengths rise and fall from line to line. Each line also has braces
    // and a backslash to escape.
    void loopStringsCarryNothingOver() {
        // The document loop reuses its strings from token to token, longer and shorter ones
        // and ones of one colour after another; each fragment must hold its own token only.
        QByteArray input;
        for (int i = 0; i < 60; ++i)
            input += "<p a=" + QByteArray(i % 23, 'v') + " b=\"" + QByteArray((i * 7) % 41, 'q') +
                     "\">" + QByteArray((i * 5) % 37, 't') + "{\\}</p>\r\n";
        const Scan scan = Run(input);
        std::string expected;
        TkelHTMLRTF plain;
        const std::string text = S(input);
        plain.SetText(text);
        // The expected body is built by hand from the token operations: escape, "\par " before
        // each CR LF token, the colour from GetTokenColor, then format.
        while (!plain.AtEnd()) {
            std::string token = plain.GetToken();
            plain.EscapeText(token);
            if (token == "\r\n") expected += "\\par ";
            expected += plain.FormatToken(plain.GetTokenColor(), token);
            plain.Next();
        }
        // The token fragments start after the first "\f0 " that follows "\fs20" in the header.
        const std::size_t body = scan.document.find("\\f0 ", scan.document.find("\\fs20"));
        // Drops the 4 bytes of "\f0 " and the final 6 bytes "\par }". For example, a document of
        // length L with body at b leaves L - b - 10 bytes to compare.
        QCOMPARE(Q(scan.document.substr(body + 4, scan.document.size() - body - 4 - 6)),
                 Q(expected));
    }

    // "{x}\" is written escaped in colour 8, the end tag follows in 7, 4 and 7, and the document
    // closes with "\par }" even without a final line break.
    void escapedTextInTheDocument() {
        const Scan scan = Run(B("<p>{x}\\</p>"));
        QVERIFY(scan.document.ends_with("\\cf8 \\{x\\}\\\\\\cf7 <\\cf4 /p\\cf7 >\\par }"));
    }

    // The 198 listed names fall into 135 buckets, all between 1 and kBucketCount - 1. The largest
    // is 243, which is why a hash of 244 or more reads as an attribute name.
    void tagNamesAreTheListedOnes() {
        QCOMPARE(kStartTags.size(), std::size_t{109});
        QCOMPARE(kEndTags.size(), std::size_t{89});
        std::set<std::int32_t> buckets;
        for (const auto* list : {&kStartTags, &kEndTags})
            for (const std::string& name : *list) {
                const std::int32_t hash = Hash(name);
                QVERIFY2(hash > 0 && hash < kBucketCount, name.c_str());
                buckets.insert(hash);
            }
        QCOMPARE(buckets.size(), std::size_t{135});
        QCOMPARE(*buckets.rbegin(), 243);
        // Every end tag is the end form of a listed start tag.
        for (const std::string& name : kEndTags)
            QVERIFY2(std::count(kStartTags.begin(), kStartTags.end(), name.substr(1)) == 1,
                     name.c_str());
    }

    // Three rows per name: as listed, upper case and lower case. The row names stay distinct
    // through their suffixes even where two spellings are the same.
    void everyTagNameIsKnown_data() {
        QTest::addColumn<QByteArray>("name");
        for (const auto* list : {&kStartTags, &kEndTags})
            for (const std::string& name : *list) {
                QTest::newRow((name + " as listed").c_str()) << Q(name);
                QTest::newRow((name + " upper").c_str()) << Q(AsciiUpper(name));
                QTest::newRow((name + " lower").c_str()) << Q(AsciiLower(name));
            }
    }
    void everyTagNameIsKnown() {
        QFETCH(QByteArray, name);
        // Inside "<" and ">" each spelling must be one KnownTag token, and Lookup must measure the
        // whole name.
        QCOMPARE(Run("<" + name + ">").dump, "{Punctuation}<{KnownTag}" + name + "{Punctuation}>");
        const auto [kind, length] = Lookup(S(name));
        QCOMPARE(kind, HtmlTokenKind::KnownTag);
        QCOMPARE(length, name.size());
    }

    // Exactly the start tags outside kStartTagsWithoutEnd and other than !DOCTYPE have a known end
    // form, so the count must equal the 89 end tags.
    void endFormsThatAreNotListed() {
        for (const std::string& name : kStartTagsWithoutEnd)
            QVERIFY2(Lookup("/" + name).first != HtmlTokenKind::KnownTag, name.c_str());
        // "/!DOCTYPE" sums to 122 + 211 = 333, above the largest bucket, so it is an AttrName and
        // not merely unknown.
        QCOMPARE(Lookup("/!DOCTYPE").first, HtmlTokenKind::AttrName);
        std::size_t withEnd = 0;
        for (const std::string& name : kStartTags)
            if (Lookup("/" + name).first == HtmlTokenKind::KnownTag) ++withEnd;
        QCOMPARE(withEnd, kEndTags.size());
    }

    // Rows give a text, its expected hash, the measured name length and the kind. HashName stops
    // where the name ends, so "html>" hashes to 53, and "!DOCTYPE html" hashes to 211 with length
    // 8.
    void lookup_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("hash");
        QTest::addColumn<int>("length");
        QTest::addColumn<HtmlTokenKind>("kind");
        const auto known = HtmlTokenKind::KnownTag;
        const auto unknown = HtmlTokenKind::UnknownTag;
        const auto attr = HtmlTokenKind::AttrName;
        QTest::newRow("html") << B("html>") << 53 << 4 << known;
        QTest::newRow("HTML") << B("HTML") << 53 << 4 << known;
        QTest::newRow("Html") << B("Html") << 53 << 4 << known;
        QTest::newRow("/html") << B("/html>") << 175 << 5 << known;
        QTest::newRow("legend against LEGend") << B("legend") << 47 << 6 << known;
        QTest::newRow("OBJECT against object") << B("OBJECT") << 55 << 6 << known;
        QTest::newRow("!DOCTYPE") << B("!DOCTYPE html") << 211 << 8 << known;
        QTest::newRow("!doctype") << B("!doctype html") << 211 << 8 << known;
        QTest::newRow("/ACRONYM shares the bucket") << B("/acronym") << 211 << 8 << known;
        // B is one less than C and F one more than E, so "!DOBTYPF" has the same sum 211 and
        // length 8 as "!DOCTYPE". It must still be unknown, so the lookup compares letters, not
        // only bucket and length.
        QTest::newRow("bucket and length of !DOCTYPE, other letters")
            << B("!DOBTYPF") << 211 << 8 << unknown;
        QTest::newRow("h1") << B("h1>") << 9 << 2 << known;
        QTest::newRow("/h6") << B("/h6") << 136 << 3 << known;
        QTest::newRow("h7: empty bucket") << B("h7") << 15 << 2 << unknown;
        QTest::newRow("h01") << B("h01") << 9 << 3 << unknown;
        QTest::newRow("h12") << B("h12") << 11 << 3 << unknown;
        QTest::newRow("h1a: the name ends after its digits") << B("h1a") << 9 << 2 << known;
        QTest::newRow("/img") << B("/img") << 151 << 4 << unknown;
        QTest::newRow("/br") << B("/br") << 142 << 3 << unknown;
        QTest::newRow("/input") << B("/input") << 202 << 6 << unknown;
        QTest::newRow("br/") << B("br/>") << 142 << 3 << unknown;
        QTest::newRow("a/b") << B("a/b>") << 125 << 3 << unknown;
        // x is 24, the same as DFN (4+6+14), DT (4+20) and TD; a bucket that is in use does not
        // make a name known.
        QTest::newRow("x: bucket of DFN, DT, TD") << B("x>") << 24 << 1 << unknown;
        QTest::newRow("123") << B("123>") << 6 << 3 << unknown;
        QTest::newRow("/blockquote") << B("/blockquote>") << 243 << 11 << known;
        QTest::newRow("/blockquotes") << B("/blockquotes>") << 262 << 12 << attr;
        // Nine z's make 234. Adding j (10) gives 244, the first sum above the largest bucket, so
        // the name is an AttrName. Adding i (9) gives 243, which has a name but not this one, so
        // it is unknown.
        QTest::newRow("hash 244 exactly") << B("zzzzzzzzzj") << 244 << 10 << attr;
        QTest::newRow("hash 243, not a name") << B("zzzzzzzzzi") << 243 << 10 << unknown;
        QTest::newRow("?xml: empty name") << B("?xml") << 0 << 0 << unknown;
        QTest::newRow("end of text: empty name") << B("") << 0 << 0 << unknown;
        // "\xC4" has CharValues 0 and ends the name after "t", whose value 20 is the whole hash.
        QTest::newRow("accented letter ends the name") << B("t\xC4g") << 20 << 1 << unknown;
        QTest::newRow("! alone") << B("!") << 123 << 1 << unknown;
        QTest::newRow("/ alone") << B("/") << 122 << 1 << unknown;
        QTest::newRow("/A") << B("/a b") << 123 << 2 << known;
        QTest::newRow("digits first") << B("1a") << 1 << 1 << unknown;
    }
    // Hash and Lookup each use a new scanner, so neither sees state left by the other.
    void lookup() {
        QFETCH(QByteArray, text);
        QFETCH(int, hash);
        QFETCH(int, length);
        QFETCH(HtmlTokenKind, kind);
        QCOMPARE(Hash(S(text)), hash);
        const auto [found, measured] = Lookup(S(text));
        QCOMPARE(measured, length);
        QCOMPARE(found, kind);
    }

    void tellingBuckets() {
        const std::vector<std::pair<int, std::vector<std::string>>> buckets = {
            {1, {"A"}},
            {9, {"I", "H1"}},
            {18, {"BIG", "EM", "HEAD"}},
            {41, {"var"}},
            {47, {"LEGend"}},
            {53, {"HTML", "MENU", "XMP"}},
            {55, {"FONT", "object"}},
            {87, {"SERVER", "FRAMESET"}},
            {121, {"BLOCKQUOTE", "PLAINTEXT"}},
            {123, {"/A"}},
            {131, {"/I", "/H1"}},
            {209, {"/FRAMESET", "/SERVER"}},
            {211, {"/ACRONYM", "/OPTION", "!DOCTYPE"}},
            {243, {"/BLOCKQUOTE"}}};
        for (const auto& [bucket, names] : buckets)
            for (const std::string& name : names)
                QCOMPARE(Hash(name), bucket);
    }

    // 100000 z's sum to 2,600,000, and the digits 1 to 9 and 0 add 45, still well within int32.
    // The name is an AttrName, and its length of 100010 counts the digits.
    void longNamesDoNotOverflow() {
        const std::string name(100000, 'z');
        const auto [kind, length] = Lookup(name + "1234567890>");
        QCOMPARE(kind, HtmlTokenKind::AttrName);
        QCOMPARE(length, 100010);
        QVERIFY(Hash(name) > 0);
    }

    // CharValues gives 1 to 26 to letters of either case, 123 to "!", 122 to "/" and 0 to every
    // other byte, digits included.
    void charValues() {
        for (int c = 0; c < 256; ++c) {
            int expected = 0;
            if (c >= 'A' && c <= 'Z') expected = c - 'A' + 1;
            if (c >= 'a' && c <= 'z') expected = c - 'a' + 1;
            if (c == '!') expected = 123;
            if (c == '/') expected = 122;
            QCOMPARE(CharValues[static_cast<std::size_t>(c)], expected);
        }
    }

    // Every entry starts with "&" and is at most 8 bytes long, such as "&frac14;". All but
    // "&divide" end with a semicolon, so the count is 150.
    void entityList() {
        QCOMPARE(EntityList.size(), std::size_t{151});
        QCOMPARE(EntityList.size(), kEntities.size());
        for (std::size_t i = 0; i < kEntities.size(); ++i)
            QCOMPARE(Q(std::string(EntityList[i])), Q(kEntities[i]));
        QCOMPARE(Q(std::string(EntityList[98])), QByteArray("&divide"));
        QCOMPARE(Q(std::string(EntityList[107])), QByteArray("&ldots;"));
        int withSemicolon = 0;
        for (const std::string_view entry : EntityList) {
            QVERIFY(entry.starts_with('&'));
            QVERIFY(entry.size() <= 8);
            if (entry.ends_with(';')) ++withSemicolon;
        }
        QCOMPARE(withSemicolon, 150);
    }

    // The expected index is the first entry equal to this one regardless of case. For example,
    // "&agrave;" at 39 expects 8, the index of "&Agrave;". The while loop always ends because
    // entry i matches itself.
    void everyEntityIsFound_data() {
        QTest::addColumn<QByteArray>("entity");
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < kEntities.size(); ++i) {
            // The first entry in list order that equals it without regard to case.
            int first = 0;
            while (AsciiUpper(kEntities[static_cast<std::size_t>(first)]) !=
                   AsciiUpper(kEntities[i]))
                ++first;
            const std::string& e = kEntities[i];
            QTest::newRow((std::to_string(i) + " " + e).c_str()) << Q(e) << first;
            QTest::newRow((std::to_string(i) + " upper").c_str()) << Q(AsciiUpper(e)) << first;
            QTest::newRow((std::to_string(i) + " lower").c_str()) << Q(AsciiLower(e)) << first;
        }
    }
    // After ">", the entity must come out as an empty PlainText, the Entity and then "x".
    void everyEntityIsFound() {
        QFETCH(QByteArray, entity);
        QFETCH(int, index);
        QCOMPARE(Run(">" + entity + "x").dump,
                 "{Punctuation}>{PlainText}{Entity}" + entity + "{PlainText}x");
        // The search stops at the first entry that matches.
        const std::string text = S(">" + entity);
        TokenDump scanner;
        scanner.SetText(text);
        // One Next moves past ">" onto the empty text token before the entity. The entity is
        // already found at that point and held in PendingEntity as its EntityList index, while the
        // state is Start.
        scanner.Next();
        QCOMPARE(scanner.CurrentKind(), HtmlTokenKind::PlainText);
        QCOMPARE(scanner.CurrentState(), HtmlScanState::Start);
        QCOMPARE(scanner.Pending(), index);
    }

    // Each text follows "<p>", so matching happens in text content. A match needs a whole entry:
    // "&amp" followed by a space or the end of the text, and "&am", stay plain text.
    void entities_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("dump");
        QTest::newRow("&Amp;") << B("&Amp;") << QByteArray("{PlainText}{Entity}&Amp;");
        QTest::newRow("&amp followed by a space") << B("&amp x") << QByteArray("{PlainText}&amp x");
        QTest::newRow("&amp at the end") << B("a&amp") << QByteArray("{PlainText}a&amp");
        QTest::newRow("&am at the end") << B("&am") << QByteArray("{PlainText}&am");
        QTest::newRow("characters after the entry do not matter")
            << B("&amp;x") << QByteArray("{PlainText}{Entity}&amp;{PlainText}x");
        QTest::newRow("&divide;") << B("&divide;")
                                  << QByteArray("{PlainText}{Entity}&divide{PlainText};");
        QTest::newRow("&dividex") << B("&dividex")
                                  << QByteArray("{PlainText}{Entity}&divide{PlainText}x");
        QTest::newRow("&ldots;") << B("&ldots;") << QByteArray("{PlainText}{Entity}&ldots;");
        QTest::newRow("&hellip; is not listed")
            << B("&hellip;") << QByteArray("{PlainText}&hellip;");
        // Numeric forms match only as listed: "&#9;" is an entry, while "&#09;", "&#10;" and
        // "&#x9;" are not.
        QTest::newRow("&#133; is not listed") << B("&#133;") << QByteArray("{PlainText}&#133;");
        QTest::newRow("&#9;") << B("&#9;") << QByteArray("{PlainText}{Entity}&#9;");
        QTest::newRow("&#09;") << B("&#09;") << QByteArray("{PlainText}&#09;");
        QTest::newRow("&#10;") << B("&#10;") << QByteArray("{PlainText}&#10;");
        QTest::newRow("&#x9;") << B("&#x9;") << QByteArray("{PlainText}&#x9;");
        QTest::newRow("&agrave; and &AGRAVE;")
            << B("&agrave;&AGRAVE;")
            << QByteArray("{PlainText}{Entity}&agrave;{PlainText}{Entity}&AGRAVE;");
        QTest::newRow("x&nbsp;&nbsp;")
            << B("x&nbsp;&nbsp;")
            << QByteArray("{PlainText}x{Entity}&nbsp;{PlainText}{Entity}&nbsp;");
        // The first "&" has no match and stays text; the second starts "&amp;".
        QTest::newRow("&&amp;") << B("&&amp;") << QByteArray("{PlainText}&{Entity}&amp;");
        QTest::newRow("entity before a tag")
            << B("&lt;<b>")
            << QByteArray("{PlainText}{Entity}&lt;{Punctuation}<{KnownTag}b{Punctuation}>");
        QTest::newRow("entity before a line break")
            << B("&gt;\r\nx") << QByteArray("{PlainText}{Entity}&gt;{Blank}\\r\\n{PlainText}x");
    }
    // Every row is preceded by "<p>", so each expected dump starts with that tag's three tokens.
    void entities() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, dump);
        // In text content, after a tag.
        QCOMPARE(Run("<p>" + text).dump, "{Punctuation}<{KnownTag}p{Punctuation}>" + dump);
    }

    // Rows give a text, its Dump and the number of "\par " marks that a following token's "\cf"
    // comes right after. The closing "\par }" is not counted.
    void lineEndsAreTokensOfTheirOwn_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<int>("paragraphs");
        QTest::newRow("CR LF") << B("a\r\nb") << QByteArray(R"({AttrName}a{Blank}\r\n{AttrName}b)")
                               << 1;
        QTest::newRow("LF") << B("a\nb") << QByteArray(R"({AttrName}a{Blank}\n{AttrName}b)") << 0;
        QTest::newRow("lone CR") << B("a\rb") << QByteArray(R"({AttrName}a{Blank}\r{AttrName}b)")
                                 << 0;
        // LF then CR is two breaks, each its own Blank token; only CR directly followed by LF is
        // joined.
        QTest::newRow("LF CR is two tokens")
            << B("a\n\rb") << QByteArray(R"({AttrName}a{Blank}\n{Blank}\r{AttrName}b)") << 0;
        QTest::newRow("CR CR LF") << B("a\r\r\nb")
                                  << QByteArray(R"({AttrName}a{Blank}\r{Blank}\r\n{AttrName}b)")
                                  << 1;
        QTest::newRow("CR LF CR LF")
            << B("\r\n\r\n") << QByteArray(R"({Blank}\r\n{Blank}\r\n)") << 2;
        QTest::newRow("blank then CR LF")
            << B(" \r\n") << QByteArray(R"({Blank} {Blank}\r\n)") << 1;
        QTest::newRow("in text content")
            << B(">a\r\n") << QByteArray(R"({Punctuation}>{PlainText}a{Blank}\r\n)") << 1;
        QTest::newRow("in a comment")
            << B("<!--\nx") << QByteArray(R"({Comment}<!--{Blank}\n{Comment}x)") << 0;
        QTest::newRow("in a server block")
            << B("<%\rx") << QByteArray(R"({ServerBlock}<%{Blank}\r{ServerBlock}x)") << 0;
        // The CR ends the quoted string; "b" is read as an attribute name and the last quote opens
        // a new Quoted token.
        QTest::newRow("ends a quoted string")
            << B("\"a\rb\"") << QByteArray(R"({Quoted}"a{Blank}\r{AttrName}b{Quoted}")") << 0;
    }
    void lineEndsAreTokensOfTheirOwn() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, dump);
        QFETCH(int, paragraphs);
        const Scan scan = Run(text);
        QCOMPARE(scan.dump, dump);
        // Only CR LF tokens put "\par " before the next fragment.
        QCOMPARE(Q(scan.document).count("\\par \\cf"), paragraphs);
    }

    void lineEndInvariance_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << B("");
        QTest::newRow("one line without a break") << B("<p>x</p>");
        QTest::newRow("paragraph") << B("<p>a\nb</p>\n");
        QTest::newRow("comment over lines") << B("<!-- a\nb -->c\n");
        QTest::newRow("unclosed comment") << B("<!-- a\n\nb");
        QTest::newRow("server block over lines") << B("<% x\ny %>\nz");
        QTest::newRow("quoted value broken") << B("<a b=\"x\ny\">\n");
        QTest::newRow("blank lines") << B("\n\n");
        QTest::newRow("script with slashes, last line unbroken")
            << B("<script>\n  // c\nvar a=1;\n</script>\nlast");
    }
    // Each "\n" in the row becomes CR LF in crlf and CR in cr, so the three texts differ only in
    // their breaks.
    void lineEndInvariance() {
        // With CR LF, LF or lone CR the tokens and their colours are the same; only CR LF
        // gets a paragraph mark, and the break's own characters go through as they are.
        QFETCH(QByteArray, text);
        const int breaks = static_cast<int>(text.count('\n'));
        QByteArray crlf = text, cr = text;
        crlf.replace("\n", "\r\n");
        cr.replace('\n', '\r');
        const Scan withCrLf = Run(crlf), withLf = Run(text), withCr = Run(cr);

        QCOMPARE(withLf.written, withCrLf.written);
        QCOMPARE(withCr.written, withCrLf.written);
        QByteArray dump = withCrLf.dump;
        // QByteArray::replace changes dump in place and returns it. After this line dump holds the
        // LF spelling, and the next line turns that into the CR spelling.
        QCOMPARE(withLf.dump, dump.replace("\\r\\n", "\\n"));
        QCOMPARE(withCr.dump, dump.replace("\\n", "\\r"));

        // CR LF gives one paragraph mark per break. For example, "<p>a\nb</p>\n" has 2.
        QCOMPARE(Q(withCrLf.document).count("\\par \\cf"), breaks);
        QCOMPARE(Q(withLf.document).count("\\par \\cf"), 0);
        QCOMPARE(Q(withCr.document).count("\\par \\cf"), 0);
        // Removes the paragraph marks and unifies line breaks so that the three documents compare
        // equal. CR LF must become LF before lone CR does, or each CR LF would turn into two LFs.
        const auto normal = [](std::string doc) {
            QByteArray d = Q(doc);
            d.replace("\\par \\cf", "\\cf");
            d.replace("\r\n", "\n");
            d.replace('\r', '\n');
            return d;
        };
        QCOMPARE(normal(withLf.document), normal(withCrLf.document));
        QCOMPARE(normal(withCr.document), normal(withCrLf.document));
    }

    void scannerMayTakeASecondText() {
        // A second text starts in the state the first one ended in; closing tests must not
        // look back into the first text.
        TokenDump scanner;
        // The first text ends inside a comment after "--". The second must not look back at those
        // dashes, so its ">" does not close the comment and ">y" is one Comment token.
        const std::string first = "<!-- x --";
        scanner.SetText(first);
        scanner.GetRTF();
        QCOMPARE(scanner.CurrentState(), HtmlScanState::InComment);
        const std::string second = ">y";
        scanner.Dump.clear();
        scanner.SetText(second);
        scanner.GetRTF();
        QCOMPARE(Q(scanner.Dump), QByteArray("{Comment}>y"));

        // The pending entity "&amp;" (index 0) from the first text does not show up in the second.
        // The new text gives two empty PlainText tokens, then "&lt;" and "b".
        TokenDump pending;
        const std::string withEntity = ">&amp;";
        pending.SetText(withEntity);
        pending.Next(); // the empty text token; the entity is now pending
        QCOMPARE(pending.Pending(), 0);
        const std::string other = "&lt;b";
        pending.Dump.clear();
        pending.SetText(other);
        pending.GetRTF();
        QCOMPARE(Q(pending.Dump), QByteArray("{PlainText}{PlainText}{Entity}&lt;{PlainText}b"));
    }

    // Each row is a middle part placed between long runs of filler, so that the halves meet in a
    // comment, a server block, an open tag or a value, or in texts whose lines do not end in ">".
    void longTextsInTwoHalves_data() {
        // Long texts are scanned in two halves at once, the second from a line after one that
        // ends in ">", in the state such a line mostly starts in. Whether or not that guess holds,
        // the document must be the one that a single scan writes.
        QTest::addColumn<QByteArray>("middle");
        QTest::newRow("plain lines") << QByteArray();
        QTest::newRow("comment over the middle") << QByteArray("<!-- a comment\r\n") +
                                                        Lines("<p>in the comment</p>\r\n", 3000) +
                                                        "-->\r\n";
        QTest::newRow("server block over the middle")
            << QByteArray("<% code\r\n") + Lines("x = a >\r\n", 9000) + "%>\r\n";
        QTest::newRow("tag over the middle")
            << QByteArray("<a\r\n") + Lines("title=\"x>\r\n", 9000) + ">\r\n";
        QTest::newRow("value next over the middle")
            << QByteArray("<a href=\r\n") + Lines("<b>\r\n", 3000);
        QTest::newRow("NUL in the first half") << B("<p>\0</p>\r\n");
        QTest::newRow("lone line feeds") << Lines("<i>x</i>\n", 6000);
        QTest::newRow("lone returns") << Lines("<i>x</i>\r", 6000);
        QTest::newRow("no line ends in '>'") << Lines("<i>x</i>y\r\n", 20000);
        QTest::newRow("entity after the split") << Lines("<i>x</i>\r\n&amp;y\r\n", 3000);
    }
    void longTextsInTwoHalves() {
        QFETCH(QByteArray, middle);
        // Each filler line mixes a quoted value, an entity, braces, a backslash and "//", and the
        // filler has 3500 such lines.
        const QByteArray filler = Lines("<p class=\"c\">text &amp; {more} \\ // x</p>\r\n", 3500);
        // Three layouts per middle: between filler, the same with a NUL and a tail after it, and
        // with nothing after the middle.
        for (const QByteArray& input :
             {filler + middle + filler, filler + middle + filler + B("<b>\0tail</b>"),
              filler + middle}) {
            ExpectSameAsSlotBySlot(S(input));
            // Stops at the first input that fails rather than repeating the report for the other
            // layouts.
            if (QTest::currentTestFailed()) return;
        }
    }

    void longRandomTextsInTwoHalves() {
        // Texts of random pieces, so that the halves meet in every kind of state.
        static const char* const kPieces[] = {"<p>",
                                              "</p>",
                                              "<a href=",
                                              "\"x\"",
                                              "\"open",
                                              " ",
                                              "\t",
                                              "\r\n",
                                              "\n",
                                              "\r",
                                              ">",
                                              "<!--",
                                              "-->",
                                              "--",
                                              "<%",
                                              "%>",
                                              "%",
                                              "&amp;",
                                              "&",
                                              "&lt",
                                              "text",
                                              "=",
                                              "<",
                                              "//",
                                              "\\",
                                              "{",
                                              "}",
                                              "<!",
                                              "<br>\r\n",
                                              "</div>\r\n",
                                              "<table border=1>\r\n"};
        // Twelve fixed seeds make each input the same from run to run; each is built from random
        // pieces up to at least 300,000 bytes.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QRandomGenerator random(seed);
            QByteArray input;
            while (input.size() < 300'000)
                input += kPieces[random.bounded(static_cast<int>(std::size(kPieces)))];
            ExpectSameAsSlotBySlot(S(input));
            // The helper's failure is already recorded; this adds the seed so that the failing
            // input can be rebuilt.
            if (QTest::currentTestFailed()) QFAIL(qPrintable("seed " + QString::number(seed)));
        }
    }

    void shortRandomTexts() {
        // Short tokens are written by the scanner's own loop straight from the text; next to
        // braces and backslashes, at 15 to 17 bytes, in the text's last 16 bytes, after blanks
        // that the "//" rule trims, and with one- and two-digit colours, they must still be
        // the bytes that the token operations write.
        static const char* const kPieces[] = {"<p ",
                                              "a=b",
                                              "a=\"v\"",
                                              "=",
                                              ">",
                                              "  //",
                                              " \t// x",
                                              "//",
                                              "/",
                                              "\"//",
                                              "abcdefghijklmno",
                                              "abcdefghijklmnop",
                                              "abcdefghijklmnopq",
                                              "x{",
                                              "}y",
                                              "\\z",
                                              "&amp;",
                                              "&lt",
                                              "\r\n",
                                              "\n",
                                              "\r",
                                              " ",
                                              "<!-- c -->",
                                              "<% s %>",
                                              "<b>",
                                              "t"};
        // 400 fixed seeds, each with a target length from 1 to 239 bytes, since bounded excludes
        // its upper end. The last piece may go past the target.
        for (quint32 seed = 1; seed <= 400; ++seed) {
            QRandomGenerator random(seed);
            QByteArray input;
            const int length = random.bounded(1, 240);
            while (input.size() < length)
                input += kPieces[random.bounded(static_cast<int>(std::size(kPieces)))];
            ExpectSameAsSlotBySlot(S(input));
            if (QTest::currentTestFailed()) QFAIL(qPrintable("seed " + QString::number(seed)));
        }
    }

    // The rows are the .html files in the data directory, sorted by name. When there are none, a
    // single row with an empty path makes goldenDocuments fail instead of passing with no rows.
    void goldenDocuments_data() {
        QTest::addColumn<QString>("input");
        const QDir dir(QStringLiteral(VESK_TEST_DATA));
        const QStringList cases =
            dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        if (cases.isEmpty()) QTest::newRow("no cases") << QString();
        for (const QString& name : cases)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
    // The document for each file is compared with the file's name plus ".rtf". On a match any old
    // ".rtf.new" is removed. Otherwise the actual document is written to ".rtf.new" and the
    // message names the first differing line.
    void goldenDocuments() {
        QFETCH(QString, input);
        QVERIFY2(!input.isEmpty(), "no golden cases in " VESK_TEST_DATA);
        bool ok = false;
        const std::string text = S(ReadFile(input, &ok));
        QVERIFY2(ok, qPrintable("cannot read " + input));
        TkelHTMLRTF writer;
        writer.SetText(text);
        const QByteArray actual = Q(writer.GetRTF());

        const QString expectedPath = input + ".rtf";
        const QString newPath = expectedPath + ".new";
        const QByteArray expected = ReadFile(expectedPath, &ok);
        // The test passes only when the expected file exists and matches byte for byte.
        if (ok && actual == expected) {
            QFile::remove(newPath);
            return;
        }
        QFile out(newPath);
        QVERIFY2(out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     out.write(actual) == actual.size(),
                 qPrintable("cannot write " + newPath));
        out.close();
        // With no expected file there is nothing to compare, so the new document is the whole
        // report.
        if (!ok) QFAIL(qPrintable(expectedPath + ":1: missing; wrote " + newPath));
        const qsizetype common = std::min(actual.size(), expected.size());
        qsizetype at = 0;
        // Finds the first differing byte. When one document is a prefix of the other, at ends at
        // the shorter length.
        while (at < common && actual[at] == expected[at])
            ++at;
        const qsizetype line = expected.left(at).count('\n') + 1;
        QFAIL(qPrintable(QStringLiteral("%1:%2: first difference; wrote %3")
                             .arg(expectedPath)
                             .arg(line)
                             .arg(newPath)));
    }
};

// Creates a QCoreApplication rather than a GUI application, then runs the slots of TestKelHtml.
QTEST_GUILESS_MAIN(TestKelHtml)
#include "tst_kelhtml.moc"
