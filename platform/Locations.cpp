// Where the editor finds its own files.
#include "Locations.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "FolderHandle.h"

namespace {

// The folder must end with '/', since the file names are appended to it directly; either one of
// the two files is enough.
bool HoldsProgramFiles(const QString& folder) {
    return QFileInfo(folder + QStringLiteral("vesk.vkp")).isFile() ||
           QFileInfo(folder + QStringLiteral("veskhelp.txt")).isFile();
}

bool IsWritableFolder(const QString& folder) {
    // W_OK with X_OK asks whether new files can be created in the folder, which needs both
    // permissions.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

TLocationEnvironment TLocationEnvironment::FromProcess() {
    return {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")};
}

bool MakeSettingsFolder(const QString& settingsFile) {
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (QFileInfo(folder).isDir()) return true;
    // Missing folders are made for the user alone, as the configuration folder's rules ask.
    QString path;
    // Each folder is made from the root down, so /home/u/.config/vesk tries /home, /home/u,
    // /home/u/.config and then /home/u/.config/vesk, skipping those already there.
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (QFileInfo(path).isDir()) continue;
        // EEXIST passes when another process made the folder meanwhile, or when a file has that
        // name; in the second case the check after the loop returns false.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(folder).isDir();
}

TLocations FindLocations(const QString& programFolder, const TLocationEnvironment& environment) {
    const QString program = WithSeparator(programFolder);
    const bool beside = HoldsProgramFiles(program);
    const QString installed =
        WithSeparator(QDir::cleanPath(program + QStringLiteral("../share/vesk")));
    TLocations locations;
    locations.DataFolder = beside || !QFileInfo(installed).isDir() ? program : installed;

    const QString besideSettings = program + QStringLiteral("vesk.ini");
    // isSymLink also catches a dangling link, for which exists() is false, so a linked vesk.ini is
    // still used.
    if (QFileInfo::exists(besideSettings) || QFileInfo(besideSettings).isSymLink() ||
        (beside && IsWritableFolder(program))) {
        locations.SettingsFile = besideSettings;
        return locations;
    }
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules say.
    QString config = environment.XdgConfigHome;
    // An unset variable arrives empty, which is not an absolute path, so it takes this branch too.
    if (!QDir::isAbsolutePath(config))
        config = WithSeparator(environment.Home) + QStringLiteral(".config");
    locations.SettingsFile = WithSeparator(config) + QStringLiteral("vesk/vesk.ini");
    return locations;
}
