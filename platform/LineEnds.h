// The line end of each line of a document, kept in step with the edits of the text control.
#pragma once

#include "TextCodec.h"

class QTextDocument;

/// A text control's blocks lose the line ends of the file they were read from (CR LF, LF and
/// CR all become block breaks). This list keeps them: After[i] is the line end after block i,
/// one entry per block, and Default is the line end a new line takes.
///
/// An edit replaces the blocks it touched: the last block it leaves keeps the line end of the
/// last block it replaced (the line that was split or joined goes on ending as it did), blocks
/// it leaves in the place of blocks it replaced keep theirs, and new blocks take Default. An
/// edit whose figures do not fit the list (a whole document reset) gives every line Default,
/// until Reset says what the new text's line ends are.
class TLineEnds {
  public:
    /// The line ends of a text just put into the document (as it stood, with its own line ends);
    /// `fallback` is the default when the text has none.
    void Reset(QStringView text, LineEnd fallback = LineEnd::CrLf);
    /// Every line of a document of `blocks` blocks ends with `end`, which new lines take too.
    void ResetAll(int blocks, LineEnd end);
    /// Follows an edit of `document` (its contentsChange).
    void Edited(const QTextDocument& document, int position, int added);

    const TLineEndList& List() const noexcept { return Ends; }

  private:
    TLineEndList Ends;
};
