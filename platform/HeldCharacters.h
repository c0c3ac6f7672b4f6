// The characters that a document of the rich edit control holds apart: how they stand in the
// document, and the text read back with them.
#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;

/// U+2028, U+2029, U+FDD0 and U+FDD1 would end or break the document's line, so each stands
/// in the document as a U+FFFD whose character property kHeldCharacter names it. A U+FFFD
/// without the property is itself; the property names nothing on any other character.
constexpr char16_t kStandIn = 0xFFFD;
constexpr int kHeldCharacter = QTextFormat::UserProperty + 1;

constexpr bool IsHeldApart(char32_t c) noexcept {
    return c >= 0x2028 && (c <= 0x2029 || c == 0xFDD0 || c == 0xFDD1);
}

/// What the document shows for a character: the stand-in for those held apart.
constexpr char32_t Shown(char32_t c) noexcept {
    return IsHeldApart(c) ? kStandIn : c;
}

bool HasHeldApart(QStringView text) noexcept;

/// Inserts text at the cursor in the given format; the characters held apart go in as marked
/// stand-ins, and nothing else carries a mark.
void InsertKeepingCharacters(QTextCursor& cursor, QStringView text, const QTextCharFormat& format);

/// Turns the paragraph separators of a document's raw text (or of a selection) into '\n';
/// whether the text holds a stand-in.
bool WithLineFeeds(QString& text) noexcept;

/// Puts back the characters that the document's marked stand-ins stand for; text[i] is the
/// character at position from + i.
void RestoreHeldCharacters(const QTextDocument& document, QString& text, int from);

/// The document's whole text with '\n' between lines and every character itself.
QString DocumentTextOf(const QTextDocument& document);
