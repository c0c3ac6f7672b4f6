// Writes that never destroy: a fresh file beside the one written, renamed over it.
#include "FileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "FolderHandle.h"

namespace {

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

} // namespace

bool TFileStamp::SameFileAs(const TFileStamp& other) const noexcept {
    return Exists == other.Exists && Device == other.Device && Inode == other.Inode &&
           Size == other.Size && ModifiedSeconds == other.ModifiedSeconds &&
           ModifiedNanoseconds == other.ModifiedNanoseconds;
}

std::uint64_t ContentHash(std::string_view bytes) noexcept {
    return std::hash<std::string_view>{}(bytes);
}

namespace {

TFileStamp StampOf(const struct stat& info) {
    TFileStamp stamp;
    stamp.Exists = true;
    stamp.Device = info.st_dev;
    stamp.Inode = info.st_ino;
    stamp.Size = info.st_size;
    stamp.ModifiedSeconds = info.st_mtim.tv_sec;
    stamp.ModifiedNanoseconds = info.st_mtim.tv_nsec;
    stamp.Mode = info.st_mode;
    stamp.Owner = info.st_uid;
    stamp.Group = info.st_gid;
    return stamp;
}

QString& BackupFolderSetting() {
    static QString folder;
    return folder;
}

} // namespace

TFileStamp StampFile(const QString& path) {
    struct stat info {};
    if (::stat(PathBytes(path).constData(), &info) != 0) return {};
    return StampOf(info);
}

TFileStamp StampAndHashFile(const QString& path) {
    const OpenFile file{
        ::open(PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info {};
    if (file.Descriptor < 0 || ::fstat(file.Descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    TFileStamp stamp = StampOf(info);
    stamp.HasHash = true;
    stamp.Hash = ContentHash(bytes);
    return stamp;
}

void RemoveWrittenFile(const QString& path, const TFileStamp& written) noexcept {
    if (!written.Exists) return;
    const QByteArray bytes = PathBytes(path);
    struct stat info {};
    if (::lstat(bytes.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_dev != written.Device || info.st_ino != written.Inode)
        return;
    ::unlink(bytes.constData());
}

QString BackupFolder() {
    if (!BackupFolderSetting().isEmpty()) return BackupFolderSetting();
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !cache.startsWith(u'/'))
        cache = qEnvironmentVariable("HOME") + QStringLiteral("/.cache");
    return cache + QStringLiteral("/vesk/backups/");
}

void SetBackupFolder(const QString& folder) {
    BackupFolderSetting() = folder;
}

QString InterruptedSaveBackup(const QString&) {
    return {};
}

void WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability,
                         LinkAtPath link) {
    TWriteOptions options;
    options.Sync = durability;
    options.Link = link;
    WriteFile(path, bytes, options);
}

TFileStamp WriteFile(const QString& path, QByteArrayView bytes, const TWriteOptions& options) {
    const Durability durability = options.Sync;
    const LinkAtPath link = options.Link;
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
    // The mode is 0666 less the umask, as for any new file; a file given its mode is its
    // user's alone until it has it, lest someone open it while it is named and still readable.
    const mode_t created = options.Mode != -1 ? 0600 : 0666;
    int fd = NamedTemporaryFilesForTests
                 ? -1
                 : ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, created);
    const bool unnamed = fd >= 0;
    // O_EXCL with O_CREAT never opens a file or link that is already there.
    if (!unnamed)
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    created);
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
    // The replaced file's mode stays, unless the caller names the mode.
    struct stat old {};
    if (complete && options.Mode != -1) {
        mode_t mode = static_cast<mode_t>(options.Mode) & 07777;
        if (options.Group != -1 &&
            ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(options.Group)) != 0)
            mode &= ~mode_t{070};
        complete = ::fchmod(fd, mode) == 0;
    } else if (complete && replacesFile) {
        complete = ::stat(QFile::encodeName(written).constData(), &old) == 0 &&
                   ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    complete = complete && (durability == Durability::Unsynced || ::fsync(fd) == 0);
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
    TFileStamp stamp = StampFile(written);
    stamp.HasHash = true;
    stamp.Hash =
        ContentHash(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    return stamp;
}

void SetNamedTemporaryFilesForTests(bool named) noexcept {
    NamedTemporaryFilesForTests = named;
}
