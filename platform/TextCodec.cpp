// Text to bytes and back: the document encodings, without losing a byte.
#include "TextCodec.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstddef>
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

namespace {

// The bytes of a line end in an 8-bit encoding.
char* WriteLineEnd(LineEnd end, char* p) noexcept {
    if (end != LineEnd::Lf) *p++ = '\r';
    if (end != LineEnd::Cr) *p++ = '\n';
    return p;
}

// Text to 8-bit bytes; each '\n' becomes the line end `ends` gives its line, or CR LF (without
// doubling a CR already there) when there is no list.
bool EncodeEightBit(QStringView text, TextEncoding encoding, const TLineEndList* ends,
                    std::string& out, qsizetype* badIndex) {
    const char16_t* const units = text.utf16();
    const qsizetype n = text.size();
    TByteWriter writer(out, n);
    const bool utf8 = encoding == TextEncoding::Utf8;
    qsizetype i = 0;
    std::size_t line = 0;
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
            if (ends) {
                p = WriteLineEnd(ends->At(line++), p);
            } else {
                if (!(i > 0 && units[i - 1] == u'\r')) *p++ = '\r';
                *p++ = '\n';
            }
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

// Text to UTF-16 in the given byte order; every unit is written as it is, so that a file read as
// UTF-16 is written back unit for unit.
void EncodeUtf16(QStringView text, bool bigEndian, const TLineEndList& ends, std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(text.size()) * 2 + 2 + text.size() / 16);
    const auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    put(0xFEFF);
    std::size_t line = 0;
    for (const QChar c : text) {
        if (!IsLineBreak(c.unicode())) {
            put(c.unicode());
            continue;
        }
        const LineEnd end = ends.At(line++);
        if (end != LineEnd::Lf) put(u'\r');
        if (end != LineEnd::Cr) put(u'\n');
    }
}

// UTF-16 bytes (the byte order mark already taken off) to text, unit for unit: nothing is
// replaced, a lone surrogate included, so the file is written back as it was read.
QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
    const qsizetype n = bytes.size() / 2;
    QString text(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t first = Byte(bytes[2 * i]), second = Byte(bytes[2 * i + 1]);
        out[i] = bigEndian ? static_cast<char16_t>(first << 8 | second)
                           : static_cast<char16_t>(second << 8 | first);
    }
    return text;
}

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

bool EncodeText(QStringView text, TextEncoding encoding, std::string& out, qsizetype* badIndex) {
    return EncodeEightBit(text, encoding, nullptr, out, badIndex);
}

LineEnd TLineEndList::At(std::size_t line) const noexcept {
    return line < After.size() ? After[line] : Default;
}

TLineEndList ScanLineEnds(QStringView text) {
    TLineEndList list;
    std::size_t counts[3] = {0, 0, 0};
    const char16_t* const units = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        LineEnd end;
        if (units[i] == u'\n') {
            end = LineEnd::Lf;
        } else if (units[i] == u'\r') {
            end = LineEnd::Cr;
            if (i + 1 < n && units[i + 1] == u'\n') {
                end = LineEnd::CrLf;
                ++i;
            }
        } else {
            continue;
        }
        list.After.push_back(end);
        ++counts[static_cast<int>(end)];
    }
    // The most common; CR LF, then LF, where they tie (a text without any: CR LF).
    list.Default = LineEnd::CrLf;
    if (counts[1] > counts[0] && counts[1] >= counts[2]) list.Default = LineEnd::Lf;
    if (counts[2] > counts[0] && counts[2] > counts[1]) list.Default = LineEnd::Cr;
    return list;
}

QString FormatName(const DocumentFormat& format) {
    switch (format.Wide) {
    case Utf16Order::LittleEndian:
        return QStringLiteral("UTF-16LE");
    case Utf16Order::BigEndian:
        return QStringLiteral("UTF-16BE");
    case Utf16Order::None:
        break;
    }
    return EncodingName(format.Encoding);
}

TDecodedDocument DecodeDocument(QByteArray bytes) {
    // A UTF-16 file is told by its byte order mark; one of an odd length is no UTF-16, and is
    // read as bytes like any other so that not one byte is lost.
    const bool even = bytes.size() % 2 == 0;
    if (even && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))) {
        const bool bigEndian = bytes.startsWith("\xFE\xFF");
        return {DecodeUtf16(QByteArrayView(bytes).sliced(2), bigEndian),
                DocumentFormat(TextEncoding::Utf8, true,
                               bigEndian ? Utf16Order::BigEndian : Utf16Order::LittleEndian)};
    }
    const TextEncoding encoding = DetectEncoding(bytes);
    const bool byteOrderMark =
        encoding == TextEncoding::Utf8 && bytes.startsWith(kUtf8ByteOrderMark);
    if (byteOrderMark) bytes.remove(0, 3);
    return {DecodeText(bytes, encoding), DocumentFormat(encoding, byteOrderMark)};
}

bool EncodeDocument(QStringView text, const DocumentFormat& format, const TLineEndList& ends,
                    std::string& out, qsizetype* badIndex) {
    if (format.Wide != Utf16Order::None) {
        EncodeUtf16(text, format.Wide == Utf16Order::BigEndian, ends, out);
        return true;
    }
    if (!EncodeEightBit(text, format.Encoding, &ends, out, badIndex)) return false;
    if (format.ByteOrderMark) out.insert(0, kUtf8ByteOrderMark);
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
