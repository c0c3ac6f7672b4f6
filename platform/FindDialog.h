// TFindDialog: the non-modal find dialog that searches one edit control's text from its selection.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFindDialog : public QDialog {
    Q_OBJECT
  public:
    /// Receives the title and text of the "not found" message; tests install a recorder.
    using MessageHook = std::function<void(const QString& title, const QString& text)>;

    /// What one search looks for and how.
    struct TSearch {
        QString What;
        bool MatchCase = false;
        bool WholeWord = false;
        bool Down = true;
    };

    explicit TFindDialog(QWidget* parent = nullptr);

    /// Shows the dialog (not modally) for `target`, a QPlainTextEdit or QLineEdit, and brings it
    /// to the front with "Find what" ready for typing.
    void Execute(QWidget* target);

    /// The control searched; it may be destroyed meanwhile, then nothing is searched.
    void SetTarget(QWidget* target) { TargetEdit = target; }
    QWidget* Target() const { return TargetEdit; }

    QString FindText() const;
    void SetFindText(const QString& text);
    bool MatchCase() const;
    void SetMatchCase(bool on);
    bool WholeWord() const;
    void SetWholeWord(bool on);
    bool Down() const;
    void SetDown(bool down);
    TSearch Search() const;

    /// One "Find Next": searches the target from its selection; a match is selected and scrolled
    /// into view, otherwise the "not found" message is shown. Returns whether it found one.
    bool FindNext();

    /// The start of the first match after [selStart, selEnd) (Down) or the last one wholly
    /// before it (Up), or -1. Whole words are bounded by anything but letters, digits, marks and
    /// "_", or by the ends of the text.
    static qsizetype Find(const QString& text, const TSearch& search, qsizetype selStart,
                          qsizetype selEnd);

    /// "Text not found: "<text>""
    static QString NotFoundMessage(const QString& text);
    /// Replaces the message box; an empty hook restores it.
    static void SetMessageHook(MessageHook hook);

    QLineEdit* FindWhatEdit() const { return FindWhat; }
    QPushButton* FindNextButton() const { return FindNextBtn; }
    QPushButton* CancelButton() const { return CancelBtn; }

  private:
    void FindNextClick();
    void ShowNotFound(const QString& text);

    QPointer<QWidget> TargetEdit;
    QLineEdit* FindWhat;
    QCheckBox* WholeWordBox;
    QCheckBox* MatchCaseBox;
    QRadioButton* UpButton;
    QRadioButton* DownButton;
    QPushButton* FindNextBtn;
    QPushButton* CancelBtn;
};
