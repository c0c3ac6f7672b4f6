// Folders whose names are not UTF-8, reached through their handles.
#include "FolderHandle.h"

#include <QByteArray>
#include <QMutex>
#include <vector>

#include <QFile>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include "DocumentText.h"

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

} // namespace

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
