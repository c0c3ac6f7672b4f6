// TForm2: the About and Help window, which shows the help file beside the program.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTextEdit;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    /// `programFolder` ends in a separator; the help file is veskhelp.txt in it. The window
    /// is centred over `parent` (the main window) the first time it is shown.
    explicit TForm2(QString programFolder, QWidget* parent = nullptr);

    /// Shows the window modally and returns when the user has closed it.
    int ShowModal();

    /// Runs each time the window is shown: empties RichEdit1 and loads the help file into
    /// it, Rich Text formatted and anything else as plain text. A file that cannot be read
    /// is reported in the standard error box and the box stays empty.
    void FormShow();

    QString HelpFilePath() const { return ProgramFolder + QStringLiteral("veskhelp.txt"); }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QTextEdit* RichEdit1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString ProgramFolder;
    bool ShownBefore = false;
};
