// Documents are bytes: conversion to editor text and back, and writes that never destroy.
#include "DocumentText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Errors.h"
#include "kelBytes.h"
#include "kelUtf8.h"

namespace {

using kel::Byte;

// A file descriptor closed when the reading ends, however it ends.
struct OpenFile {
    explicit OpenFile(int descriptor) : Descriptor(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (Descriptor >= 0) ::close(Descriptor);
    }
    const int Descriptor;
};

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

constexpr bool IsLineBreak(char16_t unit) noexcept {
    return unit == u'\n';
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Writes into a reused string: the string keeps its size from the last document, grows only
// when the output outruns it, and is cut to the bytes written at the end.
class TByteWriter {
  public:
    TByteWriter(std::string& out, qsizetype units) : Out(out) {
        const std::size_t wanted = Guess(static_cast<std::size_t>(units));
        if (Out.capacity() < wanted) {
            // A fresh buffer with room to spare rather than a copy of the old bytes: the
            // room not written to costs no memory, and a document that grows by a few
            // characters does not move again.
            std::string().swap(Out);
            Out.reserve(wanted + wanted / 8);
        }
        Out.resize(wanted);
        At = Out.data();
        End = At + Out.size();
    }

    /// Makes room for at least `need` more bytes, and for `units` more units as guessed.
    /// Only the bytes asked for are filled (and so touched) beyond what the string held.
    void Room(std::size_t need, std::size_t units) {
        const std::size_t written = static_cast<std::size_t>(At - Out.data());
        const std::size_t wanted = written + std::max(need, Guess(units));
        if (Out.size() < wanted) Out.resize(wanted);
        At = Out.data() + written;
        End = Out.data() + Out.size();
    }
    void Finish() { Out.resize(static_cast<std::size_t>(At - Out.data())); }

    std::string& Out;
    char* At = nullptr;
    char* End = nullptr;

  private:
    // Most text is one byte a unit, plus a second byte for each line break.
    static std::size_t Guess(std::size_t units) { return units + units / 16 + 64; }
};

// Copies the run of ASCII without '\n' that starts the next sixteen units and returns its
// length; the bytes stored past the run are garbage that the caller overwrites.
#if defined(__SSE2__)
inline int CopyAsciiRun(const char16_t* units, char* to) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a, b));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i newline = _mm_set1_epi16(u'\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i plainA = _mm_andnot_si128(_mm_cmpeq_epi16(a, newline),
                                            _mm_cmpeq_epi16(_mm_and_si128(a, high), zero));
    const __m128i plainB = _mm_andnot_si128(_mm_cmpeq_epi16(b, newline),
                                            _mm_cmpeq_epi16(_mm_and_si128(b, high), zero));
    const unsigned stops =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(plainA, plainB))) & 0xFFFF;
    return stops == 0 ? 16 : __builtin_ctz(stops);
}
#endif

// A named temporary file is "." + the name of the file written + kWriting + the writer's pid +
// "-" + base-36 random digits + "~": the pid lets a later write tell the leftover of a writer
// that died from a file that a writer still fills.
constexpr std::string_view kWriting = ".writing-";

bool NamedTemporaryFilesForTests = false;

constexpr bool IsBase36Digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The writer's pid in a named temporary file's name; 0 when the name is not of that form.
pid_t LeftoverWriter(std::string_view name) noexcept {
    if (name.size() < 2 || name.front() != '.' || name.back() != '~') return 0;
    // The name written may hold the marker itself; the last one is the writer's.
    const std::size_t marker = name.rfind(kWriting);
    if (marker == std::string_view::npos || marker < 2) return 0;
    std::string_view rest = name.substr(marker + kWriting.size());
    rest.remove_suffix(1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    const std::string_view digits = rest.substr(0, dash);
    const std::string_view random = rest.substr(dash + 1);
    if (random.empty() || !std::all_of(random.begin(), random.end(), IsBase36Digit)) return 0;
    pid_t pid = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, pid);
    return error == std::errc() && stop == end && pid > 0 ? pid : 0;
}

bool ProcessRuns(pid_t pid) noexcept {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes one leftover of a writer that no longer runs, when it surely is one: a regular file
// (a link is never followed) of the current user with no other name, which no writer holds
// locked; a writer on another machine that shares the folder has a pid that says nothing
// here, but its lock does. The file opened must be the one named, before and after the probe.
void ClearLeftover(int folder, const char* name) {
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid() || named.st_nlink != 1)
        return;
    const OpenFile file{
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat opened {};
    if (file.Descriptor < 0 || ::fstat(file.Descriptor, &opened) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(file.Descriptor, F_OFD_SETLK, &probe) != 0 && (errno == EAGAIN || errno == EACCES))
        return;
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != named.st_dev ||
        now.st_ino != named.st_ino)
        return;
    ::unlinkat(folder, name, 0);
}

// Clears what writers that died left in the folder; whatever cannot be cleared stays.
void ClearDeadWritersLeftovers(const QByteArray& folder) {
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(descriptor), ::closedir);
    if (!listing) {
        ::close(descriptor);
        return;
    }
    // Listed first and cleared after: what readdir makes of a folder that changes under it is
    // left open.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing.get())) {
        const pid_t writer = LeftoverWriter(entry->d_name);
        if (writer > 0 && !ProcessRuns(writer)) leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& name : leftovers)
        ClearLeftover(::dirfd(listing.get()), name.c_str());
}

// The line and column (from 0, lines ending at '\n') of text[index].
void LineAndColumn(QStringView text, qsizetype index, int& line, int& column) noexcept {
    line = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < index; ++i) {
        if (IsLineBreak(text.at(i).unicode())) {
            ++line;
            lineStart = i + 1;
        }
    }
    column = static_cast<int>(index - lineStart);
}

constexpr bool IsHighSurrogate(char16_t u) noexcept {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t u) noexcept {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

QString EncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8")
                                          : QStringLiteral("Windows-1252");
}

TextEncoding DetectEncoding(const QByteArray& bytes) noexcept {
    return IsValidUtf8(bytes.constData(), bytes.size()) ? TextEncoding::Utf8
                                                        : TextEncoding::Windows1252;
}

QString DecodeText(const QByteArray& bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        // QString::fromUtf8 would drop a byte order mark at the start.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return utf8.decode(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char c = Byte(bytes[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : c;
    }
    return text;
}

bool EncodeText(QStringView text, TextEncoding encoding, std::string& out, qsizetype* badIndex) {
    const char16_t* const units = text.utf16();
    const qsizetype n = text.size();
    TByteWriter writer(out, n);
    const bool utf8 = encoding == TextEncoding::Utf8;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII runs sixteen units at a time, up to the next unit that needs more than a copy.
        if (i + 16 <= n) {
            if (writer.End - writer.At < 16) writer.Room(16, static_cast<std::size_t>(n - i));
            const int run = CopyAsciiRun(units + i, writer.At);
            writer.At += run;
            i += run;
            if (run == 16) continue;
        }
#endif
        if (writer.End - writer.At < 4) writer.Room(4, static_cast<std::size_t>(n - i));
        char* p = writer.At;
        const char16_t u = units[i];
        if (u < 0x80 && u != u'\n') {
            *p++ = static_cast<char>(u);
        } else if (IsLineBreak(u)) {
            if (!(i > 0 && units[i - 1] == u'\r')) *p++ = '\r';
            *p++ = '\n';
        } else if (!utf8) {
            const int b = Windows1252Byte(u);
            if (b < 0) {
                if (badIndex) *badIndex = i;
                return false;
            }
            *p++ = static_cast<char>(b);
        } else if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
            p = EncodeUtf8(0x10000 + ((std::uint32_t{u} - 0xD800) << 10) + (units[i + 1] - 0xDC00),
                           p);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            // A lone surrogate has no UTF-8 form.
            if (badIndex) *badIndex = i;
            return false;
        } else {
            p = EncodeUtf8(u, p);
        }
        writer.At = p;
        ++i;
    }
    writer.Finish();
    return true;
}

bool EncodeText(const QString& text, TextEncoding encoding, QByteArray& out, qsizetype* badIndex) {
    std::string bytes;
    const bool encoded = EncodeText(QStringView(text), encoding, bytes, badIndex);
    out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return encoded;
}

LoadedDocument ReadDocumentFile(const QString& path, qint64 limit) {
    // Only a regular file is a document: a device never ends (/dev/zero), a pipe without a
    // writer never answers, a folder holds no text. The file is opened without waiting for a
    // writer, and what it is is asked of the open file itself, so that nothing can take its
    // place in between.
    const OpenFile file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    const int fd = file.Descriptor;
    if (fd < 0) throw EFOpenError(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) throw EFOpenError(path);
    if (info.st_size > limit) throw EFileTooLargeError(path, limit);
    // The stated size is only a hint (files under /proc state none, and a file may grow while
    // it is read): the limit holds for the bytes actually read.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size) + 1);
    for (;;) {
        if (bytes.size() == bytes.capacity())
            bytes.reserve(std::min<qint64>(limit + 1, std::max<qint64>(4096, bytes.size() * 2)));
        const qsizetype room = bytes.capacity() - bytes.size();
        const qsizetype before = bytes.size();
        bytes.resize(before + room);
        const ssize_t got = ::read(fd, bytes.data() + before, static_cast<std::size_t>(room));
        if (got < 0 && errno == EINTR) {
            bytes.resize(before);
            continue;
        }
        bytes.resize(before + std::max<ssize_t>(got, 0));
        if (got < 0) throw EFOpenError(path);
        if (got == 0) break;
        if (bytes.size() > limit) throw EFileTooLargeError(path, limit);
    }
    LoadedDocument document;
    document.Encoding = DetectEncoding(bytes);
    document.ByteOrderMark =
        document.Encoding == TextEncoding::Utf8 && bytes.startsWith(kByteOrderMark);
    if (document.ByteOrderMark) bytes.remove(0, 3);
    document.Text = DecodeText(bytes, document.Encoding);
    return document;
}

void WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability,
                         LinkAtPath link) {
    // The new bytes go to a fresh file beside the file written, which rename() puts over it: a
    // reader sees either the old file or the whole new one, and rename never follows a link at
    // the path it replaces. (QSaveFile follows a link at the path, which a link planted in the
    // shared folder must not make the program do.) A user's document reached through a link is
    // written where the whole chain of links leads.
    QString written = path;
    if (link == LinkAtPath::Follow && QFileInfo(path).isSymLink()) {
        written = QFileInfo(path).canonicalFilePath();
        if (written.isEmpty()) throw EFCreateError(path);
    }
    const QFileInfo target(written);
    const bool replacesFile = !target.isSymLink() && target.isFile();
    // A read-only file stays, even for a user (root) whom the system would let replace it.
    // (The "user" permission answers for the current user, root included, so it is left out.)
    constexpr QFile::Permissions modeWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (replacesFile && (!target.isWritable() || !(target.permissions() & modeWrite)))
        throw EFCreateError(path);

    // The bytes go first into a file without a name in that folder, which gets one only once
    // it is whole, just before the rename: a crash while writing leaves nothing behind. Where
    // the file system has no such files, a named one is written instead. Either way a crash
    // can leave a file under the temporary name (the unnamed one, in the instant between
    // being named and the rename), and every write into the folder first clears the
    // leftovers of writers that no longer run.
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray tempName =
        QFile::encodeName(QStringLiteral("%1/.%2%3%4-%5~")
                              .arg(target.absolutePath(), target.fileName(),
                                   QLatin1StringView(kWriting), QString::number(::getpid()),
                                   QString::number(QRandomGenerator::system()->generate64(), 36)));
    ClearDeadWritersLeftovers(folder);
    int fd = NamedTemporaryFilesForTests
                 ? -1
                 : ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    // O_EXCL with O_CREAT never opens a file or link that is already there; the mode is 0666
    // less the umask, as for any new file.
    if (!unnamed)
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
    // The lock, held until the file is closed or the process dies, tells a write from another
    // machine that shares the folder that this file is still being written.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0) ::fcntl(fd, F_OFD_SETLK, &lock);
    if (fd < 0) throw EFCreateError(path);
    const OpenFile temp(fd);
    bool complete = true;
    for (qsizetype done = 0; complete && done < bytes.size();) {
        const ssize_t wrote =
            ::write(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (wrote > 0)
            done += wrote;
        else if (wrote < 0 && errno == EINTR)
            continue;
        else
            complete = false;
    }
    // The replaced file's mode stays.
    struct stat old {};
    complete = complete && (durability == Durability::Unsynced || ::fsync(fd) == 0) &&
               (!replacesFile || (::stat(QFile::encodeName(written).constData(), &old) == 0 &&
                                  ::fchmod(fd, old.st_mode & 07777) == 0));
    if (complete && unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        complete = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tempName.constData(),
                            AT_SYMLINK_FOLLOW) == 0;
        if (!complete) throw EFCreateError(path);
    }
    if (!complete ||
        std::rename(tempName.constData(), QFile::encodeName(written).constData()) != 0) {
        ::unlink(tempName.constData());
        throw EFCreateError(path);
    }
}

void SetNamedTemporaryFilesForTests(bool named) noexcept {
    NamedTemporaryFilesForTests = named;
}

bool FindUnencodable(QStringView text, TextEncoding encoding, int& line, int& column) {
    std::string bytes;
    qsizetype bad = -1;
    if (EncodeText(text, encoding, bytes, &bad)) return false;
    LineAndColumn(text, bad, line, column);
    return true;
}

void WriteDocumentFile(const QString& path, const QString& text, DocumentFormat format,
                       Durability durability, LinkAtPath link) {
    std::string bytes;
    qsizetype bad = -1;
    if (!EncodeText(QStringView(text), format.Encoding, bytes, &bad)) {
        // The encoding stopped at the first character it cannot hold: no need to look again.
        int line = 0, column = 0;
        LineAndColumn(text, bad, line, column);
        throw EEncodingError(path, EncodingName(format.Encoding), line, column);
    }
    if (format.ByteOrderMark) bytes.insert(0, kByteOrderMark);
    WriteFileAtomically(path, bytes, durability, link);
}

void WritePreviewFile(const QString& path, const QString& text, DocumentFormat format) {
    std::string bytes;
    if (!EncodeText(QStringView(text), format.Encoding, bytes, nullptr)) {
        if (!EncodeText(QStringView(text), TextEncoding::Utf8, bytes, nullptr)) {
            // Not even UTF-8 holds it (a lone surrogate): reported as Save reports it.
            WriteDocumentFile(path, text, format, Durability::Unsynced);
            return;
        }
        bytes.insert(0, kByteOrderMark);
    } else if (format.ByteOrderMark) {
        bytes.insert(0, kByteOrderMark);
    }
    // The preview is thrown away at the next refresh: no need to wait for the disk.
    WriteFileAtomically(path, bytes, Durability::Unsynced);
}
