// The encoded copy of a document's text that follows every edit.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QTextDocument>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentText.h"

class QTextBlock;

/// A document's text as EncodeText writes it in one encoding (lines ending in CR LF, every
/// character itself: see HeldCharacters.h), kept current edit by edit, so that reading it costs
/// nothing where taking the text out of the document and encoding it would cost a pass over
/// the whole document.
///
/// While there is a copy (Valid):
///  - Bytes is the encoding in Encoding of the text of Source as it was after the last
///    contentsChange the copy followed;
///  - Lines has one entry per block of that text, where the block's bytes begin in Bytes; a
///    block's bytes end at the CR LF before the next block's start, the last block's at the
///    end of Bytes, and every start fits in 32 bits;
///  - Units is Source's characterCount() - 1 (its characters, the final separator aside) at
///    that time.
/// Every contentsChange of Source is followed by encoding again the blocks it touched and
/// putting them in place of their old bytes. A change whose figures do not add up against
/// Units and the block count (a whole document reset reports no removal at all), or whose
/// blocks cannot be encoded, drops the copy rather than trusting it: there is then no copy
/// (Valid false, its memory freed) until it is asked for again and read in full.
///
/// IsCurrent checks what costs nothing: the copy's size in characters and its block count
/// against the document. A change made while the document's signals are blocked escapes
/// the copy, and one that keeps both figures passes those checks; DiffersFrom finds it, at
/// the price of a pass over the whole text.
///
/// Confirmed is the owner's word that the copy's bytes stand for the blocks' text, given once
/// it has compared the two; the copy keeps it while it follows edits and loses it whenever
/// it is dropped or read again.
class TEncodedText {
  public:
    TEncodedText() = default;
    explicit TEncodedText(const QTextDocument* document) { Follow(document); }
    ~TEncodedText();
    TEncodedText(const TEncodedText&) = delete;
    TEncodedText& operator=(const TEncodedText&) = delete;

    /// Follows `document` (none for nullptr) from now on; any copy there was is dropped. A
    /// document deleted while followed leaves none. A document without a layout, which would
    /// not report its changes, is given its default one.
    void Follow(const QTextDocument* document);
    const QTextDocument* Document() const noexcept { return Source.data(); }

    /// The text in `encoding`, read in full when the copy is not current in it. nullptr when
    /// there is no document, or the text has a character that the encoding cannot hold.
    /// Valid until the next change of the text.
    const std::string* Text(TextEncoding encoding);
    /// Whether Text can answer in `encoding` without reading the document again.
    bool IsCurrent(TextEncoding encoding) const noexcept;
    /// Whether there is a copy and `text` (with '\n' between lines) encoded in the copy's
    /// encoding is something else.
    bool DiffersFrom(QStringView text) const;
    /// Forgets the copy and frees its memory; the next Text reads the document in full.
    void Drop();

    /// The copy's blocks and the bytes of block i without its line end; while IsCurrent.
    std::size_t LineCount() const noexcept { return Lines.size(); }
    std::string_view Line(std::size_t i) const noexcept {
        const std::size_t end = i + 1 < Lines.size() ? Lines[i + 1] - 2 : Bytes.size();
        return std::string_view(Bytes).substr(Lines[i], end - Lines[i]);
    }

    bool Confirmed() const noexcept { return IsConfirmed; }
    void Confirm(bool on) noexcept { IsConfirmed = on; }

  private:
    void FollowEdit(int position, int removed, int added);
    bool Read(TextEncoding encoding);
    bool EncodeBlock(const QTextBlock& block, std::string& out);

    QPointer<const QTextDocument> Source; // null too once the document is deleted
    QMetaObject::Connection Watch;
    std::string Bytes;
    std::vector<std::uint32_t> Lines;
    qsizetype Units = 0;
    TextEncoding Encoding = TextEncoding::Utf8;
    bool Valid = false;
    bool IsConfirmed = false;
    std::string BlockBytes; // scratch for one block's bytes
    std::string EditBytes;  // scratch for the bytes of the blocks an edit touched
};
