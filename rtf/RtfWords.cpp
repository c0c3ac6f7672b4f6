// The one table of control words that vesk's RTF readers know.
#include "RtfTokenizer.h"

#include <algorithm>
#include <iterator>

namespace rtf {
namespace {

// Sorted by name (byte order) for the binary search. Destinations whose text is not document
// text are skipped whole; so is every group that starts with \*.
constexpr TWordEntry kWords[] = {
    {"annotation", Word::SkipDestination, 0},
    {"ansicpg", Word::CodePage, 0},
    {"atnauthor", Word::SkipDestination, 0},
    {"atnid", Word::SkipDestination, 0},
    {"author", Word::SkipDestination, 0},
    {"b", Word::Bold, 0},
    {"background", Word::SkipDestination, 0},
    {"bin", Word::Binary, 0},
    {"bkmkend", Word::SkipDestination, 0},
    {"bkmkstart", Word::SkipDestination, 0},
    {"blue", Word::Blue, 0},
    {"bullet", Word::Special, 0x2022},
    {"cell", Word::Tab, 0},
    {"cf", Word::Color, 0},
    {"colorschememapping", Word::SkipDestination, 0},
    {"colortbl", Word::ColorTable, 0},
    {"comment", Word::SkipDestination, 0},
    {"cpg", Word::FontCodePage, 0},
    {"datastore", Word::SkipDestination, 0},
    {"deff", Word::DefaultFont, 0},
    {"docvar", Word::SkipDestination, 0},
    {"emdash", Word::Special, 0x2014},
    {"emspace", Word::Special, 0x2003},
    {"endash", Word::Special, 0x2013},
    {"enspace", Word::Special, 0x2002},
    {"f", Word::Font, 0},
    {"falt", Word::FontOtherName, 0},
    {"fcharset", Word::FontCharset, 0},
    {"filetbl", Word::SkipDestination, 0},
    {"fldinst", Word::SkipDestination, 0},
    {"fname", Word::FontOtherName, 0},
    {"fonttbl", Word::FontTable, 0},
    {"footer", Word::SkipDestination, 0},
    {"footerf", Word::SkipDestination, 0},
    {"footerl", Word::SkipDestination, 0},
    {"footerr", Word::SkipDestination, 0},
    {"footnote", Word::SkipDestination, 0},
    {"fs", Word::FontSize, 0},
    {"generator", Word::SkipDestination, 0},
    {"green", Word::Green, 0},
    {"header", Word::SkipDestination, 0},
    {"headerf", Word::SkipDestination, 0},
    {"headerl", Word::SkipDestination, 0},
    {"headerr", Word::SkipDestination, 0},
    {"i", Word::Italic, 0},
    {"info", Word::SkipDestination, 0},
    {"keywords", Word::SkipDestination, 0},
    {"latentstyles", Word::SkipDestination, 0},
    {"ldblquote", Word::Special, 0x201C},
    {"line", Word::LineBreak, 0},
    {"listoverridetable", Word::SkipDestination, 0},
    {"listtable", Word::SkipDestination, 0},
    {"lquote", Word::Special, 0x2018},
    {"ltrmark", Word::Special, 0x200E},
    {"mmathPr", Word::SkipDestination, 0},
    {"nonshppict", Word::SkipDestination, 0},
    {"objdata", Word::SkipDestination, 0},
    {"object", Word::SkipDestination, 0},
    {"operator", Word::SkipDestination, 0},
    {"page", Word::ParagraphEnd, 0},
    {"panose", Word::FontOtherName, 0},
    {"par", Word::ParagraphEnd, 0},
    {"pard", Word::ParagraphPlain, 0},
    {"pgdsctbl", Word::SkipDestination, 0},
    {"pict", Word::SkipDestination, 0},
    {"plain", Word::Plain, 0},
    {"pntxta", Word::SkipDestination, 0},
    {"pntxtb", Word::SkipDestination, 0},
    {"private", Word::SkipDestination, 0},
    {"qc", Word::AlignCenter, 0},
    {"qj", Word::AlignJustify, 0},
    {"ql", Word::AlignLeft, 0},
    {"qmspace", Word::Special, 0x2005},
    {"qr", Word::AlignRight, 0},
    {"rdblquote", Word::Special, 0x201D},
    {"red", Word::Red, 0},
    {"revtbl", Word::SkipDestination, 0},
    {"row", Word::ParagraphEnd, 0},
    {"rquote", Word::Special, 0x2019},
    {"rsidtbl", Word::SkipDestination, 0},
    {"rtlmark", Word::Special, 0x200F},
    {"sect", Word::ParagraphEnd, 0},
    {"sp", Word::SkipDestination, 0},
    {"strike", Word::Strike, 0},
    {"striked", Word::Strike, 0},
    {"stylesheet", Word::SkipDestination, 0},
    {"subject", Word::SkipDestination, 0},
    {"tab", Word::Tab, 0},
    {"tc", Word::SkipDestination, 0},
    {"template", Word::SkipDestination, 0},
    {"themedata", Word::SkipDestination, 0},
    {"title", Word::SkipDestination, 0},
    {"txe", Word::SkipDestination, 0},
    {"u", Word::Unicode, 0},
    {"uc", Word::UnicodeSkip, 0},
    {"ul", Word::Underline, 0},
    {"ulc", Word::UnderlineColor, 0},
    {"uld", Word::Underline, 0},
    {"uldash", Word::Underline, 0},
    {"uldashd", Word::Underline, 0},
    {"uldashdd", Word::Underline, 0},
    {"uldb", Word::Underline, 0},
    {"ulhair", Word::Underline, 0},
    {"ulhwave", Word::Underline, 0},
    {"ulldash", Word::Underline, 0},
    {"ulnone", Word::UnderlineNone, 0},
    {"ulth", Word::Underline, 0},
    {"ulthd", Word::Underline, 0},
    {"ulthdash", Word::Underline, 0},
    {"ulthdashd", Word::Underline, 0},
    {"ulthdashdd", Word::Underline, 0},
    {"ulthldash", Word::Underline, 0},
    {"ululdbwave", Word::Underline, 0},
    {"ulw", Word::Underline, 0},
    {"ulwave", Word::Underline, 0},
    {"userprops", Word::SkipDestination, 0},
    {"v", Word::Hidden, 0},
    {"xe", Word::SkipDestination, 0},
    {"xmlnstbl", Word::SkipDestination, 0},
    {"zwj", Word::Special, 0x200D},
    {"zwnj", Word::Special, 0x200C},
};

// Checked at compile time: each entry's name must be strictly less than the one after it, in the
// byte order of std::string_view's comparison. The check is strict, so a name listed twice also
// fails it, and every name in the table stays unique.
constexpr bool WordsSorted() {
    // Starts at the second entry, so a table of zero or one entries counts as sorted. Prefixes
    // sort first: "ul" < "ulc" < "uld" holds because a shorter string that is a prefix of a longer
    // one compares as less.
    for (std::size_t i = 1; i < std::size(kWords); ++i)
        if (!(kWords[i - 1].Name < kWords[i].Name)) return false;
    // Reached only when every adjacent pair passed the check.
    return true;
}
// An entry added out of place stops the build. Without this check, std::lower_bound would break
// its precondition and FindWord could quietly miss words that are in the table.
static_assert(WordsSorted(), "kWords must stay sorted for the binary search");

} // namespace

// Finds a word by binary search, taking about log2 of the table size (seven or eight steps)
// instead of a scan. The match is exact and case-sensitive, as the entry "mmathPr" shows. The
// pointer it returns points into the static table, so it stays valid for the whole run.
// TTokenizer::ApplyWord treats nullptr as Word::Unknown.
const TWordEntry* FindWord(std::string_view name) noexcept {
    const auto* end = std::end(kWords);
    // The comparator has the element on the left and the key on the right, which is the form
    // lower_bound needs when the key is a plain string_view. The result is the first entry whose
    // name is not less than the key. For "ulc" that is the "ulc" entry itself. For an unknown
    // "ula" it is also the "ulc" entry, the place where "ula" would be inserted.
    const auto* it =
        std::lower_bound(std::begin(kWords), end, name,
                         [](const TWordEntry& e, std::string_view n) { return e.Name < n; });
    // Needed because lower_bound also returns a position for a word that is missing. The equality
    // test turns that position into nullptr, as for "ula" above. A name that sorts after "zwnj",
    // such as "zz", gives the end iterator, so end is checked before the entry is read.
    return (it != end && it->Name == name) ? it : nullptr;
}

} // namespace rtf
