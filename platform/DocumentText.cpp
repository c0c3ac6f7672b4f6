// Documents are bytes: conversion to editor text and back, and writes that never destroy.
#include "DocumentText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <array>
#include <cstring>
#include <cstdio>

#include <unistd.h>

#include "Errors.h"
#include "kelUtf8.h"

namespace {

constexpr unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }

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

constexpr bool IsLineBreak(char16_t unit) noexcept { return unit == u'\n' || unit == 0x2029; }

// UTF-8 for a text that separates lines with '\n' as well: line by line into the output.
bool EncodeUtf8Lines(const QString& text, QByteArray& out) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    out.resize(n * 3 + n * 2 + 1);
    char* const begin = out.data();
    char* p = begin;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (!IsLineBreak(u)) continue;
        p = encoder.appendToBuffer(p, QStringView(units + lineStart, i - lineStart));
        if (!(u == u'\n' && i > 0 && units[i - 1] == u'\r')) *p++ = '\r';
        *p++ = '\n';
        lineStart = i + 1;
    }
    p = encoder.appendToBuffer(p, QStringView(units + lineStart, n - lineStart));
    out.truncate(p - begin);
    return true;
}

} // namespace

QString EncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1252");
}

bool IsValidUtf8(const char* data, qsizetype size) noexcept {
    return IsWellFormedUtf8(data, static_cast<std::size_t>(size));
}

TextEncoding DetectEncoding(const QByteArray& bytes) noexcept {
    return IsValidUtf8(bytes.constData(), bytes.size()) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

QString DecodeText(const QByteArray& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) return QString::fromUtf8(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = Byte(bytes[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : c;
    }
    return text;
}

bool EncodeText(const QString& text, TextEncoding encoding, QByteArray& out, qsizetype* badIndex) {
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    out.clear();
    if (encoding == TextEncoding::Windows1252) {
        qsizetype breaks = 0;
        for (qsizetype i = 0; i < n; ++i) breaks += IsLineBreak(units[i]);
        out.reserve(n + breaks);
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = units[i];
            if (IsLineBreak(u)) {
                if (!(u == u'\n' && i > 0 && units[i - 1] == u'\r')) out.append('\r');
                out.append('\n');
                continue;
            }
            const int b = Windows1252Byte(u);
            if (b < 0) {
                if (badIndex) *badIndex = i;
                return false;
            }
            out.append(static_cast<char>(b));
        }
        return true;
    }
    // UTF-8: a lone surrogate cannot be written.
    if (!text.isValidUtf16()) {
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = units[i];
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                if (badIndex) *badIndex = i;
                return false;
            }
        }
    }
    out = text.toUtf8();
    // The editor separates lines with U+2029, three bytes in UTF-8 that become the two of
    // CR LF: the output shrinks, so the bytes move down in place, run by run.
    if (out.contains('\n')) return EncodeUtf8Lines(text, out);
    char* const begin = out.data();
    const char* const end = begin + out.size();
    const char* read = begin;
    char* write = begin;
    while (const void* found = std::memchr(read, '\xE2', static_cast<std::size_t>(end - read))) {
        const char* at = static_cast<const char*>(found);
        if (end - at >= 3 && at[1] == '\x80' && at[2] == '\xA9') {
            const auto run = static_cast<std::size_t>(at - read);
            if (write != read) std::memmove(write, read, run);
            write += run;
            *write++ = '\r';
            *write++ = '\n';
            read = at + 3;
        } else {
            const auto run = static_cast<std::size_t>(at + 1 - read);
            if (write != read) std::memmove(write, read, run);
            write += run;
            read = at + 1;
        }
    }
    const auto rest = static_cast<std::size_t>(end - read);
    if (write != read) std::memmove(write, read, rest);
    write += rest;
    out.truncate(write - begin);
    return true;
}

LoadedDocument ReadDocumentFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EFOpenError(path);
    if (file.size() > limit) throw EFileTooLargeError(path, limit);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw EFOpenError(path);
    LoadedDocument document;
    document.Encoding = DetectEncoding(bytes);
    document.Text = DecodeText(bytes, document.Encoding);
    return document;
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes, Durability durability) {
    // QSaveFile resolves a link at the path and rewrites the file it points to. A link planted
    // in a shared folder must be replaced instead, so the new bytes go to a fresh file beside
    // the target that rename() puts over the path itself: rename never follows a link there,
    // and a reader sees either the old file or the whole new one.
    const QFileInfo target(path);
    const bool replacesFile = !target.isSymLink() && target.isFile();
    // A read-only file stays, even for a user (root) whom the system would let replace it.
    // (The "user" permission answers for the current user, root included, so it is left out.)
    constexpr QFile::Permissions modeWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (replacesFile && (!target.isWritable() || !(target.permissions() & modeWrite)))
        throw EFCreateError(path);
    constexpr QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

    QFile temp(QStringLiteral("%1/.%2.%3~")
                   .arg(target.absolutePath(), target.fileName(),
                        QString::number(QRandomGenerator::system()->generate64(), 36)));
    // NewOnly creates the file exclusively (mode 0666 less the umask) and never opens a file
    // or link that is already there.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) throw EFCreateError(path);
    const bool written = temp.write(bytes) == bytes.size() && temp.flush() &&
                         (durability == Durability::Unsynced || ::fsync(temp.handle()) == 0) &&
                         (!replacesFile || temp.setPermissions(target.permissions() & ~userBits));
    temp.close();
    if (!written || temp.error() != QFileDevice::NoError ||
        std::rename(QFile::encodeName(temp.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        temp.remove();
        throw EFCreateError(path);
    }
}

void WriteDocumentFile(const QString& path, const QString& text, TextEncoding encoding,
                       Durability durability) {
    QByteArray bytes;
    qsizetype bad = -1;
    if (!EncodeText(text, encoding, bytes, &bad)) {
        int line = 0;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < bad; ++i) {
            if (IsLineBreak(text.at(i).unicode())) {
                ++line;
                lineStart = i + 1;
            }
        }
        throw EEncodingError(path, EncodingName(encoding), line, static_cast<int>(bad - lineStart));
    }
    WriteFileAtomically(path, bytes, durability);
}
