// Folders whose names are not UTF-8, reached through their handles.
#include "FolderHandle.h"

#include <QByteArray>
#include <QMutex>
#include <vector>

#include <QFile>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "kelUtf8.h"

namespace {

struct Handle {
    QByteArray Folder; // the file system's bytes, with the trailing "/"
    QString Path;      // "/proc/self/fd/N/"
};

// The handles opened so far. They are never closed: a path handed out must keep working, and
// there is one per folder asked for, in practice the program's own.
struct OpenHandles {
    QMutex Lock;
    std::vector<Handle> Handles;
};

OpenHandles& Opened() {
    static OpenHandles opened;
    return opened;
}

constexpr bool IsRawByte(char16_t unit) noexcept {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// Each byte that PathFromBytes kept as a surrogate becomes U+FFFD.
QString WithReplacements(QString path) {
    for (QChar& c : path)
        if (IsRawByte(c.unicode())) c = QChar::ReplacementCharacter;
    return path;
}

} // namespace

QString PathFromBytes(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    const char* const data = bytes.data();
    qsizetype i = 0;
    while (i < bytes.size()) {
        // The longest run of valid UTF-8 from here, decoded at once.
        qsizetype end = i;
        while (end < bytes.size()) {
            const auto* p = reinterpret_cast<const unsigned char*>(data + end);
            std::size_t length = 1;
            if (*p >= 0x80) DecodeUtf8(p, static_cast<std::size_t>(bytes.size() - end), length);
            if (length == 0) break;
            end += static_cast<qsizetype>(length);
        }
        path += QString::fromUtf8(data + i, end - i);
        if (end < bytes.size()) {
            path += QChar(char16_t(0xDC00 + static_cast<unsigned char>(data[end])));
            ++end;
        }
        i = end;
    }
    return path;
}

QByteArray PathBytes(QStringView path) {
    if (!HoldsRawBytes(path)) return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsRawByte(path.at(i).unicode())) continue;
        bytes += path.sliced(start, i - start).toUtf8();
        if (i < path.size()) bytes += static_cast<char>(path.at(i).unicode() - 0xDC00);
        start = i + 1;
    }
    return bytes;
}

bool HoldsRawBytes(QStringView path) noexcept {
    for (const QChar c : path)
        if (IsRawByte(c.unicode())) return true;
    return false;
}

QString ResolveShownName(const QString& path) {
    if (!path.contains(QChar::ReplacementCharacter)) return path;
    const QByteArray bytes = PathBytes(path);
    struct stat status {};
    if (::lstat(bytes.constData(), &status) == 0) return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return path;
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    DIR* const listing =
        ::opendir(PathBytes(ResolveShownName(folder.chopped(1)) + u'/').constData());
    if (!listing) return path;
    QString found;
    int matches = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray entryName(entry->d_name);
        if (QFile::decodeName(entryName) != name) continue;
        ++matches;
        found = PathFromBytes(entryName);
    }
    ::closedir(listing);
    // Two names that Qt shows alike cannot be told apart: the path stays as chosen, and opening
    // it reports that there is no such file.
    if (matches != 1) return path;
    return ResolveShownName(folder.chopped(1)) + u'/' + found;
}

QString PathForFolder(QByteArrayView folder) {
    const QByteArray bytes = WithSeparator(folder.toByteArray());
    if (IsValidUtf8(bytes.constData(), bytes.size())) return QString::fromUtf8(bytes);

    OpenHandles& opened = Opened();
    const QMutexLocker lock(&opened.Lock);
    for (const Handle& handle : opened.Handles)
        if (handle.Folder == bytes) return handle.Path;
    // O_PATH asks for no right to the folder itself, only to reach it, as naming it does.
    const int fd = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return QString::fromUtf8(bytes);
    opened.Handles.push_back({bytes, QStringLiteral("/proc/self/fd/%1/").arg(fd)});
    return opened.Handles.back().Path;
}

QString ShownPath(const QString& path) {
    if (HoldsRawBytes(path)) return WithReplacements(ShownPath(WithReplacements(path)));
    if (!path.startsWith(QLatin1String("/proc/self/fd/"))) return path;
    OpenHandles& opened = Opened();
    const QMutexLocker lock(&opened.Lock);
    for (const Handle& handle : opened.Handles) {
        // The folder itself may be named without its trailing "/".
        if (path.startsWith(handle.Path) || path == QStringView(handle.Path).chopped(1))
            return QString::fromUtf8(handle.Folder) + path.mid(handle.Path.size());
    }
    return path;
}

QString CanonicalFilePath(const QString& path) {
    if (path.isEmpty()) return {};
    char* const resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved) return {};
    const QByteArray real(resolved);
    std::free(resolved);
    if (IsValidUtf8(real.constData(), real.size())) return QString::fromUtf8(real);
    struct stat status {};
    if (::stat(real.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return PathForFolder(real).chopped(1);
    const qsizetype slash = real.lastIndexOf('/');
    const QByteArray name = real.mid(slash + 1);
    if (!IsValidUtf8(name.constData(), name.size())) return {};
    return PathForFolder(real.left(slash + 1)) + QString::fromUtf8(name);
}
