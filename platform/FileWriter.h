// Writes that never destroy: the bytes go to a fresh file beside the file written, which is
// renamed over it once whole, so that a failed or interrupted write leaves the old file whole.
#pragma once

#include <QByteArrayView>
#include <QString>

/// Whether a write waits until the bytes are on the disk before the rename (Synced); a
/// throwaway file such as the preview skips that wait and keeps every other guarantee.
enum class Durability { Synced, Unsynced };

/// What a write does with a link at its path. The program's own files (the preview, the
/// settings, the location file) replace a link planted there (Replace); a user's document
/// reached through a link is the file the link leads to, which is written, and the link
/// stays (Follow). A link that leads nowhere gives nothing to write.
enum class LinkAtPath { Replace, Follow };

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
