// The engine's font matching on the system's font configuration.
#pragma once

#include "kelSyntax.h"

/// Realises a font name through the system's font matching and reports its character set
/// and family the way the font table wants them. Answers are remembered per name: the
/// installed fonts do not change while a program colours text.
TFontMatch SystemFontMatch(const std::string& name);

/// Makes every writer created from now on take its font table from SystemFontMatch.
void UseSystemFontMatching();
