// An HTML-to-RTF writer for word processors: the engine's document, with the text's own
// characters spelled out so that readers honouring the declared code page show them right.
#pragma once

#include <string>
#include <string_view>

#include "kelHTML.h"

/// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
/// beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

class TkelHTMLRTFExport : public TkelHTMLRTF {
public:
    enum class TextEncoding { Utf8, Windows1252 };

    explicit TkelHTMLRTFExport(TextEncoding encoding) : Encoding(encoding) {}

    /// Escapes as the scanner does, then writes characters beyond ASCII as Unicode escapes
    /// (UTF-8 input) or hexadecimal byte escapes (Windows-1252 input), TAB as a tab control
    /// and other control characters as byte escapes.
    void EscapeText(std::string& text) override;
    /// The scanner's fragment; a lone CR or LF also ends the paragraph, so that files with
    /// Unix or old Mac line ends keep their lines.
    void FormatToken(std::int32_t color, const std::string& text, std::string& fragment) override;
    using TkelHTMLRTF::FormatToken;

private:
    TextEncoding Encoding;
};
