// The fonts of the windows' designs, realised by the same faces on every machine.
#pragma once

#include <QFont>
#include <QString>

/// A font of the designs: `family` at a character height in pixels. A family with a stand-in
/// (kelFonts.h) is drawn in its stand-in face at the stand-in's size, so that texts take the
/// room the designs give them; any other family goes through the system's font matching.
QFont DesignFont(const QString& family, int pixelHeight, bool bold = false);

/// The windows' own font: "MS Sans Serif" with a character height of 11 pixels (8 points).
QFont WindowFont();

/// Installs the font stand-ins for this process and makes WindowFont the application's font,
/// so that menus, dialogs and message boxes use it too. Call once the application object
/// exists and before any window is created.
void UseDesignFonts();
