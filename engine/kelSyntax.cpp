// TkelRTFSyntax: document pieces, font and colour tables, and the token loop.
#include "kelSyntax.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <typeinfo>

#include "kelSyntaxInternal.h"
#include "kelSyntaxLoop.h"

namespace {

TFontMatch BuiltInFontMatch(const std::string&) {
    return TFontMatch{0, 0x31}; // Western character set, fixed-pitch modern family
}

std::atomic<FontMatchHook> gFontMatch{&BuiltInFontMatch};
std::atomic<SysColorHook> gSysColor{&DefaultSysColor};

std::string CharsetWord(std::uint8_t charset) {
    // 0, 1, 2, 128 and 255 are the character sets every reader knows; any other number is
    // written the same way, which RTF readers accept for every Windows character set.
    return "fcharset" + std::to_string(charset);
}

const char* FamilyWord(std::uint8_t pitchAndFamily) {
    switch (pitchAndFamily & 0xF0) {
    case 0x00:
        return "fdontcare";
    case 0x10:
        return "froman";
    case 0x20:
        return "fswiss";
    case 0x30:
        return "fmodern";
    case 0x40:
        return "fscript";
    case 0x50:
        return "fdecorative";
    default:
        return "froman";
    }
}

} // namespace

void SetFontMatchHook(FontMatchHook hook) noexcept {
    gFontMatch.store(hook ? hook : &BuiltInFontMatch);
}

void SetSysColorHook(SysColorHook hook) noexcept {
    gSysColor.store(hook ? hook : &DefaultSysColor);
}

TColor DefaultSysColor(int index) noexcept {
    // The classic desktop scheme, indexed like the system-colour constants.
    static constexpr std::array<TColor, 31> kClassic = {
        RGBColor(212, 208, 200), RGBColor(58, 110, 165),  RGBColor(10, 36, 106),
        RGBColor(128, 128, 128), RGBColor(212, 208, 200), RGBColor(255, 255, 255),
        RGBColor(0, 0, 0),       RGBColor(0, 0, 0),       RGBColor(0, 0, 0),
        RGBColor(255, 255, 255), RGBColor(212, 208, 200), RGBColor(212, 208, 200),
        RGBColor(128, 128, 128), RGBColor(10, 36, 106),   RGBColor(255, 255, 255),
        RGBColor(212, 208, 200), RGBColor(128, 128, 128), RGBColor(128, 128, 128),
        RGBColor(0, 0, 0),       RGBColor(212, 208, 200), RGBColor(255, 255, 255),
        RGBColor(64, 64, 64),    RGBColor(212, 208, 200), RGBColor(0, 0, 0),
        RGBColor(255, 255, 225), RGBColor(181, 181, 181), RGBColor(0, 0, 128),
        RGBColor(166, 202, 240), RGBColor(192, 192, 192), RGBColor(49, 106, 197),
        RGBColor(236, 233, 216)};
    if (index < 0 || index >= static_cast<int>(kClassic.size())) return RGBColor(0, 0, 0);
    return kClassic[static_cast<std::size_t>(index)];
}

TkelRTFSyntax::TkelRTFSyntax() {
    CodePage = 1252;
    SetFonts({TFont{"Courier New"}});
    Header = "{\\rtf1\\ansi\\ansicpg" + std::to_string(CodePage) + "\\deff0\\deftab720{\\fonttbl";
    FontTableEnd = "}\r\n";
    DocumentDefaults = "\\deflang1033\\pard\\plain\\f0\\fs20";
    ColorTable.clear();
}

void TkelRTFSyntax::EscapeText(std::string&) {}

void TkelRTFSyntax::FormatToken(std::int32_t color, const std::string& text,
                                std::string& fragment) {
    fragment = "\\cf";
    fragment += std::to_string(color);
    fragment += ' ';
    fragment += text;
}

void TkelRTFSyntax::Next() {}

bool TkelRTFSyntax::AtEnd() {
    return true;
}

void TkelRTFSyntax::GetToken(std::string& token) {
    token.clear();
}

std::int32_t TkelRTFSyntax::GetTokenColor() {
    return 0;
}

std::string TkelRTFSyntax::ColorToRTF(TColor color) {
    if (color < 0) color = gSysColor.load()(color & 0xFF);
    const auto value = static_cast<std::uint32_t>(color);
    return "\\red" + std::to_string(value & 0xFF) + "\\green" +
           std::to_string((value >> 8) & 0xFF) + "\\blue" + std::to_string((value >> 16) & 0xFF) +
           ";";
}

void TkelRTFSyntax::SetLine(const std::string&) {}

void TkelRTFSyntax::SetText(const std::string& text) {
    SetLine(text);
}

namespace {

std::atomic<const TDirectLoop*> gDirectLoop{nullptr};

} // namespace

void RegisterDirectLoop(const TDirectLoop* loop) noexcept {
    gDirectLoop.store(loop);
}

void TkelRTFSyntax::SaveToStream(TStream& stream) {
    // An object of exactly the class whose loop is registered runs the loop that calls that
    // class's slots directly; they are the ones its table holds, so the document is the same.
    const TDirectLoop* direct = gDirectLoop.load(std::memory_order_relaxed);
    const bool exact = direct != nullptr && typeid(*this) == *direct->Type;
    // The streams of the engine's own callers have a final Write: with the type known here
    // each piece's write is an inline copy instead of a call through the stream's table.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        if (exact) return direct->ToMemory(*this, *memory);
        WriteDocument<false>(*this, *memory);
    } else if (auto* file = dynamic_cast<TFileWriteStream*>(&stream)) {
        if (exact) return direct->ToFile(*this, *file);
        WriteDocument<false>(*this, *file);
    } else {
        WriteDocument<false>(*this, stream);
    }
}

std::string TkelRTFSyntax::GetRTF() {
    TMemoryStream stream;
    SaveToStream(stream);
    return stream.TakeBytes();
}

void TkelRTFSyntax::SetFonts(const std::vector<TFont>& fonts) {
    FontTable.clear();
    const FontMatchHook match = gFontMatch.load();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const TFontMatch realised = match(fonts[i].Name);
        FontTable += "{\\f" + std::to_string(i) + '\\' + FamilyWord(realised.tmPitchAndFamily) +
                     '\\' + CharsetWord(realised.tmCharSet) + ' ' + fonts[i].Name + ";}";
    }
}

void TkelRTFSyntax::SetColors(const std::vector<TColor>& colors) {
    ColorTable = "{\\colortbl\\red0\\green0\\blue0;";
    for (const TColor color : colors)
        ColorTable += ColorToRTF(color);
    ColorTable += "}\r\n";
}
