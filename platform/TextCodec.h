// Text to bytes and back. Bytes that are valid UTF-8 are read as UTF-8; anything else as
// Windows-1252, one byte per character, where the five bytes that code page leaves undefined
// stand for the C1 control characters of the same number, so that every byte survives the round
// trip.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <string>

#include "kelTextEncoding.h"
#include "kelUtf8.h"

/// The name users see, for messages.
QString EncodingName(TextEncoding encoding);

/// UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise.
TextEncoding DetectEncoding(const QByteArray& bytes) noexcept;

/// Bytes to text in the given encoding; line ends are kept as they are, and so is a byte
/// order mark (as U+FEFF).
QString DecodeText(const QByteArray& bytes, TextEncoding encoding);

/// How a document's text is written: its encoding, and for UTF-8 whether the file starts with
/// a byte order mark (as the file it was read from did).
struct DocumentFormat {
    DocumentFormat(TextEncoding encoding, bool byteOrderMark = false)
        : Encoding(encoding), ByteOrderMark(byteOrderMark && encoding == TextEncoding::Utf8) {}
    TextEncoding Encoding;
    bool ByteOrderMark;
};

/// Where the first character that `encoding` cannot hold lies: its line and column (from 0,
/// lines ending at '\n'). False when the encoding holds the whole text.
bool FindUnencodable(QStringView text, TextEncoding encoding, int& line, int& column);

/// Text to bytes. Every line break of the text ('\n') becomes CR LF; a CR already before a
/// '\n' is not doubled. Every other character is written as it is, the separators U+2028 and
/// U+2029 included.
/// Returns false and sets `badIndex` (index into the text) when the encoding cannot hold
/// a character; `out` is then unspecified.
bool EncodeText(const QString& text, TextEncoding encoding, QByteArray& out, qsizetype* badIndex);
/// The same bytes and the same answer, written into a string that is reused from call to
/// call: its memory is kept, so encoding a large document again allocates nothing and
/// touches no fresh pages.
bool EncodeText(QStringView text, TextEncoding encoding, std::string& out, qsizetype* badIndex);

/// The line and column (from 0, lines ending at '\n') of text[index].
void LineAndColumn(QStringView text, qsizetype index, int& line, int& column) noexcept;
