// Writes that never destroy: the bytes go to a fresh file beside the file written, which is
// renamed over it once whole, so that a failed or interrupted write leaves the old file whole.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <string_view>

/// Whether a write waits until the bytes are on the disk before the rename (Synced); a
/// throwaway file such as the preview skips that wait and keeps every other guarantee.
enum class Durability { Synced, Unsynced };

/// What a write does with a link at its path. The program's own files (the preview, the
/// settings, the location file) replace a link planted there (Replace); a user's document
/// reached through a link is the file the link leads to, which is written, and the link
/// stays (Follow). A link that leads nowhere gives nothing to write.
enum class LinkAtPath { Replace, Follow };

/// What a file was when this program last read or wrote it, so that a change by another
/// program can be told later: the same device, inode, size and modification time mean the file
/// is as it was; when they differ, the content's hash tells whether its bytes changed.
struct TFileStamp {
    bool Exists = false;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
    std::uint32_t Mode = 0; // st_mode: type and permission bits
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    bool HasHash = false;
    std::uint64_t Hash = 0; // ContentHash of the bytes, when HasHash

    /// Same file, same size, same modification time (the hash is not compared).
    bool SameFileAs(const TFileStamp& other) const noexcept;
};

/// A fast hash of a file's bytes, to tell changed content from a file merely touched; not for
/// security.
std::uint64_t ContentHash(std::string_view bytes) noexcept;

/// The file at `path` now, links followed; Exists is false when nothing is there (or it cannot
/// be reached). No hash.
TFileStamp StampFile(const QString& path);
/// The file open as `fd`; Exists is false when it cannot be asked. No hash.
TFileStamp StampOpenFile(int fd);
/// The same, with the hash of the file's bytes; Exists false when it cannot be read.
TFileStamp StampAndHashFile(const QString& path);

/// How WriteFile writes.
struct TWriteOptions {
    Durability Sync = Durability::Synced;
    LinkAtPath Link = LinkAtPath::Replace;
    /// A user's document: the written file keeps the owner, group, permission bits, extended
    /// attributes (ACLs among them) and hard links of the file it replaces. Where a rename
    /// cannot keep them, the file is written in place, after a whole copy of its old content is
    /// safely on disk in the backup folder; the copy is removed once the new content is.
    bool KeepIdentity = false;
    /// When not -1: the permission bits of the written file (no more than these), whatever
    /// the umask. Its group is then Group when this user can give it that group (and the group
    /// bits are cleared otherwise), so that no one outside Group gains by the group bits.
    int Mode = -1;
    std::int64_t Group = -1;
};

/// Writes bytes to `path` as `options` say, never destroying the old file: see
/// WriteFileAtomically, and TWriteOptions::KeepIdentity for documents. Raises EFCreateError
/// naming `path` (with the system's reason) when the file cannot be written. Returns the
/// stamp of the file written, with the hash of `bytes`.
TFileStamp WriteFile(const QString& path, QByteArrayView bytes, const TWriteOptions& options = {});

/// Removes the file at `path` only when it is still the one `written` describes (the same
/// device and inode, as this program wrote it): a file another program has put there since
/// stays. A link at the path is never followed.
void RemoveWrittenFile(const QString& path, const TFileStamp& written) noexcept;

/// The folder that keeps the whole copy of a document while it is written in place:
/// $XDG_CACHE_HOME/vesk/backups/ (~/.cache/vesk/backups/ by default), made for this user alone.
/// Tests set another.
QString BackupFolder();
void SetBackupFolder(const QString& folder);
/// Where a copy of the file at `path` lies that an in-place write left behind when it was
/// interrupted (the program ended before the new content was whole on disk); empty when there
/// is none. The copy is named after the file's device, inode and birth time, so that it is found
/// from the file itself (through a link too) and never for another file that later takes the
/// same inode. A later in-place write of that file keeps the copy as it is (the file may be
/// torn) and removes it once its own content is whole on disk.
QString InterruptedSaveBackup(const QString& path);

/// Writes bytes as they are, through a temporary file beside the file written, renamed over
/// it; raises EFCreateError. The bytes go into a file without a name until they are whole, so a
/// crash leaves nothing behind. Where the file system has no such files, a named one is written,
/// ".NAME.writing-PID-RANDOM~", and each such write first clears the leftovers of writers that died
/// in that folder: files of that form that are regular, belong to the current user, have one link,
/// and whose process no longer runs and holds no lock on them.
void WriteFileAtomically(const QString& path, QByteArrayView bytes,
                         Durability durability = Durability::Synced,
                         LinkAtPath link = LinkAtPath::Replace);

/// For tests only: makes every write take the named file that file systems without unnamed
/// files get, so that it and the clearing of its leftovers can be tried on any file system.
void SetNamedTemporaryFilesForTests(bool named) noexcept;
