// TkelRTFSyntax: the RTF document (header, font and colour tables) and the token loop
// that writes a derived scanner's coloured tokens into a byte stream.
//
// What it does. SaveToStream writes one RTF document: Header, FontTable, FontTableEnd,
// ColorTable, DocumentDefaults and "\f0 ", then one fragment per token, then "\par }". For
// each token the loop calls, in this order: AtEnd, and stops when it is true; GetToken;
// GetTokenColor; EscapeText on the token's text; FormatToken with the colour and the escaped
// text. It then writes "\par " when the escaped text is CR LF, the fragment, and calls Next.
// The loop drains the tokens: without a new SetText, the next document has none.
//
// What a caller may rely on:
//  - The document depends only on the pieces (the public fields), the token operations and
//    the text. It is the same whichever stream it goes to, and starts at the stream's own
//    position. For an object of exactly one of the engine's own scanner classes (never a class
//    derived from it) going into one of the engine's own streams, SaveToStream runs a faster
//    loop of its own that writes the same bytes.
//  - Font matching and system colours are asked of the hooks below when SetFonts and
//    SetColors run (the constructor calls SetFonts), never while a document is written.
//    Installing a hook is safe from any thread; a writer object is used by one thread at a
//    time.
//  - A writer cannot be copied: its scanner reads the text handed to SetText in place.
//
// What a derived scanner must provide: SetLine, which starts on a text that its caller keeps
// alive and unchanged until the document is written; AtEnd, GetToken, GetTokenColor and Next.
// EscapeText, FormatToken and ColorToRTF may be overridden to change how a text is written.
// An operation handed a string to fill replaces its content: the loop hands in strings of its
// own, which still hold an earlier token's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelStreams.h"

/// A colour in the Windows layout: red in bits 0-7, green 8-15, blue 16-23. A value whose
/// top byte is 0xFF (negative as a signed number) is a system colour with its index in
/// bits 0-7.
using TColor = std::int32_t;

constexpr TColor RGBColor(int r, int g, int b) noexcept {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr TColor SystemColor(int index) noexcept {
    return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index & 0xFF));
}

/// What the font matching reports for a realised font: the two fields of the text metric
/// that the font table needs.
struct TFontMatch {
    std::uint8_t tmCharSet = 0;
    std::uint8_t tmPitchAndFamily = 0;
};

/// A font as the framework hands it to SetFonts: only its name matters here.
struct TFont {
    std::string Name;
};

/// Font matching and system colours come from the platform; the engine only holds the hooks.
/// Both are plain function pointers so that the engine stays free of any GUI library.
using FontMatchHook = TFontMatch (*)(const std::string& name);
using SysColorHook = TColor (*)(int index);

/// Installs the function that realises a font; nullptr restores the built-in answer
/// (Western character set, fixed-pitch modern family).
void SetFontMatchHook(FontMatchHook hook) noexcept;
/// Installs the system-colour lookup; nullptr restores the classic default palette.
void SetSysColorHook(SysColorHook hook) noexcept;
/// The classic default RGB value of a system colour index (0 to 30), black when unknown.
TColor DefaultSysColor(int index) noexcept;

class TkelRTFSyntax {
  public:
    TkelRTFSyntax();
    // A writer serves one document and the scanner reads its text in place, so a copy
    // would share a pointer into text it does not own.
    TkelRTFSyntax(const TkelRTFSyntax&) = delete;
    TkelRTFSyntax& operator=(const TkelRTFSyntax&) = delete;
    virtual ~TkelRTFSyntax() = default;

    // The token operations, in slot order. The loop of SaveToStream fills strings of its own
    // that it reuses from token to token, so their capacity carries over and a token costs no
    // allocation; a string handed in holds whatever an earlier token left in it.
    /// Called on each token's text before FormatToken; escapes it in place (base: unchanged).
    virtual void EscapeText(std::string& text);
    /// Called with a token's colour index and escaped text; replaces `fragment` with its RTF.
    virtual void FormatToken(std::int32_t color, const std::string& text, std::string& fragment);
    /// Called after each token is written; makes the following token current (base: nothing).
    virtual void Next();
    /// Asked before every token; true once the text is used up (base: always true).
    virtual bool AtEnd();
    /// Called once per token; replaces `token` with the current token's text (base: empty).
    virtual void GetToken(std::string& token);
    /// Returns the current token's colour index into the colour table (base: 0).
    virtual std::int32_t GetTokenColor();
    /// Called by SetColors for each colour; returns its colour-table entry.
    virtual std::string ColorToRTF(TColor color);
    /// Called by SetText; starts scanning the text, which must outlive the scan (base: nothing).
    virtual void SetLine(const std::string& text);
    /// Hands over the text to colour; calls SetLine.
    virtual void SetText(const std::string& text);
    /// Writes the whole document to the stream, draining the tokens.
    virtual void SaveToStream(TStream& stream);
    /// Returns the whole document as one string.
    virtual std::string GetRTF();

    // The same token operations returning fresh strings, through the slots, for callers
    // outside the loop. A derived class that overrides a slot brings these back with `using`.
    std::string GetToken() {
        std::string token;
        GetToken(token);
        return token;
    }
    std::string FormatToken(std::int32_t color, const std::string& text) {
        std::string fragment;
        FormatToken(color, text, fragment);
        return fragment;
    }

    void SetFonts(const std::vector<TFont>& fonts);
    void SetColors(const std::vector<TColor>& colors);

    // Fields in declaration order; public so that tests and tools can read the pieces.
    std::string Header;
    std::string FontTableEnd;
    std::string DocumentDefaults;
    std::string ColorTable;
    std::string FontTable;
    std::int32_t CodePage = 0;
};
