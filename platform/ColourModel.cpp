// The colour model of the rich edit control: the last RTF document read and how its
// paragraphs match the document's blocks.
#include "ColourModel.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "EncodedText.h"
#include "HeldCharacters.h"
#include "kelUtf8.h"

namespace {

// A hash of a paragraph's bytes as a block's user state (never negative), and whether any
// byte is outside ASCII. Eight bytes a step: every reload hashes the whole document.
int ParagraphHash(std::string_view bytes, std::uint64_t salt, bool& high) noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = salt ^ (bytes.size() * kMul);
    std::uint64_t any = 0;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    any |= tail;
    h = (h ^ tail) * kMul;
    h ^= h >> 32;
    high = (any & 0x8080808080808080ull) != 0;
    return static_cast<int>(h & 0x7FFFFFFF);
}

// Whether any byte is outside ASCII, eight at a time.
bool HasHighByte(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t any = 0;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n > 0; --n, ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) != 0;
}

// The first of the sorted spans that reaches past byte `at`.
const TRtfSpan* FirstSpanFrom(std::span<const TRtfSpan> spans, std::uint32_t at) noexcept {
    return std::lower_bound(
        spans.data(), spans.data() + spans.size(), at,
        [](const TRtfSpan& s, std::uint32_t from) { return s.Offset + s.Length <= from; });
}

bool HasSpanIn(std::span<const TRtfSpan> spans, std::uint32_t from, std::uint32_t to) noexcept {
    const TRtfSpan* first = FirstSpanFrom(spans, from);
    return first != spans.data() + spans.size() && first->Offset < to;
}

// One UTF-16 unit per byte, exactly as the document codec decodes Windows-1252, so that a
// reload compares against the text the codec produced.
const std::array<char16_t, 256>& Windows1252Table() {
    static const std::array<char16_t, 256> table = [] {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = static_cast<char>(i);
        const QString decoded = DecodeText(all, TextEncoding::Windows1252);
        std::array<char16_t, 256> units{};
        for (int i = 0; i < 256; ++i)
            units[static_cast<std::size_t>(i)] = decoded.at(i).unicode();
        return units;
    }();
    return table;
}

// Decodes text bytes the way the control shows them: UTF-8 where the reader wrote it (\u and
// the named characters), else in the document's encoding. In UTF-8 a byte that starts no
// well-formed sequence stands for its Windows-1252 character, so nothing turns into U+FFFD.
class TByteDecoder {
  public:
    TByteDecoder(std::string_view bytes, std::uint32_t base, std::span<const TRtfSpan> unicode,
                 TextEncoding encoding)
        : Bytes(reinterpret_cast<const unsigned char*>(bytes.data())), Size(bytes.size()),
          Base(base), Span(FirstSpanFrom(unicode, base)), SpanEnd(unicode.data() + unicode.size()),
          Utf8(encoding == TextEncoding::Utf8), Table(Windows1252Table()) {}

    /// The code point at byte i (i < size); moves i past it.
    std::uint32_t Next(std::size_t& i) noexcept {
        const unsigned char c = Bytes[i];
        if (c < 0x80) {
            ++i;
            return c;
        }
        bool utf8 = Utf8;
        if (Span != SpanEnd) {
            const std::uint32_t at = Base + static_cast<std::uint32_t>(i);
            while (Span != SpanEnd && Span->Offset + Span->Length <= at)
                ++Span;
            if (Span != SpanEnd && Span->Offset <= at) utf8 = true;
        }
        if (utf8) {
            std::size_t length = 0;
            const std::uint32_t cp = DecodeUtf8(Bytes + i, Size - i, length);
            if (length != 0) {
                i += length;
                return cp;
            }
        }
        ++i;
        return Table[c];
    }

    const unsigned char* Data() const noexcept { return Bytes; }
    std::size_t Count() const noexcept { return Size; }

  private:
    const unsigned char* Bytes;
    std::size_t Size;
    std::uint32_t Base;
    const TRtfSpan* Span;
    const TRtfSpan* SpanEnd;
    bool Utf8;
    const std::array<char16_t, 256>& Table;
};

constexpr std::size_t UnitsOf(std::uint32_t cp) noexcept {
    return cp >= 0x10000 ? 2 : 1;
}

void AppendCodePoint(QString& out, std::uint32_t cp) {
    if (cp >= 0x10000) {
        out.append(QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))));
        out.append(QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
    } else {
        out.append(QChar(static_cast<char16_t>(cp)));
    }
}

// Compares the decoded bytes with the text at `at`; on success `at` is past them and
// `multiByte` tells whether any character took more bytes than UTF-16 units.
bool MatchesText(TByteDecoder& decoder, const char16_t* text, std::size_t textSize, std::size_t& at,
                 bool& multiByte) noexcept {
    const unsigned char* bytes = decoder.Data();
    const std::size_t n = decoder.Count();
    std::size_t i = 0;
    std::size_t u = at;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII compares sixteen at a time: widened bytes against UTF-16 units.
        while (i + 16 <= n && u + 16 <= textSize) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (_mm_movemask_epi8(b) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + u));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + u + 8));
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi16(_mm_unpacklo_epi8(b, zero), lo),
                                             _mm_cmpeq_epi16(_mm_unpackhi_epi8(b, zero), hi));
            if (_mm_movemask_epi8(eq) != 0xFFFF) return false;
            i += 16;
            u += 16;
        }
#endif
        while (i < n && bytes[i] < 0x80) {
            if (u >= textSize || text[u] != bytes[i]) return false;
            ++i;
            ++u;
        }
        if (i == n) break;
        const std::size_t before = i;
        const std::uint32_t cp = decoder.Next(i);
        if (cp >= 0x10000) {
            if (u + 1 >= textSize ||
                text[u] != static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)) ||
                text[u + 1] != static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)))
                return false;
            u += 2;
        } else {
            if (u >= textSize || text[u] != static_cast<char16_t>(Shown(cp))) return false;
            ++u;
        }
        if (i - before != UnitsOf(cp)) multiByte = true;
    }
    at = u;
    return true;
}

// Walks a paragraph's run cells in step with its decoded characters and reports each
// cell's range in UTF-16 units of the paragraph. A border inside a character moves past it.
template <typename OnCell>
void WalkCells(TByteDecoder& decoder, std::span<const TRtfRunCell> cells, QString* text,
               OnCell onCell) {
    std::size_t i = 0;
    std::uint32_t units = 0;
    const auto advanceTo = [&](std::size_t target) {
        while (i < target && i < decoder.Count()) {
            const std::uint32_t cp = decoder.Next(i);
            units += static_cast<std::uint32_t>(UnitsOf(cp));
            if (text) AppendCodePoint(*text, cp);
        }
    };
    std::size_t end = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        advanceTo(end);
        const std::uint32_t unitStart = units;
        end += cells[c].Length;
        advanceTo(end);
        onCell(c, unitStart, units - unitStart);
    }
    advanceTo(decoder.Count());
}

QTextCharFormat CharFormatOf(const TRtfCharFormat& format, bool withSize) {
    QTextCharFormat result;
    if (format.Color != TRtfCharFormat::kAutoColor) {
        const auto c = static_cast<std::uint32_t>(format.Color);
        result.setForeground(QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                    static_cast<int>((c >> 16) & 0xFF)));
    }
    if (format.Bold()) result.setFontWeight(QFont::Bold);
    if (format.Italic()) result.setFontItalic(true);
    if (format.Underline()) result.setFontUnderline(true);
    if (withSize && format.SizeHalfPoints != 0)
        result.setFontPointSize(format.SizeHalfPoints / 2.0);
    return result;
}

} // namespace

TColourModel::Match TColourModel::Read(std::string_view rtf, const QTextDocument& blocks,
                                       TEncodedText& copy, TextEncoding encoding) {
    IsValid = false;
    Encoding = encoding;
    TRtfReader::Parse(rtf, Rtf);
    const Match match = MatchParagraphs(blocks, copy);
    IsValid = match != Match::Different;
    return match;
}

void TColourModel::Edited(const QTextDocument& blocks, int position, int added) {
    IsValid = false;
    // The blocks touched no longer hold the text their hash was taken from.
    QTextBlock block = blocks.findBlock(position);
    const QTextBlock last = blocks.findBlock(position + added);
    while (block.isValid()) {
        block.setUserState(kUnknownText);
        if (block == last) break;
        block = block.next();
    }
}

// Whether the document read holds, paragraph for paragraph, the bytes of the encoded copy of
// the blocks' text. With `units` it also sets which paragraphs need their offsets converted.
bool TColourModel::HoldsEncodedText(const QTextDocument& blocks, const TEncodedText& copy,
                                    bool units) {
    const std::size_t count = Rtf.ParagraphCount();
    // Characters the reader wrote as UTF-8 itself are not the copy's bytes.
    if (copy.Document() != &blocks || !copy.IsCurrent(Encoding) || Rtf.HasUnicode() ||
        count != copy.LineCount())
        return false;
    if (units) Units.assign(count, UnitsAreBytes);
    for (std::size_t p = 0; p < count; ++p) {
        const std::string_view bytes = Rtf.ParagraphText(p);
        const std::string_view line = copy.Line(p);
        if (line.size() != bytes.size() ||
            std::memcmp(line.data(), bytes.data(), bytes.size()) != 0)
            return false;
        // In Windows-1252 every byte is one unit: only UTF-8 needs its offsets converted.
        if (units && Encoding == TextEncoding::Utf8 && HasHighByte(bytes))
            Units[p] = UnitsToConvert;
    }
    return true;
}

TColourModel::Match TColourModel::MatchParagraphs(const QTextDocument& blocks, TEncodedText& copy) {
    // A confirmed copy stands for the blocks (see the class comment).
    if (copy.Confirmed() && HoldsEncodedText(blocks, copy, true)) return Match::Equal;
    const Match match = MatchBlocks(blocks);
    if (match == Match::Equal) copy.Confirm(HoldsEncodedText(blocks, copy, false));
    return match;
}

TColourModel::Match TColourModel::MatchBlocks(const QTextDocument& blocks) {
    const std::size_t count = Rtf.ParagraphCount();
    const std::uint64_t salt = Encoding == TextEncoding::Utf8 ? 0 : 0x5bd1e9955bd1e995ull;
    // Which paragraphs have byte offsets that are not UTF-16 offsets (see Units).
    Units.assign(count, UnitsAreBytes);
    Match match = Match::Equal;
    QTextBlock block = blocks.begin();
    for (std::size_t p = 0; p < count; ++p, block = block.next()) {
        if (!block.isValid()) return Match::Different;
        const std::string_view bytes = Rtf.ParagraphText(p);
        bool high = false;
        const int hash = ParagraphHash(bytes, salt, high);
        // Characters the reader wrote as UTF-8 are not covered by the hash of the bytes alone.
        const bool hashable =
            !Rtf.HasUnicode() ||
            !HasSpanIn(Rtf.UnicodeSpans(), Rtf.ParagraphStart(p), Rtf.ParagraphEnd(p));
        // In Windows-1252 every byte is one unit: only UTF-8 needs its offsets converted.
        if (high && (Encoding == TextEncoding::Utf8 || !hashable)) Units[p] = UnitsToConvert;
        if (hashable && block.userState() == hash) continue; // unchanged since it matched
        const QString text = block.text();
        const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
        const auto size = static_cast<std::size_t>(text.size());
        TByteDecoder decoder(bytes, Rtf.ParagraphStart(p), Rtf.UnicodeSpans(), Encoding);
        std::size_t at = 0;
        bool multiByte = false;
        if (!MatchesText(decoder, units, size, at, multiByte)) return Match::Different;
        if (at == size) {
            if (hashable) block.setUserState(hash);
            continue;
        }
        // The engine stops at a NUL: its last paragraph may end where the block has one.
        if (p + 1 == count && units[at] == u'\0') {
            match = Match::NulPrefix;
            continue;
        }
        return Match::Different;
    }
    if (match == Match::Equal && block.isValid()) return Match::Different;
    return match;
}

void TColourModel::ConvertToUnits(std::size_t p) {
    // In place: a paragraph never has more UTF-16 units than bytes.
    const std::span<TRtfRunCell> cells = Rtf.ParagraphCells(p);
    TByteDecoder decoder(Rtf.ParagraphText(p), Rtf.ParagraphStart(p), Rtf.UnicodeSpans(), Encoding);
    UnitScratch.resize(cells.size());
    WalkCells(decoder, cells, nullptr, [&](std::size_t c, std::uint32_t, std::uint32_t n) {
        UnitScratch[c] = static_cast<std::uint16_t>(n);
    });
    for (std::size_t c = 0; c < cells.size(); ++c)
        cells[c].Length = UnitScratch[c];
    Units[p] = UnitsConverted;
}

void TColourModel::RunsOf(int number, std::vector<TColourRun>& runs) {
    runs.clear();
    if (number < 0 || static_cast<std::size_t>(number) >= Rtf.ParagraphCount()) return;
    const auto p = static_cast<std::size_t>(number);
    if (Units[p] == UnitsToConvert) ConvertToUnits(p);
    const std::uint32_t start = Rtf.ParagraphStart(p);
    for (const TRtfRun& run : Rtf.ParagraphRuns(p)) {
        TRtfCharFormat format = run.Format;
        format.SizeHalfPoints = 0;
        if (run.Length == 0 || format.IsDefault()) continue;
        const std::uint32_t begin = run.Offset - start;
        if (!runs.empty() && runs.back().Format == format.Key() &&
            runs.back().Start + runs.back().Length == begin)
            runs.back().Length += run.Length;
        else
            runs.push_back({begin, run.Length, format.Key()});
    }
}

void TColourModel::WriteTo(QTextCursor& cursor, TextEncoding encoding) const {
    QString text;
    for (std::size_t p = 0; p < Rtf.ParagraphCount(); ++p) {
        if (p > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const std::span<const TRtfRunCell> cells = Rtf.ParagraphCells(p);
        TByteDecoder decoder(Rtf.ParagraphText(p), Rtf.ParagraphStart(p), Rtf.UnicodeSpans(),
                             encoding);
        text.clear();
        // When a cell is reported, the text decoded so far reaches its end: each cell goes in
        // as it is met.
        WalkCells(decoder, cells, &text,
                  [&](std::size_t c, std::uint32_t unitStart, std::uint32_t units) {
                      if (units == 0) return;
                      InsertKeepingCharacters(cursor, QStringView(text).sliced(unitStart, units),
                                              CharFormatOf(Rtf.Format(cells[c].Format), true));
                  });
    }
}

QTextCharFormat TColourModel::RunFormat(std::uint64_t key) {
    return CharFormatOf(TRtfCharFormat::FromKey(key), false);
}

QString TColourModel::Decode(std::string_view bytes, TextEncoding encoding) {
    TByteDecoder decoder(bytes, 0, {}, encoding);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();)
        AppendCodePoint(text, decoder.Next(i));
    return text;
}
