// An HTML-to-RTF writer for word processors: the engine's document, with the text's own
// characters spelled out so that readers honouring the declared code page show them right.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelHTML.h"
#include "kelTextEncoding.h"
#include "kelUtf8.h"

/// The text vesk-rtf colours, as read from its input.
struct TInputText {
    enum class Ending {
        End,      ///< the input ended; Text holds all of it
        Nul,      ///< a NUL byte came; Text holds the bytes before it, nothing after was read
        TooLarge, ///< more than the limit came before any NUL; Text is empty
        Failed,   ///< reading failed; Error holds the errno, Text is empty
    };
    Ending How = Ending::End;
    std::string Text;
    int Error = 0;
};

/// Reads a file descriptor up to its end or its first NUL byte, whichever comes first: the
/// engine colours only what stands before the first NUL, so the rest is not read, and a
/// device that never ends (/dev/zero) or a stream that goes on after its NUL ends the read
/// at once. Holds at most `limit` + 1 bytes whatever the input, so an endless stream without
/// a NUL ends as TooLarge. A pipe or FIFO is read until its writer closes it.
TInputText ReadInputText(int fd, std::size_t limit);

class TkelHTMLRTFExport : public TkelHTMLRTF {
  public:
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
