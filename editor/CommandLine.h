// What vesk is asked to do by its command line. With no arguments it starts as it always has;
// a file given opens after start-up as File > Open would open it; --help and --version print
// and end, with or without a display.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action What = Action::Run;
    QString File;    // for Run: the file to open after start-up, or empty
    QString Message; // for Error: what was wrong
};

/// Reads the arguments after the program's name (Qt's own options already taken out).
TCommandLine ParseCommandLine(const QStringList& arguments);

/// Whether the arguments ask only to print something (--help or --version): the program can
/// answer before it needs a display.
bool AsksOnlyToPrint(int argc, const char* const* argv);

/// What --help and --version print, each ending in a line break.
QString UsageText();
QString VersionText();
