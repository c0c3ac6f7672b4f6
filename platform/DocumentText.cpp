// Documents: a file read into editor text, and text written back as the file it came from.
#include "DocumentText.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Errors.h"
#include "FileSystem.h"
#include "FolderHandle.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

LoadedDocument ReadDocumentFile(const QString& path, qint64 limit) {
    // Only a regular file is a document: a device never ends (/dev/zero), a pipe without a
    // writer never answers, a folder holds no text. The file is opened without waiting for a
    // writer, and what it is is asked of the open file itself, so that nothing can take its
    // place in between.
    const OpenFile file{
        ::open(PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    const int fd = file.Descriptor;
    if (fd < 0) throw EFOpenError(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw EFOpenError(path, errno);
    if (!S_ISREG(info.st_mode)) throw EFOpenError(path, S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (info.st_size > limit) throw EFileTooLargeError(path, limit);
    // The stated size is only a hint (files under /proc state none, and a file may grow while
    // it is read): the limit holds for the bytes actually read.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size) + 1);
    if (const int error = ReadFully(fd, bytes, limit + 1)) throw EFOpenError(path, error);
    if (bytes.size() > limit) throw EFileTooLargeError(path, limit);
    LoadedDocument document;
    // The file read, as it is now; unless another program wrote to it while it was read, the
    // bytes read are its content, and their hash stands for it. Otherwise the next check asks.
    document.Stamp = StampOpenFile(fd);
    if (document.Stamp.Size == info.st_size &&
        document.Stamp.ModifiedSeconds == info.st_mtim.tv_sec &&
        document.Stamp.ModifiedNanoseconds == info.st_mtim.tv_nsec) {
        document.Stamp.HasHash = true;
        document.Stamp.Hash = ContentHash(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    TDecodedDocument decoded = DecodeDocument(std::move(bytes));
    document.Text = std::move(decoded.Text);
    document.Format = decoded.Format;
    return document;
}

TFileStamp WriteDocumentFile(const QString& path, const QString& text, DocumentFormat format,
                             Durability durability, LinkAtPath link, const TLineEndList& ends) {
    std::string bytes;
    qsizetype bad = -1;
    if (!EncodeDocument(QStringView(text), format, ends, bytes, &bad)) {
        // The encoding stopped at the first character it cannot hold: no need to look again.
        int line = 0, column = 0;
        LineAndColumn(text, bad, line, column);
        throw EEncodingError(path, FormatName(format), line, column);
    }
    TWriteOptions options;
    options.Sync = durability;
    options.Link = link;
    options.KeepIdentity = link == LinkAtPath::Follow;
    return WriteFile(path, bytes, options);
}

std::string PreviewBytes(const QString& path, const QString& text, DocumentFormat format) {
    std::string bytes;
    qsizetype bad = -1;
    if (EncodeText(QStringView(text), format.Encoding, bytes, &bad)) {
        if (format.ByteOrderMark) bytes.insert(0, kByteOrderMark);
        return bytes;
    }
    if (!EncodeText(QStringView(text), TextEncoding::Utf8, bytes, nullptr)) {
        // Not even UTF-8 holds it (a lone surrogate): reported as Save reports it.
        int line = 0, column = 0;
        LineAndColumn(text, bad, line, column);
        throw EEncodingError(path, EncodingName(format.Encoding), line, column);
    }
    bytes.insert(0, kByteOrderMark);
    return bytes;
}
