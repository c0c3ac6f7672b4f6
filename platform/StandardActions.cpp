// The standard actions and the tracking of the focused edit control that enables them.
#include "StandardActions.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>
#include <vector>

#include "Application.h"
#include "FindDialog.h"

namespace {

// The edit control a focus widget stands for; the viewport of a plain-text edit counts as it.
QWidget* EditOf(QWidget* widget) {
    if (!widget) return nullptr;
    if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QLineEdit*>(widget)) return widget;
    // Focus can land on a plain-text edit's viewport rather than on the edit itself; only a widget
    // that is exactly its parent edit's viewport maps back to that edit, so any other child of an
    // edit yields nullptr.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget->parentWidget());
        plain && plain->viewport() == widget)
        return plain;
    return nullptr;
}

bool HasSelection(const QWidget* edit) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(edit))
        return plain->textCursor().hasSelection();
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) return line->hasSelectedText();
    return false;
}

bool IsReadOnly(const QWidget* edit) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(edit)) return plain->isReadOnly();
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) return line->isReadOnly();
    // A widget of neither kind counts as read-only, which keeps Cut and Paste disabled for it.
    return true;
}

bool HoldsText(const QWidget* edit) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(edit))
        return !plain->document()->isEmpty();
    if (const auto* line = qobject_cast<const QLineEdit*>(edit)) return !line->text().isEmpty();
    return false;
}

// A password box shows no text, so nothing of it may reach the clipboard.
bool HidesText(const QWidget* edit) {
    const auto* line = qobject_cast<const QLineEdit*>(edit);
    return line && line->echoMode() != QLineEdit::Normal;
}

// Follows the focused edit control and reports every change that can alter what the edit
// actions may do: focus moving, its selection or text changing, the clipboard changing.
class TFocusedEditTracker : public QObject {
    Q_OBJECT
  public:
    static TFocusedEditTracker& Instance() {
        // The tracker is a child of the application object, so it dies with it; the QPointer then
        // reads null and a later call builds a fresh tracker instead of returning a dangling
        // reference.
        static QPointer<TFocusedEditTracker> tracker;
        if (!tracker) tracker = new TFocusedEditTracker(qApp);
        return *tracker;
    }

    QWidget* Current() const { return CurrentEdit; }
    bool ClipboardHoldsText() const { return ClipboardText; }

  signals:
    void Changed();

  private:
    explicit TFocusedEditTracker(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, &TFocusedEditTracker::FocusChanged);
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            ReadClipboard();
            emit Changed();
        });
        // The clipboard and focus are read once here, so actions created while an edit already has
        // the focus start with the right state instead of waiting for the next focus change.
        ReadClipboard();
        Follow(EditOf(QApplication::focusWidget()));
    }

    void FocusChanged(QWidget*, QWidget* now) {
        // The clipboard answer is refreshed on each focus change as well as on dataChanged.
        ReadClipboard();
        // A menu worked from the keyboard (Alt, F10) takes the focus while it is open, yet
        // its commands act on the control that had the focus before: that control stays the
        // one the actions follow.
        if (!qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now)) Follow(EditOf(now));
        // Changed is emitted even when a menu took the focus, so every edit action re-evaluates
        // its state.
        emit Changed();
    }

    // Asking the clipboard may mean a round trip to another program, so selection and text
    // changes, which come with every keystroke, use the answer kept here.
    void ReadClipboard() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ClipboardText = data && data->hasText();
    }

    void Follow(QWidget* edit) {
        // Following the same edit again keeps its connections; otherwise every connection to the
        // previous edit is cut first, so its selection and text signals no longer reach Changed.
        if (edit == CurrentEdit) return;
        for (const QMetaObject::Connection& connection : Connections)
            disconnect(connection);
        Connections.clear();
        CurrentEdit = edit;
        // With nothing followed, Current returns null and every edit action that relies on the
        // focused edit disables.
        if (!edit) return;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
            Connections.push_back(connect(plain, &QPlainTextEdit::selectionChanged, this,
                                          &TFocusedEditTracker::Changed));
            Connections.push_back(
                connect(plain, &QPlainTextEdit::textChanged, this, &TFocusedEditTracker::Changed));
        } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
            Connections.push_back(
                connect(line, &QLineEdit::selectionChanged, this, &TFocusedEditTracker::Changed));
            Connections.push_back(
                connect(line, &QLineEdit::textChanged, this, &TFocusedEditTracker::Changed));
        }
        // When the followed edit is destroyed the tracker stops following it and reports a change
        // at once, so no action stays enabled for a widget that is gone.
        Connections.push_back(connect(edit, &QObject::destroyed, this, [this] {
            Follow(nullptr);
            emit Changed();
        }));
    }

    // A guarded pointer, so Current reads null rather than dangling once the edit is deleted.
    QPointer<QWidget> CurrentEdit;
    std::vector<QMetaObject::Connection> Connections;
    bool ClipboardText = false;
};

} // namespace

// TAction

TAction::TAction(const QString& caption, const QString& category, const QKeySequence& shortcut,
                 QObject* parent)
    : QAction(caption, parent), CategoryName(category) {
    setShortcut(shortcut);
    // Menu, toolbar and shortcut activations all go through Triggered, which runs Execute inside
    // Application().Guard.
    connect(this, &QAction::triggered, this, &TAction::Triggered);
}

TAction::TAction(QObject* parent) : QAction(parent) {
    connect(this, &QAction::triggered, this, &TAction::Triggered);
}

bool TAction::Execute() {
    // The enabled state is recomputed here rather than trusted, so a call made from code between
    // updates still acts on the current focus, selection and clipboard; a disabled action returns
    // false without acting.
    UpdateState();
    if (!isEnabled()) return false;
    Perform();
    return true;
}

void TAction::Perform() {
    // The base action does nothing unless OnExecute is set.
    if (OnExecute) OnExecute();
}

void TAction::Triggered() {
    Application().Guard([this] { Execute(); });
}

// TEditAction

TEditAction::TEditAction(const QString& caption, const QString& category,
                         const QKeySequence& shortcut, QObject* parent)
    : TAction(caption, category, shortcut, parent) {
    // Every edit action subscribes to the one tracker, so the first edit action created also
    // creates the tracker.
    connect(&TFocusedEditTracker::Instance(), &TFocusedEditTracker::Changed, this,
            &TEditAction::UpdateState);
}

QWidget* TEditAction::FocusedEdit() {
    return TFocusedEditTracker::Instance().Current();
}

QWidget* TEditAction::Target() const {
    QWidget* edit = FocusedEdit();
    // Null when no edit has the focus or the focused edit fails this action's AppliesTo;
    // UpdateState turns that into a disabled action.
    return edit && AppliesTo(edit) ? edit : nullptr;
}

void TEditAction::UpdateState() {
    setEnabled(Target() != nullptr);
}

void TEditAction::Perform() {
    // An OnExecute handler replaces the default ActOn entirely.
    if (OnExecute) {
        OnExecute();
        return;
    }
    // The target is looked up again at perform time, after Execute's UpdateState, so it matches
    // the enabled check just made.
    if (QWidget* target = Target()) ActOn(target);
}

// Copy, Cut, Paste

TEditCopy::TEditCopy(QObject* parent)
    : TEditAction(QStringLiteral("&Copy"), QStringLiteral("Edit"),
                  QKeySequence(Qt::CTRL | Qt::Key_C), parent) {
    setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    UpdateState();
}

bool TEditCopy::AppliesTo(QWidget* edit) const {
    // Copy needs a selection and an edit that shows its text; a password box never copies.
    return HasSelection(edit) && !HidesText(edit);
}

void TEditCopy::ActOn(QWidget* edit) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        plain->copy();
    else if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->copy();
}

TEditCut::TEditCut(QObject* parent)
    : TEditAction(QStringLiteral("Cu&t"), QStringLiteral("Edit"),
                  QKeySequence(Qt::CTRL | Qt::Key_X), parent) {
    setIcon(QIcon::fromTheme(QStringLiteral("edit-cut")));
    UpdateState();
}

bool TEditCut::AppliesTo(QWidget* edit) const {
    // Cut also needs a writable edit, since it removes the selection.
    return HasSelection(edit) && !HidesText(edit) && !IsReadOnly(edit);
}

void TEditCut::ActOn(QWidget* edit) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        plain->cut();
    else if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->cut();
}

TEditPaste::TEditPaste(QObject* parent)
    : TEditAction(QStringLiteral("&Paste"), QStringLiteral("Edit"),
                  QKeySequence(Qt::CTRL | Qt::Key_V), parent) {
    setIcon(QIcon::fromTheme(QStringLiteral("edit-paste")));
    UpdateState();
}

bool TEditPaste::AppliesTo(QWidget* edit) const {
    // Paste needs no selection; it uses the tracker's kept clipboard answer instead of asking the
    // clipboard at every update.
    return !IsReadOnly(edit) && TFocusedEditTracker::Instance().ClipboardHoldsText();
}

void TEditPaste::ActOn(QWidget* edit) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        plain->paste();
    else if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->paste();
}

// Find

TSearchFind::TSearchFind(QWidget* window)
    : TEditAction(QStringLiteral("&Find..."), QStringLiteral("Search"),
                  QKeySequence(Qt::CTRL | Qt::Key_F), window),
      Window(window) {
    setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    UpdateState();
}

TSearchFind::~TSearchFind() {
    // The dialog is made on first use by Dialog(); deleting it here ends its life with the action.
    delete FindDialog;
}

TFindDialog* TSearchFind::Dialog() {
    // The dialog's parent is the top-level window of the action's window, or none when no window
    // was given.
    if (!FindDialog) FindDialog = new TFindDialog(Window ? Window->window() : nullptr);
    return FindDialog;
}

bool TSearchFind::AppliesTo(QWidget* edit) const {
    return HoldsText(edit);
}

void TSearchFind::SetDocument(QPlainTextEdit* document) {
    Document = document;
    // Watching the document's text lets Find enable or disable as the document fills or empties,
    // even while the focus is elsewhere.
    if (document) connect(document, &QPlainTextEdit::textChanged, this, &TEditAction::UpdateState);
    UpdateState();
}

QWidget* TSearchFind::Target() const {
    QWidget* const edit = FocusedEdit();
    // The focused edit, when it is a document or the find dialog's own box (which keeps the
    // dialog's earlier target); else the window's document.
    const bool ownEdit = edit && (!Document || qobject_cast<QPlainTextEdit*>(edit) ||
                                  (FindDialog && FindDialog->isAncestorOf(edit)));
    if (ownEdit && AppliesTo(edit)) return edit;
    // Falling back to the document keeps Find enabled while the focus sits in a control that is
    // not a document, as long as the document holds text.
    if (Document && HoldsText(Document)) return Document;
    return nullptr;
}

void TSearchFind::ActOn(QWidget* edit) {
    TFindDialog* dialog = Dialog();
    // An edit inside the dialog stands for the dialog's earlier target, so searching from its own
    // box never searches that box.
    dialog->Execute(dialog->isAncestorOf(edit) ? dialog->Target() : edit);
}

// File dialogs

void TFileDialogAction::Perform() {
    if (OnExecute) {
        OnExecute();
        return;
    }
    // OnBeforeExecute runs before the dialog opens, and OnAccept runs only when the dialog's
    // Execute returns true.
    if (OnBeforeExecute) OnBeforeExecute();
    auto* owner = qobject_cast<QWidget*>(parent());
    // The dialog is parented to the owning widget's window, or to the active window when the
    // action's parent is no widget.
    QWidget* dialogParent = owner ? owner->window() : QApplication::activeWindow();
    if (!FileDialog().Execute(dialogParent)) return;
    if (OnAccept) OnAccept();
}

TFileOpen::TFileOpen(QObject* parent)
    : TFileDialogAction(QStringLiteral("&Open..."), QStringLiteral("File"),
                        QKeySequence(Qt::CTRL | Qt::Key_O), parent) {
    setIcon(QIcon::fromTheme(QStringLiteral("document-open")));
}

TFileSaveAs::TFileSaveAs(QObject* parent)
    : TFileDialogAction(QStringLiteral("Save &As..."), QStringLiteral("File"), QKeySequence(),
                        parent) {
    setIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
}

// Exit

TFileExit::TFileExit(QWidget* window, QObject* parent)
    : TAction(QStringLiteral("E&xit"), QStringLiteral("File"), QKeySequence(),
              parent ? parent : window),
      Window(window) {
    setIcon(QIcon::fromTheme(QStringLiteral("application-exit")));
}

void TFileExit::Perform() {
    // An OnExecute handler replaces closing the window; with neither a handler nor a window, Exit
    // does nothing.
    if (OnExecute)
        OnExecute();
    else if (Window)
        Window->close();
}

#include "StandardActions.moc"
