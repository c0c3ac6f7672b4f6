// Formatted text from RTF, for a reader that shows it (the help window): the shared
// tokenizer's second sink. It keeps the font and colour tables and the character and
// paragraph formats of the groups, and hands the text on to a TTextBuilder, which decodes it
// and lays it out. Plain C++ without Qt.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RtfTokenizer.h"

namespace rtf {

enum class TAlignment : std::uint8_t { Left, Center, Right, Justify };

/// The character format in force, with the colour resolved through the colour table.
struct TTextFormat {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    int HalfPoints = 0;      ///< 0: the document's default size
    std::int32_t Color = -1; ///< red in bits 0-7, green 8-15, blue 16-23; -1: the default
    int Font = -1;           ///< a number the builder's AddFont took, or another: no font
};

/// What TTextReader hands the text to.
class TTextBuilder {
  public:
    virtual ~TTextBuilder() = default;
    /// A font of the font table: its name's bytes in the code page (0: the document's own).
    /// False when the name is empty; the font is then not kept.
    virtual bool AddFont(int number, std::string_view name, int codePage) = 0;
    /// Text: bytes in a code page, or one UTF-16 unit. `format` is the format in force when it
    /// has changed since text was last taken, else nullptr. False when no text resulted and
    /// the format was not taken.
    virtual bool AppendBytes(std::string_view bytes, int codePage, const TTextFormat* format) = 0;
    virtual bool AppendUnit(char16_t unit, const TTextFormat* format) = 0;
    /// The text taken since the last run ended is one run of the format last taken.
    virtual void EndRun() = 0;
    /// The current paragraph's alignment.
    virtual void SetAlignment(TAlignment alignment) = 0;
    /// A new paragraph starts, in the format last taken.
    virtual void NewParagraph() = 0;
};

enum class TTextDestination : std::uint8_t { Text, FontTable, ColorTable };

/// What a group keeps for TTextReader.
struct TTextGroupState {
    std::uint32_t FallbackCount = 1; // the tokenizer's: \ucN
    TTextDestination Dest = TTextDestination::Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    bool Hidden = false;
    int HalfPoints = 0; // 0: the document's default size
    int Color = 0;      // index into the colour table; 0 and unknown entries: default colour
    int Font = -1;      // font number, -1: the default font
    TAlignment Alignment = TAlignment::Left;
};

/// Code page of a font character set (\fcharset), 0 for the document's own.
int CharsetCodePage(int charset) noexcept;

/// Reads any bytes as formatted text: bold, italic, underline, strike-through, font, size and
/// colour, paragraph alignment, and line and tab breaks. Hidden text is not shown. Text after
/// the document's closing brace is shown too.
class TTextReader : public TTokenizer<TTextReader, TTextGroupState> {
  public:
    static constexpr bool kStopsAtDocumentEnd = false;

    TTextReader(std::string_view rtf, TTextBuilder& builder);
    void Run();

  private:
    friend class TTokenizer<TTextReader, TTextGroupState>;

    // The tokenizer's hooks.
    template <bool Checked> const unsigned char* TakeText(const unsigned char* p) {
        const unsigned char* q = p;
        do
            ++q;
        while ((!Checked || q < End) && IsText(*q));
        if (State.Dest == TTextDestination::Text) {
            if (!State.Hidden)
                Bytes.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
            return q;
        }
        for (; p < q; ++p)
            TextByte(*p);
        return q;
    }
    void EscapedByte(unsigned char c) { TextByte(c); }
    void GroupOpening();
    void GroupClosing(bool skipped);
    void Control(const TControl& control);

    void FontTableWord(Word kind, int parameter);
    void ColorTableWord(Word kind, int parameter);
    void SetFlag(bool& flag, bool value);
    void SetValue(int& field, int value);
    void TextByte(unsigned char c);
    void EndFontName();
    int CurrentCodePage() const;
    void FlushBytes();
    void AppendUnit(char16_t unit);
    const TTextFormat* FormatIfChanged();
    void SetBlockAlignment();
    void Paragraph();

    static constexpr int kNoFont = std::numeric_limits<int>::min();
    static constexpr std::size_t kMaxTableSize = 4096;

    TTextBuilder& Builder;
    bool FormatDirty = true;
    bool LastBlockAligned = false;
    TTextFormat Format; // the format last computed

    int DocumentCodePage = 1252;
    int DefaultFont = -1;
    std::unordered_map<int, int> FontCodePages; // the fonts the builder kept
    int CurrentFontNumber = kNoFont;
    std::string FontBytes;
    int FontCodePage = 0;
    std::vector<std::int32_t> Colors; // -1: an entry without a colour
    std::int32_t PendingColor = -1;

    std::string Bytes; // literal text bytes not yet handed on
};

} // namespace rtf
