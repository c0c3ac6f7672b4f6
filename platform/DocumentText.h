// Documents are bytes: a file read into editor text, and the text written back as the file it
// came from, without losing any.
#pragma once

#include <QString>
#include <string>

#include "FileWriter.h"
#include "TextCodec.h"
#include "kelLimits.h"

/// Reads a whole document file; raises EFOpenError when it cannot be read or is not a
/// regular file (a folder, a device, a pipe, a socket), at once and without waiting for
/// anything, and EFileTooLargeError when it is larger than `limit` bytes, whatever size the
/// file states.
/// The file's format is told from its bytes (DecodeDocument): a byte order mark is not part of
/// the text, and Save writes it back; the text keeps the file's line ends.
struct LoadedDocument {
    QString Text;
    DocumentFormat Format{TextEncoding::Utf8};
    /// The file as it was read (with the hash of the bytes read), to notice later changes.
    TFileStamp Stamp;
};
LoadedDocument ReadDocumentFile(const QString& path, qint64 limit = kLargestDocument);

/// Writes text to a file in the given format, each line with the line end `ends` gives it (CR
/// LF for all when not given), through a temporary file beside the file written, renamed over
/// it: a failure leaves the old file whole.
/// Raises EEncodingError before writing anything when the encoding cannot hold the text,
/// EFCreateError (naming `path`) when the file cannot be written. A document reached through
/// a link (Follow) is the user's: it keeps what the file is (TWriteOptions::KeepIdentity).
/// Returns the stamp of the file written.
TFileStamp WriteDocumentFile(const QString& path, const QString& text, DocumentFormat format,
                             Durability durability = Durability::Synced,
                             LinkAtPath link = LinkAtPath::Replace,
                             const TLineEndList& ends = TLineEndList());

/// The bytes of a document's preview: the text as WriteDocumentFile encodes it, but text that
/// the document's encoding cannot hold is given all the same, as UTF-8 with a byte order mark
/// (which browsers honour before any character set a page declares), since the preview is
/// a throwaway the user never asked to save. Raises EEncodingError (naming `path`) only for
/// text that not even UTF-8 can hold (a lone surrogate).
std::string PreviewBytes(const QString& path, const QString& text, DocumentFormat format);
