// Documents are bytes: this unit turns them into editor text and back without losing any.
// Bytes that are valid UTF-8 are read as UTF-8; anything else as Windows-1252, one byte per
// character, where the five bytes that code page leaves undefined stand for the C1 control
// characters of the same number, so that every byte survives the round trip.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <string>

#include "kelLimits.h"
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

/// Reads a whole document file; raises EFOpenError when it cannot be read or is not a
/// regular file (a folder, a device, a pipe, a socket), at once and without waiting for
/// anything, and EFileTooLargeError when it is larger than `limit` bytes, whatever size the
/// file states.
/// A UTF-8 byte order mark is not part of the text: it is told apart, and Save writes it back.
struct LoadedDocument {
    QString Text;
    TextEncoding Encoding = TextEncoding::Utf8;
    bool ByteOrderMark = false;
};
LoadedDocument ReadDocumentFile(const QString& path, qint64 limit = kLargestDocument);

/// Whether a write waits until the bytes are on the disk before the rename (Synced); a
/// throwaway file such as the preview skips that wait and keeps every other guarantee.
enum class Durability { Synced, Unsynced };

/// What a write does with a link at its path. The program's own files (the preview, the
/// settings, the location file) replace a link planted there (Replace); a user's document
/// reached through a link is the file the link leads to, which is written, and the link
/// stays (Follow). A link that leads nowhere gives nothing to write.
enum class LinkAtPath { Replace, Follow };

/// Writes text to a file in the given encoding with CR LF line ends, through a temporary
/// file beside the file written, renamed over it: a failure leaves the old file whole.
/// Raises EEncodingError before writing anything when the encoding cannot hold the text,
/// EFCreateError (naming `path`) when the file cannot be written.
void WriteDocumentFile(const QString& path, const QString& text, DocumentFormat format,
                       Durability durability = Durability::Synced,
                       LinkAtPath link = LinkAtPath::Replace);

/// Writes the preview of a document: like WriteDocumentFile, unsynced, but text that the
/// document's encoding cannot hold is written all the same, as UTF-8 with a byte order mark
/// (which browsers honour before any character set a page declares), since the preview is
/// a throwaway the user never asked to save. Raises EFCreateError; EEncodingError only for
/// text that not even UTF-8 can hold (a lone surrogate).
void WritePreviewFile(const QString& path, const QString& text, DocumentFormat format);

/// Writes bytes as they are, with the same guarantees; raises EFCreateError. The bytes go
/// into a file without a name until they are whole, so a crash leaves nothing behind. Where
/// the file system has no such files, a named one is written, ".NAME.writing-PID-RANDOM~",
/// and each such write first clears the leftovers of writers that died in that folder: files
/// of that form that are regular, belong to the current user, have one link, and whose
/// process no longer runs and holds no lock on them.
void WriteFileAtomically(const QString& path, QByteArrayView bytes,
                         Durability durability = Durability::Synced,
                         LinkAtPath link = LinkAtPath::Replace);

/// For tests only: makes every write take the named file that file systems without unnamed
/// files get, so that it and the clearing of its leftovers can be tried on any file system.
void SetNamedTemporaryFilesForTests(bool named) noexcept;
