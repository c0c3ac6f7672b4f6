// The editor's command line.
#include "CommandLine.h"

#include <cstring>

namespace {
bool IsHelp(const QString& argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}
bool IsVersion(const QString& argument) {
    return argument == QLatin1String("--version");
}
} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    TCommandLine line;
    bool options = true;
    for (const QString& argument : arguments) {
        // From "--" on, every argument is a file name, so "-- -x" opens a file named "-x" and "--
        // --help" opens "--help".
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && IsHelp(argument)) {
            return {TCommandLine::Action::Help, {}, {}};
        } else if (options && IsVersion(argument)) {
            return {TCommandLine::Action::Version, {}, {}};
        } else if (options && argument.startsWith(u'-') && argument != QLatin1String("-")) {
            return {TCommandLine::Action::Error,
                    {},
                    QStringLiteral("unknown option '%1'").arg(argument)};
        } else if (!line.File.isEmpty()) {
            return {TCommandLine::Action::Error,
                    {},
                    QStringLiteral("one file at a time: '%1' and '%2'").arg(line.File, argument)};
        } else if (argument.isEmpty()) {
            return {TCommandLine::Action::Error, {}, QStringLiteral("an empty file name")};
        } else {
            line.File = argument;
        }
    }
    return line;
}

// Reads the raw arguments, from argv[1], before the application object exists, stopping at the
// first null entry or at "--" exactly as ParseCommandLine does; other arguments are passed over,
// so "a --version" still answers true.
bool AsksOnlyToPrint(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
            std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

// The text ends in a line break, so callers can print it as it stands.
QString UsageText() {
    return QStringLiteral("Usage: vesk [FILE]\n"
                          "An HTML source editor with a live preview.\n"
                          "\n"
                          "  FILE        open this file after start-up, as File > Open would\n"
                          "  -h, --help  print this text and end\n"
                          "  --version   print the version and end\n");
}

QString VersionText() {
    return QStringLiteral("vesk (Vesk Web Editor Basic) 3.0\n");
}
