// Writes that never destroy: a fresh file beside the one written, renamed over it; or, where a
// rename would lose what a user's file is, the file itself rewritten once a whole copy of it is
// safe on disk.
#include "FileWriter.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Errors.h"
#include "FileSystem.h"
#include "FolderHandle.h"

namespace {

// Raises the error of a write that failed. A function, so that `error` (errno, as often as not)
// is read before anything runs: a throw expression may allocate its exception first, and
// allocation may change errno.
[[noreturn]] void Fail(const QString& path, int error) {
    throw EFCreateError(path, error);
}

// A named temporary file is "." + the name of the file written + kWriting + the writer's pid +
// "-" + base-36 random digits + "~": the pid lets a later write tell the leftover of a writer
// that died from a file that a writer still fills. A name too long to hold all that is cut
// short; the recognition below never looks at it.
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

// Clears what writers that died left in the folder; whatever cannot be cleared stays, and so
// does the file about to be written, whatever its name.
void ClearDeadWritersLeftovers(const QByteArray& folder, const QByteArray& written) {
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
        if (writer > 0 && written != entry->d_name && !ProcessRuns(writer))
            leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& name : leftovers)
        ClearLeftover(::dirfd(listing.get()), name.c_str());
}

// The name of a fresh file beside `name` in `folder`, no longer than the folder's file system
// allows a name to be: the part copied from `name` gives way (at a character's start, where
// it is UTF-8), never the part that tells whose it is.
QByteArray TemporaryName(const QByteArray& folder, QByteArrayView name) {
    const QByteArray tail = QByteArray(kWriting.data(), qsizetype(kWriting.size())) +
                            QByteArray::number(::getpid()) + '-' +
                            QByteArray::number(QRandomGenerator::system()->generate64(), 36) + '~';
    long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    qsizetype room = qsizetype(longest) - 1 - tail.size();
    if (name.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80)
            --room;
        name = name.first(room);
    }
    return '.' + name.toByteArray() + tail;
}

// Writes all of `bytes` into the file from `at` on; answers 0, or the errno of the write
// that failed.
int WriteAll(int fd, std::string_view bytes, off_t at) {
    TFileSystem& files = FileSystem();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote =
            files.Write(fd, bytes.data() + done, bytes.size() - done, at + off_t(done));
        if (wrote > 0)
            done += std::size_t(wrote);
        else if (wrote < 0 && errno == EINTR)
            continue;
        else
            return wrote < 0 ? errno : ENOSPC; // a write that takes nothing has no room left
    }
    return 0;
}

// Reads the whole file (about `expected` bytes); answers 0, or the errno of the read that failed.
int ReadAll(int fd, std::string& bytes, std::size_t expected) {
    bytes.clear();
    bytes.reserve(expected);
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        bytes.append(buffer, std::size_t(got));
        at += got;
    }
}

// Makes the folder's entries (a rename, a new name) as lasting as the bytes of its files;
// answers 0 or the errno. A file system that cannot sync a folder keeps its entries anyway.
int SyncFolder(const QByteArray& folder) {
    TFileSystem& files = FileSystem();
    const OpenFile handle{files.Open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
    if (handle.Descriptor < 0) return errno;
    if (files.Sync(handle.Descriptor) != 0 && errno != EINVAL) return errno;
    return 0;
}

// The extended attributes' names, from a list as listxattr fills it (each name ends in NUL);
// `list` is the call, given the buffer and its size. False, with errno, when they cannot be
// read; a file system without extended attributes has none.
template <typename List> bool AttributeNames(List list, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string all(std::size_t(size), '\0');
        const ssize_t got = list(all.data(), all.size());
        if (got < 0 && errno == ERANGE) continue; // more came in between
        if (got < 0) return errno == ENOTSUP;
        all.resize(std::size_t(got));
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = all.find('\0', start);
            names.emplace_back(all, start, end - start);
            start = end == std::string::npos ? all.size() : end + 1;
        }
        return true;
    }
}

// Gives the new file open as `fd` the extended attributes of the file at `path` (ACLs among
// them), and only those: one the folder gave the new file (a default ACL's) goes. False when
// any of them cannot be read or given.
bool CopyAttributes(const QByteArray& path, int fd) {
    TFileSystem& files = FileSystem();
    const char* const from = path.constData();
    std::vector<std::string> names, present;
    if (!AttributeNames(
            [&](char* list, std::size_t size) { return ::llistxattr(from, list, size); }, names) ||
        !AttributeNames([&](char* list, std::size_t size) { return ::flistxattr(fd, list, size); },
                        present))
        return false;
    for (const std::string& name : present)
        if (std::find(names.begin(), names.end(), name) == names.end() &&
            files.RemoveAttribute(fd, name.c_str()) != 0 && errno != ENODATA)
            return false;
    for (const std::string& name : names) {
        std::string value;
        ssize_t got = 0;
        do {
            got = ::lgetxattr(from, name.c_str(), nullptr, 0);
            if (got < 0) break;
            value.resize(std::size_t(got));
            got = ::lgetxattr(from, name.c_str(), value.data(), value.size());
        } while (got < 0 && errno == ERANGE);      // grown in between
        if (got < 0 && errno == ENODATA) continue; // removed in between
        if (got < 0) return false;
        value.resize(std::size_t(got));
        if (files.SetAttribute(fd, name.c_str(), value.data(), value.size()) != 0) return false;
    }
    return true;
}

// The file a write goes to, and what was there before it.
struct TTarget {
    QString Shown;   // the path as the caller named it, for messages
    QByteArray File; // the file written: that path, or where its links lead
    QByteArray Folder;
    QByteArray Name;
    bool Replaces = false; // a regular file is there
    struct stat Old {};
};

void SetPlace(TTarget& target, QByteArray file) {
    target.File = std::move(file);
    const qsizetype slash = target.File.lastIndexOf('/');
    target.Folder = slash < 0    ? QByteArray(".")
                    : slash == 0 ? QByteArray("/")
                                 : target.File.left(slash);
    target.Name = target.File.mid(slash + 1);
}

// A named temporary file, removed again unless it was renamed into place.
struct TemporaryFile {
    QByteArray Path;
    bool Named = false;
    ~TemporaryFile() {
        if (Named) FileSystem().Remove(Path.constData());
    }
};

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

TFileStamp StampOfOpenFile(const QString& shown, int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) Fail(shown, errno);
    return StampOf(info);
}

// Puts the bytes in a fresh file beside the target, renamed over it once whole. Answers
// nothing, having changed nothing, when the file is a user's (KeepIdentity) and the rename
// could not keep what it is: an owner or group this user cannot give, an extended attribute
// that cannot be copied, a folder this user cannot change.
std::optional<TFileStamp> Replace(const TTarget& target, std::string_view bytes,
                                  const TWriteOptions& options, bool folderMustSync) {
    TFileSystem& files = FileSystem();
    const bool keep = options.KeepIdentity && target.Replaces;
    // The bytes go first into a file without a name in that folder, which gets one only once
    // it is whole, just before the rename: a crash while writing leaves nothing behind. Where
    // the file system has no such files, a named one is written instead. Either way a crash
    // can leave a file under the temporary name (the unnamed one, in the instant between
    // being named and the rename), and every write into the folder first clears the
    // leftovers of writers that no longer run.
    ClearDeadWritersLeftovers(target.Folder, target.Name);
    TemporaryFile temporary;
    temporary.Path = target.Folder + '/' + TemporaryName(target.Folder, target.Name);
    // Bits given later are given on a file that no one else could open in between.
    const mode_t created = keep || options.Mode != -1 ? 0600 : 0666;
    int fd = NamedTemporaryFilesForTests
                 ? -1
                 : files.Open(target.Folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, created);
    const bool unnamed = fd >= 0;
    // O_EXCL with O_CREAT never opens a file or link that is already there.
    if (!unnamed) {
        fd = files.Open(temporary.Path.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, created);
        temporary.Named = fd >= 0;
    }
    if (fd < 0) {
        const int error = errno;
        // A folder the user cannot change may hold a file the user can write (checked before).
        if (keep && (error == EACCES || error == EPERM)) return std::nullopt;
        Fail(target.Shown, error);
    }
    const OpenFile file(fd);
    // The lock, held until the file is closed or the process dies, tells a write from another
    // machine that shares the folder that this file is still being written.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    // The owner first: a change of owner takes the set-id bits, and the mode, given last,
    // brings them back. The extended attributes after the bytes: writing drops a file's
    // capabilities.
    if (keep && files.ChangeOwner(fd, target.Old.st_uid, target.Old.st_gid) != 0) {
        const int error = errno;
        if (error == EPERM || error == EINVAL) return std::nullopt;
        Fail(target.Shown, error);
    }
    if (const int error = WriteAll(fd, bytes, 0)) Fail(target.Shown, error);
    if (keep && !CopyAttributes(target.File, fd)) return std::nullopt;
    mode_t mode = target.Replaces ? target.Old.st_mode & 07777 : 0;
    if (options.Mode != -1) {
        mode = static_cast<mode_t>(options.Mode) & 07777;
        if (options.Group != -1 &&
            files.ChangeOwner(fd, static_cast<uid_t>(-1), static_cast<gid_t>(options.Group)) != 0)
            mode &= ~mode_t{070};
        // An ACL the folder hands down would let named users in through the group bits.
        if (files.RemoveAttribute(fd, "system.posix_acl_access") != 0 && errno != ENODATA &&
            errno != ENOTSUP)
            Fail(target.Shown, errno);
    }
    // The mode is set whatever the umask made of the one the file was created with.
    if ((options.Mode != -1 || target.Replaces) && files.ChangeMode(fd, mode) != 0)
        Fail(target.Shown, errno);
    if (options.Sync == Durability::Synced && files.Sync(fd) != 0) Fail(target.Shown, errno);
    if (unnamed) {
        if (files.Name(fd, temporary.Path.constData()) != 0) Fail(target.Shown, errno);
        temporary.Named = true;
    }
    // rename never follows a link at the path it replaces.
    if (files.Rename(temporary.Path.constData(), target.File.constData()) != 0) {
        const int error = errno;
        // A sticky folder lets only a file's owner replace it.
        if (keep && (error == EPERM || error == EACCES)) return std::nullopt;
        Fail(target.Shown, error);
    }
    temporary.Named = false;
    // The file is in place by now: a folder that cannot be synced only matters when the file
    // is a backup, whose being there is what the write that follows counts on.
    if (options.Sync == Durability::Synced)
        if (const int error = SyncFolder(target.Folder); error != 0 && folderMustSync)
            Fail(target.Shown, error);
    return StampOfOpenFile(target.Shown, fd);
}

QByteArray BackupFolderBytes() {
    QByteArray folder = PathBytes(BackupFolder());
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// Makes the folder, and each folder above it that is missing, for this user alone; answers 0
// or the errno.
int MakeFolders(const QByteArray& folder) {
    struct stat info {};
    if (::stat(folder.constData(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : folder.left(slash);
    if (slash > 0)
        if (const int error = MakeFolders(parent)) return error;
    if (FileSystem().MakeFolder(folder.constData(), 0700) != 0) return errno == EEXIST ? 0 : errno;
    // Whatever the umask took from the bits, the folder is its user's and no one else's.
    if (::chmod(folder.constData(), 0700) != 0) return errno;
    return SyncFolder(parent);
}

// The backup of a file is named after what tells that file from every other, even from one
// that later takes its inode number: its device, its inode and its birth (0 where the file
// system keeps none).
QByteArray BackupName(const struct statx& file) {
    const bool born = file.stx_mask & STATX_BTIME;
    return QByteArray::number(quint64(makedev(file.stx_dev_major, file.stx_dev_minor))) + '-' +
           QByteArray::number(quint64(file.stx_ino)) + '-' +
           QByteArray::number(born ? qint64(file.stx_btime.tv_sec) : 0) + '.' +
           QByteArray::number(born ? file.stx_btime.tv_nsec : 0);
}

struct TBackup {
    QByteArray Path;
    bool Made = false; // else an earlier, interrupted write's
};

// A whole copy of the file's content `old`, synced with its folder, before the file is
// written in place. A copy that an interrupted write left stays as it is: it holds what the
// file was before that write, which may have left the file torn.
TBackup MakeBackup(const QString& shown, const struct statx& file, std::string_view old) {
    const QByteArray folder = BackupFolderBytes();
    if (const int error = MakeFolders(folder)) Fail(shown, error);
    TBackup backup{folder + '/' + BackupName(file)};
    struct stat there {};
    if (::lstat(backup.Path.constData(), &there) == 0 && S_ISREG(there.st_mode) &&
        there.st_uid == ::geteuid())
        return backup;
    TTarget place;
    place.Shown = shown;
    SetPlace(place, backup.Path);
    TWriteOptions options;
    options.Mode = 0600;
    Replace(place, old, options, true);
    backup.Made = true;
    return backup;
}

// Writes the bytes into the file itself, which keeps everything it is: the old content goes
// first into a backup, synced, so that a crash at any moment leaves it whole there or in the
// file; the backup goes once the new content is on disk. A failure puts the old content back.
TFileStamp WriteInPlace(const TTarget& target, std::string_view bytes) {
    TFileSystem& files = FileSystem();
    // Read and written through one descriptor: the file copied is the file written.
    const OpenFile file{files.Open(target.File.constData(),
                                   O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0)};
    const int fd = file.Descriptor;
    if (fd < 0) Fail(target.Shown, errno);
    struct statx identity {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &identity) != 0)
        Fail(target.Shown, errno);
    if (!S_ISREG(identity.stx_mode)) Fail(target.Shown, EINVAL);
    std::string old;
    if (const int error = ReadAll(fd, old, std::size_t(identity.stx_size)))
        Fail(target.Shown, error);
    const TBackup backup = MakeBackup(target.Shown, identity, old);
    // Written over, then cut to length: the file is never emptier than either content.
    int error = WriteAll(fd, bytes, 0);
    if (error == 0 && files.Truncate(fd, off_t(bytes.size())) != 0) error = errno;
    if (error == 0 && files.Sync(fd) != 0) error = errno;
    if (error != 0) {
        if (WriteAll(fd, old, 0) == 0 && files.Truncate(fd, off_t(old.size())) == 0 &&
            files.Sync(fd) == 0 && backup.Made)
            files.Remove(backup.Path.constData());
        Fail(target.Shown, error);
    }
    files.Remove(backup.Path.constData());
    return StampOfOpenFile(target.Shown, fd);
}

QString& BackupFolderSetting() {
    static QString folder;
    return folder;
}

// A 64-bit hash of bytes that come in blocks of any size, eight bytes at a time: the rounds
// and the final mixing of xxHash64, over one lane.
class THasher {
  public:
    void Add(std::string_view bytes) noexcept {
        if (PendingSize > 0) {
            const std::size_t take = std::min(bytes.size(), sizeof Pending - PendingSize);
            std::memcpy(Pending + PendingSize, bytes.data(), take);
            PendingSize += take;
            bytes.remove_prefix(take);
            if (PendingSize < sizeof Pending) return;
            Round(Pending);
            PendingSize = 0;
        }
        for (; bytes.size() >= 8; bytes.remove_prefix(8))
            Round(bytes.data());
        std::memcpy(Pending, bytes.data(), bytes.size());
        PendingSize = bytes.size();
    }

    std::uint64_t Value() const noexcept {
        std::uint64_t hash = State ^ (Length + PendingSize);
        for (std::size_t i = 0; i < PendingSize; ++i)
            hash = Rotate(hash ^ (static_cast<unsigned char>(Pending[i]) * kPrime5), 11) * kPrime1;
        hash ^= hash >> 33;
        hash *= kPrime2;
        hash ^= hash >> 29;
        hash *= kPrime3;
        return hash ^ (hash >> 32);
    }

  private:
    static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
    static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
    static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
    static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

    static constexpr std::uint64_t Rotate(std::uint64_t value, int by) noexcept {
        return (value << by) | (value >> (64 - by));
    }

    void Round(const char* eight) noexcept {
        std::uint64_t word = 0;
        std::memcpy(&word, eight, 8);
        word = Rotate(word * kPrime2, 31) * kPrime1;
        State = Rotate(State ^ word, 27) * kPrime1 + kPrime4;
        Length += 8;
    }

    std::uint64_t State = kPrime5;
    std::uint64_t Length = 0;
    char Pending[8] = {};
    std::size_t PendingSize = 0;
};

} // namespace

bool TFileStamp::SameFileAs(const TFileStamp& other) const noexcept {
    return Exists == other.Exists && Device == other.Device && Inode == other.Inode &&
           Size == other.Size && ModifiedSeconds == other.ModifiedSeconds &&
           ModifiedNanoseconds == other.ModifiedNanoseconds;
}

std::uint64_t ContentHash(std::string_view bytes) noexcept {
    THasher hasher;
    hasher.Add(bytes);
    return hasher.Value();
}

TFileStamp StampFile(const QString& path) {
    struct stat info {};
    if (::stat(PathBytes(path).constData(), &info) != 0) return {};
    return StampOf(info);
}

TFileStamp StampOpenFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return StampOf(info);
}

TFileStamp StampAndHashFile(const QString& path) {
    const OpenFile file{
        ::open(PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat before {};
    if (file.Descriptor < 0 || ::fstat(file.Descriptor, &before) != 0 || !S_ISREG(before.st_mode))
        return {};
    // Hashed block by block as read: a large file is never held whole.
    THasher hasher;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        hasher.Add(std::string_view(buffer, std::size_t(got)));
    }
    struct stat after {};
    if (::fstat(file.Descriptor, &after) != 0) return {};
    TFileStamp stamp = StampOf(after);
    // A file that changed while it was read has no hash that stands for it.
    stamp.HasHash = StampOf(before).SameFileAs(stamp);
    if (stamp.HasHash) stamp.Hash = hasher.Value();
    return stamp;
}

void RemoveWrittenFile(const QString& path, const TFileStamp& written) noexcept {
    if (!written.Exists) return;
    TTarget place;
    SetPlace(place, PathBytes(path));
    // Asked and removed in one folder, opened once, so that the entry looked at is the entry
    // removed even if a folder on the way is replaced meanwhile.
    const OpenFile folder{::open(place.Folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat info {};
    if (folder.Descriptor < 0 ||
        ::fstatat(folder.Descriptor, place.Name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || !StampOf(info).SameFileAs(written))
        return;
    ::unlinkat(folder.Descriptor, place.Name.constData(), 0);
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

QString InterruptedSaveBackup(const QString& path) {
    struct statx file {};
    if (::statx(AT_FDCWD, PathBytes(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &file) !=
            0 ||
        !S_ISREG(file.stx_mode))
        return {};
    const QByteArray backup = BackupFolderBytes() + '/' + BackupName(file);
    struct stat info {};
    if (::lstat(backup.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
        return {};
    return PathFromBytes(backup);
}

void WriteFileAtomically(const QString& path, QByteArrayView bytes, Durability durability,
                         LinkAtPath link) {
    TWriteOptions options;
    options.Sync = durability;
    options.Link = link;
    WriteFile(path, bytes, options);
}

TFileStamp WriteFile(const QString& path, QByteArrayView bytes, const TWriteOptions& options) {
    // (QSaveFile follows a link at the path, which a link planted in the shared folder must not
    // make the program do.)
    TTarget target;
    target.Shown = path;
    QByteArray file = PathBytes(path);
    bool found = ::lstat(file.constData(), &target.Old) == 0;
    if (found && S_ISLNK(target.Old.st_mode) && options.Link == LinkAtPath::Follow) {
        // A user's document reached through a link is written where the whole chain of links
        // leads, and the links stay; a link that leads nowhere gives nothing to write.
        char* const real = ::realpath(file.constData(), nullptr);
        if (!real) Fail(path, errno);
        file = real;
        std::free(real);
        found = ::lstat(file.constData(), &target.Old) == 0;
    }
    // Nothing there is a file to create; a path that cannot be looked at cannot be written.
    if (!found && errno != ENOENT) Fail(path, errno);
    SetPlace(target, file);
    target.Replaces = found && S_ISREG(target.Old.st_mode);
    // A read-only file stays, even for a user (root) whom the system would let replace it.
    if (target.Replaces) {
        if ((target.Old.st_mode & 0222) == 0) Fail(path, EACCES);
        if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0) Fail(path, errno);
    }
    const std::string_view data(bytes.data(), std::size_t(bytes.size()));
    // A file with several names keeps them only when it is written in place.
    const bool several = options.KeepIdentity && target.Replaces && target.Old.st_nlink > 1;
    std::optional<TFileStamp> stamp;
    if (!several) stamp = Replace(target, data, options, false);
    if (!stamp) stamp = WriteInPlace(target, data);
    stamp->HasHash = true;
    stamp->Hash = ContentHash(data);
    return *stamp;
}

void SetNamedTemporaryFilesForTests(bool named) noexcept {
    NamedTemporaryFilesForTests = named;
}
