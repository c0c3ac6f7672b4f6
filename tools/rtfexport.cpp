// An HTML-to-RTF writer for word processors.
#include "rtfexport.h"

#include <cstdint>

#include "kelUtf8.h"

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

} // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
    return IsWellFormedUtf8(bytes.data(), bytes.size());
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
            std::size_t length = 0;
            std::uint32_t cp = DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + i,
                                          n - i, length);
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
