// Where the editor finds its own files. Run from its build folder or any folder that holds its
// files (the start page and the help text), it uses them there, and keeps its settings beside
// itself as it always has. Installed (its files under share/vesk beside the bin folder it runs
// from), it reads them there, and keeps the settings of each user under the user's
// configuration folder, since the program's folder is not the user's to write.
#pragma once

#include <QString>

/// The folder the editor and regapp share: regapp records its location there, and untitled
/// pages are previewed from there. The setup makes it (mode 1777); the programs never do.
inline constexpr char kSharedFolder[] = "/var/lib/corvaleshared/";
inline QString SharedFolder() {
    return QString::fromUtf8(kSharedFolder);
}

struct TLocations {
    QString DataFolder;   // the start page and the help text; ends with '/'
    QString SettingsFile; // vesk.ini
};

/// The environment a lookup reads: tests give their own.
struct TLocationEnvironment {
    QString Home;          // $HOME
    QString XdgConfigHome; // $XDG_CONFIG_HOME, empty when unset
    static TLocationEnvironment FromProcess();
};

/// `programFolder` ends with '/'. Files beside the program win when they are there; else the
/// installed data folder (../share/vesk/ from the program's folder) when it exists; else the
/// program's folder all the same. The settings file is vesk.ini beside the program when one is
/// there already, or when the program's files are beside it and its folder is writable;
/// otherwise vesk.ini in the user's configuration folder ($XDG_CONFIG_HOME/vesk, or
/// ~/.config/vesk when that is unset or not an absolute path).
TLocations
FindLocations(const QString& programFolder,
              const TLocationEnvironment& environment = TLocationEnvironment::FromProcess());

/// Makes the folder of a settings file when it is missing (mode 0700 for each folder made);
/// false when it cannot be made.
bool MakeSettingsFolder(const QString& settingsFile);
