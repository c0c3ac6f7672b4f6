// TForm1: the main window of the editor.
#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyle>
#include <QTimer>
#include <optional>

#include "Application.h"
#include "Errors.h"
#include "FileDialogs.h"
#include "FolderHandle.h"
#include "Fonts.h"
#include "Locations.h"
#include "PreviewPaths.h"
#include "ProfileFile.h"
#include "RichEdit.h"
#include "StandardActions.h"
#include "StatusBar.h"
#include "Timer.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "WebBrowser.h"
#include "WindowFrame.h"

namespace {

const QString kUntitled = QStringLiteral("new.htm");
const QString kOptions = QStringLiteral("Vesk options");
const QString kInterface = QStringLiteral("Vesk Interface");

// The new-page template, one line per append.
const char* const kTemplate[] = {
    "<html>",
    "",
    "<head>",
    "<title>New Page</title>",
    "<meta name=\"GENERATOR\" content=\"Vesk Web Editor 3.0 Basic\">",
    "</head>",
};

// Window rectangles are the outer ones, frame included, as the settings file stores them.
struct Rectangle {
    int Height, Width, Left, Top;
};
void SetOuterRectangle(QWidget* w, const Rectangle& r) {
    SetOuterRect(w, QRect(r.Left, r.Top, r.Width, r.Height));
}

// A window's rectangle from the settings file. A value that is missing or not a number is the
// design's (the window is still where its design puts it); the rectangle is used when it is
// usable (see UsableOuterRect), and otherwise the window keeps its design rectangle, as a
// first start without settings does. No screen is a million pixels away; beyond that a value
// only risks overflowing the rectangle's arithmetic.
struct StoredRectangle {
    std::optional<std::int32_t> Height, Width, Left, Top;
};
void SetStoredRectangle(QWidget* w, const StoredRectangle& r) {
    const QRect design = OuterRect(w);
    const auto bounded = [](int value) { return std::clamp(value, -(1 << 20), 1 << 20); };
    const QRect stored(
        bounded(r.Left.value_or(design.left())), bounded(r.Top.value_or(design.top())),
        bounded(r.Width.value_or(design.width())), bounded(r.Height.value_or(design.height())));
    if (stored != design && UsableOuterRect(stored) == stored) SetOuterRect(w, stored);
}

// The menu row, the check boxes and the status bar keep the button face; only the window's
// own background is navy.
void UseButtonFace(QWidget* widget) {
    QPalette face = QApplication::palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    widget->setPalette(face);
    widget->setAutoFillBackground(true);
}

// The designed menu bar packs its titles with no spacing, so that all five end before the
// tool controls at x 267. The style's own items are padded twice as wide as that allows; these
// keep a margin of four pixels on each side of a title.
class TMenuBarStyle : public QProxyStyle {
  public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        const QSize styled = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type != CT_MenuBarItem || size.isEmpty()) return styled;
        return QSize(size.width() + 8, styled.height());
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_MenuBarItemSpacing || metric == PM_MenuBarHMargin) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QIcon StandardIcon(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

TForm1::TForm1(const QString& programFolder, const QString& sharedFolder,
               const QString& settingsFile)
    : ProgramFolder(programFolder), SharedFolder(sharedFolder),
      SettingsFile(settingsFile.isEmpty() ? programFolder + QStringLiteral("vesk.ini")
                                          : settingsFile),
      CurrentFile(kUntitled) {
    setWindowTitle(QStringLiteral("Vesk Web Editor 3.0"));
    setFont(WindowFont());
    QPalette navy = palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(navy);
    setAutoFillBackground(true);

    createControls();
    createActions();
    createMenus();
    createStatusBar();
    connectEvents();

    // The settings file may make the window small; the controls are clipped then, as they
    // would be on any window that size.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // The designed place is the frame's, the designed size the client area's.
    const QMargins frame = FrameMargins(this);
    SetOuterRect(this, QRect(QPoint(88, 12), QSize(857, 300).grownBy(frame)), frame);
}

TForm1::~TForm1() = default;

void TForm1::SetForms(TForm2* form2, TForm3* form3, TForm4* form4, TForm5* form5) {
    Form2 = form2;
    Form3 = form3;
    Form4 = form4;
    Form5 = form5;
    // The browser follows "Working offline" from the first moment, before the settings are
    // read (without a settings file the box stays ticked, and so the browser offline).
    if (Form4) Form4->WebBrowser1->SetOffline(CheckBox1->isChecked());
}

void TForm1::createControls() {
    Edit1 = new TRichEdit(this);
    Edit1->setToolTip(QStringLiteral("Editor"));
    Edit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Edit1->SetWordWrap(false);
    Edit1->SetPlainText(true);
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(Edit1);

    // The tool controls lie over the right of the menu row, as children of the window.
    check3 = new QCheckBox(QStringLiteral("Side by side "), this);
    check3->setToolTip(QStringLiteral("Click her to enable side by side docking"));
    dxButton1 = new QPushButton(QStringLiteral("Update Preview"), this);
    Check1 = new QCheckBox(QStringLiteral("Automatic Preview"), this);
    Check1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Word Wrap"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("Working offline"), this);
    CheckBox1->setChecked(true);
    Edit2 = new QLineEdit(QStringLiteral("0"), this);
    Edit2->setToolTip(QStringLiteral("Insert a number on a code line and press goto line. The "
                                     "Editor will jump to that line in the code!"));
    Button1 = new QPushButton(QStringLiteral("Goto line"), this);
    for (QWidget* control : std::initializer_list<QWidget*>{check3, dxButton1, Check1, CheckBox2,
                                                            CheckBox1, Edit2, Button1})
        UseButtonFace(control);

    lblsaved = new QLabel(QStringLiteral("lblsaved"), this);
    lblsaved->setGeometry(600, 288, 39, 13);
    lblsaved->setVisible(false);

    Timer1 = new TTimer(this, 1000, false);

    setTabOrder(Check1, dxButton1);
    setTabOrder(dxButton1, Edit1);
    setTabOrder(Edit1, CheckBox1);
    setTabOrder(CheckBox1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, CheckBox2);
    setTabOrder(CheckBox2, check3);
}

void TForm1::createActions() {
    Action1 = new TAction(QStringLiteral("&New"), QStringLiteral("File"), QKeySequence(), this);
    Action1->setIcon(StandardIcon(QStyle::SP_FileIcon));
    Action2 = new TAction(QStringLiteral("&Save"), QStringLiteral("File"), QKeySequence(Qt::Key_F2),
                          this);
    Action2->setIcon(StandardIcon(QStyle::SP_DialogSaveButton));
    FileOpen1 = new TFileOpen(this);
    FileOpen1->setText(QStringLiteral("&Open..."));
    FileOpen1->setIcon(StandardIcon(QStyle::SP_DirOpenIcon));
    FileOpen1->Dialog.Filter =
        QStringLiteral("Html Files (*.html, *.htm)|*.htm;*.html|All Files(*.*)|*.*");
    FileOpen1->Dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    FileSaveAs1 = new TFileSaveAs(this);
    FileSaveAs1->setText(QStringLiteral("Save &As..."));
    FileSaveAs1->setIcon(StandardIcon(QStyle::SP_DriveFDIcon));
    FileSaveAs1->Dialog.Filter =
        QStringLiteral("Htm Files(*.htm)|*.htm|Html Files(*.html)|*.html|All files(*.*)|*.*");
    FileSaveAs1->Dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    FileExit1 = new TFileExit(this);
    FileExit1->setText(QStringLiteral("E&xit"));
    FileExit1->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));
    EditCopy1 = new TEditCopy(this);
    EditCopy1->setText(QStringLiteral("&Copy"));
    EditCut1 = new TEditCut(this);
    EditCut1->setText(QStringLiteral("Cu&t"));
    EditPaste1 = new TEditPaste(this);
    EditPaste1->setText(QStringLiteral("&Paste"));
    SearchFind1 = new TSearchFind(this);
    SearchFind1->setText(QStringLiteral("&Find..."));
    SearchFind1->setIcon(StandardIcon(QStyle::SP_FileDialogContentsView));
    Action3 = new TAction(QStringLiteral("&Help"), QStringLiteral("Help"), QKeySequence(), this);
    Action4 = new TAction(QStringLiteral("&About"), QStringLiteral("Help"), QKeySequence(), this);
    Action5 = new TAction(QStringLiteral("Show Preview Window - F1"), QString(),
                          QKeySequence(Qt::Key_F1), this);
    // Beside the designed keys, the ones every desktop editor has.
    Action1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    Action2->setShortcuts({QKeySequence(Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_S)});
    FileSaveAs1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    FileExit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Tab belongs to the editor, which inserts it; Ctrl+Tab and Ctrl+Shift+Tab move the focus
    // along the window's controls from wherever it is.
    NextControl = new QAction(this);
    NextControl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    connect(NextControl, &QAction::triggered, this, [this] { focusNextPrevChild(true); });
    PreviousControl = new QAction(this);
    PreviousControl->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    connect(PreviousControl, &QAction::triggered, this, [this] { focusNextPrevChild(false); });
    // These keys belong to this window wherever the focus is inside it.
    for (QAction* action : std::initializer_list<QAction*>{Action1, Action2, FileSaveAs1, FileExit1,
                                                           Action5, NextControl, PreviousControl}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Find searches the document also while a tool control has the focus.
    SearchFind1->SetDocument(Edit1);
}

void TForm1::createMenus() {
    ActionMainMenuBar1 = new QMenuBar(this);
    ActionMainMenuBar1->setFixedHeight(25);
    ActionMainMenuBar1->setNativeMenuBar(false);
    auto* menuBarStyle = new TMenuBarStyle;
    menuBarStyle->setParent(ActionMainMenuBar1);
    ActionMainMenuBar1->setStyle(menuBarStyle);
    UseButtonFace(ActionMainMenuBar1);
    QMenu* file = ActionMainMenuBar1->addMenu(QStringLiteral("&File"));
    file->addAction(Action1);
    file->addAction(Action2);
    file->addAction(FileOpen1);
    file->addAction(FileSaveAs1);
    file->addAction(FileExit1);
    QMenu* edit = ActionMainMenuBar1->addMenu(QStringLiteral("&Edit"));
    edit->addAction(EditCopy1);
    edit->addAction(EditCut1);
    edit->addAction(EditPaste1);
    QMenu* search = ActionMainMenuBar1->addMenu(QStringLiteral("&Search"));
    search->addAction(SearchFind1);
    QMenu* help = ActionMainMenuBar1->addMenu(QStringLiteral("&Help"));
    help->addAction(Action3);
    help->addAction(Action4);
    QAction* preview = ActionMainMenuBar1->addAction(QStringLiteral("Sh&ow Preview Window - F1"));
    connect(preview, &QAction::triggered, this, [this] { Action5->Execute(); });
    setMenuWidget(ActionMainMenuBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(EditCopy1);
    PopupMenu1->addAction(EditCut1);
    PopupMenu1->addAction(EditPaste1);
    EditCopy1->setIcon(StandardIcon(QStyle::SP_FileDialogDetailedView));
    EditCut1->setIcon(StandardIcon(QStyle::SP_TrashIcon));
    EditPaste1->setIcon(StandardIcon(QStyle::SP_ArrowDown));
}

void TForm1::createStatusBar() {
    StatusBar1 = new TStatusBar(this);
    StatusBar1->setFixedHeight(19);
    UseButtonFace(StatusBar1);
    StatusBar1->AddPanel(kUntitled, 500);
    StatusBar1->AddPanel(QStringLiteral("Line: 0 of 0"), 50);
    setStatusBar(StatusBar1);
}

void TForm1::connectEvents() {
    Edit1->OnChange = Guarded(this, &TForm1::Edit1Change);
    Edit1->OnSelectionChange = Guarded(this, &TForm1::Edit1SelectionChange);
    connect(Edit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Edit1->mapToGlobal(at)); });
    Action1->OnExecute = [this] { Action1Execute(); };
    Action2->OnExecute = [this] { Action2Execute(); };
    FileOpen1->OnBeforeExecute = [this] {
        if (!SaveChangesFirst()) throw EAbort();
    };
    FileOpen1->OnAccept = [this] { FileOpen1Accept(); };
    FileSaveAs1->OnBeforeExecute = [this] { FileSaveAs1BeforeExecute(); };
    FileSaveAs1->OnAccept = [this] { FileSaveAs1Accept(); };
    Action3->OnExecute = [this] { Action3Execute(); };
    Action4->OnExecute = [this] { Action4Execute(); };
    Action5->OnExecute = [this] { Action5Execute(); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Preview.OnNote = [this](const QString& note, const QString& detail) {
        StatusBar1->SetNote(note, detail);
    };
    connect(dxButton1, &QPushButton::clicked, this, Guarded(this, &TForm1::dxButton1Click));
    connect(Button1, &QPushButton::clicked, this, Guarded(this, &TForm1::Button1Click));
    // Enter in the goto box goes to the line, as the button beside it does.
    connect(Edit2, &QLineEdit::returnPressed, this, Guarded(this, &TForm1::Button1Click));
    // The check boxes' handlers run for every change of state, also one made by the program.
    connect(CheckBox1, &QCheckBox::toggled, this, Guarded(this, &TForm1::CheckBox1Click));
    connect(CheckBox2, &QCheckBox::toggled, this, Guarded(this, &TForm1::CheckBox2Click));
    connect(check3, &QCheckBox::toggled, this, Guarded(this, &TForm1::check3Click));
}

void TForm1::layoutToolControls() {
    check3->setGeometry(267, 5, 81, 17);
    dxButton1->setGeometry(352, 0, 97, 25);
    Check1->setGeometry(456, 5, 121, 17);
    CheckBox2->setGeometry(568, 5, 81, 17);
    CheckBox1->setGeometry(648, 5, 97, 17);
    Edit2->setGeometry(768, 1, 41, 21);
    Button1->setGeometry(808, 0, 49, 25);
    for (QWidget* control : std::initializer_list<QWidget*>{check3, dxButton1, Check1, CheckBox2,
                                                            CheckBox1, Edit2, Button1})
        control->raise();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutToolControls();
}

void TForm1::ShowMainWindow() {
    if (!StartedUp) {
        StartedUp = true;
        Application().Guard([this] { FormShow(); });
    }
    ShowInFront(this);
}

void TForm1::FormShow() {
    if (Form3) Form3->ShowModal();
    const QString startPage = StartPagePath(ProgramFolder);
    CurrentFile = kUntitled;
    AppendTemplate();
    Edit1->SetFocus();
    Timer1->SetEnabled(false);
    if (Form4) {
        Form4->show();
        Form4->WebBrowser1->Navigate(startPage);
    }
    // Only a file is a settings file: a folder or a device of that name is not read (and
    // writing the settings then reports that they cannot be written).
    if (!QFileInfo(SettingsPath()).isFile()) return;
    ApplySettings();
    lblsaved->setText(QString());
}

void TForm1::AppendTemplate() {
    for (const char* line : kTemplate)
        Edit1->AppendLine(QString::fromLatin1(line));
}

QString TForm1::EditorText() const {
    return Edit1->DocumentText();
}

void TForm1::SetDocumentFormat(const DocumentFormat& format) {
    Format = format;
    ColourEncoding = format.Encoding;
}

const std::string* TForm1::TextForColouring(TextEncoding& used) {
    used = ColourEncoding;
    if (const std::string* text = Edit1->EncodedText(used)) return text;
    if (used == TextEncoding::Utf8) return nullptr;
    // Only a lone surrogate (broken pasted data) has no UTF-8 form at all. Once the text has
    // needed UTF-8 it is coloured in UTF-8 until the next document: the colours are the same
    // in either encoding, and asking for the document's encoding again at every keystroke
    // would read the whole text twice, to fail and then to switch.
    used = TextEncoding::Utf8;
    ColourEncoding = used;
    return Edit1->EncodedText(used);
}

void TForm1::Edit1Change() {
    std::int32_t selStart = 0, selEnd = 0;
    Edit1->GetSelection(selStart, selEnd);
    Edit2->setText(QString::number(Edit1->LineFromChar(selEnd)));
    lblsaved->setText(QStringLiteral("1"));
    Timer1->SetEnabled(false);

    RecolourText();
    Edit1->SetSelection(selStart, selStart);
    Edit1->ScrollCaret();
    Edit1->SetFocus();
    Timer1->SetEnabled(true);
}

void TForm1::RecolourText() {
    const auto scanner = std::make_unique<TkelHTMLRTF>();
    Highlighter = scanner.get();
    TextEncoding used = Format.Encoding;
    // Text that no encoding can hold keeps its old colours: a document coloured from other
    // characters would not match the text, and loading it would replace the user's text.
    // The engine reads the control's own copy of the text in place; nothing changes the text
    // before SaveToStream has returned.
    if (const std::string* text = TextForColouring(used)) {
        Highlighter->SetText(*text);
        PassStream.Clear();
        // The RTF runs to about twice the text; the last document's size is the better guess.
        PassStream.ReserveAhead(std::max(LastRtfSize + LastRtfSize / 8, text->size() * 3) + 65536);
        Highlighter->SaveToStream(PassStream);
        LastRtfSize = static_cast<std::size_t>(PassStream.Size());

        Edit1->SetTextEncoding(used);
        Edit1->SetPlainText(false);
        PassStream.SetPosition(0);
        Edit1->LoadFromStream(PassStream);
        Edit1->SetPlainText(true);
    }
    // Between passes the RTF holds nothing of use, yet for a large document it is much of the
    // program's memory.
    PassStream.ReleaseMemory();
    Highlighter = nullptr;
}

void TForm1::Edit1SelectionChange() {
    std::int32_t selStart = 0, selEnd = 0;
    Edit1->GetSelection(selStart, selEnd);
    Edit2->setText(QString::number(Edit1->LineFromChar(selEnd)));
    StatusBar1->SetPanelText(1, QStringLiteral("Line: ") + Edit2->text() + QStringLiteral(" ") +
                                    QStringLiteral("of ") + QString::number(Edit1->LineCount()));
    Edit1->ScrollCaret();
    Edit1->SetFocus();
}

void TForm1::SetCurrentFile(const QString& name) {
    CurrentFile = name;
    StatusBar1->SetPanelText(0, CurrentFile);
}

bool TForm1::SaveChangesFirst() {
    if (lblsaved->text() != QStringLiteral("1") || !Form5) return true;
    return Form5->ShowModal(TForm5::TUnsaved::Closes) != TForm5::NotSaved;
}

void TForm1::SaveForPrompt() {
    Action2->Execute();
    // A Save As that was cancelled wrote nothing, and said nothing: the flag tells.
    if (lblsaved->text() == QStringLiteral("1")) throw EAbort();
}

void TForm1::Action1Execute() {
    if (!SaveChangesFirst()) return;
    const QString startPage = StartPagePath(ProgramFolder);
    CurrentFile = kUntitled;
    DocumentStamp = TFileStamp();
    Preview.Forget();
    SetDocumentFormat(DocumentFormat(TextEncoding::Utf8));
    Edit1->Clear();
    AppendTemplate();
    Edit1->SetFocus();
    Timer1->SetEnabled(false);
    if (Form4) Form4->WebBrowser1->Navigate(startPage);
    lblsaved->setText(QString());
    StatusBar1->SetPanelText(0, CurrentFile);
}

void TForm1::OpenDocument(const QString& path) {
    FileOpen1->Dialog.FileName = path;
    Application().Guard([this] { FileOpen1Accept(); });
}

void TForm1::FileOpen1Accept() {
    const QString name = ResolveShownName(FileOpen1->Dialog.FileName);
    LoadedDocument document = ReadDocumentFile(name);
    SetDocumentFormat(document.Format);
    Edit1->SetText(document.Text);
    SetCurrentFile(name);
    DocumentStamp = document.Stamp;
    Preview.Forget();
    lblsaved->setText(QString());
    const QString backup = InterruptedSaveBackup(name);
    if (!backup.isEmpty())
        Application().Tell(QStringLiteral("The last save of %1 was interrupted before it was "
                                          "complete. The file's content from before that save "
                                          "is kept in %2.")
                               .arg(ShownPath(name), ShownPath(backup)));
}

void TForm1::Action2Execute() {
    if (CurrentFile == kUntitled) {
        FileSaveAs1->Execute();
        return;
    }
    // Another program's changes are never overwritten without a word; a reload leaves
    // nothing to save.
    if (NoticeChangesOnDisk()) return;
    SaveDocument(CurrentFile);
    lblsaved->setText(QString());
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Asked once the activation is over, not inside it: the question is a window of its own.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && StartedUp)
        QTimer::singleShot(0, this,
                           [this] { Application().Guard([this] { NoticeChangesOnDisk(); }); });
}

bool TForm1::NoticeChangesOnDisk() {
    if (CurrentFile == kUntitled || CheckingFile) return false;
    const TFileStamp now = StampFile(CurrentFile);
    if (now.SameFileAs(DocumentStamp)) return false;
    CheckingFile = true;
    const struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{CheckingFile};
    if (!now.Exists) {
        // The text is now nowhere but in the editor: closing asks about it.
        DocumentStamp = now;
        lblsaved->setText(QStringLiteral("1"));
        Application().Tell(QStringLiteral("%1 was removed or renamed by another program. The "
                                          "editor keeps its text; Save writes it there again.")
                               .arg(ShownPath(CurrentFile)));
        return false;
    }
    // A file merely touched, or replaced by the same bytes (a checkout that changed nothing),
    // is no change to ask about.
    const TFileStamp read = StampAndHashFile(CurrentFile);
    if (!read.Exists || (DocumentStamp.HasHash && read.Hash == DocumentStamp.Hash &&
                         read.Size == DocumentStamp.Size)) {
        DocumentStamp = read.Exists ? read : now;
        return false;
    }
    if (Application().Ask(QStringLiteral("%1 was changed by another program.\n\nReload it? Yes "
                                         "puts the file's text in the editor (Undo brings the "
                                         "editor's text back). No keeps the editor's text, and "
                                         "Save writes it over the file.")
                              .arg(ShownPath(CurrentFile)))) {
        ReloadDocument();
        return true;
    }
    DocumentStamp = read;
    lblsaved->setText(QStringLiteral("1"));
    return false;
}

void TForm1::ReloadDocument() {
    LoadedDocument document = ReadDocumentFile(CurrentFile);
    SetDocumentFormat(document.Format);
    Edit1->ReplaceText(document.Text);
    DocumentStamp = document.Stamp;
    lblsaved->setText(QString());
}

void TForm1::SaveDocument(const QString& path) {
    const QString text = EditorText();
    DocumentFormat format = Format;
    const TLineEndList& ends = Edit1->LineEnds();
    try {
        DocumentStamp =
            WriteDocumentFile(path, text, format, Durability::Synced, LinkAtPath::Follow, ends);
    } catch (const EEncodingError&) {
        // A document never changes its encoding unless the user says so; but the user can
        // always keep the text, as UTF-8. A character that not even UTF-8 holds (a lone
        // surrogate from broken pasted data) is refused as before.
        int line = 0, column = 0;
        std::string utf8;
        if (format.Encoding == TextEncoding::Utf8 ||
            !EncodeText(QStringView(text), TextEncoding::Utf8, utf8, nullptr) ||
            !FindUnencodable(text, format.Encoding, line, column))
            throw;
        const QString question =
            QStringLiteral("%1: line %2, column %3 holds a character that %4 cannot store.\n\n"
                           "Save the document as UTF-8? It stays UTF-8 from then on. "
                           "No saves nothing.")
                .arg(ShownPath(path), QString::number(line + 1), QString::number(column + 1),
                     FormatName(format));
        if (!Application().Ask(question)) throw EAbort();
        format = DocumentFormat(TextEncoding::Utf8);
        DocumentStamp =
            WriteDocumentFile(path, text, format, Durability::Synced, LinkAtPath::Follow, ends);
    }
    SetDocumentFormat(format);
}

void TForm1::FileSaveAs1BeforeExecute() {
    // A folder whose name is not UTF-8 is shown through its handle.
    const QString folder = FolderPart(CurrentFile);
    FileSaveAs1->Dialog.InitialDir =
        HoldsRawBytes(folder) ? PathForFolder(PathBytes(folder)) : folder;
}

void TForm1::FileSaveAs1Accept() {
    const QString name = ResolveShownName(FileSaveAs1->Dialog.FileName);
    SaveDocument(name);
    SetCurrentFile(name);
    Preview.Follow(name);
    lblsaved->setText(QString());
}

void TForm1::Action3Execute() {
    if (Form2) Form2->ShowModal();
}

void TForm1::Action4Execute() {
    if (Form2) Form2->ShowModal();
}

void TForm1::Action5Execute() {
    if (Form4) ShowInFront(Form4);
}

void TForm1::dxButton1Click() {
    RefreshPreview();
}

void TForm1::Timer1Timer() {
    RefreshPreview();
}

void TForm1::RefreshPreview() {
    Timer1->SetEnabled(false);
    if (!Check1->isChecked()) return;
    Edit1->SetPlainText(true);
    Preview.Show(StatusBar1->PanelText(0), EditorText(), GetDocumentFormat(),
                 Form4 ? Form4->WebBrowser1 : nullptr);
}

void TForm1::CheckBox1Click() {
    if (Form4) Form4->WebBrowser1->SetOffline(CheckBox1->isChecked());
}

void TForm1::Button1Click() {
    const std::int32_t line = StrToInt(Edit2->text());
    const std::int32_t position = Edit1->LineIndex(line);
    Edit1->SetSelection(position, position);
    Edit1->ScrollCaret();
    Edit1->SetFocus();
}

void TForm1::CheckBox2Click() {
    Edit1->SetWordWrap(CheckBox2->isChecked());
    Timer1->SetEnabled(false);
}

void TForm1::check3Click() {
    static constexpr Rectangle kSideBySideMain{720, 499, 1, 8};
    static constexpr Rectangle kSideBySidePreview{720, 527, 495, 8};
    static constexpr Rectangle kStackedMain{338, 865, 91, 5};
    static constexpr Rectangle kStackedPreview{389, 865, 91, 339};
    const bool sideBySide = check3->isChecked();
    SetOuterRectangle(this, sideBySide ? kSideBySideMain : kStackedMain);
    if (Form4) SetOuterRectangle(Form4, sideBySide ? kSideBySidePreview : kStackedPreview);
}

void TForm1::ApplySettings() {
    TIniFile ini(SettingsPath());
    const QString automaticPreview =
        ini.ReadString(kOptions, QStringLiteral("Automatic Preview"), QString());
    const QString wordWrap = ini.ReadString(kOptions, QStringLiteral("Word Wrap"), QString());
    const QString workingOffline =
        ini.ReadString(kOptions, QStringLiteral("Working Offline"), QString());

    // The four values of a window are read in turn and given to it together.
    const auto stored = [&ini](const char* suffix) {
        const auto read = [&](const char* key) -> std::optional<std::int32_t> {
            const QString text = ini.ReadString(
                kInterface, QString::fromLatin1(key) + QLatin1String(suffix), QString());
            try {
                return StrToInt(text);
            } catch (const EConvertError&) {
                return std::nullopt;
            }
        };
        return StoredRectangle{read("Height"), read("Width"), read("Left"), read("Top")};
    };
    SetStoredRectangle(this, stored(""));
    if (Form4) SetStoredRectangle(Form4, stored(" Pr"));

    Check1->setChecked(automaticPreview == QStringLiteral("1"));
    const bool wrap = wordWrap == QStringLiteral("1");
    CheckBox2->setChecked(wrap);
    Edit1->SetWordWrap(wrap);
    const bool offline = workingOffline == QStringLiteral("1");
    CheckBox1->setChecked(offline);
    if (Form4) Form4->WebBrowser1->SetOffline(offline);
}

void TForm1::StoreSettings() {
    const auto flag = [](const QCheckBox* box) {
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    };
    // A user's configuration folder may not be there yet; if it cannot be made, the write
    // below reports that the settings cannot be written.
    MakeSettingsFolder(SettingsPath());
    TIniFile ini(SettingsPath());
    ini.WriteString(kOptions, QStringLiteral("Automatic Preview"), flag(Check1));
    ini.WriteString(kOptions, QStringLiteral("Word Wrap"), flag(CheckBox2));
    ini.WriteString(kOptions, QStringLiteral("Working Offline"), flag(CheckBox1));
    const QRect main = OuterRect(this);
    ini.WriteInteger(kInterface, QStringLiteral("Height"), main.height());
    ini.WriteInteger(kInterface, QStringLiteral("Width"), main.width());
    ini.WriteInteger(kInterface, QStringLiteral("Left"), main.left());
    ini.WriteInteger(kInterface, QStringLiteral("Top"), main.top());
    const QRect preview = Form4 ? OuterRect(Form4) : QRect();
    ini.WriteInteger(kInterface, QStringLiteral("Height Pr"), preview.height());
    ini.WriteInteger(kInterface, QStringLiteral("Width Pr"), preview.width());
    ini.WriteInteger(kInterface, QStringLiteral("Left Pr"), preview.left());
    ini.WriteInteger(kInterface, QStringLiteral("Top Pr"), preview.top());
}

void TForm1::FormClose() {
    StoreSettings();
    AskToSave();
}

void TForm1::AskToSave() {
    if (lblsaved->text() == QStringLiteral("1") && Form5) Form5->ShowModal();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Closing) {
        event->accept();
        return;
    }
    if (!Application().Guard([this] { FormClose(); })) {
        // Only the settings file can fail here. The first failure keeps the window open so
        // that the user can put it right; a second close in a row goes on without the
        // settings, so that nobody is trapped in the program.
        if (!SettingsWriteFailed) {
            SettingsWriteFailed = true;
            event->ignore();
            return;
        }
        Application().Guard([this] { AskToSave(); });
    }
    SettingsWriteFailed = false;
    Closing = true;
    Preview.Forget();
    event->accept();
    emit Closed();
}
