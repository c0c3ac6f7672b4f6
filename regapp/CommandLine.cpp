// regapp's command line.
#include "CommandLine.h"

#include <cstring>

#include "Locations.h"

namespace regapp {

namespace {
// Both spellings are also matched by PrintingAsked, which has to agree with this check.
bool IsHelp(const QString& argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}
bool IsVersion(const QString& argument) {
    return argument == QLatin1String("--version");
}
} // namespace

// Returns at the first argument other than "--", so the list must not hold the program's name. An
// empty list, or one holding only "--", gives a value-initialised TCommandLine. After "--", even
// "--help" falls to the last branch: {"--", "--help"} gives the error "no arguments are taken, but
// '--help' was given".
TCommandLine ParseCommandLine(const QStringList& arguments) {
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && IsHelp(argument)) {
            return {TCommandLine::Action::Help, {}};
        } else if (options && IsVersion(argument)) {
            return {TCommandLine::Action::Version, {}};
        } else if (options && argument.startsWith(u'-') && argument != QLatin1String("-")) {
            return {TCommandLine::Action::Error,
                    QStringLiteral("unknown option '%1'").arg(argument)};
        } else {
            // The folder recorded is always the one the program lies in, never one named here.
            return {TCommandLine::Action::Error,
                    QStringLiteral("no arguments are taken, but '%1' was given").arg(argument)};
        }
    }
    return {};
}

// Works on the raw argv, before any conversion to QString, and stops at a null entry as well as at
// "--". Unlike ParseCommandLine, it reads past unknown options: "--bogus --help" gives Help here,
// while ParseCommandLine reports an error for "--bogus".
TCommandLine::Action PrintingAsked(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return TCommandLine::Action::Help;
        if (std::strcmp(argv[i], "--version") == 0) return TCommandLine::Action::Version;
    }
    return TCommandLine::Action::Run;
}

QString UsageText() {
    // The folder in the text is read from SharedFolder() each time this is called.
    return QStringLiteral("Usage: regapp\n"
                          "Records the folder regapp lies in, for the editor, in %1vesk.tcb.\n"
                          "\n"
                          "  -h, --help  print this text and end\n"
                          "  --version   print the version and end\n"
                          "\n"
                          "Exit status: 0 when the folder was recorded, 1 when it could not be,\n"
                          "2 for a wrong command line.\n")
        .arg(SharedFolder());
}

QString VersionText() {
    // Ends with a newline, like UsageText, so that it can be printed as it is.
    return QStringLiteral("regapp (Corvale Voz Ode) 3.0\n");
}

} // namespace regapp
