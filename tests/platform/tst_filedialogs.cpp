// Tests of the open and save dialogs: the filter conversion, the extension a typed name receives,
// the real dialog's settings and answers, and the answer hook.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "FileDialogs.h"

namespace {

// Entries are pairs of a description and a pattern list, split by bars, with the patterns split by
// semicolons. The descriptions hold their own parentheses and commas, which NameFilters must keep
// as they are.
const QString OpenFilter =
    QStringLiteral("Html Files (*.html, *.htm)|*.htm;*.html|All Files(*.*)|*.*");
// Entry 0 is htm, 1 is html and 2 is all files; typedNames picks the entries by these indexes.
const QString SaveFilter =
    QStringLiteral("Htm Files(*.htm)|*.htm|Html Files(*.html)|*.html|All files(*.*)|*.*");

// Runs Execute with `drive` acting on the Qt dialog once it is up, in place of the user. A second
// modal window (an overwrite question) or a dialog left open counts as a failure.
struct TDriven {
    // Execute's return value.
    bool Accepted = false;
    // Empty when the run went as planned.
    QString Problem;
};

// A 10 ms timer polls from inside the modal loop that Execute runs. It hands the first file dialog
// it sees to `drive` once, closes any other modal window and notes it, and after 500 idle ticks
// (about five seconds) closes whatever is still up so that Execute returns.
TDriven ExecuteDriven(TFileDialog& dialog, const std::function<void(QFileDialog&)>& drive) {
    TDriven result;
    // Remembers the dialog, so that `drive` runs only once and later ticks that see the same
    // dialog count as idle.
    QFileDialog* seen = nullptr;
    // Only ticks that found nothing to do are counted.
    int ticks = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null while no modal window is up.
        QWidget* modal = QApplication::activeModalWidget();
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (fileDialog && !seen) {
            seen = fileDialog;
            // Driven once this tick is over: a question asked on acceptance runs its own event
            // loop, in which this timer must go on to find it.
            QTimer::singleShot(0, fileDialog, [&drive, fileDialog] { drive(*fileDialog); });
        } else if (modal && modal != seen) {
            result.Problem = QStringLiteral("unexpected window: ") + modal->windowTitle();
            // Closing the window lets the modal loop it runs end, so Execute is not blocked for
            // good.
            modal->close();
        } else if (++ticks > 500) {
            // An unexpected window, once closed, can leave the dialog up: that is the fault.
            if (result.Problem.isEmpty())
                result.Problem = QStringLiteral("the dialog did not close");
            // Ticks keep counting after the limit, so each later tick closes the window again
            // until Execute returns.
            if (modal) modal->close();
        }
    });
    poll.start();
    // Blocks until the dialog ends; every poll tick runs inside this call.
    result.Accepted = dialog.Execute(nullptr);
    // Execute returned without the timer ever finding a file dialog.
    if (!seen && result.Problem.isEmpty()) result.Problem = QStringLiteral("no dialog was shown");
    return result;
}

QLineEdit* NameEdit(QFileDialog& dialog) {
    // The non-native file dialog names its name field "fileNameEdit". findChild gives null for a
    // native one, which is why the dialogs must not be native.
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// QFileDialog::accept is protected, so it is reached through QDialog. The call is still virtual,
// so the file dialog's own accept runs and reads the typed name.
void Type(QFileDialog& dialog, const QString& name) {
    NameEdit(dialog)->setText(name);
    static_cast<QDialog&>(dialog).accept();
}

// A save dialog in which the user chooses a file (`choose`, typing a name or picking one from
// the list; false while the dialog is not ready for it yet), presses Enter, and answers the
// overwrite question, if one comes, with `replace`; after No the dialog must still be there,
// and is then cancelled.
struct TAsked {
    bool Accepted = false;
    // Text of the message box that came up after Return was pressed.
    QString Question; // the question's text; empty when none was asked
    // True only when the file dialog was still visible after No was clicked.
    bool StayedAfterNo = false;
    QString Problem;
};

// Moves from Typing to Asked to Answered over the poll ticks. It chooses the file and presses
// Return, clicks Yes or No on the question, and after No rejects the dialog that is still there.
TAsked ExecuteAnswering(TFileDialog& dialog, const std::function<bool(QFileDialog&)>& choose,
                        bool replace) {
    TAsked result;
    enum class TStep { Typing, Asked, Answered } step = TStep::Typing;
    QFileDialog* shown = nullptr;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Unlike in ExecuteDriven, every tick counts here, so the whole run gets about five
        // seconds. Once past that, each tick closes the modal window.
        if (++ticks > 500) {
            result.Problem = QStringLiteral("stuck; the modal window is ") +
                             (modal ? modal->windowTitle() : QStringLiteral("none"));
            if (modal) modal->close();
        } else if (step == TStep::Typing && qobject_cast<QFileDialog*>(modal)) {
            shown = qobject_cast<QFileDialog*>(modal);
            // The step stays at Typing, so `choose` is called again on the next tick, for example
            // until the folder has been read.
            if (!choose(*shown)) return;
            QLineEdit* edit = NameEdit(*shown);
            // Pressed once this tick is over: a question then runs its own event loop, in
            // which this timer must go on.
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            step = TStep::Asked;
        } else if (step == TStep::Asked && qobject_cast<QMessageBox*>(modal)) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            result.Question = box->text();
            // button() gives null when the box has no such standard button.
            QAbstractButton* answer = box->button(replace ? QMessageBox::Yes : QMessageBox::No);
            if (!answer) {
                result.Problem = QStringLiteral("the question has no Yes or no No");
                box->close();
                return;
            }
            // Set before the click, so that any tick run while the click is handled already finds
            // the question answered.
            step = TStep::Answered;
            answer->click();
        } else if (step == TStep::Answered && modal && modal == shown) {
            result.StayedAfterNo = shown->isVisible();
            // Rejecting ends Execute with false.
            shown->reject();
        }
    });
    poll.start();
    result.Accepted = dialog.Execute(nullptr);
    if (!shown && result.Problem.isEmpty()) result.Problem = QStringLiteral("no dialog was shown");
    return result;
}

// Opening for writing creates an empty file, and the file is closed when `file` goes out of scope.
bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT

  private slots:
    void cleanup();

    void nameFilters_data();
    void nameFilters();
    void extensions_data();
    void extensions();
    void withExtension_data();
    void withExtension();
    void openDialogSettings();
    void typedNames_data();
    void typedNames();
    void saveDialogAsksBeforeReplacing_data();
    void saveDialogAsksBeforeReplacing();
    void cancelKeepsFileName();
    void lastNameIsOfferedAgain();
    void answerHook();
};

// Runs after every test, so that no test's answer hook is left to answer the next test's dialogs.
void TestFileDialogs::cleanup() {
    TFileDialog::SetAnswerHook({});
}

// Each "description|patterns" entry becomes "description (p1 p2)". "*.*" becomes "*", blanks and
// empty pattern items are dropped, a missing pattern list gives "*", and a missing description
// takes the patterns' text.
void TestFileDialogs::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    // clang-format off
    QTest::newRow("open dialog") << OpenFilter
        << QStringList{"Html Files (*.html, *.htm) (*.htm *.html)", "All Files(*.*) (*)"};
    QTest::newRow("save dialog") << SaveFilter
        << QStringList{"Htm Files(*.htm) (*.htm)", "Html Files(*.html) (*.html)", "All files(*.*) (*)"};
    QTest::newRow("blanks around patterns") << "Text | *.txt ; *.log "
        << QStringList{"Text (*.txt *.log)"};
    QTest::newRow("empty pattern items") << "A|*.a;;*.b;" << QStringList{"A (*.a *.b)"};
    QTest::newRow("trailing bar") << "A|*.a|" << QStringList{"A (*.a)"};
    QTest::newRow("description only") << "Everything" << QStringList{"Everything (*)"};
    QTest::newRow("patterns only") << "|*.x" << QStringList{"*.x (*.x)"};
    QTest::newRow("empty") << "" << QStringList{};
    // clang-format on
}

void TestFileDialogs::nameFilters() {
    QFETCH(QString, filter);
    // QTEST compares the result with the row's "expected" column.
    QTEST(TFileDialog::NameFilters(filter), "expected");
}

void TestFileDialogs::extensions_data() {
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("pattern list") << "*.htm;*.html" << "htm";
    QTest::newRow("bare") << "htm" << "htm";
    QTest::newRow("with dot") << ".html" << "html";
    QTest::newRow("every file") << "*.*" << "";
    // "*.h?m" holds a wildcard past the dot and is skipped, so the next item, trimmed, gives
    // "html".
    QTest::newRow("wildcard skipped") << "*.h?m; *.html" << "html";
    QTest::newRow("empty") << "" << "";
    // clang-format on
}

void TestFileDialogs::extensions() {
    QFETCH(QString, defaultExt);
    TSaveDialog dialog;
    dialog.DefaultExt = defaultExt;
    QTEST(dialog.DefaultExtension(), "expected");
}

// An extension is added only when the last part of the path has no dot, so a dot in a folder's
// name does not count.
void TestFileDialogs::withExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("no extension") << "/srv/page" << "htm" << "/srv/page.htm";
    QTest::newRow("dot only in the folder") << "/srv/a.b/page" << "htm" << "/srv/a.b/page.htm";
    QTest::newRow("has one") << "/srv/page.txt" << "htm" << "/srv/page.txt";
    QTest::newRow("none to give") << "/srv/page" << "" << "/srv/page";
    // clang-format on
}

void TestFileDialogs::withExtension() {
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QTEST(TFileDialog::WithExtension(path, extension), "expected");
}

void TestFileDialogs::openDialogSettings() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TOpenDialog dialog;
    dialog.Filter = OpenFilter;
    dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    dialog.InitialDir = folder.path();

    QString title;
    QStringList nameFilters;
    QString selected;
    QStringList patterns;
    QString directory;
    QFileDialog::Options options;
    // Starts at the opposite of the expected mode, so a run in which `drive` never read the dialog
    // cannot pass.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    const TDriven run = ExecuteDriven(dialog, [&](QFileDialog& shown) {
        title = shown.windowTitle();
        nameFilters = shown.nameFilters();
        selected = shown.selectedNameFilter();
        // The dialog's file model holds the patterns of the selected entry, which is how the
        // entry's files are listed.
        patterns = shown.findChild<QFileSystemModel*>()->nameFilters();
        directory = shown.directory().absolutePath();
        options = shown.options();
        mode = shown.acceptMode();
        // The values are copied out before the rejection, because the Qt dialog is not used once
        // Execute has returned.
        shown.reject();
    });
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    QVERIFY(!run.Accepted);
    QCOMPARE(title, QStringLiteral("Open"));
    QCOMPARE(nameFilters, TFileDialog::NameFilters(OpenFilter));
    // Shown without the pattern lists, as the filter text describes its entries.
    QCOMPARE(selected, QStringLiteral("Html Files (*.html, *.htm)"));
    QCOMPARE(patterns, QStringList({"*.htm", "*.html"}));
    QCOMPARE(directory, QDir(folder.path()).absolutePath());
    // The name field and the list are found by object name, which works only for the non-native
    // dialog.
    QVERIFY(options.testFlag(QFileDialog::DontUseNativeDialog));
    QCOMPARE(mode, QFileDialog::AcceptOpen);
}

// Open: a typed name without an extension gets the default one unless a file by that name exists.
// Save: the extension comes from the selected entry, and "all files" falls back to the default
// extension.
void TestFileDialogs::typedNames_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("open, missing file gets .htm") << true << 0 << "missing" << "missing.htm";
    QTest::newRow("open, existing name kept") << true << 0 << "README" << "README";
    QTest::newRow("open, all files") << true << 1 << "other" << "other.htm";
    QTest::newRow("open, extension kept") << true << 0 << "notes.txt" << "notes.txt";
    QTest::newRow("save, htm entry") << false << 0 << "page" << "page.htm";
    QTest::newRow("save, html entry") << false << 1 << "page" << "page.html";
    QTest::newRow("save, all files") << false << 2 << "page" << "page.htm";
    QTest::newRow("save, existing name without extension") << false << 0 << "README"
        << "README.htm";
    QTest::newRow("save, extension kept") << false << 1 << "page.php" << "page.php";
    // clang-format on
}

void TestFileDialogs::typedNames() {
    QFETCH(bool, open);
    QFETCH(int, filterIndex);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // An existing file without an extension. It is kept as typed on open, but on save it still
    // gets ".htm".
    QVERIFY(Touch(folder.filePath(QStringLiteral("README"))));
    TOpenDialog openDialog;
    TSaveDialog saveDialog;
    // Both dialogs are built, and the row picks the one used through the shared base.
    TFileDialog& dialog = open ? static_cast<TFileDialog&>(openDialog) : saveDialog;
    dialog.Filter = open ? OpenFilter : SaveFilter;
    dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    dialog.InitialDir = folder.path();

    const TDriven run = ExecuteDriven(dialog, [&](QFileDialog& shown) {
        // value() gives an empty name for an index outside the list, and then no entry is
        // selected.
        shown.selectNameFilter(shown.nameFilters().value(filterIndex));
        Type(shown, typed);
    });
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    QVERIFY(run.Accepted);
    QCOMPARE(dialog.FileName, QDir(folder.path()).absoluteFilePath(expected));
}

void TestFileDialogs::saveDialogAsksBeforeReplacing_data() {
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("file");

    // clang-format off
    QTest::newRow("typed, an existing file, No") << false << "page.htm" << false << "page.htm";
    QTest::newRow("typed, an existing file, Yes") << false << "page.htm" << true << "page.htm";
    // The question is about the file written: the name with the extension it receives.
    QTest::newRow("typed, a name that becomes an existing file, No")
        << false << "page" << false << "page.htm";
    QTest::newRow("typed, a name that becomes an existing file, Yes")
        << false << "page" << true << "page.htm";
    // A file picked from the list is asked about, and written, as it is named.
    QTest::newRow("picked, a file without an extension, No") << true << "notes" << false << "notes";
    QTest::newRow("picked, a file without an extension, Yes") << true << "notes" << true << "notes";
    // clang-format on
}

void TestFileDialogs::saveDialogAsksBeforeReplacing() {
    QFETCH(bool, picked);
    QFETCH(QString, name);
    QFETCH(bool, replace);
    QFETCH(QString, file);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // page.htm is the file reached by typing; "notes", without an extension, is the one picked
    // from the list.
    QVERIFY(Touch(folder.filePath(QStringLiteral("page.htm"))));
    QVERIFY(Touch(folder.filePath(QStringLiteral("notes"))));
    TSaveDialog dialog;
    dialog.Filter = SaveFilter;
    dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    dialog.InitialDir = folder.path();
    // The FileName before the run; after No, or a cancel, it must still be this.
    const QString earlier = QStringLiteral("/srv/earlier.htm");
    dialog.FileName = earlier;

    const TAsked run = ExecuteAnswering(
        dialog,
        [&](QFileDialog& shown) {
            if (!picked) {
                NameEdit(shown)->setText(name);
                return true;
            }
            // Under "All files", where the file is listed once the folder is read, clicked as a
            // user clicks it.
            const QString allFiles = shown.nameFilters().constLast();
            // `choose` may run on several ticks, so the entry is only selected when it is not
            // selected already.
            if (shown.selectedNameFilter() != allFiles) shown.selectNameFilter(allFiles);
            auto* list = shown.findChild<QListView*>(QStringLiteral("listView"));
            const auto* model = shown.findChild<QFileSystemModel*>();
            const QModelIndex index = model->index(folder.filePath(name));
            // The model gives no valid index until it has read the folder; false makes the next
            // tick try again.
            if (!index.isValid()) return false;
            list->setFocus();
            // The row is made current the way a click makes it, so the dialog takes its name from
            // the list.
            list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
            return true;
        },
        replace);
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    // Qt's own words: "page.htm already exists. Do you want to replace it?"
    QVERIFY2(run.Question.startsWith(file + QStringLiteral(" already exists.")),
             qPrintable(run.Question));
    // Yes accepts the dialog. No leaves it open until the poll rejects it, so the earlier FileName
    // stays.
    QCOMPARE(run.Accepted, replace);
    QCOMPARE(run.StayedAfterNo, !replace);
    QCOMPARE(dialog.FileName, replace ? QDir(folder.path()).absoluteFilePath(file) : earlier);
}

// The Title is shown as the window title. A name typed before rejecting is dropped, and FileName
// keeps its old value.
void TestFileDialogs::cancelKeepsFileName() {
    TOpenDialog dialog;
    dialog.Title = QStringLiteral("Pick");
    dialog.FileName = QStringLiteral("/srv/old.htm");
    QString title;
    const TDriven run = ExecuteDriven(dialog, [&](QFileDialog& shown) {
        title = shown.windowTitle();
        NameEdit(shown)->setText(QStringLiteral("typed.htm"));
        shown.reject();
    });
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    QVERIFY(!run.Accepted);
    QCOMPARE(title, QStringLiteral("Pick"));
    QCOMPARE(dialog.FileName, QStringLiteral("/srv/old.htm"));
}

void TestFileDialogs::lastNameIsOfferedAgain() {
    QTemporaryDir folder;
    QTemporaryDir other;
    QVERIFY(folder.isValid() && other.isValid());
    TSaveDialog dialog;
    dialog.Filter = SaveFilter;
    dialog.InitialDir = folder.path();
    // This first save sets FileName to folder/first.htm, which the next two runs start from.
    QVERIFY(ExecuteDriven(dialog, [](QFileDialog& shown) {
                Type(shown, QStringLiteral("first.htm"));
            }).Accepted);

    // Without an initial folder the last name's folder is shown, with the name offered.
    dialog.InitialDir.clear();
    QString offered;
    QString directory;
    TDriven run = ExecuteDriven(dialog, [&](QFileDialog& shown) {
        offered = NameEdit(shown)->text();
        directory = shown.directory().absolutePath();
        // Accepted with the name and folder offered, unchanged.
        static_cast<QDialog&>(shown).accept();
    });
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    QCOMPARE(offered, QStringLiteral("first.htm"));
    QCOMPARE(directory, QDir(folder.path()).absolutePath());
    QCOMPARE(dialog.FileName, QDir(folder.path()).absoluteFilePath(QStringLiteral("first.htm")));

    // An initial folder wins; the name is still offered there.
    dialog.InitialDir = other.path();
    run = ExecuteDriven(dialog, [&](QFileDialog& shown) {
        offered = NameEdit(shown)->text();
        directory = shown.directory().absolutePath();
        static_cast<QDialog&>(shown).accept();
    });
    QVERIFY2(run.Problem.isEmpty(), qPrintable(run.Problem));
    QCOMPARE(offered, QStringLiteral("first.htm"));
    QCOMPARE(directory, QDir(other.path()).absolutePath());
    QCOMPARE(dialog.FileName, QDir(other.path()).absoluteFilePath(QStringLiteral("first.htm")));
}

// The hook answers in place of showing the dialog. A path accepts and becomes FileName, while
// nullopt or an empty string declines and leaves FileName as it was. Each Execute is recorded in
// Showings with the settings it had then.
void TestFileDialogs::answerHook() {
    TSaveDialog dialog;
    dialog.Filter = SaveFilter;
    dialog.DefaultExt = QStringLiteral("*.htm;*.html");
    dialog.InitialDir = QStringLiteral("/srv/site/");
    std::optional<QString> answer = QStringLiteral("/srv/site/page.htm");
    int calls = 0;
    TFileDialog::SetAnswerHook([&](TFileDialog& shown) {
        ++calls;
        // Only this dialog gets an answer; any other is declined.
        return &shown == &dialog ? answer : std::nullopt;
    });

    QVERIFY(dialog.Execute(nullptr));
    QCOMPARE(dialog.FileName, QStringLiteral("/srv/site/page.htm"));

    answer = std::nullopt;
    dialog.InitialDir.clear();
    QVERIFY(!dialog.Execute(nullptr));
    // An empty path declines just as nullopt does.
    answer = QString();
    QVERIFY(!dialog.Execute(nullptr));
    QCOMPARE(dialog.FileName, QStringLiteral("/srv/site/page.htm"));
    // Each Execute asks the hook once.
    QCOMPARE(calls, 3);

    const auto& showings = TFileDialog::Showings();
    QCOMPARE(showings.size(), std::size_t(3));
    QCOMPARE(showings[0].Kind, TFileDialog::TKind::Save);
    QCOMPARE(showings[0].Filter, SaveFilter);
    QCOMPARE(showings[0].DefaultExt, QStringLiteral("*.htm;*.html"));
    QCOMPARE(showings[0].InitialDir, QStringLiteral("/srv/site/"));
    // No FileName had been set before the first run. The second record has the first answer and
    // the cleared InitialDir.
    QCOMPARE(showings[0].FileName, QString());
    QCOMPARE(showings[1].InitialDir, QString());
    QCOMPARE(showings[1].FileName, QStringLiteral("/srv/site/page.htm"));

    TFileDialog::ClearShowings();
    QVERIFY(TFileDialog::Showings().empty());
    // After clearing, the next Execute is the only one recorded.
    QVERIFY(!dialog.Execute(nullptr));
    QCOMPARE(TFileDialog::Showings().size(), std::size_t(1));
    TFileDialog::SetAnswerHook({});
    // Removing the hook also empties the record.
    QVERIFY(TFileDialog::Showings().empty());
}

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
