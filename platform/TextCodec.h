// Text to bytes and back. Bytes that are valid UTF-8 are read as UTF-8; anything else as
// Windows-1252, one byte per character, where the five bytes that code page leaves undefined
// stand for the C1 control characters of the same number, so that every byte survives the round
// trip.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

#include "kelTextEncoding.h"
#include "kelUtf8.h"

/// The name users see, for messages.
QString EncodingName(TextEncoding encoding);

/// UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise.
TextEncoding DetectEncoding(const QByteArray& bytes) noexcept;

/// Bytes to text in the given encoding; line ends are kept as they are, and so is a byte
/// order mark (as U+FEFF).
QString DecodeText(const QByteArray& bytes, TextEncoding encoding);

/// The byte order of a UTF-16 file; None for the 8-bit encodings.
enum class Utf16Order { None, LittleEndian, BigEndian };

/// How a document's text is written: its encoding, and for UTF-8 whether the file starts with
/// a byte order mark (as the file it was read from did). A UTF-16 file (known by its byte order
/// mark, which it always keeps) is written in its own byte order; its text is coloured as
/// UTF-8, which is what Encoding then says.
struct DocumentFormat {
    DocumentFormat(TextEncoding encoding, bool byteOrderMark = false,
                   Utf16Order wide = Utf16Order::None)
        : Encoding(wide != Utf16Order::None ? TextEncoding::Utf8 : encoding),
          ByteOrderMark(wide != Utf16Order::None ||
                        (byteOrderMark && encoding == TextEncoding::Utf8)),
          Wide(wide) {}
    TextEncoding Encoding;
    bool ByteOrderMark;
    Utf16Order Wide;
};

/// The name of the file's encoding users see: "UTF-8", "Windows-1252", "UTF-16LE", "UTF-16BE".
QString FormatName(const DocumentFormat& format);

/// How a line ends in the file.
enum class LineEnd : std::uint8_t { CrLf, Lf, Cr };

/// The line end after each line of a text: After[i] ends line i (from 0); a line beyond the
/// list ends with Default, the line end a new line of the document takes.
struct TLineEndList {
    std::vector<LineEnd> After;
    LineEnd Default = LineEnd::CrLf;
    LineEnd At(std::size_t line) const noexcept;
};

/// The line ends of a text as it stands, each CR LF, lone LF and lone CR one line end; the
/// most common is the default (CR LF where they tie, and for a text without any).
TLineEndList ScanLineEnds(QStringView text);

/// A whole file's bytes as a document: a UTF-16 file by its byte order mark, else UTF-8 when
/// the bytes are valid UTF-8 (a byte order mark told apart from the text), else Windows-1252.
/// The text keeps its line ends as they are.
struct TDecodedDocument {
    QString Text;
    DocumentFormat Format;
};
TDecodedDocument DecodeDocument(QByteArray bytes);

/// A document's text (lines separated by '\n') to the bytes of its file: each line with the
/// line end `ends` gives it, in the format's encoding, with its byte order mark. Returns false
/// and sets `badIndex` when the encoding cannot hold a character (UTF-16 holds every one).
bool EncodeDocument(QStringView text, const DocumentFormat& format, const TLineEndList& ends,
                    std::string& out, qsizetype* badIndex);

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
