// The help text of the About and Help window: read from its file and laid out as rich or
// plain text in a text document.
#pragma once

#include <QByteArray>
#include <QString>

class QTextCursor;
class QTextDocument;

/// A help file longer than this is shown up to here, followed by HelpTruncatedNotice: the
/// window must open for a file of any size without exhausting memory or time.
inline constexpr qsizetype MaxHelpBytes = 1024 * 1024;

/// Paragraphs longer than this many characters continue in a new paragraph, as Qt's layout
/// time grows faster than a paragraph's length.
inline constexpr qsizetype MaxBlockLength = 4096;

/// The line that ends a help text cut at MaxHelpBytes.
QString HelpTruncatedNotice();

struct HelpFile {
    QByteArray Bytes;
    bool Truncated = false;
};

/// Reads at most MaxHelpBytes of the file, cut back to the last whole UTF-8 character when the
/// bytes are UTF-8; raises EFOpenError, with the system's reason, when the file cannot be
/// opened or read.
HelpFile ReadHelpFile(const QString& path);

/// Text shown for a file that is not Rich Text: UTF-16 when it opens with that byte order
/// mark, UTF-8 when the bytes are valid UTF-8 (without its byte order mark), otherwise
/// Windows-1252. Line ends become '\n'; NUL characters become U+FFFD.
QString HelpPlainText(const QByteArray& bytes);

/// Inserts Rich Text at the cursor with its bold, italic, underline, strike-through, font,
/// size and colour, paragraph alignment, and line and tab breaks. Groups that hold no text
/// (font and style tables, document information, pictures, objects, unknown groups marked
/// ignorable) are skipped; hidden text is not shown. Any bytes are accepted: damaged or cut
/// Rich Text shows as much as can be read.
void InsertRichText(QTextCursor& cursor, const QByteArray& rtf);

/// Replaces the document's content with the help text: Rich Text (LooksLikeRtf) formatted, anything
/// else as plain text; a cut text ends with HelpTruncatedNotice.
void FillHelpDocument(QTextDocument& document, const HelpFile& help);
