// What regapp is asked to do by its command line. It takes no arguments: started, it records
// the folder it runs from; --help and --version print and end, with or without a display.
#pragma once

#include <QString>
#include <QStringList>

namespace regapp {

/// How the program ends: the folder recorded; not recorded (the error box said why); or
/// nothing done, since the command line was wrong.
inline constexpr int kExitRecorded = 0;
inline constexpr int kExitNotRecorded = 1;
inline constexpr int kExitWrongCommandLine = 2;

struct TCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action What = Action::Run;
    QString Message; // for Error: what was wrong
};

/// Reads the arguments after the program's name (Qt's own options already taken out).
TCommandLine ParseCommandLine(const QStringList& arguments);

/// Help or Version when an argument before any "--" asks to print (the first such one
/// decides), else Run: the program can answer before it needs a display.
TCommandLine::Action PrintingAsked(int argc, const char* const* argv);

/// What --help and --version print, each ending in a line break.
QString UsageText();
QString VersionText();

} // namespace regapp
