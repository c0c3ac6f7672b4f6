// Well-formed UTF-8: the one decoder, validity test and writer that the export writer, the
// document codec, the RTF reader and the editor control share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// The well-formed sequence at p (shortest form, no surrogates, at most U+10FFFF) that starts
/// with a byte of 0x80 or above: its code point, with `length` set to its byte count; or 0
/// with `length` 0 when the bytes are no such sequence. Reads at most `available` bytes.
constexpr std::uint32_t DecodeUtf8(const unsigned char* p, std::size_t available,
                                   std::size_t& length) noexcept {
    const unsigned char c = p[0];
    std::uint32_t cp = 0, min = 0;
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1Fu;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0Fu;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07u;
        min = 0x10000;
    }
    length = 0;
    if (n == 0 || n > available) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    length = n;
    return cp;
}

/// True when all `size` bytes are well-formed UTF-8.
inline bool IsValidUtf8(const char* data, std::size_t size) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        DecodeUtf8(p + i, size - i, length);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

inline bool IsValidUtf8(std::string_view bytes) noexcept {
    return IsValidUtf8(bytes.data(), bytes.size());
}

/// Writes the UTF-8 form of `cp` (at most U+10FFFF, not a surrogate) at `out`, one to four
/// bytes; returns the end of what it wrote.
constexpr char* EncodeUtf8(std::uint32_t cp, char* out) noexcept {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
