// TForm2, About and Help: the help file loaded at every showing, errors, and placement.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "Application.h"
#include "HelpDocument.h"
#include "Unit2.h"

namespace {

// A code that closing the form never returns, so getting it back from ShowModal proves the safety
// timer had to end the loop.
constexpr int Rescued = 99;

// WriteOnly truncates an existing file, so a rewrite replaces longer earlier content.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Blocks joined by '\n', so that line ends compare plainly.
QString BoxText(const TForm2& form) {
    // A trailing line end leaves a final empty block, so "x\r\n" reads back as "x\n".
    QStringList lines;
    const QTextDocument* document = form.RichEdit1->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(u'\n');
}

} // namespace

class TestUnit2 : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test: a fresh folder holds no help file until a test writes one, and the
    // error box is swapped for a lambda that records "title|text" instead of opening a modal box.
    void init() {
        Errors.clear();
        Folder = std::make_unique<QTemporaryDir>();
        QVERIFY(Folder->isValid());
        Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
        Application().SetErrorBox(
            [this](const QString& title, const QString& text) { Errors << title + '|' + text; });
    }
    // An empty function brings back the real box; resetting the pointer deletes the folder with
    // its files.
    void cleanup() {
        Application().SetErrorBox({});
        Folder.reset();
    }

    void layout() {
        TForm2 form(ProgramFolder());
        QCOMPARE(form.windowTitle(), QStringLiteral("About and Help for Vesk Web Editor"));
        QCOMPARE(form.size(), QSize(601, 359));
        // Equal minimum and maximum sizes keep the window at a fixed size.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.Label1->text(), QStringLiteral("Vesk Web Editor Basic"));
        QCOMPARE(form.Label1->pos(), QPoint(24, 16));
        QCOMPARE(form.Label2->text(), QStringLiteral("Version:"));
        QCOMPARE(form.Label3->text(), QStringLiteral("3.0"));
        QCOMPARE(form.Label3->geometry(), QRect(416, 27, 169, 17));
        QVERIFY(form.Label3->font().bold());
        QCOMPARE(form.Label5->text(), QStringLiteral("Help"));
        QCOMPARE(form.Label6->text(),
                 QStringLiteral("If you like this product please consider a donation"));
        QCOMPARE(form.Label6->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(form.Label7->pos(), QPoint(304, 72));
        QCOMPARE(form.RichEdit1->geometry(), QRect(8, 88, 585, 225));
        QVERIFY(!form.RichEdit1->isReadOnly());
        QVERIFY(form.RichEdit1->acceptRichText());
        // The form joins the folder and the file name directly, which is why the program folder
        // ends in a slash.
        QCOMPARE(form.HelpFilePath(), ProgramFolder() + "veskhelp.txt");
    }

    void plainTextUnchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("CR LF lines") << QByteArray("Vesk help\r\n\r\nF1 shows the preview.\r\n")
                                     << "Vesk help\n\nF1 shows the preview.\n";
        // Markup in a file that is not RTF is shown as typed.
        QTest::newRow("markup is text")
            << QByteArray("<b>not bold</b> {\\b nor this}") << "<b>not bold</b> {\\b nor this}";
        QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC")
                               << QString::fromUtf8("Grüß €");
        // Bytes that are not valid UTF-8 are read as Windows-1252.
        QTest::newRow("Windows-1252")
            << QByteArray("caf\xE9 \x93quoted\x94") << QString::fromUtf8("café “quoted”");
        // An empty file gives an empty box and no error.
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void plainTextUnchanged() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        WriteFile(HelpPath(), bytes);
        TForm2 form(ProgramFolder());
        form.show();
        QCOMPARE(BoxText(form), text);
        QVERIFY(Errors.isEmpty());
        // Loading leaves nothing to undo, so the user cannot undo the box back to empty.
        QVERIFY(!form.RichEdit1->document()->isUndoAvailable());
    }

    void richTextFormatted() {
        // Entry 0 of the colour table is empty, so cf1 selects the navy entry checked below.
        WriteFile(HelpPath(), "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue128;}"
                              "Press {\\b F1} to see the {\\cf1\\i preview}.\\par}");
        TForm2 form(ProgramFolder());
        form.show();
        // The closing \par ends a paragraph, hence the trailing newline.
        QCOMPARE(BoxText(form), QStringLiteral("Press F1 to see the preview.\n"));
        const QTextDocument* document = form.RichEdit1->document();
        QCOMPARE(document->find("F1").charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(document->find("Press").charFormat().fontWeight(), int(QFont::Normal));
        const QTextCharFormat preview = document->find("preview").charFormat();
        QVERIFY(preview.fontItalic());
        QCOMPARE(preview.foreground().color(), QColor(0, 0, 128));
    }

    // The help installed with the program: formatted, and no Rich Text syntax shows through.
    void shippedHelp() {
        // The macro must be a string literal for this concatenation to compile.
        QVERIFY(QFile::copy(VESK_SOURCE_DIR "/resources/veskhelp.txt", HelpPath()));
        TForm2 form(ProgramFolder());
        form.show();
        QVERIFY(Errors.isEmpty());
        const QTextDocument* document = form.RichEdit1->document();
        QCOMPARE(document->firstBlock().text(), QStringLiteral("Vesk Web Editor Basic 3.0"));
        QCOMPARE(document->find("Vesk Web Editor Basic").charFormat().fontWeight(),
                 int(QFont::Bold));
        const QString text = BoxText(form);
        // A backslash or brace in the shown text would mean RTF syntax was displayed rather than
        // interpreted.
        for (const QChar syntax : {u'\\', u'{', u'}'})
            QVERIFY2(!text.contains(syntax), qPrintable(QString("found ") + syntax));
        QVERIFY(!text.contains("Courier New")); // the font table is not text
        QVERIFY(text.contains("Ctrl+O\tOpen"));
    }

    // The error box names the file, and the window still opens, with an empty box.
    void missingFileReported_data() {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<QString>("reason");
        // The reason is the system's error text, which the message appends after ".\n".
        QTest::newRow("no file") << false << "No such file or directory";
        QTest::newRow("a folder of that name") << true << "Is a directory";
    }
    void missingFileReported() {
        QFETCH(bool, folderInTheWay);
        QFETCH(QString, reason);
        // A directory at the help file's path makes opening fail with a different reason.
        if (folderInTheWay) QVERIFY(QDir(Folder->path()).mkdir("veskhelp.txt"));
        TForm2 form(ProgramFolder());
        form.show();
        QVERIFY(form.isVisible());
        // The title is the application title and the text names the full path.
        QCOMPARE(Errors, QStringList("Vesk Web Editor Basic|Cannot open file " + HelpPath() +
                                     ".\n" + reason));
        QCOMPARE(form.RichEdit1->toPlainText(), QString());
    }

    // The real box, shown from within the showing, does not upset the window.
    void realErrorBox() {
        // Clearing the hook set by init makes the real QMessageBox open.
        Application().SetErrorBox({});
        TForm2 form(ProgramFolder());
        QString boxText;
        // The zero-delay timer runs from an event loop once the form is being shown; if the error
        // box is then the active modal widget its text is kept and it is accepted.
        QTimer::singleShot(0, &form, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                box->accept();
            }
        });
        // Closing after 100 ms lets ShowModal return even if no box appeared.
        QTimer::singleShot(100, &form, [&] { form.close(); });
        form.ShowModal();
        QCOMPARE(boxText, "Cannot open file " + HelpPath() + ".\nNo such file or directory");
        QCOMPARE(form.RichEdit1->toPlainText(), QString());
    }

    // A help file that vanishes between showings leaves no stale text behind.
    void missingOnSecondShowing() {
        WriteFile(HelpPath(), "first");
        TForm2 form(ProgramFolder());
        form.show();
        QCOMPARE(BoxText(form), QStringLiteral("first"));
        form.hide();
        QVERIFY(QFile::remove(HelpPath()));
        form.show();
        // The first showing found the file, so the single error comes from the second.
        QCOMPARE(Errors.size(), 1);
        // The earlier "first" is gone rather than left over from the previous showing.
        QCOMPARE(form.RichEdit1->toPlainText(), QString());
    }

    void editsNotKept() {
        WriteFile(HelpPath(), "The help text.\r\n");
        TForm2 form(ProgramFolder());
        form.show();
        form.RichEdit1->moveCursor(QTextCursor::End);
        // Typing proves the box is editable; the next showing reloads the file and discards the
        // typed text.
        QTest::keyClicks(form.RichEdit1, "typed by the user");
        QVERIFY(BoxText(form).contains("typed by the user"));
        form.hide();
        form.show();
        QCOMPARE(BoxText(form), QStringLiteral("The help text.\n"));
    }

    // Each showing reads the file afresh.
    void reloadsChangedFile() {
        WriteFile(HelpPath(), "old");
        TForm2 form(ProgramFolder());
        form.show();
        form.hide();
        // The second showing also judges the format afresh, reading RTF where the first showing
        // read plain text.
        WriteFile(HelpPath(), "{\\rtf1 {\\b new}}");
        form.show();
        QCOMPARE(BoxText(form), QStringLiteral("new"));
    }

    void showModalLoadsAndReturns() {
        WriteFile(HelpPath(), "help");
        TForm2 form(ProgramFolder());
        QString shown;
        QTimer::singleShot(0, &form, [&] {
            // Read while ShowModal is running, so the text shown is the one loaded for the modal
            // showing.
            shown = BoxText(form);
            form.close();
        });
        // A fallback that ends a hung loop with Rescued, so the test fails instead of hanging.
        QTimer::singleShot(20000, &form, [&] {
            if (form.isVisible()) form.done(Rescued);
        });
        // Any result but Rescued means the close inside the first timer ended the loop.
        QVERIFY(form.ShowModal() != Rescued);
        QCOMPARE(shown, QStringLiteral("help"));
        QVERIFY(!form.isVisible());
    }

    void centredOverMainWindowThenKeepsPosition() {
        WriteFile(HelpPath(), "help");
        QWidget mainWindow;
        mainWindow.setGeometry(100, 80, 857, 300);
        mainWindow.show();
        TForm2 form(ProgramFolder(), &mainWindow);
        form.show();
        const QPoint centre = form.frameGeometry().center();
        const QPoint mainCentre = mainWindow.frameGeometry().center();
        // Two pixels of slack allow for halving odd frame sizes.
        QVERIFY2((centre - mainCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                                .arg(centre.x())
                                .arg(centre.y())
                                .arg(mainCentre.x())
                                .arg(mainCentre.y())));
        form.move(37, 45);
        const QPoint moved = form.pos();
        form.hide();
        // Moving the main window after the first showing checks that the second showing does not
        // re-centre.
        mainWindow.move(300, 200);
        form.show();
        QCOMPARE(form.pos(), moved);
    }

    // Any bytes open, also beyond the size that is shown.
    void anyFileOpens_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("truncated");
        // 64 KiB of random bytes; the fixed seed makes the rows the same on every run.
        QByteArray random(64 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(20260514);
        for (char& c : random)
            c = char(generator.bounded(256));
        QTest::newRow("random bytes") << random << false;
        // An RTF header followed by garbage must still open without an error.
        QTest::newRow("random bytes after an RTF header") << "{\\rtf1 " + random << false;
        QByteArray huge;
        const QByteArray line("A long help line of plain text, repeated many times over.\r\n");
        // The loop stops once the size exceeds MaxHelpBytes plus one line, so at least a whole
        // line lies past the limit.
        while (huge.size() <= MaxHelpBytes + line.size())
            huge += line;
        QTest::newRow("larger than shown") << huge << true;
    }
    void anyFileOpens() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, truncated);
        WriteFile(HelpPath(), bytes);
        TForm2 form(ProgramFolder());
        form.show();
        QVERIFY(Errors.isEmpty());
        QVERIFY(!form.RichEdit1->document()->isEmpty());
        // Only a file cut at the limit ends with the notice as its last block.
        QCOMPARE(form.RichEdit1->document()->lastBlock().text() == HelpTruncatedNotice(),
                 truncated);
    }

  private:
    QString ProgramFolder() const { return Folder->path() + '/'; }
    QString HelpPath() const { return Folder->filePath("veskhelp.txt"); }

    // Held by pointer so init can make a new folder and cleanup can delete it for each test.
    std::unique_ptr<QTemporaryDir> Folder;
    // Filled by the lambda that init installs as the error box.
    QStringList Errors;
};

// TForm2 is a widget, so a full QApplication is needed.
QTEST_MAIN(TestUnit2)
#include "tst_unit2.moc"
