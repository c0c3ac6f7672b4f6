// The calls that change files, behind one seam: how the file writer goes about a write (through
// a fresh file renamed into place, or in place after a backup) depends on what each of them
// answers, and a test can make any of them fail, or stop the program there, without root and
// without filling a disk.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

/// A file descriptor closed when it goes out of scope, however the scope ends; -1 holds none.
struct OpenFile {
    explicit OpenFile(int descriptor) : Descriptor(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (Descriptor >= 0) ::close(Descriptor);
    }
    const int Descriptor;
};

class QByteArray;

/// Reads from `fd` to the end of the file, or until `bytes` holds `most` bytes, adding to
/// `bytes`; answers 0, or the errno of the read that failed (an interrupted read is tried
/// again). The room grows as the bytes come, so a caller that knows about how many there are
/// reserves them first.
int ReadFully(int fd, QByteArray& bytes, qsizetype most);

/// Each call behaves as the system call named beside it: it answers -1 (or, for Write, a
/// negative count) and sets errno when it fails. The calls themselves are the real ones; a test
/// derives from this class to make chosen calls fail and passes the others on.
class TFileSystem {
  public:
    virtual ~TFileSystem() = default;
    virtual int Open(const char* path, int flags, mode_t mode);                  // open
    virtual ssize_t Write(int fd, const char* data, std::size_t size, off_t at); // pwrite
    virtual int Sync(int fd);                                                    // fsync
    virtual int Truncate(int fd, off_t size);                                    // ftruncate
    virtual int ChangeOwner(int fd, uid_t owner, gid_t group);                   // fchown
    virtual int ChangeMode(int fd, mode_t mode);                                 // fchmod
    virtual int SetAttribute(int fd, const char* name, const void* value, std::size_t size);
    virtual int RemoveAttribute(int fd, const char* name); // fremovexattr
    /// Gives the unnamed file open as `fd` (O_TMPFILE) the name `path` (linkat).
    virtual int Name(int fd, const char* path);
    virtual int Rename(const char* from, const char* to);  // rename
    virtual int Remove(const char* path);                  // unlink
    virtual int MakeFolder(const char* path, mode_t mode); // mkdir
};

/// The file system that answers the writer's calls: the real one, unless a test has put
/// another in its place.
TFileSystem& FileSystem() noexcept;
/// For tests: `fileSystem` answers every call from now on; nullptr puts the real one back.
void SetFileSystemForTests(TFileSystem* fileSystem) noexcept;
