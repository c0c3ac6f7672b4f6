// A small, robust RTF reader: one forward pass over the bytes, bounded state, no recursion.
#include "RtfReader.h"

#include "kelBytes.h"
#include "kelSideJob.h"
#include "kelUtf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

using kel::Byte;
using kel::IsDigit;
using kel::IsLetter;

using rtf::IsText;
using rtf::kClass;
using rtf::kText;
using rtf::TControl;
using rtf::Word;

constexpr std::uint32_t kReplacement = 0xFFFD;

// ---- The fast path for the engine's own documents ----------------------------------------
//
// The colouring engine writes every document in this shape; the fast path (EngineLoop,
// FastWord, FindParagraphStart) relies on nothing else, and anything else is read by the
// tokenizer's general path:
//
//   document  = head token* "\par }"
//   head      = "{\rtf1\ansi\ansicpg" N "\deff0\deftab720{\fonttbl" font* "}" CRLF
//               "{\colortbl\red0\green0\blue0;" ("\red" N "\green" N "\blue" N ";")* "}" CRLF
//               "\deflang1033\pard\plain\f0\fs20" "\f0 "
//   font      = "{\f" N "\" family "\" charset " " name ";}"
//   token     = "\cf" N " " text            ; one coloured token of the source
//             | "\par " "\cf" N " " CRLF    ; a line break of the source
//   text      = bytes of the source, "\", "{" and "}" escaped with a backslash
//
// N is a decimal number without sign; colour numbers are one or two digits in practice, the
// two shapes EngineLoop matches as one number ("\cfN " and "\cfNN "). The raw CRLF after a
// line break's header is not text (raw line breaks only wrap RTF source), so every line ends
// with "\par \cfN " followed by CRLF, and a paragraph starts right after each "\par ": the
// places where RunInTwoHalves may start its second half.

// The loop over the engine's documents copies this many bytes at a time.
constexpr std::ptrdiff_t kBlock = 16;
// It scans 64 bytes at a time, and reads up to kBlock beyond them.
constexpr std::ptrdiff_t kReach = 64 + kBlock;

#if defined(__GNUC__)
#define VESK_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VESK_ALWAYS_INLINE
#endif

// Copies a whole block; the caller keeps only the bytes before the first special one.
inline void CopyBlock(char* to, const unsigned char* from) noexcept {
    std::memcpy(to, from, kBlock);
}

// Scans for EngineLoop: Bits(p) has bit i set when byte i of the 64 at p ends a text run, a
// backslash, a brace, CR or LF.
struct PortableScan {
    static std::uint64_t Bits(const unsigned char* p) noexcept {
#if defined(__SSE2__)
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i open = _mm_set1_epi8('{');
        const __m128i close = _mm_set1_epi8('}');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, open)),
                _mm_or_si128(_mm_cmpeq_epi8(v, close),
                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
            bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << i;
        }
        return bits;
#else
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i)
            if (kClass[p[i]] != kText) bits |= std::uint64_t{1} << i;
        return bits;
#endif
    }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VESK_RTF_AVX2 1
// Every processor with AVX2 also has BMI1 and BMI2, which the loop's bit counting gains from.
#define VESK_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
// The special bytes, each 32 times.
struct alignas(32) SpecialRows {
    unsigned char Row[5][32];
};
constexpr SpecialRows MakeSpecialRows() {
    SpecialRows rows{};
    const unsigned char specials[5] = {'\\', '{', '}', '\r', '\n'};
    for (int r = 0; r < 5; ++r)
        for (unsigned char& byte : rows.Row[r])
            byte = specials[r];
    return rows;
}
constexpr SpecialRows kSpecialRows = MakeSpecialRows();

// The same with 32-byte compares, for the processors that have them; out of line, since code
// for AVX2 cannot be inlined into the loop template.
struct Avx2Scan {
    VESK_TARGET_AVX2 __attribute__((noinline)) static std::uint64_t
    Bits(const unsigned char* p) noexcept {
        // Hidden from the optimiser, which would otherwise build the rows anew at every call
        // rather than read them. (Lambdas here would lose the target.)
        const unsigned char* rows = kSpecialRows.Row[0];
        asm("" : "+r"(rows));
        const __m256i* row = reinterpret_cast<const __m256i*>(rows);
        const __m256i backslash = _mm256_load_si256(row), open = _mm256_load_si256(row + 1),
                      close = _mm256_load_si256(row + 2), cr = _mm256_load_si256(row + 3),
                      lf = _mm256_load_si256(row + 4);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i lowHit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(low, open)),
            _mm256_or_si256(
                _mm256_cmpeq_epi8(low, close),
                _mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(low, lf))));
        const __m256i highHit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(high, backslash), _mm256_cmpeq_epi8(high, open)),
            _mm256_or_si256(
                _mm256_cmpeq_epi8(high, close),
                _mm256_or_si256(_mm256_cmpeq_epi8(high, cr), _mm256_cmpeq_epi8(high, lf))));
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHit))} |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(highHit))} << 32;
    }
};

std::atomic<bool> gPortableScanOnly{false};

bool HasAvx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2");
    }();
    return has;
}
#endif

// Copies n bytes, n <= 64, in whole blocks: up to kBlock - 1 more are read and written.
inline void CopyUpTo64(char* to, const unsigned char* from, std::size_t n) noexcept {
    CopyBlock(to, from);
    if (n <= 16) return;
    CopyBlock(to + 16, from + 16);
    if (n <= 32) return;
    CopyBlock(to + 32, from + 32);
    if (n <= 48) return;
    CopyBlock(to + 48, from + 48);
}

// A cell as a number, and a cell with a length given that of a format with length 0.
inline std::uint32_t CellBits(TRtfRunCell cell) noexcept {
    return std::bit_cast<std::uint32_t>(cell);
}
inline TRtfRunCell WithLength(std::uint32_t cell, std::uint32_t length) noexcept {
    if constexpr (std::endian::native == std::endian::little)
        return std::bit_cast<TRtfRunCell>(cell | length);
    else
        return {static_cast<std::uint16_t>(length), std::bit_cast<TRtfRunCell>(cell).Format};
}

// The first eight bytes at p as one little-endian number, for matching control words.
inline std::uint64_t Word8(const unsigned char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}
constexpr std::uint64_t Pack(std::string_view bytes) noexcept {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        w |= std::uint64_t{Byte(bytes[i])} << (8 * i);
    return w;
}
constexpr unsigned ByteAt(std::uint64_t w, int i) noexcept {
    return static_cast<unsigned>(w >> (8 * i)) & 0xFF;
}
// A format's key with another colour; ColorBits(c) is WithColor(0, c), so that a key is
// base | ColorBits(c) for base = WithColor(key, 0).
inline std::uint64_t WithColor(std::uint64_t key, std::int32_t color) noexcept {
    TRtfCharFormat format = TRtfCharFormat::FromKey(key);
    format.Color = color;
    return format.Key();
}
inline std::uint64_t ColorBits(std::int32_t color) noexcept {
    return WithColor(0, color);
}

constexpr std::uint64_t kCf = Pack("\\cf");
constexpr std::uint64_t kPar = Pack("\\par");
constexpr std::uint64_t kParBlank = Pack("\\par ");

enum class Destination : std::uint8_t { Text, ColorTable };

struct GroupState {
    TRtfCharFormat Format;
    std::uint32_t FallbackCount = 1; // \ucN: characters that follow \uN for older readers
    Destination Dest = Destination::Text;
    friend bool operator==(const GroupState&, const GroupState&) = default;
};

// Input from this size on is read in two halves on two threads (see RunInTwoHalves).
std::atomic<std::size_t> gTwoHalvesFrom{TRtfReader::kTwoHalvesFrom};
// How far from where a half should start a place to start it is looked for.
constexpr std::ptrdiff_t kSplitSearch = std::ptrdiff_t{1} << 16;

// The place just after a "\par " that is followed by "\cf" and a digit, from `from` to `to`,
// or nullptr: a line break token's header, where a paragraph has just ended and the next
// text's colour is set before it (see the grammar at the top).
const unsigned char* FindParagraphStart(const unsigned char* from, const unsigned char* to) {
    constexpr std::string_view kMark = "\\par \\cf";
    const std::string_view range(reinterpret_cast<const char*>(from),
                                 static_cast<std::size_t>(std::max<std::ptrdiff_t>(to - from, 0)));
    for (std::size_t at = range.find(kMark); at != std::string_view::npos;
         at = range.find(kMark, at + 1)) {
        const std::size_t start = at + 5;
        if (start + 3 < range.size() && IsDigit(Byte(range[start + 3]))) return from + start;
    }
    return nullptr;
}

} // namespace

// The reader's working state for one document; a friend of TRtfDocument, and the sink that
// the shared tokenizer feeds.
//
// Speed matters: the editor reads the engine's whole document on every keystroke. With
// Shortcuts, text, "\cfN " and "\par " in plain text state are read by EngineLoop and "\cfN"
// elsewhere without the word table (FastPath, FastWord); without them every byte takes the
// tokenizer's general path, which is what ParseReference offers to hold the shortcuts to.
class TRtfParser : public rtf::TTokenizer<TRtfParser, GroupState> {
  public:
    static constexpr bool kStopsAtDocumentEnd = true;

    TRtfParser(std::string_view rtf, TRtfDocument& document);
    template <bool Shortcuts> void Run();
    // Reads the input as Run<true> does, a long one in two halves on two threads. False when
    // it could not, having read some of it: the document must then be read afresh.
    bool RunInTwoHalves();

  private:
    // What decides how the rest of the input is read, beyond the document so far.
    struct Carried {
        GroupState State;
        std::vector<GroupState> Stack;
        std::size_t Overflow;
        bool Done;
        bool Ignorable;
        std::uint32_t PendingFallback;
        std::uint32_t HighSurrogate;
        int Red, Green, Blue;
        bool ComponentSeen;
        std::vector<std::int32_t> Colors;
        friend bool operator==(const Carried&, const Carried&) = default;
    };
    Carried Carry() const;
    void TakeOver(const Carried& carried);
    // True when a paragraph has just ended at P and nothing has been written since.
    bool AtParagraphStart() const noexcept;
    void Append(const TRtfDocument& second);

    // The tokenizer's hooks.
    friend class rtf::TTokenizer<TRtfParser, GroupState>;
    template <bool Checked> const unsigned char* TakeText(const unsigned char* p);
    void EscapedByte(unsigned char byte) {
        if (TakesText()) AppendByte(byte);
    }
    void Control(const TControl& control);
    void GroupOpening() noexcept {}
    void GroupClosing(bool) noexcept {}
    void FastPath() {
        if (HighSurrogate == 0 && TakesText()) EngineLoop();
    }
    template <bool Checked> bool FastWord();

    void EngineLoop();
    template <class Scan> void EngineLoopWith();
#if defined(VESK_RTF_AVX2)
    VESK_TARGET_AVX2 void EngineLoopAvx2();
#endif

    void BeginText() {
        if (HighSurrogate != 0) FlushSurrogate();
        if (RunOpen && RunFormat == State.Format) return;
        CloseRun();
        RunFormat = State.Format;
        RunStart = Size;
        RunOpen = true;
    }
    void CloseRun() {
        if (RunOpen && Size > RunStart) PushRun(Size - RunStart, RunFormat.Key());
        RunOpen = false;
    }
    void PushRun(std::uint32_t length, std::uint64_t key) {
        const std::uint16_t index = Intern(key);
        if (length > 0xFFFF) [[unlikely]] {
            PushLongRun(length, index);
            return;
        }
        PushCell({static_cast<std::uint16_t>(length), index});
    }
    void PushLongRun(std::uint32_t length, std::uint16_t index);
    void PushCell(TRtfRunCell cell) {
        if (Doc.CellCount == Doc.CellCapacity) [[unlikely]]
            GrowCells(Doc.CellCapacity + Doc.CellCapacity / 2 + 64);
        Doc.CellData.get()[Doc.CellCount++] = cell;
    }
    void GrowCells(std::size_t capacity);
    std::uint16_t Intern(std::uint64_t key) {
        CacheSlot& slot = FormatCache[(key * 0x9E3779B97F4A7C15ull) >> 58];
        if (slot.Key == key) [[likely]]
            return slot.Index;
        return InternNew(key, slot);
    }
    void AppendByte(unsigned char byte) {
        BeginText();
        Out[Size++] = static_cast<char>(byte);
    }
    void AppendCodePoint(std::uint32_t codePoint);
    void AppendUnicodeEscape(std::int32_t value);
    void FlushSurrogate();
    void EndParagraph();
    void Finish();
    void ReserveText(std::size_t needed);

    std::int32_t ColorAt(std::uint32_t index) const noexcept {
        return index < Doc.Colors.size() ? Doc.Colors[index] : TRtfCharFormat::kAutoColor;
    }
    void SetColor(std::int32_t index) noexcept {
        State.Format.Color =
            index >= 0 ? ColorAt(static_cast<std::uint32_t>(index)) : TRtfCharFormat::kAutoColor;
    }
    // The number of a "\cfN" read by a shortcut, from its first digit at q, which it passes.
    // It stops growing at nine digits, far beyond any colour table, so that it cannot overflow.
    template <bool Checked> std::uint32_t ReadColorIndex(const unsigned char*& q) const noexcept {
        std::uint32_t index = 0;
        do {
            if (index < 100000000) index = index * 10 + (*q - '0');
            ++q;
        } while ((!Checked || q < End) && IsDigit(*q));
        return index;
    }
    void PushColorEntry();
    bool TakesText() const noexcept {
        return State.Dest == Destination::Text;
    }

    TRtfDocument& Doc;
    char* Out;
    std::uint32_t Size = 0; // bytes of text so far

    // The input is the second half of a document whose first half ended a paragraph: the
    // last paragraph is closed by the same rule as in one reading of the whole.
    bool FollowsParagraph = false;

    // The run being written; it goes to the document when the format changes.
    bool RunOpen = false;
    std::uint32_t RunStart = 0;
    TRtfCharFormat RunFormat;

    std::uint32_t HighSurrogate = 0;

    // Format interning: a small direct-mapped cache in front of the map, since a document
    // has few formats and every run asks.
    struct CacheSlot {
        std::uint64_t Key = ~std::uint64_t{0};
        std::uint16_t Index = 0;
    };
    std::array<CacheSlot, 64> FormatCache{};
    std::uint16_t InternNew(std::uint64_t key, CacheSlot& slot);
    std::unordered_map<std::uint64_t, std::uint16_t> FormatIndex;

    int Red = 0, Green = 0, Blue = 0;
    bool ComponentSeen = false;

    // EngineLoop's memory of the colour headers it has read, "\cfN " and "\cfNN " with their
    // blank, so that most are matched as one number, and of their formats' cells. Void when
    // the colour table or the rest of the format changes.
    static constexpr std::uint32_t kNoCell = ~std::uint32_t{0}; // no cell has length 0xFFFF
    struct alignas(32) HeaderSlot {
        std::uint64_t Bytes = 0;      // the header's bytes at the top of the number; 0 when empty
        std::uint64_t Key = 0;        // the format it sets
        std::uint32_t Cell = kNoCell; // a cell of the format, of length 0, once one was written
    };
    // "\cfN " by the digit's low bits, then "\cfNN " by a hash.
    static constexpr std::size_t kHeaderSlots = 16;
    std::array<HeaderSlot, 2 * kHeaderSlots> Headers{};
    HeaderSlot Spare; // for a format that no slot holds
    bool HeadersStale = false;
    std::uint64_t HeadersBase = 0; // the format, but for its colour, that the keys are for
    static std::size_t HeaderHash(std::uint64_t bytes) noexcept {
        return static_cast<std::size_t>((bytes * 0x9E3779B97F4A7C15ull) >> 60);
    }
    struct OtherHeader {
        HeaderSlot* Slot;
        std::uint32_t Length; // bytes read; 0 for none
    };
    OtherHeader ReadOtherSpecial(const unsigned char* p, std::uint64_t w);
    std::uint32_t CellOf(const HeaderSlot* slot);
    std::uint32_t RunCell = 0; // EngineLoop's: a cell of its open run's format, of length 0
    // EngineLoop writes a cell for the run open when it reads a block, and at most one for
    // each special byte of the block after that.
    static constexpr std::size_t kCellsPerBlock = 64 + 1;
};

TRtfParser::TRtfParser(std::string_view rtf, TRtfDocument& document)
    : TTokenizer(reinterpret_cast<const unsigned char*>(rtf.data()),
                 reinterpret_cast<const unsigned char*>(rtf.data()) + rtf.size()),
      Doc(document) {
    // A byte of input yields at most a byte of text, but for the few escapes that
    // AppendCodePoint widens, which make room themselves; block copies write up to kBlock
    // bytes beyond the text.
    const std::size_t inputSize = static_cast<std::size_t>(End - P);
    // A model read again and again is given a quarter to spare whenever it grows: the editor
    // reads one document a little longer than the last at every typed character, and a buffer
    // taken afresh each time would have all its pages faulted in again.
    const std::size_t needed = inputSize + kBlock;
    if (Doc.TextCapacity < needed) {
        Doc.TextData.reset(); // the old buffer goes first: no moment with both
        Doc.TextData.reset(new char[needed + needed / 4]);
        Doc.TextCapacity = needed + needed / 4;
    }
    Out = Doc.TextData.get();
    Doc.TextSize = 0;
    Doc.Paragraphs.clear();
    Doc.CellCount = 0;
    Doc.Formats.clear();
    Doc.Colors.clear();
    Doc.Unicode.clear();
    // The engine writes about one run per 17 bytes and a paragraph per 200; room for a little
    // more keeps a first reading from copying its vectors as they grow.
    const std::size_t paragraphs = inputSize / 128 + 2;
    if (Doc.Paragraphs.capacity() < paragraphs) Doc.Paragraphs.reserve(paragraphs + paragraphs / 4);
    if (Doc.CellCapacity < inputSize / 16) {
        Doc.CellData.reset();
        Doc.CellCapacity = 0;
        GrowCells(inputSize / 16 + inputSize / 64);
    }
    Doc.Paragraphs.push_back({0, 0});
}

template <bool Shortcuts> void TRtfParser::Run() {
    Read<Shortcuts>();
    Finish();
}

// Reads the tokens of the engine's documents (see the grammar at the top) with its state in
// locals, and leaves everything else, and the last kReach bytes, to the tokenizer.
//
// It finds the bytes that end text 64 at a time (a block) and walks from one to the next: a
// colour header of a shape seen before is matched as one number; the text up to the next
// such byte is copied 16 bytes at a time, of which only the text's are kept. Few values stay
// live in the loop, so that they all fit in registers: the current format is its slot.
void TRtfParser::EngineLoop() {
    if (End - P < kReach) return;
    // Anything but text and the loop's own control words goes straight back.
    if (*P == '{' || *P == '}' || (*P == '\\' && P[1] != 'c' && P[1] != 'p')) return;
#if defined(VESK_RTF_AVX2)
    if (HasAvx2() && !gPortableScanOnly.load(std::memory_order_relaxed)) {
        EngineLoopAvx2();
        return;
    }
#endif
    EngineLoopWith<PortableScan>();
}

#if defined(VESK_RTF_AVX2)
// The whole loop is built again for AVX2 processors, which all have BMI too: its bit counting
// and clearing take an instruction each there. Its scan is called all the same.
void TRtfParser::EngineLoopAvx2() {
    EngineLoopWith<Avx2Scan>();
}
#endif

template <class Scan> VESK_ALWAYS_INLINE inline void TRtfParser::EngineLoopWith() {
    const std::uint64_t entryKey = State.Format.Key();
    if (HeadersStale || WithColor(entryKey, 0) != HeadersBase) {
        Headers.fill({});
        HeadersBase = WithColor(entryKey, 0);
        HeadersStale = false;
    }
    const unsigned char* p = P;
    char* o = Out + Size;
    Spare = {0, entryKey, kNoCell};
    const HeaderSlot* format = &Spare;                  // the current format
    constexpr std::uint64_t kNoRun = ~std::uint64_t{0}; // Unused byte 0xFF: no real format
    std::uint64_t runKey = kNoRun;
    char* runBegin = o; // without a run, o: nothing to push
    if (RunOpen) {
        runKey = RunFormat.Key();
        RunCell = CellBits({0, Intern(runKey)});
        runBegin = Out + RunStart;
    }
    // Cells go through a local too: stores of text may alias any member. Room for the cells
    // of a block is made when the block is read, so that a cell is written without a check.
    TRtfRunCell* cell = Doc.CellData.get() + Doc.CellCount;
    const TRtfRunCell* roomy = nullptr; // up to here a block's cells fit
    const auto makeRoom = [&] {
        if (cell < roomy) [[likely]]
            return;
        Doc.CellCount = static_cast<std::uint32_t>(cell - Doc.CellData.get());
        if (Doc.CellCapacity - Doc.CellCount < 2 * kCellsPerBlock)
            GrowCells(Doc.CellCapacity + Doc.CellCapacity / 2 + 2 * kCellsPerBlock);
        cell = Doc.CellData.get() + Doc.CellCount;
        roomy = Doc.CellData.get() + (Doc.CellCapacity - kCellsPerBlock);
    };
    const auto closeRun = [&]() VESK_ALWAYS_INLINE {
        if (o == runBegin) return;
        const auto length = static_cast<std::uint32_t>(o - runBegin);
        if (length <= 0xFFFF) [[likely]] {
            // One store: the run's index is already in place in RunCell.
            *cell++ = WithLength(RunCell, length);
            return;
        }
        Doc.CellCount = static_cast<std::uint32_t>(cell - Doc.CellData.get());
        PushLongRun(length, std::bit_cast<TRtfRunCell>(RunCell).Format);
        // The cells went in through the document, whose buffer may have moved.
        cell = Doc.CellData.get() + Doc.CellCount;
        roomy = nullptr;
        makeRoom();
    };
    // Copies the text from p up to `to`, at most 64 bytes, in the current format.
    const auto copyText = [&](const unsigned char* to) VESK_ALWAYS_INLINE {
        if (format->Key != runKey) {
            closeRun();
            runKey = format->Key;
            runBegin = o;
            RunCell = format->Cell;
            if (RunCell == kNoCell) [[unlikely]]
                RunCell = CellOf(format);
        }
        const auto n = static_cast<std::size_t>(to - p);
        CopyUpTo64(o, p, n);
        o += n;
        p = to;
    };

    const unsigned char* const lastBlock = End - kReach; // the last place a block may start
    const unsigned char* block = p;
    makeRoom();
    std::uint64_t bits = Scan::Bits(block); // the special bytes of the block not yet passed
    for (;;) {
        if (bits == 0) [[unlikely]] {
            // Text up to the end of the block, unless a header reached across it.
            if (p < block + 64) copyText(block + 64);
            if (p > lastBlock) break;
            block = p;
            makeRoom();
            bits = Scan::Bits(block);
            continue;
        }
        const unsigned char* const special = block + std::countr_zero(bits);
        if (special != p) copyText(special);
        const std::uint64_t w = Word8(p);
        const HeaderSlot& slot = Headers[p[3] % kHeaderSlots];
        if (slot.Bytes == w << 24) [[likely]] {
            p += 5;
            format = &slot;
        } else if (ByteAt(w, 0) == '\r' && ByteAt(w, 1) == '\n') {
            p += 2;
            bits &= bits - 1;
        } else if (ByteAt(w, 0) == '\r' || ByteAt(w, 0) == '\n') {
            ++p;
        } else if ((w & 0xFF'FFFF'FFFF) == kParBlank ||
                   ((w & 0xFFFFFFFF) == kPar &&
                    !IsLetter(static_cast<unsigned char>(ByteAt(w, 4))) &&
                    !IsDigit(static_cast<unsigned char>(ByteAt(w, 4))) && ByteAt(w, 4) != '-')) {
            p += 4 + (ByteAt(w, 4) == ' ');
            closeRun();
            runKey = kNoRun;
            runBegin = o;
            Doc.Paragraphs.push_back({static_cast<std::uint32_t>(o - Out),
                                      static_cast<std::uint32_t>(cell - Doc.CellData.get())});
        } else if (const OtherHeader other = ReadOtherSpecial(p, w); other.Length != 0) {
            p += other.Length;
            format = other.Slot;
        } else {
            break; // a brace or another control word
        }
        bits &= bits - 1;
    }
    Doc.CellCount = static_cast<std::uint32_t>(cell - Doc.CellData.get());
    P = p;
    Size = static_cast<std::uint32_t>(o - Out);
    State.Format = TRtfCharFormat::FromKey(format->Key);
    RunOpen = runKey != kNoRun;
    if (RunOpen) {
        RunFormat = TRtfCharFormat::FromKey(runKey);
        RunStart = static_cast<std::uint32_t>(runBegin - Out);
    }
}

// A cell of a slot's format, kept in the slot for the next run of it.
std::uint32_t TRtfParser::CellOf(const HeaderSlot* slot) {
    const std::uint32_t cell = CellBits({0, Intern(slot->Key)});
    const_cast<HeaderSlot*>(slot)->Cell = cell;
    return cell;
}

// EngineLoop's less common headers: a two-digit one seen before, or any "\cfN" read and
// remembered. Length 0 when the bytes start neither.
TRtfParser::OtherHeader TRtfParser::ReadOtherSpecial(const unsigned char* p, std::uint64_t w) {
    HeaderSlot& slot6 = Headers[kHeaderSlots + HeaderHash(w << 16)];
    if (slot6.Bytes == w << 16) return {&slot6, 6};
    if ((w & 0xFFFFFF) != kCf || !IsDigit(static_cast<unsigned char>(ByteAt(w, 3))))
        return {nullptr, 0}; // "\cf" without a number or with a sign goes the general way
    const unsigned char* q = p + 3;
    const std::uint32_t index = ReadColorIndex<true>(q);
    const bool blank = q < End && *q == ' ';
    if (blank) ++q;
    const std::uint64_t key = HeadersBase | ColorBits(ColorAt(index));
    const auto length = static_cast<std::uint32_t>(q - p);
    HeaderSlot* slot = &Spare;
    if (blank && length == 5) {
        slot = &Headers[ByteAt(w, 3) % kHeaderSlots];
        slot->Bytes = w << 24;
    } else if (blank && length == 6) {
        slot = &slot6;
        slot->Bytes = w << 16;
    }
    slot->Key = key;
    slot->Cell = kNoCell;
    return {slot, length};
}

template <bool Checked> const unsigned char* TRtfParser::TakeText(const unsigned char* q) {
    if (TakesText()) [[likely]] {
        BeginText();
        char* o = Out + Size;
        do {
            *o++ = static_cast<char>(*q++);
        } while ((!Checked || q < End) && IsText(*q));
        Size = static_cast<std::uint32_t>(o - Out);
        return q;
    }
    do {
        if (*q == ';') PushColorEntry();
        ++q;
    } while ((!Checked || q < End) && IsText(*q));
    return q;
}

// A token's header "\cfN " (see the grammar at the top), read without the word table.
template <bool Checked> bool TRtfParser::FastWord() {
    const unsigned char* w = P + 1;
    if (w[0] != 'c' || (Checked && w + 2 >= End) || w[1] != 'f' || !IsDigit(w[2])) return false;
    const unsigned char* q = w + 2;
    const std::uint32_t index = ReadColorIndex<Checked>(q);
    if ((!Checked || q < End) && *q == ' ') ++q;
    P = q;
    State.Format.Color = ColorAt(index);
    return true;
}

void TRtfParser::Control(const TControl& control) {
    const auto setFlag = [&](std::uint8_t flag, bool set) {
        State.Format.Flags = static_cast<std::uint8_t>(set ? (State.Format.Flags | flag)
                                                           : (State.Format.Flags & ~flag));
    };
    std::int32_t param = control.Param;
    switch (control.Kind) {
    case Word::ParagraphEnd:
    case Word::LineBreak:
        if (TakesText()) EndParagraph();
        break;
    case Word::Tab:
        if (TakesText()) AppendByte('\t');
        break;
    case Word::Special:
        if (TakesText()) AppendCodePoint(control.CodePoint);
        break;
    case Word::Color:
        SetColor(control.HasParam ? param : 0);
        break;
    case Word::Bold:
        setFlag(TRtfCharFormat::kBold, control.On());
        break;
    case Word::Italic:
        setFlag(TRtfCharFormat::kItalic, control.On());
        break;
    case Word::Underline:
        setFlag(TRtfCharFormat::kUnderline, control.On());
        break;
    case Word::UnderlineNone:
        setFlag(TRtfCharFormat::kUnderline, false);
        break;
    case Word::FontSize:
        // Without a number RTF means 12 points; nonsense sizes fall back to the default.
        if (!control.HasParam) param = 24;
        State.Format.SizeHalfPoints =
            (param > 0 && param <= 3276) ? static_cast<std::uint16_t>(param) : 0;
        break;
    case Word::Plain:
        State.Format = TRtfCharFormat{};
        break;
    case Word::Unicode:
        if (TakesText()) AppendUnicodeEscape(param);
        break;
    case Word::FontTable:
        SkipGroup(); // the editor shows one font of its own
        break;
    case Word::ColorTable:
        State.Dest = Destination::ColorTable;
        Doc.Colors.clear();
        HeadersStale = true;
        Red = Green = Blue = 0;
        ComponentSeen = false;
        break;
    case Word::Red:
    case Word::Green:
    case Word::Blue:
        if (State.Dest == Destination::ColorTable) {
            const int component = std::clamp<std::int32_t>(param, 0, 255);
            (control.Kind == Word::Red     ? Red
             : control.Kind == Word::Green ? Green
                                           : Blue) = component;
            ComponentSeen = true;
        }
        break;
    default:
        break; // words that do not change text, colour, size, bold, italic or underline
    }
}

std::uint16_t TRtfParser::InternNew(std::uint64_t key, CacheSlot& slot) {
    std::uint16_t index;
    const auto found = FormatIndex.find(key);
    if (found != FormatIndex.end()) {
        index = found->second;
    } else if (Doc.Formats.size() < TRtfDocument::kMaxFormats) {
        index = static_cast<std::uint16_t>(Doc.Formats.size());
        Doc.Formats.push_back(TRtfCharFormat::FromKey(key));
        FormatIndex.emplace(key, index);
    } else {
        index = static_cast<std::uint16_t>(Doc.Formats.size() - 1);
    }
    slot = {key, index};
    return index;
}

void TRtfParser::PushLongRun(std::uint32_t length, std::uint16_t index) {
    for (; length > 0xFFFF; length -= 0xFFFF)
        PushCell({0xFFFF, index});
    PushCell({static_cast<std::uint16_t>(length), index});
}

void TRtfParser::GrowCells(std::size_t capacity) {
    std::unique_ptr<TRtfRunCell, TRtfDocument::FreeCells> cells(
        static_cast<TRtfRunCell*>(::operator new(capacity * sizeof(TRtfRunCell))));
    if (Doc.CellCount > 0)
        std::memcpy(cells.get(), Doc.CellData.get(), Doc.CellCount * sizeof(TRtfRunCell));
    Doc.CellData = std::move(cells);
    Doc.CellCapacity = capacity;
}

void TRtfParser::PushColorEntry() {
    HeadersStale = true;
    Doc.Colors.push_back(ComponentSeen ? (Red | (Green << 8) | (Blue << 16))
                                       : TRtfCharFormat::kAutoColor);
    Red = Green = Blue = 0;
    ComponentSeen = false;
}

// Keeps room for `extra` bytes more than the rest of the input could yield. Only the
// escapes whose UTF-8 is longer than they are ask for more; everything else writes no more
// text than it reads.
void TRtfParser::ReserveText(std::size_t extra) {
    const std::size_t needed = Size + extra + static_cast<std::size_t>(End - P) + kBlock;
    if (needed <= Doc.TextCapacity) [[likely]]
        return;
    const std::size_t capacity = std::max(needed, Doc.TextCapacity + Doc.TextCapacity / 2);
    std::unique_ptr<char[]> text(new char[capacity]);
    std::memcpy(text.get(), Out, Size);
    Doc.TextData = std::move(text);
    Doc.TextCapacity = capacity;
    Out = Doc.TextData.get();
}

void TRtfParser::AppendCodePoint(std::uint32_t cp) {
    if (HighSurrogate != 0) FlushSurrogate();
    ReserveText(4);
    BeginText();
    const std::uint32_t offset = Size;
    Size = static_cast<std::uint32_t>(EncodeUtf8(cp, Out + Size) - Out);
    auto& spans = Doc.Unicode;
    if (!spans.empty() && spans.back().Offset + spans.back().Length == offset)
        spans.back().Length += Size - offset;
    else
        spans.push_back({offset, Size - offset});
}

void TRtfParser::AppendUnicodeEscape(std::int32_t value) {
    // The number is a signed 16-bit value: \u-3 is U+FFFD.
    std::int64_t cp = value;
    if (cp < 0) cp += 65536;
    if (cp < 0 || cp > 0x10FFFF) cp = kReplacement;
    const auto unit = static_cast<std::uint32_t>(cp);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (HighSurrogate != 0) FlushSurrogate();
        HighSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (HighSurrogate == 0) {
            AppendCodePoint(kReplacement);
            return;
        }
        const std::uint32_t combined = 0x10000 + ((HighSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        HighSurrogate = 0;
        AppendCodePoint(combined);
        return;
    }
    AppendCodePoint(unit);
}

void TRtfParser::FlushSurrogate() {
    HighSurrogate = 0; // a high surrogate without its low half cannot be shown
    AppendCodePoint(kReplacement);
}

void TRtfParser::EndParagraph() {
    if (HighSurrogate != 0) FlushSurrogate();
    CloseRun();
    Doc.Paragraphs.push_back({Size, Doc.CellCount});
}

void TRtfParser::Finish() {
    if (HighSurrogate != 0) FlushSurrogate();
    CloseRun();
    Doc.TextSize = Size;
    auto& paragraphs = Doc.Paragraphs;
    // The last paragraph end closes the document; only text after it opens one more.
    if ((paragraphs.size() == 1 && !FollowsParagraph) || paragraphs.back().Start != Size)
        paragraphs.push_back({Size, Doc.CellCount});
}

TRtfParser::Carried TRtfParser::Carry() const {
    return {State,         std::vector<GroupState>(Stack.begin(), Stack.begin() + Depth),
            Overflow,      Done,
            Ignorable,     PendingFallback,
            HighSurrogate, Red,
            Green,         Blue,
            ComponentSeen, Doc.Colors};
}

void TRtfParser::TakeOver(const Carried& carried) {
    State = carried.State;
    std::copy(carried.Stack.begin(), carried.Stack.end(), Stack.begin());
    Depth = static_cast<int>(carried.Stack.size());
    Overflow = carried.Overflow;
    Done = carried.Done;
    Ignorable = carried.Ignorable;
    PendingFallback = carried.PendingFallback;
    HighSurrogate = carried.HighSurrogate;
    Red = carried.Red;
    Green = carried.Green;
    Blue = carried.Blue;
    ComponentSeen = carried.ComponentSeen;
    Doc.Colors = carried.Colors;
    HeadersStale = true;
}

bool TRtfParser::AtParagraphStart() const noexcept {
    return !Truncated && !Done && !RunOpen && Doc.Paragraphs.size() >= 2 &&
           Doc.Paragraphs.back().Start == Size && Doc.Paragraphs.back().FirstCell == Doc.CellCount;
}

// The second half's document goes after this one's, as if this parser had read on.
void TRtfParser::Append(const TRtfDocument& second) {
    ReserveText(second.TextSize);
    std::memcpy(Out + Size, second.TextData.get(), second.TextSize);
    // The halves number their formats each in the order they met them; this one's numbers
    // come first, as in one reading, and the second half's new ones follow in its order.
    std::vector<std::uint16_t> formats(second.Formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i)
        formats[i] = Intern(second.Formats[i].Key());
    if (Doc.CellCapacity - Doc.CellCount < second.CellCount)
        GrowCells(Doc.CellCount + second.CellCount + kCellsPerBlock);
    TRtfRunCell* cell = Doc.CellData.get() + Doc.CellCount;
    for (std::uint32_t i = 0; i < second.CellCount; ++i) {
        const TRtfRunCell from = second.CellData.get()[i];
        *cell++ = {from.Length, formats[from.Format]};
    }
    for (std::size_t i = 1; i < second.Paragraphs.size(); ++i)
        Doc.Paragraphs.push_back(
            {second.Paragraphs[i].Start + Size, second.Paragraphs[i].FirstCell + Doc.CellCount});
    auto& spans = Doc.Unicode;
    for (const TRtfSpan& span : second.Unicode) {
        if (!spans.empty() && spans.back().Offset + spans.back().Length == span.Offset + Size)
            spans.back().Length += span.Length;
        else
            spans.push_back({span.Offset + Size, span.Length});
    }
    Doc.Colors = second.Colors;
    Doc.CellCount += second.CellCount;
    Size += second.TextSize;
    Doc.TextSize = Size;
}

bool TRtfParser::RunInTwoHalves() {
    const unsigned char* const begin = P;
    const unsigned char* const end = End;
    const std::ptrdiff_t size = end - begin;
    if (size < static_cast<std::ptrdiff_t>(gTwoHalvesFrom.load(std::memory_order_relaxed)) ||
        size < 2 * kReach)
        return false;
    // The second half starts at a paragraph start past the middle, from the state that this
    // parser has at the first paragraph start: the header's, in the engine's documents. This
    // parser reads on to the second half's start, and the halves are joined when its state
    // there is that one, but for the colour, which the second half sets before any text.
    const unsigned char* const handOver =
        FindParagraphStart(begin, std::min(end, begin + kSplitSearch));
    const unsigned char* const middle = begin + size / 2;
    const unsigned char* const split =
        FindParagraphStart(middle, std::min(end, middle + kSplitSearch));
    if (handOver == nullptr || split == nullptr || split <= handOver) return false;
    End = handOver;
    Loop<true, true>();
    if (P != handOver || !AtParagraphStart()) return false;
    const Carried expected = Carry();

    // Kept from one document to the next, like the control's own: fresh memory for it at
    // every reading would cost a page fault every few kilobytes.
    static thread_local TRtfDocument callersSecond;
    TRtfDocument& secondDocument = callersSecond; // the helper thread writes the caller's
    TRtfParser second(std::string_view(reinterpret_cast<const char*>(split),
                                       static_cast<std::size_t>(end - split)),
                      secondDocument);
    second.TakeOver(expected);
    second.FollowsParagraph = true;
    kel::TSideJob helper;
    if (!helper.Start([&second] { second.Run<true>(); })) return false;

    End = split;
    Loop<true, true>();
    bool joined = P == split && AtParagraphStart();
    if (joined) {
        Carried here = Carry();
        here.State.Format.Color = expected.State.Format.Color;
        joined = here == expected;
    }
    helper.Join();
    if (!joined || secondDocument.Formats.size() >= TRtfDocument::kMaxFormats) return false;
    Append(secondDocument);
    End = end;
    P = end;
    return true;
}

void TRtfReader::Parse(std::string_view rtf, TRtfDocument& document) {
    {
        TRtfParser parser(rtf, document);
        if (parser.RunInTwoHalves()) return;
    }
    // Read at once, or afresh where the halves could not be joined.
    TRtfParser parser(rtf, document);
    parser.Run<true>();
}

void TRtfReader::SetTwoHalvesFrom(std::size_t bytes) noexcept {
    gTwoHalvesFrom.store(bytes, std::memory_order_relaxed);
}

void TRtfReader::UsePortableScanOnly(bool on) noexcept {
#if defined(VESK_RTF_AVX2)
    gPortableScanOnly.store(on, std::memory_order_relaxed);
#else
    (void)on; // the portable scan is the only one
#endif
}

void TRtfReader::ParseReference(std::string_view rtf, TRtfDocument& document) {
    TRtfParser parser(rtf, document);
    parser.Run<false>();
}

bool LooksLikeRtf(std::string_view bytes) noexcept {
    std::size_t i = 0;
    if (bytes.size() >= 3 && Byte(bytes[0]) == 0xEF && Byte(bytes[1]) == 0xBB &&
        Byte(bytes[2]) == 0xBF)
        i = 3;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.substr(i).starts_with("{\\rtf");
}
