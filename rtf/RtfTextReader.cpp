// Formatted text from RTF: the shared tokenizer's sink for the help window.
#include "RtfTextReader.h"

#include <algorithm>

namespace rtf {

// Maps a \fcharset number to a code page, and gives 0 for any number not listed, so that
// CurrentCodePage falls back to the document's \ansicpg code page.
int CharsetCodePage(int charset) noexcept {
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0;
    }
}

// The tokenizer reads the bytes as unsigned, and the builder is held by reference, so it must
// outlive the reader.
TTextReader::TTextReader(std::string_view rtf, TTextBuilder& builder)
    : TTokenizer(reinterpret_cast<const unsigned char*>(rtf.data()),
                 reinterpret_cast<const unsigned char*>(rtf.data()) + rtf.size()),
      Builder(builder) {}

// Pending bytes are flushed and the run is closed even when the input ends before its outermost
// brace; in that case GroupClosing never aligned the last paragraph, so it is aligned here.
void TTextReader::Run() {
    Read<false>();
    FlushBytes();
    Builder.EndRun();
    if (!LastBlockAligned) SetBlockAlignment();
}

// Bytes already gathered are handed over under the format they were read with, before the new
// group can change it.
void TTextReader::GroupOpening() {
    FlushBytes();
    FormatDirty = true;
}

void TTextReader::GroupClosing(bool skipped) {
    FlushBytes();
    // A skipped group inside the font table is not a font's entry.
    if (!skipped && State.Dest == TTextDestination::FontTable) EndFontName();
    // Nesting 1 is the outermost group, so its closing brace ends the document.
    if (Nesting() == 1) {
        // The end of the document: its last paragraph takes the properties in force.
        Builder.EndRun();
        SetBlockAlignment();
        LastBlockAligned = true;
    }
    FormatDirty = true;
}

void TTextReader::Control(const TControl& control) {
    TTextGroupState& state = State;
    const int parameter = control.Param;
    // A control with an empty name is a symbol, not a word; the font and colour table handlers
    // ignore symbols.
    const bool symbol = control.Name.empty();

    // Words that open a destination: only right after the group's brace in well-formed Rich
    // Text, but a misplaced one is harmless here.
    if (control.Kind == Word::FontTable) {
        FlushBytes();
        state.Dest = TTextDestination::FontTable;
        return;
    }
    if (control.Kind == Word::ColorTable) {
        FlushBytes();
        // Entry 0 comes from the table itself, usually empty: the default colour.
        state.Dest = TTextDestination::ColorTable;
        // A second colour table replaces the first. PendingColor -1 marks an entry that no colour
        // word has touched yet, and such an entry is stored as -1.
        Colors.clear();
        PendingColor = -1;
        return;
    }
    if (state.Dest == TTextDestination::FontTable) {
        if (!symbol) FontTableWord(control.Kind, parameter);
        return;
    }
    if (state.Dest == TTextDestination::ColorTable) {
        if (!symbol) ColorTableWord(control.Kind, parameter);
        return;
    }

    const bool on = control.On();
    switch (control.Kind) {
    case Word::ParagraphEnd:
        Paragraph();
        break;
    case Word::LineBreak:
        AppendUnit(u'\u2028');
        break;
    case Word::Tab:
        AppendUnit(u'\t');
        break;
    case Word::Special:
        AppendUnit(static_cast<char16_t>(control.CodePoint));
        break;
    case Word::Unicode: {
        FlushBytes();
        // Writers give values above 32767 as negative numbers.
        const int unit = parameter < 0 ? parameter + 65536 : parameter;
        if (control.HasParam && unit > 0 && unit <= 0xFFFF) AppendUnit(static_cast<char16_t>(unit));
        break;
    }
    case Word::Bold:
        SetFlag(state.Bold, on);
        break;
    case Word::Italic:
        SetFlag(state.Italic, on);
        break;
    case Word::Strike:
        SetFlag(state.Strike, on);
        break;
    case Word::UnderlineNone:
        SetFlag(state.Underline, false);
        break;
    case Word::Underline:
        SetFlag(state.Underline, on);
        break;
    case Word::Hidden:
        SetFlag(state.Hidden, on);
        break;
    case Word::FontSize:
        // A \fs without a number sets 0, which is the same as no size.
        SetValue(state.HalfPoints, control.HasParam ? std::clamp(parameter, 0, 3276) : 0);
        break;
    case Word::Color:
        // A negative index becomes 0, and FormatIfChanged turns index 0 into the default colour
        // -1.
        SetValue(state.Color, std::max(parameter, 0));
        break;
    case Word::Font:
        FlushBytes();
        SetValue(state.Font, parameter);
        break;
    case Word::Plain: {
        // The fields are written directly rather than through SetFlag, so the flush comes first.
        // FormatDirty is set only if something really changed, so a repeated \plain does not split
        // a run.
        FlushBytes();
        const TTextGroupState before = state;
        state.Bold = state.Italic = state.Underline = state.Strike = state.Hidden = false;
        state.HalfPoints = 0;
        state.Color = 0;
        state.Font = DefaultFont;
        FormatDirty = FormatDirty || before.Bold || before.Italic || before.Underline ||
                      before.Strike || before.Hidden || before.HalfPoints != 0 ||
                      before.Color != 0 || before.Font != DefaultFont;
        break;
    }
    // \pard resets only the alignment, because alignment is the only paragraph property kept.
    case Word::ParagraphPlain:
    case Word::AlignLeft:
        state.Alignment = TAlignment::Left;
        break;
    case Word::AlignCenter:
        state.Alignment = TAlignment::Center;
        break;
    case Word::AlignRight:
        state.Alignment = TAlignment::Right;
        break;
    case Word::AlignJustify:
        state.Alignment = TAlignment::Justify;
        break;
    case Word::CodePage:
        DocumentCodePage = parameter;
        break;
    case Word::DefaultFont:
        DefaultFont = parameter;
        // Only the top-level state takes the new default at once; inside deeper groups only a
        // later \plain picks it up.
        if (Nesting() <= 1) state.Font = parameter;
        break;
    default:
        break; // words that change nothing shown here
    }
}

void TTextReader::FontTableWord(Word kind, int parameter) {
    switch (kind) {
    case Word::Font:
        // A new \f closes the previous entry, in case its ';' was missing. The code page is reset
        // to 0 so that an entry without a charset falls back to the document's code page;
        // \fcharset and \cpg both set it, and the later one wins.
        EndFontName();
        CurrentFontNumber = parameter;
        FontCodePage = 0;
        break;
    case Word::FontCharset:
        FontCodePage = CharsetCodePage(parameter);
        break;
    case Word::FontCodePage:
        FontCodePage = parameter;
        break;
    case Word::FontOtherName:
        SkipGroup(); // alternative names, not the face to use
        break;
    default:
        break;
    }
}

void TTextReader::ColorTableWord(Word kind, int parameter) {
    // For example, "\red255\green128;" stores 255 | 128<<8 = 0x80FF. Any other word leaves the
    // entry black but still makes it a colour.
    const int value = std::clamp(parameter, 0, 255);
    if (PendingColor < 0) PendingColor = 0; // any word makes the entry a colour, black at first
    const int shift = kind == Word::Red     ? 0
                      : kind == Word::Green ? 8
                      : kind == Word::Blue  ? 16
                                            : -1;
    if (shift >= 0) PendingColor = (PendingColor & ~(0xFF << shift)) | (value << shift);
}

// Nothing happens when the value is unchanged, so repeated words do not split runs. Bytes are
// flushed before the change so that they keep the old format.
void TTextReader::SetFlag(bool& flag, bool value) {
    if (flag == value) return;
    FlushBytes();
    flag = value;
    FormatDirty = true;
}

void TTextReader::SetValue(int& field, int value) {
    if (field == value) return;
    FlushBytes();
    field = value;
    FormatDirty = true;
}

// A literal byte: text in the current code page, part of a font name, or the end of a colour
// table entry.
void TTextReader::TextByte(unsigned char c) {
    switch (State.Dest) {
    case TTextDestination::ColorTable:
        if (c == ';') {
            // Entries beyond kMaxTableSize are dropped, but the pending colour is still reset for
            // the next entry.
            if (Colors.size() < kMaxTableSize) Colors.push_back(PendingColor);
            PendingColor = -1;
        }
        return;
    case TTextDestination::FontTable:
        if (c == ';')
            EndFontName();
        else
            FontBytes.push_back(static_cast<char>(c));
        return;
    case TTextDestination::Text:
        // Hidden text is dropped here and in AppendUnit, so it never reaches the builder.
        if (State.Hidden) return;
        Bytes.push_back(static_cast<char>(c));
        return;
    }
}

void TTextReader::EndFontName() {
    if (CurrentFontNumber == kNoFont) return;
    // A font is recorded only if the builder accepts it, and only while the map is below
    // kMaxTableSize; a refused font decodes with the document's code page.
    if (FontCodePages.size() < kMaxTableSize &&
        Builder.AddFont(CurrentFontNumber, FontBytes, FontCodePage))
        FontCodePages[CurrentFontNumber] = FontCodePage;
    FontBytes.clear();
    CurrentFontNumber = kNoFont;
}

int TTextReader::CurrentCodePage() const {
    const auto font = FontCodePages.find(State.Font);
    // The current font's code page wins unless it is 0.
    if (font != FontCodePages.end() && font->second != 0) return font->second;
    return DocumentCodePage;
}

// The format in force, when it may have changed since the builder last took one.
const TTextFormat* TTextReader::FormatIfChanged() {
    // nullptr tells the builder to keep the format it last took. Index 0, or an index past the
    // table, gives -1, the default colour.
    if (!FormatDirty) return nullptr;
    const TTextGroupState& state = State;
    Format.Bold = state.Bold;
    Format.Italic = state.Italic;
    Format.Underline = state.Underline;
    Format.Strike = state.Strike;
    Format.HalfPoints = state.HalfPoints;
    Format.Color = state.Color > 0 && static_cast<std::size_t>(state.Color) < Colors.size()
                       ? Colors[static_cast<std::size_t>(state.Color)]
                       : -1;
    Format.Font = state.Font;
    return &Format;
}

void TTextReader::FlushBytes() {
    if (Bytes.empty()) return;
    // The dirty mark is cleared only when the builder reports that it took the format, so a
    // refused format is offered again. The bytes are decoded with the code page in force at flush
    // time, which is why each font change flushes first.
    if (Builder.AppendBytes(Bytes, CurrentCodePage(), FormatIfChanged())) FormatDirty = false;
    Bytes.clear();
}

void TTextReader::AppendUnit(char16_t unit) {
    if (State.Dest != TTextDestination::Text || State.Hidden) return;
    // The flush keeps gathered bytes ahead of this unit in text order.
    FlushBytes();
    if (Builder.AppendUnit(unit, FormatIfChanged())) FormatDirty = false;
}

void TTextReader::SetBlockAlignment() {
    Builder.SetAlignment(State.Alignment);
}

void TTextReader::Paragraph() {
    if (State.Dest != TTextDestination::Text) return;
    FlushBytes();
    Builder.EndRun();
    // The ending paragraph takes the alignment in force at its paragraph mark. LastBlockAligned is
    // cleared so that the paragraph after it is aligned when the document ends.
    SetBlockAlignment();
    Builder.NewParagraph();
    LastBlockAligned = false;
}

} // namespace rtf
