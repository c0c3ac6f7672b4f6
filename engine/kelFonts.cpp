// The engine's font matching on the system's font configuration.
#include "kelFonts.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

namespace {

constexpr std::uint8_t kAnsiCharset = 0;
constexpr std::uint8_t kDefaultCharset = 1;
constexpr std::uint8_t kSymbolCharset = 2;
constexpr std::uint8_t kFamilyDontCare = 0x00;
constexpr std::uint8_t kFamilyRoman = 0x10;
constexpr std::uint8_t kFamilySwiss = 0x20;
constexpr std::uint8_t kFamilyModern = 0x30;
constexpr std::uint8_t kFixedPitch = 0x01;
constexpr std::uint8_t kVariablePitch = 0x02;
constexpr std::uint8_t kTrueType = 0x04;

// One rule per stand-in: the face goes in front of the name in every pattern that asks for
// the name, with a strong binding, so that it wins over the system's own aliases and over a
// face of that name should a machine have one.
std::string StandInRules() {
    std::string rules = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                        "<fontconfig>\n";
    for (const TFontStandIn& standIn : kFontStandIns) {
        rules += "<match target=\"pattern\"><test name=\"family\"><string>";
        rules += standIn.Name;
        rules += "</string></test><edit name=\"family\" mode=\"prepend\" binding=\"strong\">"
                 "<string>";
        rules += standIn.Face;
        rules += "</string></edit></match>\n";
    }
    rules += "</fontconfig>\n";
    return rules;
}

bool HasText(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

TFontMatch Realise(const std::string& name) {
    TFontMatch match{kAnsiCharset, kFamilyDontCare};
    InstallFontStandIns();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    if (!pattern) return match;
    // Configuration substitution, then the defaults, must both run on the pattern before
    // FcFontMatch can choose a font.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    // The family name is copied into a std::string because the pointer fontconfig hands back
    // points into `font`, which is destroyed at the end of this function.
    FcPatternDestroy(pattern);
    if (!font) return match;

    // Stays proportional when the matched font carries no spacing value.
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    FcChar8* familyName = nullptr;
    std::string family;
    if (FcPatternGetString(font, FC_FAMILY, 0, &familyName) == FcResultMatch && familyName)
        family = reinterpret_cast<const char*>(familyName);
    FcCharSet* charset = nullptr;
    const bool hasCharset = FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch;
    FcBool symbol = FcFalse;
#ifdef FC_SYMBOL
    FcPatternGetBool(font, FC_SYMBOL, 0, &symbol);
#endif

    std::uint8_t pitch = kTrueType;
    // Fixed-width fonts are Modern whatever their name. Otherwise the family text decides:
    // "Liberation Serif" gives Roman with 0x10|0x04|0x02 = 0x16, and "Liberation Sans" gives Swiss
    // with 0x26. A name with neither word keeps the don't-care family and only the TrueType bit.
    if (spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL) {
        match.tmPitchAndFamily = kFamilyModern;
        pitch |= kFixedPitch;
    } else if (HasText(family, "Serif") && !HasText(family, "Sans")) {
        match.tmPitchAndFamily = kFamilyRoman;
        pitch |= kVariablePitch;
    } else if (HasText(family, "Sans")) {
        match.tmPitchAndFamily = kFamilySwiss;
        pitch |= kVariablePitch;
    }
    match.tmPitchAndFamily |= pitch;

    // A symbol font wins. Otherwise the font counts as ANSI only when it holds both 'A' and
    // U+00E9.
    if (symbol)
        match.tmCharSet = kSymbolCharset;
    else if (hasCharset && FcCharSetHasChar(charset, 'A') && FcCharSetHasChar(charset, 0xE9))
        match.tmCharSet = kAnsiCharset; // covers the Western letters
    else
        match.tmCharSet = kDefaultCharset;

    FcPatternDestroy(font);
    return match;
}

} // namespace

const TFontStandIn* FontStandIn(std::string_view name) noexcept {
    for (const TFontStandIn& standIn : kFontStandIns)
        if (name == standIn.Name) return &standIn;
    return nullptr;
}

void InstallFontStandIns() {
    // A failed FcInit still uses up the once flag, so later calls load no rules.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!FcInit()) return;
        const std::string rules = StandInRules();
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                       reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue);
    });
}

TFontMatch SystemFontMatch(const std::string& name) {
    static std::mutex lock;
    // The cache is keyed by the exact name. The lock is held across Realise, so that a name asked
    // for on several threads at once is realised only once.
    static std::map<std::string, TFontMatch> known;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(name);
    if (found != known.end()) return found->second;
    const TFontMatch match = Realise(name);
    known.emplace(name, match);
    return match;
}

void UseSystemFontMatching() {
    SetFontMatchHook(&SystemFontMatch);
}
