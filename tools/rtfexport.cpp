// An HTML-to-RTF writer for word processors.
#include "rtfexport.h"

#include <cstdint>

namespace {

constexpr unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }

constexpr bool NeedsSpelling(unsigned char c) noexcept {
    return c >= 0x80 || (c < 32 && c != '\r' && c != '\n');
}

void AppendHexByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\'";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

void AppendUnicode(std::string& out, std::uint32_t unit) {
    // RTF takes a signed 16-bit number; '?' is what readers without Unicode show.
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(unit)));
    out += '?';
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when it is malformed.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) noexcept {
    const unsigned char c = Byte(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80) { cp = c; return 1; }
    if (c >= 0xC2 && c <= 0xDF) { length = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char t = Byte(text[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        if (Byte(bytes[i]) < 0x80) { ++i; continue; }
        std::uint32_t cp = 0;
        const std::size_t length = DecodeUtf8(bytes, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void TkelHTMLRTFExport::EscapeText(std::string& text) {
    TkelHTMLRTF::EscapeText(text);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && !NeedsSpelling(Byte(text[i]))) ++i;
    if (i == n) return;
    std::string out;
    out.reserve(n + 16);
    out.append(text, 0, i);
    while (i < n) {
        const unsigned char c = Byte(text[i]);
        if (!NeedsSpelling(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c == '\t') {
            out += "\\tab ";
            ++i;
        } else if (c < 0x80 || Encoding == TextEncoding::Windows1252) {
            AppendHexByte(out, c);
            ++i;
        } else {
            std::uint32_t cp = 0;
            const std::size_t length = DecodeUtf8(text, i, cp);
            if (length == 0) { // only when the caller mislabelled the text
                AppendHexByte(out, c);
                ++i;
                continue;
            }
            if (cp >= 0x10000) {
                cp -= 0x10000;
                AppendUnicode(out, 0xD800 + (cp >> 10));
                AppendUnicode(out, 0xDC00 + (cp & 0x3FF));
            } else {
                AppendUnicode(out, cp);
            }
            i += length;
        }
    }
    text.swap(out);
}

void TkelHTMLRTFExport::FormatToken(std::int32_t color, const std::string& text,
                                    std::string& fragment) {
    TkelHTMLRTF::FormatToken(color, text, fragment);
    if (text == "\n" || text == "\r") fragment.insert(0, "\\par ");
}
