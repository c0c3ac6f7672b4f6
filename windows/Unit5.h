// TForm5: the save prompt shown on closing with unsaved changes; Yes or No are the only ways out.
#pragma once

#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    /// `save` is the main window's Save command; it raises when the document was not written
    /// (EAbort when the user chose not to, as by cancelling Save As).
    explicit TForm5(std::function<void()> save, QWidget* parent = nullptr);

    /// What a "Yes" whose Save did not happen (a failure, a cancelled Save As, a question
    /// answered No) does: at closing the prompt stays open, so that the program never ends with
    /// text the user did not give up; before another document takes this one's place the prompt
    /// closes with NotSaved, and nothing goes on.
    enum class TUnsaved { StaysOpen, Closes };
    /// ShowModal's answer when "Yes" could not save and the prompt closed all the same.
    static constexpr int NotSaved = 2;

    /// Shows the prompt centred on the desktop with "Yes" focused; returns Accepted after
    /// "Yes" saved, Rejected after "No", NotSaved (see TUnsaved).
    int ShowModal(TUnsaved unsaved = TUnsaved::StaysOpen);

    /// "Yes": runs Save inside the application's guard and closes the prompt only when Save
    /// succeeded; a failure is shown in the error box and the prompt stays open (or closes
    /// with NotSaved, see TUnsaved).
    void dxButton1Click();
    /// "No": closes the prompt without saving.
    void dxButton2Click();

    /// The area under the caption bar, parent of the controls below.
    QWidget* Client = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* dxButton1 = nullptr;
    QPushButton* dxButton2 = nullptr;

  public slots:
    /// Escape asks the dialog to reject; the prompt has no Cancel, so nothing happens.
    void reject() override;

  protected:
    /// The window manager's close is refused for the same reason.
    void closeEvent(QCloseEvent* event) override;

  private:
    std::function<void()> Save;
    TUnsaved Unsaved = TUnsaved::StaysOpen;
};
