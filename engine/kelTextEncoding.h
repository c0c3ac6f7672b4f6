// The encodings a document's bytes are read in.
#pragma once

/// UTF-8 for bytes that are valid UTF-8; otherwise Windows-1252, one byte per character.
enum class TextEncoding { Utf8, Windows1252 };
