// Text to bytes and back: the document encodings, without losing a byte.
#include "TextCodec.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelBytes.h"
#include "kelUtf8.h"

namespace {

using kel::Byte;

// Windows-1252 for 0x80-0x9F; the undefined five stand for the C1 control of that number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int Windows1252Byte(char16_t unit) noexcept {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == unit) return static_cast<int>(0x80 + i);
    return -1;
}

constexpr bool IsLineBreak(char16_t unit) noexcept {
    return unit == u'\n';
}

// Writes into a reused string: the string keeps its size from the last document, grows only
// when the output outruns it, and is cut to the bytes written at the end.
class TByteWriter {
  public:
    TByteWriter(std::string& out, qsizetype units) : Out(out) {
        const std::size_t wanted = Guess(static_cast<std::size_t>(units));
        if (Out.capacity() < wanted) {
            // A fresh buffer with room to spare rather than a copy of the old bytes: the
            // room not written to costs no memory, and a document that grows by a few
            // characters does not move again.
            std::string().swap(Out);
            Out.reserve(wanted + wanted / 8);
        }
        Out.resize(wanted);
        At = Out.data();
        End = At + Out.size();
    }

    /// Makes room for at least `need` more bytes, and for `units` more units as guessed.
    /// Only the bytes asked for are filled (and so touched) beyond what the string held.
    void Room(std::size_t need, std::size_t units) {
        const std::size_t written = static_cast<std::size_t>(At - Out.data());
        const std::size_t wanted = written + std::max(need, Guess(units));
        if (Out.size() < wanted) Out.resize(wanted);
        At = Out.data() + written;
        End = Out.data() + Out.size();
    }
    void Finish() { Out.resize(static_cast<std::size_t>(At - Out.data())); }

    std::string& Out;
    char* At = nullptr;
    char* End = nullptr;

  private:
    // Most text is one byte a unit, plus a second byte for each line break.
    static std::size_t Guess(std::size_t units) { return units + units / 16 + 64; }
};

// Copies the run of ASCII without '\n' that starts the next sixteen units and returns its
// length; the bytes stored past the run are garbage that the caller overwrites.
#if defined(__SSE2__)
inline int CopyAsciiRun(const char16_t* units, char* to) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, b));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i newline = _mm_set1_epi16(u'\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i plainA = _mm_andnot_si128(_mm_cmpeq_epi16(a, newline),
                                            _mm_cmpeq_epi16(_mm_and_si128(a, high), zero));
    const __m128i plainB = _mm_andnot_si128(_mm_cmpeq_epi16(b, newline),
                                            _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
    const unsigned stops =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(plainA, plainB))) & 0xFFFF;
    return stops == 0 ? 16 : __builtin_ctz(stops);
}
#endif

constexpr bool IsHighSurrogate(char16_t u) noexcept {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t u) noexcept {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

void LineAndColumn(QStringView text, qsizetype index, int& line, int& column) noexcept {
    line = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < index; ++i) {
        if (IsLineBreak(text.at(i).unicode())) {
            ++line;
            lineStart = i + 1;
        }
    }
    column = static_cast<int>(index - lineStart);
}

QString EncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8")
                                          : QStringLiteral("Windows-1252");
}

TextEncoding DetectEncoding(const QByteArray& bytes) noexcept {
    return IsValidUtf8(bytes.constData(), bytes.size()) ? TextEncoding::Utf8
                                                        : TextEncoding::Windows1252;
}

QString DecodeText(const QByteArray& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        // QString::fromUtf8 would drop a byte order mark at the start.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return utf8.decode(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = Byte(bytes[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : c;
    }
    return text;
}

bool EncodeText(QStringView text, TextEncoding encoding, std::string& out, qsizetype* badIndex) {
    const char16_t* const units = text.utf16();
    const qsizetype n = text.size();
    TByteWriter writer(out, n);
    const bool utf8 = encoding == TextEncoding::Utf8;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII runs sixteen units at a time, up to the next unit that needs more than a copy.
        if (i + 16 <= n) {
            if (writer.End - writer.At < 16) writer.Room(16, static_cast<std::size_t>(n - i));
            const int run = CopyAsciiRun(units + i, writer.At);
            writer.At += run;
            i += run;
            if (run == 16) continue;
        }
#endif
        if (writer.End - writer.At < 4) writer.Room(4, static_cast<std::size_t>(n - i));
        char* p = writer.At;
        const char16_t u = units[i];
        if (u < 0x80 && u != u'\n') {
            *p++ = static_cast<char>(u);
        } else if (IsLineBreak(u)) {
            if (!(i > 0 && units[i - 1] == u'\r')) *p++ = '\r';
            *p++ = '\n';
        } else if (!utf8) {
            const int b = Windows1252Byte(u);
            if (b < 0) {
                if (badIndex) *badIndex = i;
                return false;
            }
            *p++ = static_cast<char>(b);
        } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
            p = EncodeUtf8(0x10000 + ((std::uint32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00),
                           p);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            // A lone surrogate has no UTF-8 form.
            if (badIndex) *badIndex = i;
            return false;
        } else {
            p = EncodeUtf8(u, p);
        }
        writer.At = p;
        ++i;
    }
    writer.Finish();
    return true;
}

bool EncodeText(const QString& text, TextEncoding encoding, QByteArray& out, qsizetype* badIndex) {
    std::string bytes;
    const bool encoded = EncodeText(QStringView(text), encoding, bytes, badIndex);
    out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return encoded;
}
bool FindUnencodable(QStringView text, TextEncoding encoding, int& line, int& column) {
    std::string bytes;
    qsizetype bad = -1;
    if (EncodeText(text, encoding, bytes, &bad)) return false;
    LineAndColumn(text, bad, line, column);
    return true;
}
