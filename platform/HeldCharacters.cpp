// The characters that a document of the rich edit control holds apart.
#include "HeldCharacters.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// QTextDocument's raw text separates blocks with this character.
constexpr char16_t kParagraphSeparator = 0x2029;

} // namespace

bool HasHeldApart(QStringView text) noexcept {
    for (const QChar c : text)
        if (IsHeldApart(c.unicode())) return true;
    return false;
}

void InsertKeepingCharacters(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    QTextCharFormat plain = format;
    plain.clearProperty(kHeldCharacter);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!IsHeldApart(c)) continue;
        if (i > start) cursor.insertText(text.sliced(start, i - start).toString(), plain);
        QTextCharFormat held = plain;
        held.setProperty(kHeldCharacter, static_cast<int>(c));
        cursor.insertText(QString(QChar(kStandIn)), held);
        start = i + 1;
    }
    if (start < text.size()) cursor.insertText(text.sliced(start).toString(), plain);
}

// The text is changed in place in one pass. Any U+FFFD, marked or not, makes the result true, so
// callers can skip the walk over the document when there is none.
bool WithLineFeeds(QString& text) noexcept {
    bool standIn = false;
    char16_t* const units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t u = units[i];
        units[i] = u == kParagraphSeparator ? u'\n' : u;
        standIn |= u == kStandIn;
    }
    return standIn;
}

void RestoreHeldCharacters(const QTextDocument& document, QString& text, int from) {
    const qsizetype size = text.size();
    for (qsizetype i = text.indexOf(QChar(kStandIn)); i >= 0;) {
        const QTextBlock block = document.findBlock(from + static_cast<int>(i));
        if (!block.isValid()) return;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(kHeldCharacter)) continue;
            const auto held = static_cast<char16_t>(format.intProperty(kHeldCharacter));
            const qsizetype begin = std::max<qsizetype>(fragment.position() - from, 0);
            const qsizetype end =
                std::min<qsizetype>(fragment.position() + fragment.length() - from, size);
            for (qsizetype at = begin; at < end; ++at)
                if (text[at].unicode() == kStandIn) text[at] = QChar(held);
        }
        const qsizetype next = block.position() + block.length() - from;
        i = next < size ? text.indexOf(QChar(kStandIn), next) : -1;
    }
}

// The offset is 0 because text[i] is document position i here.
QString DocumentTextOf(const QTextDocument& document) {
    QString text = document.toRawText();
    if (WithLineFeeds(text)) RestoreHeldCharacters(document, text, 0);
    return text;
}
