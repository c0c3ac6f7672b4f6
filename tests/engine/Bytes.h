// Byte strings between the engine's std::string and Qt Test's QByteArray comparisons.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <string>

inline QByteArray Q(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string S(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}
// Literals may hold NULs; the size comes from the array, not from the first NUL.
template <std::size_t N> QByteArray B(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}
