// The largest document the programs colour, one size for the editor and for vesk-rtf.
#pragma once

#include <cstdint>

/// The largest document that is coloured: the editor re-colours the whole text at every
/// keystroke, and beyond this a keystroke would take seconds and the memory many gigabytes.
/// vesk-rtf takes no more either, so that a text the one refuses the other refuses too.
inline constexpr std::int64_t kLargestDocument = 128LL * 1024 * 1024;
