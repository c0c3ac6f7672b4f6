// TkelHTMLRTF: HTML scanner, tag-name recognition and the character-entity list.
#include "kelHTML.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The text is a byte string and char may be signed; every table lookup goes through here.
constexpr unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }

constexpr char kCR = '\r';
constexpr char kLF = '\n';

using ByteSet = std::array<bool, 256>;

template <typename Pred> constexpr ByteSet MakeSet(Pred pred) {
    ByteSet set{};
    for (int c = 0; c < 256; ++c) set[static_cast<std::size_t>(c)] = pred(c);
    return set;
}

// Continuation of a blank run: control characters and space, but not NUL, TAB, LF or CR.
constexpr ByteSet kBlankRun =
    MakeSet([](int c) { return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 32); });
// Continuation of a word run inside a tag (or before the first tag).
constexpr ByteSet kWordRun = MakeSet([](int c) { return c > 32 && c != '"' && c != '=' && c != '>'; });
// Continuation of an unquoted attribute value.
constexpr ByteSet kValueRun = MakeSet([](int c) { return c > 32 && c != '>'; });
// Continuation of a double-quoted string.
constexpr ByteSet kQuotedRun = MakeSet([](int c) { return c != 0 && c != 10 && c != 13 && c != '"'; });
// Characters that end or interrupt a run of text content.
constexpr ByteSet kTextStop = MakeSet([](int c) { return c < 32 || c == '<' || c == '&'; });
// Characters at which a comment or server-block piece must look closer.
constexpr ByteSet kBlockStop = MakeSet([](int c) { return c == 0 || c == 10 || c == 13 || c == '>'; });
// Characters that RTF escaping touches.
constexpr ByteSet kRtfSpecial = MakeSet([](int c) { return c == '\\' || c == '{' || c == '}'; });

constexpr unsigned char FoldAscii(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

constexpr std::array<std::array<std::string_view, 3>, kBucketCount> MakeBuckets() {
    struct Row {
        int bucket;
        std::array<std::string_view, 3> names;
    };
    constexpr Row rows[] = {
#include "kelHTML_tags.inc"
    };
    std::array<std::array<std::string_view, 3>, kBucketCount> buckets{};
    for (const Row& row : rows) buckets[static_cast<std::size_t>(row.bucket)] = row.names;
    return buckets;
}

constexpr auto kBucketNames = MakeBuckets();

// Entities grouped by the folded character after the ampersand, each group in list order,
// so that the search tries only entries that can match and still finds the first one.
struct EntityIndexTable {
    std::array<std::vector<std::uint8_t>, 256> byLead;
    EntityIndexTable() {
        for (int i = 0; i < kEntityCount; ++i) {
            const std::string_view entry = EntityList[static_cast<std::size_t>(i)];
            byLead[FoldAscii(Byte(entry[1]))].push_back(static_cast<std::uint8_t>(i));
        }
    }
};

bool EntityMatchesAt(std::string_view entry, const char* p) noexcept {
    // Stops at the first difference; the text's NUL differs from every entry character.
    for (const char e : entry) {
        if (FoldAscii(Byte(e)) != FoldAscii(Byte(*p))) return false;
        ++p;
    }
    return true;
}

const EntityIndexTable& EntityIndex() {
    static const EntityIndexTable table;
    return table;
}

int FindEntity(const char* p) {
    for (const std::uint8_t i : EntityIndex().byLead[FoldAscii(Byte(p[1]))])
        if (EntityMatchesAt(EntityList[i], p)) return i;
    return -1;
}

bool BeginsWithSlashesAfterTrim(const std::string& text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && Byte(text[i]) <= 32) ++i;
    return i + 1 < n && text[i] == '/' && text[i + 1] == '/';
}

void AppendDecimal(std::string& out, std::int32_t value) {
    if (value >= 0 && value < 100) {
        if (value >= 10) out.push_back(static_cast<char>('0' + value / 10));
        out.push_back(static_cast<char>('0' + value % 10));
    } else {
        out += std::to_string(value);
    }
}

constexpr std::int32_t kColorOfKind[12] = {11, 1, 2, 3, 4, 11, 5, 6, 7, 8, 9, 10};

// The unit fills its shared tables before any scanner can exist.
const bool kUnitStarted = (BuildCharValues(), EntityIndex(), true);

const char kEmptyText[1] = {'\0'};

} // namespace

std::array<std::int32_t, 256> CharValues{};

void BuildCharValues() noexcept {
    for (int c = 0; c < 256; ++c) {
        std::int32_t value = 0;
        if (c == '!') value = 123;
        else if (c == '/') value = 122;
        else if (c >= 'A' && c <= 'Z') value = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 1;
        CharValues[static_cast<std::size_t>(c)] = value;
    }
}

const std::array<std::string_view, kEntityCount> EntityList = {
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
    "&#185;",   "&#186;",   "&#188;",   "&#189;",   "&#190;",   "&#191;",   "&#215;",
};

const char* TokenName(HtmlTokenKind kind) noexcept {
    switch (kind) {
    case HtmlTokenKind::Entity: return "Entity";
    case HtmlTokenKind::ServerBlock: return "ServerBlock";
    case HtmlTokenKind::Comment: return "Comment";
    case HtmlTokenKind::AttrName: return "AttrName";
    case HtmlTokenKind::KnownTag: return "KnownTag";
    case HtmlTokenKind::EndOfText: return "EndOfText";
    case HtmlTokenKind::Blank: return "Blank";
    case HtmlTokenKind::Quoted: return "Quoted";
    case HtmlTokenKind::Punctuation: return "Punctuation";
    case HtmlTokenKind::PlainText: return "PlainText";
    case HtmlTokenKind::UnknownTag: return "UnknownTag";
    case HtmlTokenKind::AttrValue: return "AttrValue";
    }
    return "?";
}

std::int32_t TkelHTMLRTF::ColorOf(HtmlTokenKind kind) noexcept {
    const auto k = static_cast<std::size_t>(kind);
    return k < 12 ? kColorOfKind[k] : 0;
}

TkelHTMLRTF::TkelHTMLRTF() : Source(kEmptyText) {
    (void)kUnitStarted;
    InitBuckets();
    InitCharHandlers();
    SetColors({RGBColor(0, 128, 0), RGBColor(128, 0, 0), RGBColor(0, 0, 0), RGBColor(0, 0, 255),
               RGBColor(0, 0, 0), RGBColor(0, 128, 0), RGBColor(0, 0, 255), RGBColor(0, 0, 0),
               RGBColor(255, 0, 0), RGBColor(0, 0, 0), RGBColor(0, 0, 0)});
    PendingEntity = -1;
}

void TkelHTMLRTF::InitBuckets() {
    [this]<std::size_t... H>(std::index_sequence<H...>) {
        ((Buckets[H] = kBucketNames[H][0].empty() ? &TkelHTMLRTF::RecogniseEmpty
                                                  : &TkelHTMLRTF::RecogniseBucket<static_cast<int>(H)>),
         ...);
    }(std::make_index_sequence<kBucketCount>{});
}

void TkelHTMLRTF::InitCharHandlers() {
    for (int c = 0; c < 256; ++c) {
        CharHandler handler = &TkelHTMLRTF::ScanWord;
        if (c == 0) handler = &TkelHTMLRTF::ScanEnd;
        else if (c == 10) handler = &TkelHTMLRTF::ScanLineFeed;
        else if (c == 13) handler = &TkelHTMLRTF::ScanReturn;
        else if (c <= 32) handler = &TkelHTMLRTF::ScanBlank;
        else if (c == '"') handler = &TkelHTMLRTF::ScanQuote;
        else if (c == '&') handler = &TkelHTMLRTF::ScanEntity;
        else if (c == '<') handler = &TkelHTMLRTF::ScanTagOpen;
        else if (c == '=') handler = &TkelHTMLRTF::ScanEquals;
        else if (c == '>') handler = &TkelHTMLRTF::ScanTagClose;
        CharHandlers[static_cast<std::size_t>(c)] = handler;
    }
}

void TkelHTMLRTF::EscapeText(std::string& text) {
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && !kRtfSpecial[Byte(data[i])]) ++i;
    if (i == n) return;
    std::string escaped;
    escaped.reserve(n + 8);
    escaped.append(data, i);
    for (; i < n; ++i) {
        if (kRtfSpecial[Byte(data[i])]) escaped.push_back('\\');
        escaped.push_back(data[i]);
    }
    text.swap(escaped);
}

std::string TkelHTMLRTF::FormatToken(std::int32_t color, const std::string& text) {
    std::int32_t result = color;
    if (BeginsWithSlashesAfterTrim(text)) result = 2;
    if (color == 10 && !text.empty() && text[0] == '"') result = 6;
    std::string fragment;
    fragment.reserve(text.size() + 8);
    fragment.append("\\cf", 3);
    AppendDecimal(fragment, result);
    fragment.push_back(' ');
    fragment.append(text);
    return fragment;
}

void TkelHTMLRTF::Next() {
    TokenStart = Position;
    switch (State) {
    case HtmlScanState::InServerBlock: ScanServerBlock(); break;
    case HtmlScanState::InComment: ScanComment(); break;
    case HtmlScanState::InText: ScanText(); break;
    default: (this->*CharHandlers[Byte(Source[Position])])(); break;
    }
}

bool TkelHTMLRTF::AtEnd() { return TokenKind == HtmlTokenKind::EndOfText; }

std::string TkelHTMLRTF::GetToken() {
    return std::string(Source + TokenStart, static_cast<std::size_t>(Position - TokenStart));
}

std::int32_t TkelHTMLRTF::GetTokenColor() { return ColorOf(TokenKind); }

void TkelHTMLRTF::SetLine(const std::string& text) {
    // Positions are 32-bit; a longer text could not be addressed.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("The text is too long to colour (2 GiB or more)");
    Source = text.c_str();
    Position = 0;
    Next();
}

void TkelHTMLRTF::ScanEnd() { TokenKind = HtmlTokenKind::EndOfText; }

void TkelHTMLRTF::ScanBlank() {
    ++Position;
    TokenKind = HtmlTokenKind::Blank;
    while (kBlankRun[Byte(Source[Position])]) ++Position;
}

void TkelHTMLRTF::ScanLineFeed() {
    TokenKind = HtmlTokenKind::Blank;
    ++Position;
}

void TkelHTMLRTF::ScanReturn() {
    TokenKind = HtmlTokenKind::Blank;
    ++Position;
    if (Source[Position] == kLF) ++Position;
}

void TkelHTMLRTF::ScanQuote() {
    if (State == HtmlScanState::ValueNext) {
        State = HtmlScanState::InTag;
        TokenKind = HtmlTokenKind::AttrValue;
    } else {
        TokenKind = HtmlTokenKind::Quoted;
    }
    ++Position;
    while (kQuotedRun[Byte(Source[Position])]) ++Position;
    if (Source[Position] == '"') ++Position;
}

void TkelHTMLRTF::ScanEntity() {
    // The pending entry was matched at this very position by ScanText; the check only
    // matters for a scanner handed a second text while an entity was still pending.
    if (PendingEntity >= 0 && PendingEntity < kEntityCount) {
        const std::string_view entry = EntityList[static_cast<std::size_t>(PendingEntity)];
        if (EntityMatchesAt(entry, Source + Position)) {
            TokenKind = HtmlTokenKind::Entity;
            Position += static_cast<std::int32_t>(entry.size());
        }
    }
    PendingEntity = -1;
    State = HtmlScanState::InText;
}

void TkelHTMLRTF::ScanTagOpen() {
    ++Position;
    const char* p = Source + Position;
    if (p[0] == '!' && p[1] == '-' && p[2] == '-') {
        State = HtmlScanState::InComment;
        TokenKind = HtmlTokenKind::Comment;
        Position += 3;
    } else if (p[0] == '%') {
        State = HtmlScanState::InServerBlock;
        TokenKind = HtmlTokenKind::ServerBlock;
        ++Position;
    } else {
        State = HtmlScanState::TagNameNext;
        TokenKind = HtmlTokenKind::Punctuation;
    }
}

void TkelHTMLRTF::ScanEquals() {
    State = HtmlScanState::ValueNext;
    TokenKind = HtmlTokenKind::Punctuation;
    ++Position;
}

void TkelHTMLRTF::ScanTagClose() {
    State = HtmlScanState::InText;
    TokenKind = HtmlTokenKind::Punctuation;
    ++Position;
}

void TkelHTMLRTF::ScanWord() {
    switch (State) {
    case HtmlScanState::TagNameNext:
        State = HtmlScanState::InTag;
        TokenKind = LookupTagName(Source + Position);
        Position += NameLength;
        break;
    case HtmlScanState::ValueNext:
        State = HtmlScanState::InTag;
        TokenKind = HtmlTokenKind::AttrValue;
        ++Position;
        while (kValueRun[Byte(Source[Position])]) ++Position;
        break;
    default:
        TokenKind = HtmlTokenKind::AttrName;
        ++Position;
        while (kWordRun[Byte(Source[Position])]) ++Position;
        break;
    }
}

void TkelHTMLRTF::ScanServerBlock() {
    TokenKind = HtmlTokenKind::ServerBlock;
    const char c = Source[Position];
    if (c == '\0' || c == kLF || c == kCR) {
        (this->*CharHandlers[Byte(c)])();
        return;
    }
    for (;;) {
        while (!kBlockStop[Byte(Source[Position])]) ++Position;
        if (Source[Position] != '>') return; // NUL, LF or CR: the piece ends before it
        const bool closes = Position > 0 && Source[Position - 1] == '%';
        ++Position;
        if (closes) {
            State = HtmlScanState::InText;
            return;
        }
    }
}

void TkelHTMLRTF::ScanComment() {
    TokenKind = HtmlTokenKind::Comment;
    const char c = Source[Position];
    if (c == '\0' || c == kLF || c == kCR) {
        (this->*CharHandlers[Byte(c)])();
        return;
    }
    for (;;) {
        while (!kBlockStop[Byte(Source[Position])]) ++Position;
        if (Source[Position] != '>') return;
        const bool closes = Position > 1 && Source[Position - 1] == '-' && Source[Position - 2] == '-';
        ++Position;
        if (closes) {
            State = HtmlScanState::InText;
            return;
        }
    }
}

void TkelHTMLRTF::ScanText() {
    const unsigned char first = Byte(Source[Position]);
    if (first < 32 || first == '<') {
        (this->*CharHandlers[first])();
        return;
    }
    TokenKind = HtmlTokenKind::PlainText;
    for (;;) {
        while (!kTextStop[Byte(Source[Position])]) ++Position;
        if (Source[Position] != '&') return; // a control character or "<"
        const int entity = FindEntity(Source + Position);
        if (entity >= 0) {
            PendingEntity = entity;
            State = HtmlScanState::Start;
            return;
        }
        ++Position;
    }
}

HtmlTokenKind TkelHTMLRTF::LookupTagName(const char* p) {
    NameStart = p;
    const std::int32_t hash = HashName(p);
    if (hash >= kBucketCount) return HtmlTokenKind::AttrName;
    return (this->*Buckets[static_cast<std::size_t>(hash)])();
}

std::int32_t TkelHTMLRTF::HashName(const char* p) {
    // The sum saturates instead of overflowing: any sum from 244 on answers the same.
    constexpr std::int64_t kCap = std::numeric_limits<std::int32_t>::max();
    std::int64_t sum = 0;
    const char* q = p;
    while (CharValues[Byte(*q)] != 0) {
        sum = std::min(sum + CharValues[Byte(*q)], kCap);
        ++q;
    }
    while (*q >= '0' && *q <= '9') {
        sum = std::min<std::int64_t>(sum + (*q - '0'), kCap);
        ++q;
    }
    NameLength = static_cast<std::int32_t>(q - p);
    return static_cast<std::int32_t>(sum);
}

bool TkelHTMLRTF::MatchName(std::string_view name) {
    CompareCursor = NameStart;
    if (static_cast<std::int64_t>(name.size()) != NameLength) return false;
    for (const char c : name) {
        if (CharValues[Byte(c)] != CharValues[Byte(*CompareCursor)]) return false;
        ++CompareCursor;
    }
    return true;
}

template <int Bucket> HtmlTokenKind TkelHTMLRTF::RecogniseBucket() {
    for (const std::string_view name : kBucketNames[Bucket]) {
        if (name.empty()) break;
        if (MatchName(name)) return HtmlTokenKind::KnownTag;
    }
    return HtmlTokenKind::UnknownTag;
}

HtmlTokenKind TkelHTMLRTF::RecogniseEmpty() { return HtmlTokenKind::UnknownTag; }
