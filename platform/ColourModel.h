// The colour model of the rich edit control: the last RTF document read and how its
// paragraphs match the document's blocks.
#pragma once

#include <QTextCharFormat>
#include <cstdint>
#include <string_view>
#include <vector>

#include "DocumentText.h"
#include "RtfReader.h"

class QTextCursor;
class QTextDocument;
class TEncodedText;

/// One coloured range of a block: its start and length in UTF-16 units of the block, and the
/// key of its TRtfCharFormat.
struct TColourRun {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
    std::uint64_t Format = 0;
    friend bool operator==(const TColourRun&, const TColourRun&) = default;
};

/// The last RTF document read, matched against the blocks of a document: paragraph i colours
/// block i.
///
/// Between the model and the blocks:
///  - Valid: the blocks were found to hold the paragraphs' text (or, for the last paragraph,
///    a start of the block's text that the block continues with a NUL) and no edit of the
///    document has come since. Only a valid model says what the blocks show; every edit
///    reported to Edited makes it invalid until the next Read finds the text equal again.
///  - A block's user state is kUnknownText or the hash of the bytes of the paragraph (in the
///    encoding it was read in) that was last found equal to the block's text. Edited returns
///    every block an edit touched to kUnknownText, so a block whose state is the hash of a
///    paragraph's bytes holds that paragraph's text, and matching reads only the blocks
///    edited since. A paragraph holding characters the reader wrote as UTF-8 itself is
///    never hashed: its bytes alone do not tell its text.
///  - Run lengths in Rtf are bytes until ConvertToUnits makes them UTF-16 units of the
///    block: Units[i] says whether paragraph i's bytes are its units already, wait to be
///    converted, or have been. A paragraph is converted when its block is first coloured,
///    so paragraphs never shown cost nothing.
///
/// Between the model and the encoded copy of the text: while the copy is Confirmed, its
/// bytes decode, as a reload decodes a paragraph, to the blocks' text. A document read whose
/// paragraphs hold the copy's lines byte for byte then holds the blocks' text, and the blocks
/// need not be walked. When Read has walked the blocks and found them equal, it confirms the
/// copy exactly when the document read holds the copy's lines.
class TColourModel {
  public:
    enum class Match { Equal, NulPrefix, Different };
    /// A block's user state when no paragraph hash stands for its text (Qt's default too).
    static constexpr int kUnknownText = -1;

    /// Reads an RTF document in place of the model's and compares it with the blocks of
    /// `blocks`, whose encoded copy is `copy` and whose bytes are in `encoding`. The model is
    /// valid afterwards unless the text is Different.
    Match Read(std::string_view rtf, const QTextDocument& blocks, TEncodedText& copy,
               TextEncoding encoding);
    /// Reports a change of the document's text (contentsChange's figures): the model is no
    /// longer valid, and the blocks touched lose their paragraph hash.
    void Edited(const QTextDocument& blocks, int position, int added);
    void Invalidate() noexcept { IsValid = false; }
    bool Valid() const noexcept { return IsValid; }

    /// The coloured runs that the model gives block `number`, in order: touching runs of one
    /// format merged, runs of the default format left out, and sizes left to the control (a
    /// layout that fixed a size would not follow zooming). None beyond the last paragraph.
    void RunsOf(int number, std::vector<TColourRun>& runs);
    /// Writes the document read at the cursor, paragraph for paragraph, with its formats,
    /// sizes included; text bytes are decoded as from `encoding`.
    void WriteTo(QTextCursor& cursor, TextEncoding encoding) const;

    /// The format that a run's key stands for, without its size.
    static QTextCharFormat RunFormat(std::uint64_t key);
    /// Text bytes decoded as a reload decodes them: in UTF-8 a byte that starts no
    /// well-formed sequence stands for its Windows-1252 character, so nothing is lost.
    static QString Decode(std::string_view bytes, TextEncoding encoding);

  private:
    Match MatchParagraphs(const QTextDocument& blocks, TEncodedText& copy);
    Match MatchBlocks(const QTextDocument& blocks);
    bool HoldsEncodedText(const QTextDocument& blocks, const TEncodedText& copy, bool units);
    void ConvertToUnits(std::size_t paragraph);

    enum : std::uint8_t { UnitsAreBytes, UnitsToConvert, UnitsConverted };
    TRtfDocument Rtf;
    std::vector<std::uint8_t> Units;
    std::vector<std::uint16_t> UnitScratch;
    TextEncoding Encoding = TextEncoding::Utf8; // of the bytes of the document read
    bool IsValid = false;
};
