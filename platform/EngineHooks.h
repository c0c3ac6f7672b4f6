// The colouring engine's links to the desktop: font matching and system colours.
#pragma once

/// Installs the engine's hooks for the GUI programs: font names are realised through the
/// system's font matching, and system colours resolve to the matching colour of the
/// application's palette (the rest to the classic defaults), following later palette
/// changes. Call once, after the application object exists.
void InstallEngineHooks();
