// The find dialog: its controls, the search over a text, and selecting the match.
#include "FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Application.h"

namespace {

// A single hook shared by every dialog, held in a function-local static; it stays empty until
// SetMessageHook installs one, and ShowNotFound checks it on each miss.
TFindDialog::MessageHook& Hook() {
    static TFindDialog::MessageHook hook;
    return hook;
}

// A combining mark counts as part of a word, so a match followed by an accent is not a whole word.
bool IsWordCodePoint(char32_t c) noexcept {
    return c == U'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The code point that ends just before `pos`, joining a surrogate pair.
char32_t CodePointBefore(const QString& text, qsizetype pos) {
    // The caller guarantees pos >= 1. In "a😀", the emoji takes units 1 and 2, so
    // CodePointBefore(text, 3) joins them into U+1F600. A lone low surrogate is returned as it
    // stands.
    const QChar low = text[pos - 1];
    if (low.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], low);
    return low.unicode();
}

// The caller guarantees pos < text.size(). An unpaired high surrogate is returned as it stands.
char32_t CodePointAt(const QString& text, qsizetype pos) {
    const QChar high = text[pos];
    if (high.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[pos + 1]);
    return high.unicode();
}

// Only the code points just outside the match are checked. In "foo_bar", "foo" at 0 fails because
// '_' follows it; in "foo bar" it passes.
bool IsWholeWord(const QString& text, qsizetype start, qsizetype length) {
    const qsizetype end = start + length;
    if (start > 0 && IsWordCodePoint(CodePointBefore(text, start))) return false;
    if (end < text.size() && IsWordCodePoint(CodePointAt(text, end))) return false;
    return true;
}

// A half-open range in UTF-16 units; a bare caret gives Start == End.
struct TSelection {
    qsizetype Start = 0;
    qsizetype End = 0;
};

// With no selection, both ends are the caret, so a downward search starts at the caret. Any other
// widget gives {0, 0}.
TSelection SelectionOf(const QWidget* edit) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(edit)) {
        const QTextCursor cursor = plain->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) {
        if (line->hasSelectedText()) return {line->selectionStart(), line->selectionEnd()};
        return {line->cursorPosition(), line->cursorPosition()};
    }
    return {};
}

// Find's result is used directly as a position in Select, so this text has to index like the
// control's own positions.
QString TextOf(const QWidget* edit) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(edit)) return plain->toPlainText();
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) return line->text();
    return {};
}

// The first setPosition places the anchor at the match start and the second extends to its end.
// The next downward search therefore starts after the match instead of finding it again.
void Select(QWidget* edit, qsizetype start, qsizetype length) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        QTextCursor cursor = plain->textCursor();
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
        plain->setTextCursor(cursor);
        plain->ensureCursorVisible();
    } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setSelection(int(start), int(length));
    }
}

} // namespace

// The dialog is not modal, so the target can still be edited while it is open. Every control is
// parented to the dialog.
TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);

    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    FindWhat = new QLineEdit(this);
    label->setBuddy(FindWhat);
    WholeWordBox = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    MatchCaseBox = new QCheckBox(QStringLiteral("Match &case"), this);

    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    UpButton = new QRadioButton(QStringLiteral("&Up"), direction);
    DownButton = new QRadioButton(QStringLiteral("&Down"), direction);
    DownButton->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(UpButton);
    directionLayout->addWidget(DownButton);

    FindNextBtn = new QPushButton(QStringLiteral("&Find Next"), this);
    FindNextBtn->setDefault(true);
    // The field starts empty and sends no textChanged for that, so the button must start disabled
    // here; the lambda below keeps it in step afterwards.
    FindNextBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(FindWhat, 0, 1, 1, 2);
    layout->addWidget(WholeWordBox, 1, 0, 1, 2);
    layout->addWidget(MatchCaseBox, 2, 0, 1, 2);
    layout->addWidget(direction, 1, 2, 2, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FindNextBtn);
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    layout->addLayout(buttons, 0, 3, 3, 1);

    connect(FindWhat, &QLineEdit::textChanged, this,
            [this](const QString& text) { FindNextBtn->setEnabled(!text.isEmpty()); });
    connect(FindNextBtn, &QPushButton::clicked, this, Guarded(this, &TFindDialog::FindNextClick));
    connect(CancelBtn, &QPushButton::clicked, this, &TFindDialog::reject);
}

// raise and activateWindow bring forward a dialog that is already shown. selectAll lets typing
// replace the last search text.
void TFindDialog::Execute(QWidget* target) {
    SetTarget(target);
    show();
    raise();
    activateWindow();
    FindWhat->setFocus(Qt::OtherFocusReason);
    FindWhat->selectAll();
}

QString TFindDialog::FindText() const {
    return FindWhat->text();
}
void TFindDialog::SetFindText(const QString& text) {
    FindWhat->setText(text);
}
bool TFindDialog::MatchCase() const {
    return MatchCaseBox->isChecked();
}
void TFindDialog::SetMatchCase(bool on) {
    MatchCaseBox->setChecked(on);
}
bool TFindDialog::WholeWord() const {
    return WholeWordBox->isChecked();
}
void TFindDialog::SetWholeWord(bool on) {
    WholeWordBox->setChecked(on);
}
bool TFindDialog::Down() const {
    return DownButton->isChecked();
}

void TFindDialog::SetDown(bool down) {
    if (down)
        DownButton->setChecked(true);
    else
        UpButton->setChecked(true);
}

// A snapshot of the controls, so one search sees a single consistent setting.
TFindDialog::TSearch TFindDialog::Search() const {
    return {FindText(), MatchCase(), WholeWord(), Down()};
}

// With the selection [0,3) in "cat category cat" and a whole-word "cat" search: Down starts at 3,
// rejects 4 (followed by 'e'), retries from 5 and returns 13. Up from selStart 13 starts at 10,
// rejects 4, retries from 3 and returns 0.
qsizetype TFindDialog::Find(const QString& text, const TSearch& search, qsizetype selStart,
                            qsizetype selEnd) {
    const qsizetype length = search.What.size();
    // An empty pattern would match at every position, so it finds nothing.
    if (length == 0) return -1;
    const Qt::CaseSensitivity cs = search.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (search.Down) {
        for (qsizetype at = text.indexOf(search.What, selEnd, cs); at >= 0;
             at = text.indexOf(search.What, at + 1, cs)) {
            // A rejected match retries one unit later, so overlapping occurrences are still tried.
            if (!search.WholeWord || IsWholeWord(text, at, length)) return at;
        }
        return -1;
    }
    // lastIndexOf reads a negative start as counted from the end, so stop before one.
    for (qsizetype from = selStart - length; from >= 0;) {
        const qsizetype at = text.lastIndexOf(search.What, from, cs);
        if (at < 0) break;
        if (!search.WholeWord || IsWholeWord(text, at, length)) return at;
        // After a rejected match at 0, from becomes -1 and the loop ends.
        from = at - 1;
    }
    return -1;
}

// TargetEdit becomes null when its widget is destroyed. The search does not wrap around the text:
// a miss leaves the selection as it was and only shows the message. An empty pattern returns false
// without any message.
bool TFindDialog::FindNext() {
    QWidget* target = TargetEdit;
    if (!target) return false;
    const TSearch search = Search();
    if (search.What.isEmpty()) return false;
    const TSelection selection = SelectionOf(target);
    const qsizetype at = Find(TextOf(target), search, selection.Start, selection.End);
    if (at < 0) {
        ShowNotFound(search.What);
        return false;
    }
    Select(target, at, search.What.size());
    return true;
}

void TFindDialog::FindNextClick() {
    FindNext();
}

// For "abc" the result is: Text not found: "abc".
QString TFindDialog::NotFoundMessage(const QString& text) {
    return QStringLiteral("Text not found: \"%1\"").arg(text);
}

void TFindDialog::SetMessageHook(MessageHook hook) {
    Hook() = std::move(hook);
}

// An installed hook takes the place of the message box entirely. Otherwise the modal box, parented
// to this dialog, blocks until it is dismissed.
void TFindDialog::ShowNotFound(const QString& text) {
    const QString title = Application().Title();
    const QString message = NotFoundMessage(text);
    if (Hook()) {
        Hook()(title, message);
        return;
    }
    QMessageBox::information(this, title, message);
}
