// Which window system the programs run on.
#include "WindowSystem.h"

#include <QtGlobal>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Connects to `display` only to learn whether an X server accepts a connection, then disconnects
// at once. A connection that came back with an error is still disconnected, so a failed probe
// leaves nothing open.
bool DisplayAnswers(const QByteArray& display) {
    xcb_connection_t* const connection = xcb_connect(display.constData(), nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return answers;
}

// Scans from argv[1], skipping the program's name, and stops at "--" because what follows is not
// an option. Accepts one or two dashes, alone or with "=value". For example, {"prog",
// "--platform=wayland"} gives true and {"prog", "--", "-platform"} gives false.
bool HasPlatformArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 ||
            std::strncmp(argv[i], "--platform=", 11) == 0)
            return true;
    }
    return false;
}

} // namespace

// Any choice the user made wins by giving an empty answer. With QpaPlatform "wayland" the result
// is empty; with Display ":0" answering and nothing else set, it is "xcb".
QByteArray ChosenPlatform(const TWindowSystemSetting& setting) {
    if (!setting.QpaPlatform.isEmpty() || setting.PlatformArgument) return {};
    if (setting.Display.isEmpty() || !setting.DisplayAnswers) return {};
    return QByteArrayLiteral("xcb");
}

void ChooseWindowSystem(int argc, const char* const* argv) {
    TWindowSystemSetting setting;
    setting.QpaPlatform = qgetenv("QT_QPA_PLATFORM");
    setting.Display = qgetenv("DISPLAY");
    setting.PlatformArgument = HasPlatformArgument(argc, argv);
    // Asking the display costs a connection: only when nothing else has decided.
    setting.DisplayAnswers = setting.QpaPlatform.isEmpty() && !setting.PlatformArgument &&
                             !setting.Display.isEmpty() && DisplayAnswers(setting.Display);
    const QByteArray platform = ChosenPlatform(setting);
    // An empty answer leaves the environment untouched, so an existing QT_QPA_PLATFORM is never
    // overwritten.
    if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
}
