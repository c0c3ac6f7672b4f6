// The rich edit control: a plain-text editor whose RTF loading recolours the text in place.
#pragma once

#include <QHash>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ColourModel.h"
#include "DocumentText.h"
#include "EncodedText.h"
#include "LineEnds.h"

class TMemoryStream;

/// Positions count a line break as one character, lines are the paragraphs of the text
/// (also with word wrap on) and count from 0.
///
/// A line of the text holds every character, the separators U+2028 and U+2029 included: the
/// document underneath would end its block at a U+2029 (and at U+FDD0 and U+FDD1, which it
/// uses itself) and shows a U+2028 as a line break within the line. Those four characters
/// stand in the document as a marked U+FFFD, whose mark (a character property) names the
/// character it stands for; everything that reads the text back (DocumentText, Text,
/// EncodedText, the clipboard) reads the character itself. A U+FFFD without the mark is
/// itself; text typed after a marked one takes the mark with its format, which names nothing
/// on any character but U+FFFD, and pasted text never carries it.
///
/// Loading RTF whose text equals the control's text changes only how the text looks: its
/// colours go to the blocks' layouts, the document with its undo history, the caret and
/// the scroll position stay. Colours are kept per block and handed to a block's layout
/// when the block is on screen, so a reload costs a text comparison plus the work for the
/// visible blocks, and blocks never shown need no layout at all. Blocks remember the
/// paragraph they last matched until they are edited (see TColourModel), so the comparison
/// reads only the blocks that changed since the last reload.
///
/// The control owns the encoded copy of its text (TEncodedText) and the colour model
/// (TColourModel), each of which states what it keeps true; what the control itself keeps
/// true, the colours applied to the blocks, is stated with its members.
class TRichEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TRichEdit(QWidget* parent = nullptr);
    ~TRichEdit() override;

    /// Fires once for every change of the text by the user or by SetText, Clear and
    /// AppendLine; never for LoadFromStream, mode switches, selection or colours.
    std::function<void()> OnChange;
    /// Fires for every move of the caret or change of the selection, and once for every
    /// LoadFromStream (a reload stands for replacing the content and placing the caret).
    std::function<void()> OnSelectionChange;

    /// The selection's ends, start <= end.
    void GetSelection(std::int32_t& start, std::int32_t& end) const;
    /// Selects from start to end, the caret at end. Ends beyond the text are clamped;
    /// (0, -1) selects everything; a negative end means the end of the text; a negative
    /// start removes the selection and leaves the caret where it is.
    void SetSelection(std::int32_t start, std::int32_t end);
    /// The line holding a position; a negative position means the selection's start.
    std::int32_t LineFromChar(std::int32_t position) const;
    /// The position of a line's first character; -1 for a line beyond the last; a negative
    /// line means the caret's line.
    std::int32_t LineIndex(std::int32_t line) const;
    /// Lines of the text; an empty last line (after a final line break) does not count, so
    /// an empty text has 0 lines.
    std::int32_t LineCount() const;

    /// The whole text with CR LF between lines.
    QString Text() const;
    /// The whole text with '\n' between lines: what Save writes, before encoding.
    QString DocumentText() const;
    /// The text as EncodeText writes DocumentText in `encoding` (lines ending in CR LF), kept
    /// current edit by edit (see TEncodedText). nullptr when the text has a character that
    /// the encoding cannot hold. Valid until the next change of the text.
    const std::string* EncodedText(TextEncoding encoding);
    /// Whether EncodedText can answer in `encoding` without reading the document again: the
    /// copy followed every change so far. Tests use it to see that edits are followed.
    bool EncodedTextIsCurrent(TextEncoding encoding) const;
    /// Replaces the whole text (line breaks CR LF, LF or CR; every other character is kept,
    /// U+2029 included); one change. Empties the undo history and puts the caret at the start.
    /// The text's own line ends are kept for each line (LineEnds).
    void SetText(const QString& text);
    /// The line end after each line, as the text set had them and edits since left them; new
    /// lines take the most common (see TLineEnds).
    const TLineEndList& LineEnds() const noexcept { return Ends.List(); }
    void Clear();
    /// Replaces the whole text as one edit that Undo takes back (line breaks and line ends as
    /// for SetText); one change. The caret stays where it was, as far as the new text reaches.
    void ReplaceText(const QString& text);
    /// Adds a line at the end, as a list of lines would: after a final line break the line
    /// and a line break go there, else a line break and the line. One change; the caret ends
    /// after the inserted text.
    void AppendLine(const QString& line);

    /// In plain-text mode LoadFromStream takes the bytes as text; otherwise it reads RTF
    /// (and bytes that are not RTF as text).
    void SetPlainText(bool on) { PlainTextMode = on; }
    bool PlainText() const { return PlainTextMode; }
    void SetWordWrap(bool on);
    bool WordWrap() const;
    /// How the 8-bit text bytes of a loaded stream are decoded: the document's encoding.
    void SetTextEncoding(TextEncoding encoding) { Encoding = encoding; }
    TextEncoding GetTextEncoding() const { return Encoding; }

    /// Loads the stream from its position to its end (the position moves to the end).
    /// No change event. RTF whose text equals the control's text, or is a prefix of it that
    /// the control continues with a NUL character, only recolours; other content replaces
    /// the text, with its formatting, and empties the undo history, except while EncodedText's
    /// copy turns out to have missed an edit: the RTF may have been made from it, and the
    /// text then stays.
    void LoadFromStream(TMemoryStream& stream);

    void ScrollCaret();
    void SetFocus();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The clipboard and drag and drop carry the characters themselves, with '\n' between
    // lines.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class BlockColours;

    void WatchDocument();
    void TextEdited(int position, int removed, int added);
    void SelectionMoved(bool always = false);
    void FireChange();

    void SetDocumentText(const QString& text);
    void RefillDocument(const std::function<void(QTextCursor&)>& fill);
    void LoadPlain(std::string_view bytes);
    void LoadRtf(std::string_view bytes);
    void ApplyVisibleColours(bool flush);
    bool ApplyBlockColours(const QTextBlock& block, int number);
    void KeepVisibleGlyphs();
    void ForgetKeptGlyphs(BlockColours* block);
    const QTextCharFormat& LayoutFormat(std::uint64_t key);

    // Copy, and EditsWatch that reports every edit to Colours, follow the document that the
    // control showed at construction or when EncodedText was last asked for: WatchDocument
    // points both at the control's document again. An edit of a document that the control
    // no longer shows drops the copy.
    TEncodedText Copy;
    TColourModel Colours;
    TLineEnds Ends;
    QMetaObject::Connection EditsWatch;

    bool PlainTextMode = false;
    TextEncoding Encoding = TextEncoding::Utf8;
    int Quiet = 0; // while > 0 the control's own edits report nothing
    int LastAnchor = -1;
    int LastPosition = -1;
    bool Applying = false;

    // What the blocks show, kept per block in a BlockColours record (the block's user data),
    // which moves with the block through edits and dies with it:
    //  - a record's Runs are the formats last handed to its block's layout; a block without
    //    a record has none;
    //  - while Colours is valid, every block that was on screen at the last reload, paint,
    //    scroll or resize has the runs that Colours gives its paragraph; a block off screen
    //    may keep the runs of an older model until it is shown again, and while Colours is
    //    not valid every block keeps the runs it has;
    //  - KeptGlyphs lists exactly the records whose Owner is this control, each at its Slot,
    //    and their layouts keep their shaped glyphs between paints (Qt drops them after every
    //    draw by default, and shapes every visible line again at every repaint). A block that
    //    was not on screen at a paint leaves the list and gives its glyphs back; a deleted
    //    block's record leaves the list itself.
    std::vector<BlockColours*> KeptGlyphs;
    std::uint64_t PaintRound = 0;

    // The layout format of each run key met so far.
    QHash<std::uint64_t, QTextCharFormat> LayoutFormats;
    std::vector<TColourRun> Desired;
    QList<QTextLayout::FormatRange> Ranges;
};
