// The calls that change files, as the system makes them.
#include "FileSystem.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The file system a test has installed, not owned; null means the real one answers.
TFileSystem* InUse = nullptr;

} // namespace

// Capacity doubles, starting from at least 4096 bytes and never going past `most`: with an empty
// array and `most` 10000, the reads fill up to 4096, then 8192, then 10000 bytes in total. Before
// each read the array is sized to the whole room so that data() can be written, then cut back to
// what arrived, which is nothing on failure.
int ReadFully(int fd, QByteArray& bytes, qsizetype most) {
    while (bytes.size() < most) {
        if (bytes.size() == bytes.capacity())
            bytes.reserve(std::min(most, std::max<qsizetype>(4096, bytes.size() * 2)));
        const qsizetype before = bytes.size();
        const qsizetype room = std::min(bytes.capacity(), most) - before;
        bytes.resize(before + room);
        const ssize_t got = ::read(fd, bytes.data() + before, static_cast<std::size_t>(room));
        bytes.resize(before + std::max<ssize_t>(got, 0));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
    }
    return 0;
}

int TFileSystem::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t TFileSystem::Write(int fd, const char* data, std::size_t size, off_t at) {
    return ::pwrite(fd, data, size, at);
}

int TFileSystem::Sync(int fd) {
    return ::fsync(fd);
}

int TFileSystem::Truncate(int fd, off_t size) {
    return ::ftruncate(fd, size);
}

int TFileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}

int TFileSystem::ChangeMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int TFileSystem::SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}

int TFileSystem::RemoveAttribute(int fd, const char* name) {
    return ::fremovexattr(fd, name);
}

int TFileSystem::Name(int fd, const char* path) {
    // linkat with AT_EMPTY_PATH would need a capability that users lack; the file's entry under
    // /proc, followed, is the same file for anyone who holds it open.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // linkat never replaces an existing file: it fails with EEXIST when `path` already names one.
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}

int TFileSystem::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int TFileSystem::Remove(const char* path) {
    return ::unlink(path);
}

int TFileSystem::MakeFolder(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}

// The real one is made at the first call and kept for the program's life. A test's replacement
// answers for as long as InUse points at it, so it must outlive that use.
TFileSystem& FileSystem() noexcept {
    static TFileSystem real;
    return InUse ? *InUse : real;
}

void SetFileSystemForTests(TFileSystem* fileSystem) noexcept {
    InUse = fileSystem;
}
