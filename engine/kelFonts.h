// The engine's font matching on the system's font configuration.
#pragma once

#include <string_view>

#include "kelSyntax.h"

/// Realises a font name through the system's font matching and reports its character set
/// and family the way the font table wants them. Answers are remembered per name: the
/// installed fonts do not change while a program colours text.
TFontMatch SystemFontMatch(const std::string& name);

/// A font name the program uses and the face that stands in for it on every machine. The faces
/// come from one package (fonts-liberation), so that the same names give the same faces,
/// metrics and font table wherever the program runs, whatever else a machine has installed.
/// `SizePercent` is the height at which the face's text is as wide as the named face's at
/// full height: "MS Sans Serif" is a bitmap face about 8% narrower than Arial, whose metrics
/// Liberation Sans shares, so the windows draw it at 92% of the designed character height.
struct TFontStandIn {
    const char* Name;
    const char* Face;
    int SizePercent;
};

inline constexpr TFontStandIn kFontStandIns[] = {
    {"MS Sans Serif", "Liberation Sans", 92},
    {"Courier New", "Liberation Mono", 100},
    {"Times New Roman", "Liberation Serif", 100},
    {"Arial", "Liberation Sans", 100},
};

/// The stand-in for `name` (matched exactly, as fonts are named), or nullptr.
const TFontStandIn* FontStandIn(std::string_view name) noexcept;

/// Puts the stand-ins into this process's font matching, ahead of everything the system's own
/// configuration would choose, for every user of fontconfig in the process (the engine, and a
/// GUI library's font database). Safe to call more than once and from any thread.
void InstallFontStandIns();

/// Makes every writer created from now on take its font table from SystemFontMatch, with the
/// stand-ins installed.
void UseSystemFontMatching();
