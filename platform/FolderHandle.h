// Folders whose names are not UTF-8: a path in valid text that reaches them all the same, and
// the name users read for it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

/// `folder` ending in "/", as the program keeps folder paths: one is added when it has none.
inline QString WithSeparator(QString folder) {
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}
inline QByteArray WithSeparator(QByteArray folder) {
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

/// A path as text that keeps the file system's bytes: valid UTF-8 reads as itself, and each
/// byte that is not part of valid UTF-8 stands as the lone surrogate U+DC00 + byte (U+DC80 to
/// U+DCFF), which no valid text holds. PathBytes gives the bytes back exactly. Such a path is
/// for this program's own file calls (through PathBytes); Qt's file classes would take the
/// surrogates for broken text.
QString PathFromBytes(QByteArrayView bytes);
/// The file system's bytes of a path: UTF-8, with each U+DC80 to U+DCFF as the byte it
/// stands for (see PathFromBytes).
QByteArray PathBytes(QStringView path);
/// Whether a path holds a byte that is not UTF-8 (see PathFromBytes).
bool HoldsRawBytes(QStringView path) noexcept;

/// The file a chosen path names. Qt's file dialog shows each byte of a name that is not UTF-8
/// as U+FFFD and answers with that text, which names no file: when `path` holds U+FFFD and
/// nothing is there, its folder is searched for the one name that Qt shows that way, and the
/// path is given with that name's bytes (see PathFromBytes). Any other path is given as it is.
QString ResolveShownName(const QString& path);

/// A path for `folder`, the file system's bytes (with or without a trailing "/"), ending in
/// "/". Valid UTF-8 is simply that text. Other bytes have no QString of their own: the folder
/// is then opened once and named through its handle, "/proc/self/fd/N/", which the kernel
/// resolves to the folder itself in every file call this process makes (and only in this
/// process: the path means nothing to another). The handle stays open until the program ends,
/// and a folder asked for again gets the same path. When the folder cannot be opened its name
/// is decoded as well as text can hold it, each byte that is not UTF-8 becoming U+FFFD.
QString PathForFolder(QByteArrayView folder);

/// A path as users read it in a message: under a folder's handle, the folder's own name, and
/// each byte that is not UTF-8 (in the folder's name or kept by PathFromBytes) shown as U+FFFD;
/// any other path as it is.
QString ShownPath(const QString& path);

/// The canonical form of `path` (links and "." and ".." resolved, as realpath does), empty when
/// it does not exist. Where the real path is not UTF-8, it is given under its folder's handle
/// (see PathForFolder), so that it still names the same file; a file whose own name is not
/// UTF-8 has no such form, and gives an empty path.
QString CanonicalFilePath(const QString& path);
