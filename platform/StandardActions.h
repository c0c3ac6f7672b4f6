// Actions with a caption, category and shortcut whose work runs inside the application's guard,
// and the standard edit, search and file actions built on them.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <functional>

#include "FileDialogs.h"

class TFindDialog;
class QPlainTextEdit;
class QWidget;

/// A menu command. Triggering it (menu, shortcut) runs Execute() inside Application().Guard.
class TAction : public QAction {
    Q_OBJECT
  public:
    /// `caption` marks its access key with "&".
    TAction(const QString& caption, const QString& category, const QKeySequence& shortcut,
            QObject* parent);
    explicit TAction(QObject* parent = nullptr);

    const QString& Category() const { return CategoryName; }

    /// The handler. On a standard action it replaces the standard behaviour.
    std::function<void()> OnExecute;

    /// Brings the enabled state up to date and, when enabled, runs the action's work as a
    /// trigger would, but outside the guard: an error reaches the caller, whose own guard
    /// reports it. Returns false when the action was disabled and nothing ran.
    bool Execute();

    /// Recomputes the enabled state from what the action acts on; plain actions keep theirs.
    virtual void UpdateState() {}

  protected:
    /// The action's work: OnExecute by default.
    virtual void Perform();

  private:
    void Triggered();

    QString CategoryName;
};

/// Base of the actions that act on the edit control (QPlainTextEdit or QLineEdit, subclasses
/// included) holding the keyboard focus. Their enabled state follows focus, selection, text and
/// clipboard changes.
///
/// Their shortcuts are window shortcuts; a focused edit control claims Ctrl+C, Ctrl+X and Ctrl+V
/// for itself, so the key does the work once, in the control, and the action serves the menus.
class TEditAction : public TAction {
    Q_OBJECT
  public:
    void UpdateState() override;

    /// The edit control that has the keyboard focus, or nullptr.
    static QWidget* FocusedEdit();

    /// The control the action acts on now, when it applies to one: by default the focused edit
    /// control.
    virtual QWidget* Target() const;

  protected:
    TEditAction(const QString& caption, const QString& category, const QKeySequence& shortcut,
                QObject* parent);
    /// Whether the action can act on `edit` (never nullptr).
    virtual bool AppliesTo(QWidget* edit) const = 0;
    /// The standard behaviour on `edit` (never nullptr).
    virtual void ActOn(QWidget* edit) = 0;
    void Perform() override;
};

/// "&Copy", Ctrl+C: enabled while the focused edit control has a non-empty selection.
class TEditCopy : public TEditAction {
    Q_OBJECT
  public:
    explicit TEditCopy(QObject* parent = nullptr);

  protected:
    bool AppliesTo(QWidget* edit) const override;
    void ActOn(QWidget* edit) override;
};

/// "Cu&t", Ctrl+X: enabled while the focused, editable edit control has a non-empty selection.
class TEditCut : public TEditAction {
    Q_OBJECT
  public:
    explicit TEditCut(QObject* parent = nullptr);

  protected:
    bool AppliesTo(QWidget* edit) const override;
    void ActOn(QWidget* edit) override;
};

/// "&Paste", Ctrl+V: enabled while the clipboard holds text and the focused edit control is
/// editable.
class TEditPaste : public TEditAction {
    Q_OBJECT
  public:
    explicit TEditPaste(QObject* parent = nullptr);

  protected:
    bool AppliesTo(QWidget* edit) const override;
    void ActOn(QWidget* edit) override;
};

/// "&Find...", Ctrl+F: enabled while the focused edit control holds text; shows the non-modal
/// find dialog for it. Focus inside the dialog itself keeps the dialog's earlier target.
class TSearchFind : public TEditAction {
    Q_OBJECT
  public:
    /// The dialog belongs to `window`, which is also the action's parent.
    explicit TSearchFind(QWidget* window);
    ~TSearchFind() override;

    /// The find dialog, created on first use.
    TFindDialog* Dialog();

    /// The window's document: what Find searches while the focus is on a control that is not
    /// a multi-line editor (a check box, a button, a one-line box), so that Find is there
    /// whenever the document holds text. Without one, Find follows the focused edit only.
    void SetDocument(QPlainTextEdit* document);

    QWidget* Target() const override;

  protected:
    bool AppliesTo(QWidget* edit) const override;
    void ActOn(QWidget* edit) override;

  private:
    QPointer<QWidget> Window;
    QPointer<QPlainTextEdit> Document;
    QPointer<TFindDialog> FindDialog;
};

/// Base of the actions that run a file dialog: OnBeforeExecute, the dialog over the parent's
/// window, then OnAccept when the user accepted it; nothing more on Cancel.
class TFileDialogAction : public TAction {
    Q_OBJECT
  public:
    std::function<void()> OnBeforeExecute;
    std::function<void()> OnAccept;

    virtual TFileDialog& FileDialog() = 0;

  protected:
    using TAction::TAction;
    void Perform() override;
};

/// "&Open...", Ctrl+O.
class TFileOpen : public TFileDialogAction {
    Q_OBJECT
  public:
    explicit TFileOpen(QObject* parent = nullptr);
    TFileDialog& FileDialog() override { return Dialog; }

    TOpenDialog Dialog;
};

/// "Save &As...".
class TFileSaveAs : public TFileDialogAction {
    Q_OBJECT
  public:
    explicit TFileSaveAs(QObject* parent = nullptr);
    TFileDialog& FileDialog() override { return Dialog; }

    TSaveDialog Dialog;
};

/// "E&xit": closes `window`.
class TFileExit : public TAction {
    Q_OBJECT
  public:
    /// `parent` defaults to `window`.
    explicit TFileExit(QWidget* window, QObject* parent = nullptr);

  protected:
    void Perform() override;

  private:
    QPointer<QWidget> Window;
};
