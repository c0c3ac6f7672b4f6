// Text as bytes: the one conversion to unsigned values (char may be signed, and byte values
// index tables and compare as numbers), and the ASCII classes the readers share.
#pragma once

namespace kel {

constexpr unsigned char Byte(char c) noexcept {
    return static_cast<unsigned char>(c);
}

constexpr bool IsLetter(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsDigit(unsigned char c) noexcept {
    return c >= '0' && c <= '9';
}

/// The value of a hexadecimal digit, -1 for any other byte.
constexpr int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace kel
