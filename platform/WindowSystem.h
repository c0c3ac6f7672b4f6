// Which window system the programs run on. Window placement (stored positions, Side by side,
// bringing the other window forward) needs X: a Wayland compositor lets no client place its
// windows. So where the user has chosen nothing and an X display answers (XWayland on a Wayland
// desktop included), the programs ask Qt for X.
#pragma once

#include <QByteArray>

/// What the environment says, for the choice.
struct TWindowSystemSetting {
    QByteArray QpaPlatform; // QT_QPA_PLATFORM
    QByteArray Display;     // DISPLAY
    bool PlatformArgument;  // "-platform" on the command line
    bool DisplayAnswers;    // an X server took a connection at Display
};

/// The platform plugin to ask Qt for: "xcb" when the user chose none (neither QT_QPA_PLATFORM
/// nor "-platform") and the X display answers; otherwise empty, which leaves the choice as it
/// is (the user's, or Qt's own).
QByteArray ChosenPlatform(const TWindowSystemSetting& setting);

/// Reads the environment and the command line, and sets QT_QPA_PLATFORM to ChosenPlatform's
/// answer when it gives one. Runs before the application object is made. Connects to the X
/// display named by DISPLAY only when the rest of the choice depends on it.
void ChooseWindowSystem(int argc, const char* const* argv);
