// TForm1: the main window of the editor — the HTML source in Edit1, kept coloured by a
// whole-document pass after every change, the document commands, the caret and layout
// controls, the preview refresh and the settings file.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <memory>

#include "DocumentText.h"
#include "PreviewCopy.h"
#include "kelHTML.h"
#include "kelStreams.h"

class QMenuBar;
class TAction;
class TEditCopy;
class TEditCut;
class TEditPaste;
class TFileExit;
class TFileOpen;
class TFileSaveAs;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TRichEdit;
class TSearchFind;
class TStatusBar;
class TTimer;

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    /// `programFolder` and `sharedFolder` end with a separator; the help text and the start
    /// page lie in the program folder, untitled previews in the shared one. The settings file
    /// is `settingsFile`, by default vesk.ini in the program folder.
    TForm1(const QString& programFolder, const QString& sharedFolder,
           const QString& settingsFile = QString());
    ~TForm1() override;

    /// The other windows, which are created after this one.
    void SetForms(TForm2* form2, TForm3* form3, TForm4* form4, TForm5* form5);

    /// Makes the window visible; the first time, the start-up sequence runs before.
    void ShowMainWindow();

    // Event handlers.
    void FormShow();
    void FormClose();
    void Edit1Change();
    void Edit1SelectionChange();
    void Action1Execute();
    void Action2Execute();
    void FileOpen1Accept();
    void FileSaveAs1BeforeExecute();
    void FileSaveAs1Accept();
    void Action3Execute();
    void Action4Execute();
    void Action5Execute();
    void dxButton1Click();
    void Timer1Timer();
    void CheckBox1Click();
    void Button1Click();
    void CheckBox2Click();
    void check3Click();

    /// Opens a file as File > Open does when the dialog answers with it, its errors shown
    /// in the standard error box. It asks nothing about the text in the editor: it opens the
    /// file named on the command line, once start-up is over and before the user could type.
    void OpenDocument(const QString& path);

    /// The save prompt's "Yes": Save, raising EAbort when nothing was saved (Save As cancelled).
    void SaveForPrompt();
    /// Before another document takes this one's place: with unsaved changes, the save prompt.
    /// False when the user said "Yes" and the document was not saved; nothing may go on then.
    bool SaveChangesFirst();
    /// Whether another program changed, replaced or removed the document's file since the
    /// editor read or wrote it, and if so, asks the user: reload the file, or keep the editor's
    /// text (which Save then writes). True when the file was reloaded. Run when the window
    /// becomes active and before every Save.
    bool NoticeChangesOnDisk();

    // Settings file.
    void ApplySettings();
    void StoreSettings();

    /// The save prompt, when the document has unsaved changes.
    void AskToSave();

    // Preview refresh, run by the timer and the button.
    void RefreshPreview();

    const QString& GetCurrentFile() const { return CurrentFile; }
    const DocumentFormat& GetDocumentFormat() const { return Format; }
    const QString& SettingsPath() const { return SettingsFile; }

    // Controls, under their designer names.
    QMenuBar* ActionMainMenuBar1 = nullptr;
    TRichEdit* Edit1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QCheckBox* check3 = nullptr;
    QPushButton* dxButton1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* lblsaved = nullptr;
    TTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    TAction* Action1 = nullptr;
    TAction* Action2 = nullptr;
    TFileOpen* FileOpen1 = nullptr;
    TFileSaveAs* FileSaveAs1 = nullptr;
    TFileExit* FileExit1 = nullptr;
    TEditCopy* EditCopy1 = nullptr;
    TEditCut* EditCut1 = nullptr;
    TEditPaste* EditPaste1 = nullptr;
    TSearchFind* SearchFind1 = nullptr;
    TAction* Action3 = nullptr;
    TAction* Action4 = nullptr;
    TAction* Action5 = nullptr;
    QAction* NextControl = nullptr;     // Ctrl+Tab
    QAction* PreviousControl = nullptr; // Ctrl+Shift+Tab

  signals:
    /// The closing sequence has finished: the program ends.
    void Closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void createControls();
    void createActions();
    void createMenus();
    void createStatusBar();
    void connectEvents();
    void layoutToolControls();
    void resizeEvent(QResizeEvent* event) override;

    void AppendTemplate();
    /// The editor's text as bytes, in the document's encoding or in UTF-8 once that cannot
    /// hold a character (Save then asks about UTF-8); the editor keeps them current edit by
    /// edit. nullptr when not even UTF-8 can hold it.
    const std::string* TextForColouring(TextEncoding& used);
    /// The document's encoding and byte order mark, for a new document, one opened or one saved.
    void SetDocumentFormat(const DocumentFormat& format);
    /// Colours the whole text by its syntax: the engine writes the document's RTF, and the
    /// control loads it, which recolours the text in place.
    void RecolourText();
    QString EditorText() const;
    void SaveDocument(const QString& path);
    void ReloadDocument();
    void SetCurrentFile(const QString& name);

    QString ProgramFolder;
    QString SharedFolder;
    QString SettingsFile;
    QString CurrentFile;
    // Made with SharedFolder, which comes before it.
    TPreviewCopy Preview{SharedFolder};
    TkelHTMLRTF* Highlighter = nullptr;
    DocumentFormat Format{TextEncoding::Utf8}; // how Save writes the document
    TFileStamp DocumentStamp;                  // the file as the editor last read or wrote it
    bool CheckingFile = false;
    TextEncoding ColourEncoding = TextEncoding::Utf8; // what TextForColouring reads the text in
    bool StartedUp = false;
    bool SettingsWriteFailed = false;
    bool Closing = false;

    // Buffers kept from one recolouring pass to the next, so that a keystroke in a large
    // document does not allocate the document's size twice over.
    std::size_t LastRtfSize = 0;
    TMemoryStream PassStream;

    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
};
