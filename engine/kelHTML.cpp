// TkelHTMLRTF: HTML scanner, tag-name recognition and the character-entity list.
#include "kelHTML.h"
#include "kelBytes.h"
#include "kelSideJob.h"
#include "kelSyntaxInternal.h"
#include "kelSyntaxLoop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using kel::Byte;
using kel_detail::CopyBytes;
using kel_detail::CopyShortBytes;

constexpr char kCR = '\r';
constexpr char kLF = '\n';

using ByteSet = std::array<bool, 256>;

template <typename Pred> constexpr ByteSet MakeSet(Pred pred) {
    ByteSet set{};
    for (int c = 0; c < 256; ++c)
        set[static_cast<std::size_t>(c)] = pred(c);
    return set;
}

// Continuation of a blank run: control characters and space, but not NUL, TAB, LF or CR.
constexpr ByteSet kBlankRun =
    MakeSet([](int c) { return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 32); });
// Continuation of a word run inside a tag (or before the first tag).
constexpr ByteSet kWordRun =
    MakeSet([](int c) { return c > 32 && c != '"' && c != '=' && c != '>'; });
// Continuation of an unquoted attribute value.
constexpr ByteSet kValueRun = MakeSet([](int c) { return c > 32 && c != '>'; });
// Continuation of a double-quoted string.
constexpr ByteSet kQuotedRun =
    MakeSet([](int c) { return c != 0 && c != 10 && c != 13 && c != '"'; });
// Text content, up to a control character, "<" or an ampersand that may start an entity.
constexpr ByteSet kTextRun = MakeSet([](int c) { return !(c < 32 || c == '<' || c == '&'); });
// A comment or server-block piece, up to a line end, the text's end or a ">" that may close it.
constexpr ByteSet kBlockRun =
    MakeSet([](int c) { return !(c == 0 || c == 10 || c == 13 || c == '>'); });
// The characters that RTF escapes with a backslash. Every test for them is made from this one
// list: the table below, the block tests of EscapeText and the direct loop's fast path.
constexpr char kRtfSpecials[] = {'\\', '{', '}'};
constexpr ByteSet kRtfSpecial = MakeSet([](int c) {
    for (const char special : kRtfSpecials)
        if (c == Byte(special)) return true;
    return false;
});

// Backslashes and braces are rare, so EscapeText looks for them many bytes at a time: 16 with
// SSE2, else 8 in a word. The last block of a text may overlap the one before it.
#if defined(__SSE2__)
using Block = __m128i;
constexpr std::size_t kBlock = 16;
inline Block LoadBlock(const char* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Eight to sixteen bytes: the first eight and the last eight, which may overlap.
inline Block LoadHalves(const char* p, std::size_t n) noexcept {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
}
// Four to eight bytes: the first four and the last four, which may overlap.
inline Block LoadQuarters(const char* p, std::size_t n) noexcept {
    std::int32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail));
}
// One bit for each byte of the block that RTF escapes, the first byte in bit 0.
inline unsigned RtfSpecialMask(Block block) noexcept {
    __m128i hits = _mm_cmpeq_epi8(block, _mm_set1_epi8(kRtfSpecials[0]));
    for (std::size_t i = 1; i < std::size(kRtfSpecials); ++i)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kRtfSpecials[i])));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
inline bool HasRtfSpecial(Block block) noexcept {
    return RtfSpecialMask(block) != 0;
}
#else
using Block = std::uint64_t;
constexpr std::size_t kBlock = 8;
inline Block LoadBlock(const char* p) noexcept {
    Block block;
    std::memcpy(&block, p, sizeof block);
    return block;
}
// Four to eight bytes: the first four and the last four, which may overlap.
inline Block LoadHalves(const char* p, std::size_t n) noexcept {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return head | (static_cast<Block>(tail) << 32);
}
constexpr bool HasRtfSpecial(Block block) noexcept {
    constexpr Block kOnes = 0x0101010101010101u;
    constexpr Block kHighs = 0x8080808080808080u;
    const auto hasZero = [](Block v) { return (v - kOnes) & ~v & kHighs; };
    Block hits = 0;
    for (const char special : kRtfSpecials)
        hits |= hasZero(block ^ (kOnes * Byte(special)));
    return hits != 0;
}
#endif

// Skips the characters of a run. The runs work on a local pointer: a store to a member
// through the scanner would make the compiler reload the position after every character.
inline const char* SkipRun(const ByteSet& run, const char* p) noexcept {
    while (run[Byte(*p)])
        ++p;
    return p;
}

// A run that may be long (text content, a quoted string, an attribute value, a comment):
// where sixteen characters of the text are left, they are tested at once against the run's
// stop characters, which are those the run's table excludes: every character at or below
// `AtOrBelow` (-1 for none) and the characters `Stops`.
template <int AtOrBelow, char... Stops>
inline const char* SkipLongRun(const ByteSet& run, const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    while (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
        const Block block = LoadBlock(p);
        __m128i hits = _mm_setzero_si128();
        if constexpr (AtOrBelow >= 0) {
            const __m128i limit = _mm_set1_epi8(static_cast<char>(AtOrBelow));
            hits = _mm_cmpeq_epi8(_mm_max_epu8(block, limit), limit);
        }
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Stops)))), ...);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return p + std::countr_zero(mask);
        p += kBlock;
    }
#else
    (void)end;
#endif
    return SkipRun(run, p);
}

inline const char* SkipText(const char* p, const char* end) noexcept {
    return SkipLongRun<31, '<', '&'>(kTextRun, p, end);
}
inline const char* SkipQuoted(const char* p, const char* end) noexcept {
    return SkipLongRun<-1, '\0', '\n', '\r', '"'>(kQuotedRun, p, end);
}
inline const char* SkipValue(const char* p, const char* end) noexcept {
    return SkipLongRun<32, '>'>(kValueRun, p, end);
}
inline const char* SkipBlock(const char* p, const char* end) noexcept {
    return SkipLongRun<-1, '\0', '\n', '\r', '>'>(kBlockRun, p, end);
}

// Escapes, in place, a text whose first special character is at or after `from`: the text
// grows by one byte per special character and is rewritten from its end, so the string's
// own buffer is reused.
[[gnu::noinline]] void EscapeFrom(std::string& text, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t extra = 0;
    for (std::size_t i = from; i < n; ++i)
        extra += kRtfSpecial[Byte(text[i])];
    if (extra == 0) return;
    text.resize(n + extra);
    char* data = text.data();
    for (std::size_t i = n; extra != 0;) {
        const char c = data[--i];
        data[i + extra] = c;
        if (kRtfSpecial[Byte(c)]) data[i + --extra] = '\\';
    }
}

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
    for (const Row& row : rows)
        buckets[static_cast<std::size_t>(row.bucket)] = row.names;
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

// The "//" rule for a text that begins with a blank or control character.
bool BeginsWithSlashesAfterTrim(const char* data, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < n && Byte(data[i]) <= 32)
        ++i;
    // The second slash is above 32, so trimming the end can never take it away.
    return i + 1 < n && data[i] == '/' && data[i + 1] == '/';
}

// The token operations fill strings that the loop reuses; a string's length is set without its
// new bytes being filled first, since they are all written at once. GetToken copies a token of
// up to 16 bytes from the text as 16 bytes, with no branch on its length, where the text has
// them: up to and including its terminating NUL, which c_str() guarantees. No string is read
// past its size.
constexpr std::size_t kWideCopy = 16;

// Gives s room for `room` bytes, lets `write` fill them and sets its length to n (n <= room).
template <typename Write>
inline void Overwrite(std::string& s, std::size_t room, std::size_t n, Write write) {
    s.resize_and_overwrite(room, [&write, n](char* out, std::size_t) {
        write(out);
        return n;
    });
}

// The slow path of GetToken: a long token, or one too near the text's end for a wide copy.
[[gnu::noinline]] void AssignCopy(std::string& s, const char* p, std::size_t n) {
    Overwrite(s, n, n, [p, n](char* out) { CopyBytes(out, p, n); });
}

// "\cfN " for the colour indices 0 to 99, so that a fragment starts with fixed-size moves.
// The prefix is at most six characters; its length rides in the last of its eight bytes,
// so that a table row is one word.
struct FragmentPrefix {
    char bytes[7];
    std::uint8_t size;
};

constexpr std::array<FragmentPrefix, 100> MakePrefixes() {
    std::array<FragmentPrefix, 100> prefixes{};
    for (int i = 0; i < 100; ++i) {
        FragmentPrefix& p = prefixes[static_cast<std::size_t>(i)];
        std::size_t k = 0;
        p.bytes[k++] = '\\';
        p.bytes[k++] = 'c';
        p.bytes[k++] = 'f';
        if (i >= 10) p.bytes[k++] = static_cast<char>('0' + i / 10);
        p.bytes[k++] = static_cast<char>('0' + i % 10);
        p.bytes[k++] = ' ';
        p.size = static_cast<std::uint8_t>(k);
    }
    return prefixes;
}

constexpr auto kPrefixes = MakePrefixes();
static_assert(sizeof(FragmentPrefix) == 8);

// First characters that may call for another colour: a slash ("//" rule), a blank or control
// character (the rule after trimming) and the double quote (quoted attribute values).
constexpr ByteSet kMayRecolour = MakeSet([](int c) { return c <= 32 || c == '/' || c == '"'; });

// FormatToken's two recolouring rules: the colour index a text of n bytes is written in, asked
// for `color`. A text of no bytes has its terminating NUL to read.
inline std::int32_t RecolouredIndex(std::int32_t color, const char* data, std::size_t n) {
    const unsigned char first = Byte(data[0]);
    if (!kMayRecolour[first]) return color;
    if (first == '/') return n >= 2 && data[1] == '/' ? 2 : color;
    if (first == '"') return color == 10 ? 6 : color;
    return n > 2 && BeginsWithSlashesAfterTrim(data, n) ? 2 : color;
}

[[gnu::noinline]] void FormatLong(const FragmentPrefix& prefix, const std::string& text,
                                  std::string& fragment) {
    const std::size_t p = prefix.size;
    const std::size_t n = text.size();
    Overwrite(fragment, p + n, p + n, [&prefix, &text, p, n](char* out) {
        std::memcpy(out, prefix.bytes, 4);
        std::memcpy(out + p - 4, prefix.bytes + p - 4, 4);
        CopyBytes(out + p, text.data(), n);
    });
}

// A fragment for a colour index outside the prefix table; no colour table has that many.
[[gnu::noinline]] void FormatAnyIndex(std::int32_t color, const std::string& text,
                                      std::string& fragment) {
    fragment = "\\cf" + std::to_string(color);
    fragment += ' ';
    fragment += text;
}

// The handler of each character code, by its place in InitCharHandlers's list.
enum class Handler : std::uint8_t {
    End,
    LineFeed,
    Return,
    Blank,
    Quote,
    Entity,
    TagOpen,
    Equals,
    TagClose,
    Word
};
constexpr std::size_t kHandlerCount = 10;

constexpr std::array<Handler, 256> MakeHandlerOfChar() {
    std::array<Handler, 256> handlers{};
    for (int c = 0; c < 256; ++c) {
        Handler handler = Handler::Word;
        if (c == 0)
            handler = Handler::End;
        else if (c == 10)
            handler = Handler::LineFeed;
        else if (c == 13)
            handler = Handler::Return;
        else if (c <= 32)
            handler = Handler::Blank;
        else if (c == '"')
            handler = Handler::Quote;
        else if (c == '&')
            handler = Handler::Entity;
        else if (c == '<')
            handler = Handler::TagOpen;
        else if (c == '=')
            handler = Handler::Equals;
        else if (c == '>')
            handler = Handler::TagClose;
        handlers[static_cast<std::size_t>(c)] = handler;
    }
    return handlers;
}

constexpr auto kHandlerOfChar = MakeHandlerOfChar();

// Indexed by every value the 8-bit kind can hold, so that no lookup needs a range check.
constexpr std::array<std::int32_t, 256> kColorOfKind = {11, 1, 2, 3, 4, 11, 5, 6, 7, 8, 9, 10};

#if defined(__SSE2__)
// The prefixes again as 16-byte blocks, zero after the prefix, to be or-ed with the text.
struct alignas(16) PrefixBlock {
    char bytes[16];
};

constexpr std::array<PrefixBlock, 100> MakePrefixBlocks() {
    std::array<PrefixBlock, 100> blocks{};
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < kPrefixes[i].size; ++k)
            blocks[i].bytes[k] = kPrefixes[i].bytes[k];
    return blocks;
}

constexpr auto kPrefixBlocks = MakePrefixBlocks();
#endif
} // namespace

// The document loop of this very class, which SaveToStream runs for an object of exactly this
// class (the registry in kelSyntaxInternal.h): the token operations are called directly, and
// the object is the loop's fast path.
//
// A token of at most 16 bytes with nothing to escape, the most common kind by far, is written
// by the direct loop without going through the token and fragment strings: its bytes are read
// once from the text, the fragment is put together in two 16-byte registers and stored into
// the stream at once. The bytes are exactly those of GetToken, EscapeText and FormatToken;
// every other token takes the usual way. Reading back a fragment just stored piecewise into a
// string costs more than all the rest of a token's work, as the store cannot be forwarded.
struct kel_detail::HtmlLoop {
    template <typename Stream> bool WriteToken(TkelHTMLRTF& writer, Stream& stream) const {
#if defined(__SSE2__)
        const char* const p = writer.Source + writer.TokenStart;
        const auto n = static_cast<std::size_t>(writer.Position - writer.TokenStart);
        // Up to and including the text's terminating NUL may be read.
        if (n - 1 >= kWideCopy || writer.SourceEnd - p < static_cast<std::ptrdiff_t>(kWideCopy) - 1)
            return false;
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned inToken = (1u << n) - 1;
        if ((RtfSpecialMask(text) & inToken) != 0) return false;
        const std::int32_t result = RecolouredIndex(writer.TkelHTMLRTF::GetTokenColor(), p, n);
        if (static_cast<std::uint32_t>(result) >= kPrefixBlocks.size()) return false;
        if (n == 2 && p[0] == kCR && p[1] == kLF) WritePiece(stream, "\\par ");
        // The prefix is "\cfN " or "\cfNN ": the text goes after its five or six bytes.
        const std::size_t size = result >= 10 ? 6 : 5;
        const __m128i six = _mm_set1_epi8(static_cast<char>(size == 6 ? -1 : 0));
        const __m128i head =
            _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(
                             kPrefixBlocks[static_cast<std::size_t>(result)].bytes)),
                         _mm_or_si128(_mm_and_si128(six, _mm_slli_si128(text, 6)),
                                      _mm_andnot_si128(six, _mm_slli_si128(text, 5))));
        const __m128i tail = _mm_or_si128(_mm_and_si128(six, _mm_srli_si128(text, 10)),
                                          _mm_andnot_si128(six, _mm_srli_si128(text, 11)));
        const auto length = static_cast<std::int32_t>(size + n);
        static_assert(kSlack == 2 * sizeof(__m128i));
        if (char* const room = StreamRoom::ShortRoom(stream)) [[likely]] {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(room), head);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 16), tail);
            StreamRoom::CommitShort(stream, length);
        } else {
            alignas(16) char fragment[kSlack];
            _mm_store_si128(reinterpret_cast<__m128i*>(fragment), head);
            _mm_store_si128(reinterpret_cast<__m128i*>(fragment + 16), tail);
            WritePiece(stream, std::string_view(fragment, static_cast<std::size_t>(length)));
        }
        return true;
#else
        (void)writer;
        (void)stream;
        return false;
#endif
    }

    void Next(TkelHTMLRTF& writer) const {
        writer.Advance<false>();
    }

    // For a memory stream: a long text is scanned in two halves at once, each half's tokens
    // going through the operations of a scanner of its own.
    static void WriteToMemory(TkelRTFSyntax& writer, TMemoryStream& stream);
    // Where the second half of the writer's text from `from` on may start, or -1.
    static std::int32_t FindSecondHalf(const TkelHTMLRTF& writer, std::int32_t from);
};

namespace {

// The document loop with this class's own token operations, inlined into it. Flattened, as
// WriteTokensDirect below: without it vesk-rtf --raw takes 44.0 instructions a byte of the
// 1 MB page of bench/bench-engine instead of 40.4.
[[gnu::flatten]] void WriteToFile(TkelRTFSyntax& writer, TFileWriteStream& stream) {
    WriteDocument<true>(static_cast<TkelHTMLRTF&>(writer), stream, kel_detail::HtmlLoop{});
}

const TDirectLoop& HtmlDirectLoop() noexcept {
    static const TDirectLoop loop{&typeid(TkelHTMLRTF), &kel_detail::HtmlLoop::WriteToMemory,
                                  &WriteToFile};
    return loop;
}

// The unit fills its shared tables before any scanner can exist.
const bool kUnitStarted =
    (BuildCharValues(), EntityIndex(), RegisterDirectLoop(&HtmlDirectLoop()), true);

const char kEmptyText[1] = {'\0'};

} // namespace

std::array<std::int32_t, 256> CharValues{};

void BuildCharValues() noexcept {
    for (int c = 0; c < 256; ++c) {
        std::int32_t value = 0;
        if (c == '!')
            value = 123;
        else if (c == '/')
            value = 122;
        else if (c >= 'A' && c <= 'Z')
            value = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 1;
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
    case HtmlTokenKind::Entity:
        return "Entity";
    case HtmlTokenKind::ServerBlock:
        return "ServerBlock";
    case HtmlTokenKind::Comment:
        return "Comment";
    case HtmlTokenKind::AttrName:
        return "AttrName";
    case HtmlTokenKind::KnownTag:
        return "KnownTag";
    case HtmlTokenKind::EndOfText:
        return "EndOfText";
    case HtmlTokenKind::Blank:
        return "Blank";
    case HtmlTokenKind::Quoted:
        return "Quoted";
    case HtmlTokenKind::Punctuation:
        return "Punctuation";
    case HtmlTokenKind::PlainText:
        return "PlainText";
    case HtmlTokenKind::UnknownTag:
        return "UnknownTag";
    case HtmlTokenKind::AttrValue:
        return "AttrValue";
    }
    return "?";
}

std::int32_t TkelHTMLRTF::ColorOf(HtmlTokenKind kind) noexcept {
    const auto k = static_cast<std::size_t>(kind);
    return kColorOfKind[k];
}

TkelHTMLRTF::TkelHTMLRTF() : Source(kEmptyText), SourceEnd(kEmptyText) {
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
        ((Buckets[H] = kBucketNames[H][0].empty()
                           ? &TkelHTMLRTF::RecogniseEmpty
                           : &TkelHTMLRTF::RecogniseBucket<static_cast<int>(H)>),
         ...);
    }
    (std::make_index_sequence<kBucketCount>{});
}

void TkelHTMLRTF::InitCharHandlers() {
    static constexpr std::array<CharHandler, kHandlerCount> kHandlers = {
        &TkelHTMLRTF::ScanEnd,     &TkelHTMLRTF::ScanLineFeed, &TkelHTMLRTF::ScanReturn,
        &TkelHTMLRTF::ScanBlank,   &TkelHTMLRTF::ScanQuote,    &TkelHTMLRTF::ScanEntity,
        &TkelHTMLRTF::ScanTagOpen, &TkelHTMLRTF::ScanEquals,   &TkelHTMLRTF::ScanTagClose,
        &TkelHTMLRTF::ScanWord};
    for (std::size_t c = 0; c < 256; ++c)
        CharHandlers[c] = kHandlers[static_cast<std::size_t>(kHandlerOfChar[c])];
}

void TkelHTMLRTF::EscapeText(std::string& text) {
    const char* const data = text.data();
    const std::size_t n = text.size();
    // Most tokens are one character, most others two or three: the first, middle and last
    // cover those.
    if (n < 4) {
        if (n == 1) {
            if (kRtfSpecial[Byte(data[0])]) EscapeFrom(text, 0);
        } else if (n != 0 && (kRtfSpecial[Byte(data[0])] | kRtfSpecial[Byte(data[1])] |
                              kRtfSpecial[Byte(data[n - 1])])) {
            EscapeFrom(text, 0);
        }
        return;
    }
#if defined(__SSE2__)
    if (n < kBlock / 2) {
        if (HasRtfSpecial(LoadQuarters(data, n))) EscapeFrom(text, 0);
        return;
    }
#endif
    if (n < kBlock) {
        if (HasRtfSpecial(LoadHalves(data, n))) EscapeFrom(text, 0);
        return;
    }
    for (std::size_t i = 0;; i += kBlock) {
        if (i > n - kBlock) i = n - kBlock;
        if (HasRtfSpecial(LoadBlock(data + i))) return EscapeFrom(text, i);
        if (i == n - kBlock) return;
    }
}

void TkelHTMLRTF::FormatToken(std::int32_t color, const std::string& text, std::string& fragment) {
    const char* data = text.data();
    const std::size_t n = text.size();
    const std::int32_t result = RecolouredIndex(color, data, n);
    if (static_cast<std::uint32_t>(result) >= kPrefixes.size())
        return FormatAnyIndex(result, text, fragment);
    const FragmentPrefix& prefix = kPrefixes[static_cast<std::size_t>(result)];
    const std::size_t p = prefix.size;
    if (n > kWideCopy) return FormatLong(prefix, text, fragment);
    // The prefix's eight bytes end with its size, which the text then overwrites.
    Overwrite(fragment, sizeof prefix + n, p + n, [&prefix, data, p, n](char* out) {
        std::memcpy(out, prefix.bytes, sizeof prefix);
        CopyShortBytes(out + p, data, n);
    });
}

// Makes the next token current. The character's handler is the one CharHandlers holds, called
// through the table, or with `ThroughTable` false chosen by a switch, so that the direct loop
// has the handlers inlined: for an object of exactly this class the table holds these very
// handlers, as the constructor fills it and nothing else writes it.
template <bool ThroughTable> inline void TkelHTMLRTF::Advance() {
    TokenStart = Position;
    const unsigned char c = Byte(Source[Position]);
    switch (State) {
    case HtmlScanState::InServerBlock:
        ScanServerBlock();
        return;
    case HtmlScanState::InComment:
        ScanComment();
        return;
    case HtmlScanState::InText:
        // Most text tokens are a "<" or a line break, which ScanText would hand straight to
        // their character's handler; doing that here spares the run scanner's set-up.
        if (c >= 32 && c != '<') {
            ScanText();
            return;
        }
        break;
    default:
        break;
    }
    if constexpr (ThroughTable) {
        (this->*CharHandlers[c])();
        return;
    }
    switch (kHandlerOfChar[c]) {
    case Handler::End:
        ScanEnd();
        return;
    case Handler::LineFeed:
        ScanLineFeed();
        return;
    case Handler::Return:
        ScanReturn();
        return;
    case Handler::Blank:
        ScanBlank();
        return;
    case Handler::Quote:
        ScanQuote();
        return;
    case Handler::Entity:
        ScanEntity();
        return;
    case Handler::TagOpen:
        ScanTagOpen();
        return;
    case Handler::Equals:
        ScanEquals();
        return;
    case Handler::TagClose:
        ScanTagClose();
        return;
    case Handler::Word:
        ScanWord();
        return;
    }
}

void TkelHTMLRTF::Next() {
    Advance<true>();
}

bool TkelHTMLRTF::AtEnd() {
    return TokenKind == HtmlTokenKind::EndOfText;
}

void TkelHTMLRTF::GetToken(std::string& token) {
    const char* p = Source + TokenStart;
    const auto n = static_cast<std::size_t>(Position - TokenStart);
    // Up to and including the text's terminating NUL may be read.
    if (n > kWideCopy || SourceEnd - p < static_cast<std::ptrdiff_t>(kWideCopy) - 1)
        return AssignCopy(token, p, n);
    Overwrite(token, kWideCopy, n, [p](char* out) { std::memcpy(out, p, kWideCopy); });
}

std::int32_t TkelHTMLRTF::GetTokenColor() {
    return ColorOf(TokenKind);
}

void TkelHTMLRTF::SetLine(const std::string& text) {
    // Positions are 32-bit; a longer text could not be addressed.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("The text is too long to colour (2 GiB or more)");
    Source = text.c_str();
    SourceEnd = Source + text.size();
    Position = 0;
    Next();
}

void TkelHTMLRTF::ScanEnd() {
    TokenKind = HtmlTokenKind::EndOfText;
}

void TkelHTMLRTF::ScanBlank() {
    TokenKind = HtmlTokenKind::Blank;
    Position = static_cast<std::int32_t>(SkipRun(kBlankRun, Source + Position + 1) - Source);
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
    const char* p = SkipQuoted(Source + Position + 1, SourceEnd);
    if (*p == '"') ++p;
    Position = static_cast<std::int32_t>(p - Source);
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
        Position = static_cast<std::int32_t>(SkipValue(Source + Position + 1, SourceEnd) - Source);
        break;
    default:
        TokenKind = HtmlTokenKind::AttrName;
        Position = static_cast<std::int32_t>(SkipRun(kWordRun, Source + Position + 1) - Source);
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
    const char* p = Source + Position;
    for (;;) {
        p = SkipBlock(p, SourceEnd);
        if (*p != '>') break; // NUL, LF or CR: the piece ends before it
        const bool closes = p > Source && p[-1] == '%';
        ++p;
        if (closes) {
            State = HtmlScanState::InText;
            break;
        }
    }
    Position = static_cast<std::int32_t>(p - Source);
}

void TkelHTMLRTF::ScanComment() {
    TokenKind = HtmlTokenKind::Comment;
    const char c = Source[Position];
    if (c == '\0' || c == kLF || c == kCR) {
        (this->*CharHandlers[Byte(c)])();
        return;
    }
    const char* p = Source + Position;
    for (;;) {
        p = SkipBlock(p, SourceEnd);
        if (*p != '>') break;
        const bool closes = p - Source > 1 && p[-1] == '-' && p[-2] == '-';
        ++p;
        if (closes) {
            State = HtmlScanState::InText;
            break;
        }
    }
    Position = static_cast<std::int32_t>(p - Source);
}

void TkelHTMLRTF::ScanText() {
    const unsigned char first = Byte(Source[Position]);
    if (first < 32 || first == '<') {
        (this->*CharHandlers[first])();
        return;
    }
    TokenKind = HtmlTokenKind::PlainText;
    const char* p = Source + Position;
    for (;;) {
        p = SkipText(p, SourceEnd);
        if (*p != '&') break; // a control character or "<"
        const int entity = FindEntity(p);
        if (entity >= 0) {
            PendingEntity = entity;
            State = HtmlScanState::Start;
            break;
        }
        ++p;
    }
    Position = static_cast<std::int32_t>(p - Source);
}

HtmlTokenKind TkelHTMLRTF::LookupTagName(const char* p) {
    NameStart = p;
    const std::int32_t hash = HashName(p);
    if (hash >= kBucketCount) return HtmlTokenKind::AttrName;
    return (this->*Buckets[static_cast<std::size_t>(hash)])();
}

std::int32_t TkelHTMLRTF::HashName(const char* p) {
    // A text is shorter than 2 GiB, so the 64-bit sum cannot overflow; it is capped on the
    // way out, as any sum from 244 on answers the same.
    std::int64_t sum = 0;
    const char* q = p;
    for (std::int32_t value; (value = CharValues[Byte(*q)]) != 0; ++q)
        sum += value;
    for (; *q >= '0' && *q <= '9'; ++q)
        sum += *q - '0';
    NameLength = static_cast<std::int32_t>(q - p);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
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

HtmlTokenKind TkelHTMLRTF::RecogniseEmpty() {
    return HtmlTokenKind::UnknownTag;
}

namespace {

// Texts from this length on are coloured in two halves at once.
constexpr std::size_t kTwoHalvesFrom = std::size_t{1} << 18;
// How far past the middle a line is looked for whose state can be told in advance.
constexpr std::size_t kSplitSearch = std::size_t{1} << 16;

// No position reaches it: a text is shorter than 2 GiB.
constexpr std::int32_t kToTheEnd = std::numeric_limits<std::int32_t>::max();

// The scanner's tokens with its own operations inlined, up to the token that ends at or after
// `stopAt`. Without the flattening a pass in memory (bench_engine) takes 58.5 instructions a
// byte of the 1 MB page instead of 53.9.
[[gnu::flatten]] void WriteTokensDirect(TkelHTMLRTF& writer, TMemoryStream& stream,
                                        std::int32_t stopAt) {
    WriteTokens<true>(
        writer, stream, [stopAt](const TkelHTMLRTF& w) { return w.CurrentPosition() >= stopAt; },
        kel_detail::HtmlLoop{});
}

void WriteDocumentDirect(TkelHTMLRTF& writer, TMemoryStream& stream) {
    WriteDocumentHead(writer, stream);
    WriteTokensDirect(writer, stream, kToTheEnd);
    WriteDocumentTail(stream);
}

} // namespace

std::int32_t kel_detail::HtmlLoop::FindSecondHalf(const TkelHTMLRTF& writer, std::int32_t from) {
    // Every line starts a token, whatever the state: no token runs over a line end. A line that
    // follows one ending in ">" almost always starts in text, and that is the state the second
    // half is scanned from; the first half then tells whether it was right.
    const char* const begin = writer.Source + from;
    const char* p = begin + (writer.SourceEnd - begin) / 2;
    const char* const limit = std::min(writer.SourceEnd, p + kSplitSearch);
    while (p < limit) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)));
        if (p == nullptr) break;
        const char* end = p;
        if (end > begin && end[-1] == kCR) --end;
        ++p;
        if (end > begin && end[-1] == '>' && p < writer.SourceEnd)
            return static_cast<std::int32_t>(p - writer.Source);
    }
    return -1;
}

void kel_detail::HtmlLoop::WriteToMemory(TkelRTFSyntax& base, TMemoryStream& stream) {
    auto& writer = static_cast<TkelHTMLRTF&>(base);
    const std::int32_t split =
        static_cast<std::size_t>(writer.SourceEnd - (writer.Source + writer.TokenStart)) >=
                    kTwoHalvesFrom &&
                !writer.AtEnd()
            ? FindSecondHalf(writer, writer.TokenStart)
            : -1;
    if (split < 0) {
        WriteDocumentDirect(writer, stream);
        return;
    }

    // The second half goes into a stream of its own on another thread, scanned by a second
    // scanner over the same text from the guessed state.
    TkelHTMLRTF second;
    second.Source = writer.Source;
    second.SourceEnd = writer.SourceEnd;
    second.Position = split;
    second.State = HtmlScanState::InText;
    second.PendingEntity = -1;
    second.TokenKind = HtmlTokenKind::Blank;
    // Kept from one text to the next, like the caller's own stream: fresh memory for it on
    // every pass would cost a page fault every few kilobytes.
    static thread_local TMemoryStream callersSecondStream;
    TMemoryStream& secondStream = callersSecondStream; // the helper thread writes the caller's
    secondStream.Clear();
    kel::TSideJob helper;
    const bool started =
        helper.Start([&second, &secondStream, split, total = writer.SourceEnd - writer.Source] {
            // About what the engine writes per byte of text; the stream grows past it.
            secondStream.Reserve(static_cast<std::size_t>(total - split) / 4 * 9);
            second.Next();
            WriteTokensDirect(second, secondStream, kToTheEnd);
        });
    if (!started) {
        // No thread to be had: one half after the other, as usual.
        WriteDocumentDirect(writer, stream);
        return;
    }

    WriteDocumentHead(writer, stream);
    WriteTokensDirect(writer, stream, split);
    const bool stoppedThere = !writer.AtEnd() && writer.Position == split;
    const bool guessed = stoppedThere && writer.State == HtmlScanState::InText &&
                         writer.PendingEntity == -1 && writer.TokenKind == HtmlTokenKind::Blank;
    if (!guessed) {
        // The first half ended early (a NUL) or in another state: its scanner goes on alone,
        // and what the second one wrote is dropped.
        if (stoppedThere) {
            writer.Next();
            WriteTokensDirect(writer, stream, kToTheEnd);
        }
        WriteDocumentTail(stream);
        return;
    }
    helper.Join();
    WritePiece(stream, secondStream.View());
    // The first scanner ends as if it had scanned the second half itself.
    writer.State = second.State;
    writer.Position = second.Position;
    writer.TokenStart = second.TokenStart;
    writer.TokenKind = second.TokenKind;
    writer.PendingEntity = second.PendingEntity;
    writer.NameLength = second.NameLength;
    writer.NameStart = second.NameStart;
    writer.CompareCursor = second.CompareCursor;
    WriteDocumentTail(stream);
}
