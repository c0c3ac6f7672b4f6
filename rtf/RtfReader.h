// The editor's RTF reader: text, paragraphs, the colour table and character runs, read by the
// shared tokenizer (RtfTokenizer.h) into a TRtfDocument, with a faster path for the engine's
// own documents. Plain C++ without Qt, so that it can be fuzzed and measured on its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "RtfTokenizer.h"

/// The character formatting the reader keeps. Eight bytes without padding, so that two
/// formats compare as one integer.
struct TRtfCharFormat {
    static constexpr std::int32_t kAutoColor = -1;
    static constexpr std::uint8_t kBold = 1;
    static constexpr std::uint8_t kItalic = 2;
    static constexpr std::uint8_t kUnderline = 4;

    /// Red in bits 0-7, green 8-15, blue 16-23; kAutoColor for the reader's default colour.
    std::int32_t Color = kAutoColor;
    /// Font size in half points as written after \fs; 0 when the document sets none.
    std::uint16_t SizeHalfPoints = 0;
    std::uint8_t Flags = 0;
    std::uint8_t Unused = 0;

    constexpr bool Bold() const noexcept { return (Flags & kBold) != 0; }
    constexpr bool Italic() const noexcept { return (Flags & kItalic) != 0; }
    constexpr bool Underline() const noexcept { return (Flags & kUnderline) != 0; }
    constexpr bool IsDefault() const noexcept {
        return Color == kAutoColor && SizeHalfPoints == 0 && Flags == 0;
    }
    std::uint64_t Key() const noexcept { return std::bit_cast<std::uint64_t>(*this); }
    static TRtfCharFormat FromKey(std::uint64_t key) noexcept {
        return std::bit_cast<TRtfCharFormat>(key);
    }
    friend bool operator==(const TRtfCharFormat& a, const TRtfCharFormat& b) noexcept {
        return a.Key() == b.Key();
    }
};
static_assert(sizeof(TRtfCharFormat) == 8);

/// Text of one format, as the document's run ranges yield it. The runs of a paragraph
/// follow each other without gaps, are never empty, and neighbours differ in format.
struct TRtfRun {
    std::uint32_t Offset = 0; ///< byte offset into TRtfDocument::Text()
    std::uint32_t Length = 0;
    TRtfCharFormat Format;
};

/// How runs are stored: four bytes each, the offset implied by the lengths before it. A
/// run longer than 65535 is stored as several cells of the same format.
struct TRtfRunCell {
    std::uint16_t Length = 0;
    std::uint16_t Format = 0; ///< index into TRtfDocument::Formats()
    friend bool operator==(const TRtfRunCell&, const TRtfRunCell&) = default;
};

/// A byte range of the text.
struct TRtfSpan {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
    friend bool operator==(const TRtfSpan&, const TRtfSpan&) = default;
};

class TRtfDocument;

/// The runs of one paragraph, with offsets counted from the paragraph's start.
class TRtfRunRange {
  public:
    class Iterator {
      public:
        using value_type = TRtfRun;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const TRtfDocument* doc, const TRtfRunCell* cell, const TRtfRunCell* end,
                 std::uint32_t offset)
            : Doc(doc), Cell(cell), End(end), Offset(offset) {
            Load();
        }
        const TRtfRun& operator*() const noexcept { return Current; }
        const TRtfRun* operator->() const noexcept { return &Current; }
        Iterator& operator++() noexcept {
            Offset += Current.Length;
            Cell = Next;
            Load();
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
            return a.Cell == b.Cell;
        }

      private:
        inline void Load() noexcept;
        const TRtfDocument* Doc = nullptr;
        const TRtfRunCell* Cell = nullptr;
        const TRtfRunCell* End = nullptr;
        const TRtfRunCell* Next = nullptr;
        std::uint32_t Offset = 0;
        TRtfRun Current;
    };

    TRtfRunRange(const TRtfDocument* doc, std::span<const TRtfRunCell> cells, std::uint32_t start)
        : Doc(doc), Cells(cells), Start(start) {}
    Iterator begin() const { return {Doc, Cells.data(), Cells.data() + Cells.size(), Start}; }
    Iterator end() const {
        return {Doc, Cells.data() + Cells.size(), Cells.data() + Cells.size(), Start};
    }

  private:
    const TRtfDocument* Doc;
    std::span<const TRtfRunCell> Cells;
    std::uint32_t Start;
};

/// What the reader found. The text is the paragraphs' bytes one after another, without
/// separators: 8-bit bytes as the document has them (raw or as \'hh), except the characters
/// of \uN and of the named special characters, which are stored as UTF-8 and listed in
/// UnicodeSpans(). There is always at least one paragraph.
class TRtfDocument {
  public:
    struct Paragraph {
        std::uint32_t Start = 0;     ///< byte offset of its text
        std::uint32_t FirstCell = 0; ///< index of its first run cell
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    /// At most this many different formats are told apart; further ones take the last.
    static constexpr std::size_t kMaxFormats = 65535;

    TRtfDocument() = default;
    // The text buffer is large and reused from one document to the next; copies would be
    // accidental and expensive.
    TRtfDocument(const TRtfDocument&) = delete;
    TRtfDocument& operator=(const TRtfDocument&) = delete;

    std::string_view Text() const noexcept { return {TextData.get(), TextSize}; }
    std::size_t ParagraphCount() const noexcept { return Paragraphs.size() - 1; }
    std::uint32_t ParagraphStart(std::size_t i) const noexcept { return Paragraphs[i].Start; }
    std::uint32_t ParagraphEnd(std::size_t i) const noexcept { return Paragraphs[i + 1].Start; }
    std::string_view ParagraphText(std::size_t i) const noexcept {
        return {TextData.get() + ParagraphStart(i), ParagraphEnd(i) - ParagraphStart(i)};
    }
    /// The paragraph's runs with byte offsets into Text().
    TRtfRunRange ParagraphRuns(std::size_t i) const noexcept {
        return {this, ParagraphCells(i), ParagraphStart(i)};
    }
    std::span<const TRtfRunCell> ParagraphCells(std::size_t i) const noexcept {
        return {CellData.get() + Paragraphs[i].FirstCell,
                CellData.get() + Paragraphs[i + 1].FirstCell};
    }
    /// Writable cells, for a consumer that re-expresses the lengths in its own units.
    std::span<TRtfRunCell> ParagraphCells(std::size_t i) noexcept {
        return {CellData.get() + Paragraphs[i].FirstCell,
                CellData.get() + Paragraphs[i + 1].FirstCell};
    }
    const TRtfCharFormat& Format(std::uint16_t index) const noexcept { return Formats[index]; }
    std::size_t FormatCount() const noexcept { return Formats.size(); }

    /// Entries as declared, index 0 included; TRtfCharFormat::kAutoColor for an entry that
    /// names no colour.
    const std::vector<std::int32_t>& ColorTable() const noexcept { return Colors; }
    /// Where the text holds UTF-8 written by the reader itself, in text order.
    const std::vector<TRtfSpan>& UnicodeSpans() const noexcept { return Unicode; }
    bool HasUnicode() const noexcept { return !Unicode.empty(); }

    /// Same text, paragraphs, cells, formats, colour table and Unicode spans.
    friend bool operator==(const TRtfDocument& a, const TRtfDocument& b) noexcept {
        return a.Text() == b.Text() && a.Paragraphs == b.Paragraphs &&
               std::equal(a.CellData.get(), a.CellData.get() + a.CellCount, b.CellData.get(),
                          b.CellData.get() + b.CellCount) &&
               a.Formats == b.Formats && a.Colors == b.Colors && a.Unicode == b.Unicode;
    }

  private:
    friend class TRtfParser;

    std::unique_ptr<char[]> TextData;
    std::size_t TextCapacity = 0;
    std::uint32_t TextSize = 0;
    std::vector<Paragraph> Paragraphs{Paragraph{}, Paragraph{}};
    // Cells are written through a pointer by the reader's fastest loop, and a buffer of
    // them is left uninitialised until then: far fewer cells are written than room is made for.
    struct FreeCells {
        void operator()(TRtfRunCell* cells) const noexcept { ::operator delete(cells); }
    };
    std::unique_ptr<TRtfRunCell, FreeCells> CellData;
    std::size_t CellCapacity = 0;
    std::uint32_t CellCount = 0;
    std::vector<TRtfCharFormat> Formats;
    std::vector<std::int32_t> Colors;
    std::vector<TRtfSpan> Unicode;
};

inline void TRtfRunRange::Iterator::Load() noexcept {
    if (Cell == End) {
        Next = End;
        return;
    }
    // Cells of one long run come back as one run.
    Current.Offset = Offset;
    Current.Length = Cell->Length;
    Current.Format = Doc->Format(Cell->Format);
    Next = Cell + 1;
    while (Next != End && Next->Format == Cell->Format)
        Current.Length += (Next++)->Length;
}

class TRtfReader {
  public:
    /// Reads any bytes in one pass without failing, reusing the document's buffers. Reading
    /// ends with the group that the first "{" opened. \par, \line, \sect, \page, \row and a
    /// backslash before a raw line break end a paragraph; raw CR and LF are ignored; text
    /// after the last paragraph end forms one more paragraph when it is not empty.
    static void Parse(std::string_view rtf, TRtfDocument& document);
    /// Reads as Parse does, without its shortcuts for the engine's documents: slower, and the
    /// measure that tests and fuzzing hold those shortcuts to.
    static void ParseReference(std::string_view rtf, TRtfDocument& document);
    /// Parse reads input of this many bytes or more in two halves on two threads, with the
    /// same result, unless SetTwoHalvesFrom says otherwise; tests set less to have short
    /// documents read so.
    static constexpr std::size_t kTwoHalvesFrom = std::size_t{1} << 18;
    static void SetTwoHalvesFrom(std::size_t bytes) noexcept;
    /// Makes Parse scan with its portable code even on a processor it has a wider scan for,
    /// so that tests hold both to the reference on any machine.
    static void UsePortableScanOnly(bool on) noexcept;
};

/// True when the bytes start a Rich Text document ("{\rtf", blanks and line breaks before
/// it allowed).
bool LooksLikeRtf(std::string_view bytes) noexcept;
