// Drives the real main window through New, Open, Save, Save As, the closing sequence and the
// settings file.
#include <QLabel>
#include <QRandomGenerator>
#include <array>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "FolderHandle.h"

#include "Program.h"

// QTest runs each private slot below as a separate case; a slot with a twin ending in _data runs
// once for each row the twin adds, and reads that row's columns through QFETCH.
class TestDocuments : public QObject {
    Q_OBJECT
  private slots:
    void replacingTheDocumentAsksFirst_data();
    void replacingTheDocumentAsksFirst();
    void unchangedDocumentIsReplacedWithoutAsking();
    void openReplacesTextAndClearsFlag();
    void openMissingFileChangesNothing();
    void saveUntitledRunsSaveAs();
    void saveUntitledCancelledChangesNothing();
    void saveInPlaceKeepsName();
    void saveThroughALinkKeepsTheLink();
    void saveFailureChangesNothing();
    void saveAsInitialFolder();
    void arbitraryBytesSurviveOpenAndSave();
    void newLinesTakeTheMostCommonLineEnd();
    void nameThatIsNotUtf8OpensAndSaves();
    void longestNameSaves();
    void openEditSaveChangesOnlyTheEdit_data();
    void openEditSaveChangesOnlyTheEdit();
    void unencodableTextAsksForUtf8_data();
    void unencodableTextAsksForUtf8();
    void closingYesAsksForUtf8Too_data();
    void closingYesAsksForUtf8Too();
    void closingWithoutChangesAsksNothing();
    void closingWithChangesNo();
    void closingYesOnUntitledCancelled();
    void closingYesSaves();
    void firstCloseCreatesAllKeys();
    void handAddedLinesSurvive();
    void unwritableSettingsNeverTrap();
    void settingsApplied_data();
    void settingsApplied();
};

// Eight rows: for each of New and Open, the four outcomes of the unsaved-edits prompt. A path into
// a folder that does not exist makes the save fail, so that row keeps the document just as a
// cancelled Save As does.
void TestDocuments::replacingTheDocumentAsksFirst_data() {
    QTest::addColumn<bool>("open");      // File > Open, else File > New
    QTest::addColumn<bool>("yes");       // the prompt's answer
    QTest::addColumn<QString>("saveAs"); // the Save As dialog's answer after "Yes"; "" cancels
    QTest::addColumn<bool>("replaced");
    for (const bool open : {false, true}) {
        const char* const command = open ? "open" : "new";
        QTest::addRow("%s, no gives the edits up", command) << open << false << QString() << true;
        QTest::addRow("%s, yes saves first", command)
            << open << true << QStringLiteral("saved.htm") << true;
        QTest::addRow("%s, yes, Save As cancelled", command) << open << true << QString() << false;
        QTest::addRow("%s, yes, the save fails", command)
            << open << true << QStringLiteral("no/such/folder/x.htm") << false;
    }
}

// The argument-less Program starts with its untitled document flagged as edited, so a prompt is
// expected even before the edit typed below.
void TestDocuments::replacingTheDocumentAsksFirst() {
    // New and Open with unsaved edits ask first. When "Yes" did not save, neither goes on: the
    // Open dialog does not even show, and the document stays as it was.
    QFETCH(bool, open);
    QFETCH(bool, yes);
    QFETCH(QString, saveAs);
    QFETCH(bool, replaced);
    Program p;
    const QString other = p.Doc(QStringLiteral("other.htm"));
    WriteAll(other, "<p>other</p>");
    p.Type(QStringLiteral("edit"));
    const QString before = p.Text();
    TFileDialog::ClearShowings();
    // The Save As answer is queued before the Open dialog's answer because "Yes" on the untitled
    // document shows Save As first, and the Open dialog takes the next queued answer.
    if (yes) p.answers << (saveAs.isEmpty() ? QString() : p.Doc(saveAs));
    p.AnswerPrompt(yes);
    if (open) {
        p.answers << other;
        p.form1->FileOpen1->trigger();
    } else {
        p.form1->Action1->trigger();
    }
    QCOMPARE(p.prompts, 1);
    // Only the failing row's path holds a slash, and only that row expects one error: the row
    // saving "saved.htm" and the rows that cancel report nothing.
    QCOMPARE(p.errors.size(), saveAs.contains(u'/') ? 1 : 0);
    if (!replaced) {
        QCOMPARE(p.Text(), before);
        // Flag "1" still marks unsaved edits, and the only dialog shown was Save As, so the Open
        // dialog never appeared.
        QCOMPARE(p.Flag(), QStringLiteral("1"));
        QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
        QCOMPARE(TFileDialog::Showings().size(), std::size_t(1));
        QCOMPARE(TFileDialog::Showings().front().Kind, TFileDialog::TKind::Save);
        return;
    }
    // Each replacing row ends with the flag cleared and the typed edit gone.
    QCOMPARE(p.Flag(), QString());
    QVERIFY(!p.Text().contains(QStringLiteral("edit")));
    QCOMPARE(p.Panel(), open ? other : QStringLiteral("new.htm"));
    if (open) QCOMPARE(p.Text(), QStringLiteral("<p>other</p>"));
    // Rows that answered "Yes" and reached this point saved the edit before the document was
    // replaced.
    if (yes) QVERIFY(ReadAll(p.Doc(saveAs)).contains("edit"));
}

void TestDocuments::unchangedDocumentIsReplacedWithoutAsking() {
    // With these settings bytes the window starts with an empty flag, unlike the argument-less
    // Program, whose document needs a prompt on close even without typing.
    Program p(QByteArray("[Vesk options]\r\n"));
    QCOMPARE(p.Flag(), QString());
    p.form1->Action1->trigger();
    WriteAll(p.Doc(QStringLiteral("a.htm")), "a");
    p.Open(p.Doc(QStringLiteral("a.htm")));
    QCOMPARE(p.prompts, 0);
    QCOMPARE(p.Text(), QStringLiteral("a"));
    // A named document with edits asks too, and "Yes" saves it where it is.
    p.Type(QStringLiteral("b"));
    p.AnswerPrompt(true);
    p.form1->Action1->trigger();
    QCOMPARE(p.prompts, 1);
    // The typed "b" went in before the file's "a", so the caret was at the start of the opened
    // text.
    QCOMPARE(ReadAll(p.Doc(QStringLiteral("a.htm"))), QByteArray("ba"));
    QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
    // After New the timer is off, while opening a file turns it on.
    QVERIFY(!p.form1->Timer1->Enabled());
}

void TestDocuments::openReplacesTextAndClearsFlag() {
    Program p;
    WriteAll(p.Doc(QStringLiteral("a.htm")), "<p>one</p>\r\n<p>two</p>");
    p.Type(QStringLiteral("x"));
    p.Open(p.Doc(QStringLiteral("a.htm")));
    // The file's CR LF reaches the editor as a plain line break; other cases show that the
    // original line end is written back on save.
    QCOMPARE(p.Text(), QStringLiteral("<p>one</p>\n<p>two</p>"));
    QCOMPARE(p.Flag(), QString());
    QCOMPARE(p.Panel(), p.Doc(QStringLiteral("a.htm")));
    QCOMPARE(p.form1->GetCurrentFile(), p.Doc(QStringLiteral("a.htm")));
    QVERIFY(p.form1->Timer1->Enabled()); // the preview follows the opened text
}

void TestDocuments::openMissingFileChangesNothing() {
    Program p;
    p.Type(QStringLiteral("x"));
    const QString before = p.Text();
    p.Open(p.Doc(QStringLiteral("missing.htm")));
    // The error names the full path and then gives the system's reason on a second line.
    QCOMPARE(p.errors, QStringList{QStringLiteral("Cannot open file %1.\nNo such file or directory")
                                       .arg(p.Doc("missing.htm"))});
    QCOMPARE(p.Text(), before);
    QCOMPARE(p.Flag(), QStringLiteral("1"));
    QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
}

void TestDocuments::saveUntitledRunsSaveAs() {
    Program p;
    TFileDialog::ClearShowings();
    p.answers << p.Doc(QStringLiteral("page.htm"));
    p.form1->Action2->trigger();
    QCOMPARE(TFileDialog::Showings().size(), std::size_t(1));
    QCOMPARE(TFileDialog::Showings().front().Kind, TFileDialog::TKind::Save);
    // An untitled document gives the dialog no initial folder; a named one gives its own folder
    // (see saveAsInitialFolder).
    QCOMPARE(TFileDialog::Showings().front().InitialDir, QString());
    // The untitled template is written byte for byte, with CR LF line ends, because nothing was
    // typed.
    QCOMPARE(
        ReadAll(p.Doc(QStringLiteral("page.htm"))),
        QByteArray("<html>\r\n\r\n<head>\r\n<title>New Page</title>\r\n<meta name=\"GENERATOR\" "
                   "content=\"Vesk Web Editor 3.0 Basic\">\r\n</head>\r\n"));
    QCOMPARE(p.Panel(), p.Doc(QStringLiteral("page.htm")));
    QCOMPARE(p.Flag(), QString());
}

void TestDocuments::saveUntitledCancelledChangesNothing() {
    Program p;
    p.answers << QString();
    p.form1->Action2->trigger();
    QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
    QCOMPARE(p.Flag(), QStringLiteral("1"));
    QVERIFY(p.errors.isEmpty());
}

void TestDocuments::saveInPlaceKeepsName() {
    Program p;
    const QString path = p.Doc(QStringLiteral("new.htm")); // only the bare "new.htm" is untitled
    WriteAll(path, "old");
    p.Open(path);
    p.Type(QStringLiteral("N"));
    TFileDialog::ClearShowings();
    p.form1->Action2->trigger();
    // The path has a folder part, so Save writes in place without showing any dialog.
    QVERIFY(TFileDialog::Showings().empty());
    QCOMPARE(ReadAll(path), QByteArray("Nold"));
    QCOMPARE(p.Panel(), path);
    QCOMPARE(p.Flag(), QString());
}

void TestDocuments::saveThroughALinkKeepsTheLink() {
    Program p;
    const QString real = p.Doc(QStringLiteral("real.htm"));
    const QString link = p.Doc(QStringLiteral("link.htm"));
    WriteAll(real, "<p>old</p>\r\n");
    // QFile::link creates a symbolic link on Unix-like systems.
    QVERIFY(QFile::link(real, link));
    p.Open(link);
    p.PlaceCaret(0);
    p.Type(QStringLiteral("X"));
    p.form1->Action2->trigger();
    QVERIFY(p.errors.isEmpty());
    // The edit reaches the target file, and the link is still a symbolic link rather than being
    // replaced by a regular file.
    QCOMPARE(ReadAll(real), QByteArray("X<p>old</p>\r\n"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(p.Panel(), link);
    QCOMPARE(p.Flag(), QString());
}

void TestDocuments::saveFailureChangesNothing() {
    Program p;
    // The folders in this path do not exist, so creating the file fails.
    const QString bad = p.Doc(QStringLiteral("no/such/folder/x.htm"));
    p.answers << bad;
    p.form1->FileSaveAs1->trigger();
    QCOMPARE(
        p.errors,
        QStringList{QStringLiteral("Cannot create file %1.\nNo such file or directory").arg(bad)});
    QCOMPARE(p.Panel(), QStringLiteral("new.htm"));
    // Both the panel and the current file keep the untitled name, so a later Save still runs Save
    // As.
    QCOMPARE(p.form1->GetCurrentFile(), QStringLiteral("new.htm"));
    QCOMPARE(p.Flag(), QStringLiteral("1"));
}

void TestDocuments::saveAsInitialFolder() {
    Program p;
    WriteAll(p.Doc(QStringLiteral("b.htm")), "b");
    p.Open(p.Doc(QStringLiteral("b.htm")));
    TFileDialog::ClearShowings();
    p.answers << QString();
    p.form1->FileSaveAs1->trigger();
    // The initial folder is the opened file's folder, with a trailing slash.
    QCOMPARE(TFileDialog::Showings().front().InitialDir, p.documents.path() + u'/');
    // The filter is a single string of description and pattern pairs, separated by '|'.
    QCOMPARE(TFileDialog::Showings().front().Filter,
             QStringLiteral("Htm Files(*.htm)|*.htm|Html Files(*.html)|*.html|All files(*.*)|*.*"));
}

void TestDocuments::arbitraryBytesSurviveOpenAndSave() {
    Program p;
    // A fixed seed makes every run produce the same twelve byte strings, so a failure can be
    // repeated.
    QRandomGenerator random(1214);
    for (int round = 0; round < 12; ++round) {
        QByteArray bytes;
        // Characters the editing control would take for line ends, and its stand-in for them.
        const char* const held[] = {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xef\xb7\x90",
                                    "\xef\xb7\x91", "\xef\xbf\xbd", "\xc2\x85"};
        for (int i = 0; i < 300; ++i) {
            // Of the 13 picks, 0 adds a line end, 12 adds one of the held sequences, 1 to 4 add a
            // byte of 0x80 or above, and 5 to 11 add ASCII.
            const int pick = random.bounded(0, 13);
            if (pick == 0)
                bytes.append(std::array{"\r\n", "\n", "\r"}[random.bounded(3)]);
            else if (pick == 12)
                bytes.append(held[random.bounded(static_cast<int>(std::size(held)))]);
            else if (pick < 5)
                bytes.append(char(random.bounded(0x80, 0x100)));
            else {
                char c = char(random.bounded(0, 0x80));
                // CR and LF are only added through pick 0, so a CR or LF drawn here becomes 'x'.
                bytes.append(c == '\r' || c == '\n' ? 'x' : c);
            }
        }
        // Round 0 is replaced by fixed UTF-8 text that holds a non-breaking space both as an
        // entity and as raw bytes.
        if (round == 0) bytes = "caf\xc3\xa9 <b>\xe2\x82\xac</b>\r\n&nbsp;\xc2\xa0\r\n";
        // Rounds 3, 7 and 11 are replaced by UTF-16. Only round 7 satisfies round % 8 == 7, so it
        // is big-endian, and rounds 3 and 11 are little-endian.
        if (round % 4 == 3) {
            // UTF-16 in either byte order: any units but the halves of surrogate pairs.
            const bool bigEndian = round % 8 == 7;
            bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
            for (int i = 0; i < 300; ++i) {
                const int pick = random.bounded(0, 8);
                // Units are LF, CR, printable ASCII, or a value from 0x80 up to 0xD7FF, which
                // stays below the surrogate range.
                const char16_t unit = pick == 0   ? u'\n'
                                      : pick == 1 ? u'\r'
                                      : pick < 5  ? char16_t(random.bounded(0x20, 0x80))
                                                  : char16_t(random.bounded(0x80, 0xD800));
                // Each unit is written as two bytes in the chosen order: 0x00E9 becomes E9 00
                // little-endian and 00 E9 big-endian.
                bytes.append(char(bigEndian ? unit >> 8 : unit & 0xFF));
                bytes.append(char(bigEndian ? unit & 0xFF : unit >> 8));
            }
        }
        // Each round uses its own file, so a round never opens bytes that an earlier round wrote.
        const QString path = p.Doc(QStringLiteral("r%1.htm").arg(round));
        WriteAll(path, bytes);
        p.Open(path);
        p.form1->Action2->trigger();
        // Save with no edit must write back exactly the bytes that were opened.
        QCOMPARE(ReadAll(path), bytes);
    }
    // Errors pile up across all twelve rounds, so one check covers them all.
    QVERIFY(p.errors.isEmpty());
}

// UTF-16 bytes of ASCII text, with its byte order mark.
QByteArray Utf16(const char* text, bool bigEndian) {
    // For each character the high byte is zero: "a" gives FF FE 61 00 little-endian or FE FF 00 61
    // big-endian. The loop stops at the first NUL, so a NUL unit has to be appended by the caller.
    QByteArray bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
    for (const char* c = text; *c; ++c) {
        bytes.append(bigEndian ? '\0' : *c);
        bytes.append(bigEndian ? *c : '\0');
    }
    return bytes;
}

void TestDocuments::newLinesTakeTheMostCommonLineEnd() {
    // A line broken in two: the new line break takes the document's most common line end,
    // and the line's own line end goes on ending it. Lines joined keep the later one's.
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    // Two LF and one CR LF make LF the most common line end.
    WriteAll(path, "a\nb\nc\r\nd");
    p.Open(path);
    p.PlaceCaret(p.Position(2, 1));
    QTest::keyClick(p.Edit(), Qt::Key_Return);
    p.Type(QStringLiteral("X"));
    p.form1->Action2->trigger();
    // The new break is LF, the most common line end, and "X" still ends with the CR LF that "c"
    // had.
    QCOMPARE(ReadAll(path), QByteArray("a\nb\nc\nX\r\nd"));
    p.PlaceCaret(p.Position(0, 1));
    // Delete at the end of "a" removes the LF after it; the joined line ends with LF, the line end
    // that "b" had.
    QTest::keyClick(p.Edit(), Qt::Key_Delete); // joins "a" and "b"
    p.form1->Action2->trigger();
    QCOMPARE(ReadAll(path), QByteArray("ab\nc\nX\r\nd"));
    // A new document's lines end in CR LF.
    p.New();
    p.PlaceCaret(0);
    // The typed break goes before the template's first line and is written as CR LF.
    p.Type(QStringLiteral("\n"));
    // Saving an untitled document runs Save As, which takes this queued name; the name contains a
    // space.
    p.answers << p.Doc(QStringLiteral("new page.htm"));
    p.form1->Action2->trigger();
    QVERIFY(ReadAll(p.Doc(QStringLiteral("new page.htm"))).startsWith("\r\n<html>\r\n\r\n"));
}

// The names in a folder as the file system has them (QDir leaves out names that are not UTF-8).
QList<QByteArray> Names(const QString& folder) {
    // readdir gives the raw name bytes. If opendir fails, the loop body never runs, the list is
    // empty and closedir is skipped.
    QList<QByteArray> names;
    DIR* const listing = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
        if (entry->d_name != QByteArray(".") && entry->d_name != QByteArray(".."))
            names << QByteArray(entry->d_name);
    if (listing) ::closedir(listing);
    return names;
}

void TestDocuments::nameThatIsNotUtf8OpensAndSaves() {
    // Qt's dialog shows a name that is not UTF-8 with U+FFFD and answers with that text; the
    // file is found all the same, and saved under its own name. The command line gives the
    // name's bytes themselves.
    Program p;
    // The name holds a lone byte that is not valid UTF-8.
    const QByteArray name = QFile::encodeName(p.documents.path()) + "/caf\xe9 page.htm";
    {
        // The raw POSIX call creates the file under exactly these bytes, and O_EXCL makes it fail
        // if the name already exists.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "<p>x</p>", 8), ssize_t(8));
        ::close(fd);
    }
    p.Open(QFile::decodeName(name));
    QVERIFY(p.errors.isEmpty());
    QCOMPARE(p.Text(), QStringLiteral("<p>x</p>"));
    // The current file matches what PathFromBytes gives for the raw name, not the text that
    // decodeName produced.
    QCOMPARE(p.form1->GetCurrentFile(), PathFromBytes(name));
    QVERIFY(p.form1->StatusBar1->findChildren<QLabel*>().front()->text().contains(
        QStringLiteral("caf\uFFFD page.htm")));
    p.PlaceCaret(0);
    p.Type(QStringLiteral("Y"));
    p.form1->Action2->trigger();
    QVERIFY(p.errors.isEmpty());
    // The folder still holds only the original name, so the save did not create a second file
    // under the decoded text.
    QCOMPARE(Names(p.documents.path()), QList<QByteArray>{"caf\xe9 page.htm"});
    // Opening again by the raw-bytes path reads back the saved edit.
    p.form1->OpenDocument(PathFromBytes(name));
    QCOMPARE(p.Text(), QStringLiteral("Y<p>x</p>"));
}

void TestDocuments::longestNameSaves() {
    // A name as long as the file system allows: the writer's temporary name must fit too.
    Program p;
    // 251 characters plus ".htm" gives a 255-byte name.
    const QString path = p.Doc(QString(251, u'a') + QStringLiteral(".htm"));
    p.answers << path;
    p.form1->FileSaveAs1->trigger();
    QVERIFY(p.errors.isEmpty());
    p.Type(QStringLiteral("x"));
    p.form1->Action2->trigger();
    QVERIFY(p.errors.isEmpty());
    QVERIFY(ReadAll(path).endsWith("x"));
    // Exactly one name remains, so nothing else is left beside the saved file.
    QCOMPARE(Names(p.documents.path()).size(), 1);
}

void TestDocuments::openEditSaveChangesOnlyTheEdit_data() {
    // bytes is the file content, lines is the expected LineCount after opening, and typed is what
    // saving an "X" appends in the file's encoding.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("typed"); // the bytes of an "X" typed at the end
    QTest::newRow("separators and next line inside lines")
        << QByteArray("<p>a\xe2\x80\xa8"
                      "b\xe2\x80\xa9"
                      "c\xc2\x85"
                      "d</p>\r\n\xe2\x80\xa9<b>x</b>\r\n")
        << 2 << QByteArray("X");
    QTest::newRow("the control's frame marks and the stand-in")
        << QByteArray("\xef\xb7\x90<i>\xef\xbf\xbd</i>\xef\xb7\x91\r\n") << 1 << QByteArray("X");
    QTest::newRow("byte order mark")
        << QByteArray("\xef\xbb\xbf<p>caf\xc3\xa9</p>\r\n") << 1 << QByteArray("X");
    // An empty document counts as zero lines; typing makes it one, which is why std::max appears
    // in the check below.
    QTest::newRow("byte order mark alone") << QByteArray("\xef\xbb\xbf") << 0 << QByteArray("X");
    QTest::newRow("windows-1252 with the undefined bytes")
        << QByteArray("<p>caf\xe9 \x81\x8d\x8f\x90\x9d \x80\xa0</p>\r\n") << 1 << QByteArray("X");
    QTest::newRow("control characters")
        << QByteArray("<p>\x01\x02\x1b\x7f\x0b\x0c\t</p>\r\n") << 1 << QByteArray("X");
    QTest::newRow("no final line break")
        << QByteArray("<p>a</p>\r\n<p>b</p>") << 2 << QByteArray("X");
    // Each line keeps its own line end, and a UTF-16 file its encoding and byte order mark.
    QTest::newRow("LF only") << QByteArray("<p>a</p>\n<p>b</p>\n") << 2 << QByteArray("X");
    QTest::newRow("CR only") << QByteArray("<p>a</p>\r<p>b</p>\r") << 2 << QByteArray("X");
    // Seven breaks (CR LF, LF, CR, LF, LF, CR, CR LF) give the lines a, b, c, d and three empty
    // ones. The final break does not start another line.
    QTest::newRow("mixed line ends")
        << QByteArray("a\r\nb\nc\rd\n\n\r\r\n") << 7 << QByteArray("X");
    // CR LF, then CR, then LF, then CR: the LF followed by CR counts as two breaks, giving four
    // lines.
    QTest::newRow("CR then LF lines") << QByteArray("a\r\n\rb\n\r") << 4 << QByteArray("X");
    QTest::newRow("UTF-16LE") << Utf16("<p>a</p>\r\n<b>\xe9</b>\r\n", false) << 2
                              << QByteArray("X\0", 2);
    QTest::newRow("UTF-16BE") << Utf16("<p>a</p>\r\n<b>x</b>\r\n", true) << 2
                              << QByteArray("\0X", 2);
    QTest::newRow("UTF-16LE, mixed line ends, NUL")
        << Utf16("a\nb\rc\r\n", false) + QByteArray("\0\0", 2) << 4 << QByteArray("X\0", 2);
    QTest::newRow("UTF-16LE, a surrogate pair and a lone one")
        << QByteArray("\xff\xfe\x3d\xd8\x00\xde\x0a\x00\x00\xdc", 10) << 2 << QByteArray("X\0", 2);
    // Three bytes cannot be whole 16-bit units, so the file is not read as UTF-16 and the X is a
    // single byte.
    QTest::newRow("odd length: not UTF-16") << QByteArray("\xff\xfe\x41") << 1 << QByteArray("X");
    QTest::newRow("NUL inside a line")
        << QByteArray("<p>a\0b</p>\r\n<i>c</i>\r\n", 20) << 2 << QByteArray("X");
}

void TestDocuments::openEditSaveChangesOnlyTheEdit() {
    // Open, an edit at the end, Save: the file is the old bytes and the edit, and nothing else.
    // Then the edit is taken back and the file saved again: the old bytes exactly.
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    QFETCH(QByteArray, typed);
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, bytes);
    p.Open(path);
    QCOMPARE(p.Edit()->LineCount(), lines);
    // A save with no edit must already give back the same bytes.
    p.form1->Action2->trigger();
    QCOMPARE(ReadAll(path), bytes);
    const bool endsInLineBreak = p.Text().endsWith(u'\n');
    // QTextDocument counts a final paragraph separator, so one less than the count is the position
    // at the end of the text.
    const int end = p.Edit()->document()->characterCount() - 1;
    p.PlaceCaret(end);
    p.Type(QStringLiteral("X"));
    QCOMPARE(p.Flag(), QStringLiteral("1"));
    p.form1->Action2->trigger();
    QCOMPARE(ReadAll(path), bytes + typed);
    // After a final line break, the X starts a new line; otherwise it joins the last line.
    QCOMPARE(p.Edit()->LineCount(), endsInLineBreak ? lines + 1 : std::max(lines, 1));
    // Backspace removes the X, and saving again must give back the original bytes.
    QTest::keyClick(p.Edit(), Qt::Key_Backspace);
    p.form1->Action2->trigger();
    QCOMPARE(ReadAll(path), bytes);
    QVERIFY(p.errors.isEmpty());
}

void TestDocuments::unencodableTextAsksForUtf8_data() {
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Save, yes") << false << true;
    QTest::newRow("Save, no") << false << false;
    QTest::newRow("Save As, yes") << true << true;
    QTest::newRow("Save As, no") << true << false;
}

void TestDocuments::unencodableTextAsksForUtf8() {
    // A Windows-1252 document with a typed character that the code page has not: Save asks
    // whether to save as UTF-8, naming where the character is. Yes writes UTF-8 and the
    // document stays UTF-8; No writes nothing and changes nothing.
    QFETCH(bool, saveAs);
    QFETCH(bool, yes);
    Program p;
    // "%2" in the names: the message fills its places once, not a file name's.
    const QString path = p.Doc(QStringLiteral("old %2.htm"));
    // The é is the single byte 0xE9, so the file opens as Windows-1252.
    const QByteArray old("<p>caf\xe9</p>\r\n<p></p>\r\n");
    WriteAll(path, old);
    p.Open(path);
    p.PlaceCaret(p.Position(1, 3));
    p.Type(QStringLiteral("\u03a9"));
    const QString target = saveAs ? p.Doc(QStringLiteral("new %1.htm")) : path;
    if (saveAs) p.answers << target;
    // The queued reply answers the UTF-8 question.
    p.replies << yes;
    (saveAs ? static_cast<QAction*>(p.form1->FileSaveAs1) : p.form1->Action2)->trigger();

    QCOMPARE(p.questions.size(), 1);
    QVERIFY2(p.questions.front().startsWith(
                 target + QStringLiteral(": line 2, column 4 holds a character that Windows-1252 "
                                         "cannot store.")),
             qPrintable(p.questions.front()));
    QVERIFY(p.errors.isEmpty());
    if (yes) {
        // Yes re-encodes the whole file, so the é written as one byte earlier becomes the two
        // UTF-8 bytes C3 A9.
        QCOMPARE(ReadAll(target), QByteArray("<p>caf\xc3\xa9</p>\r\n<p>\xce\xa9</p>\r\n"));
        QCOMPARE(p.form1->GetDocumentFormat().Encoding, TextEncoding::Utf8);
        QCOMPARE(p.Panel(), target);
        QCOMPARE(p.Flag(), QString());
        // UTF-8 from then on: more such text saves without a question.
        p.Type(QStringLiteral("\u65e5"));
        p.form1->Action2->trigger();
        QCOMPARE(p.questions.size(), 1);
        QCOMPARE(ReadAll(target),
                 QByteArray("<p>caf\xc3\xa9</p>\r\n<p>\xce\xa9\xe6\x97\xa5</p>\r\n"));
    } else {
        QCOMPARE(ReadAll(path), old);
        // With No, Save As does not even create the target file.
        QVERIFY(!QFile::exists(p.Doc(QStringLiteral("new %1.htm"))));
        QCOMPARE(p.form1->GetDocumentFormat().Encoding, TextEncoding::Windows1252);
        QCOMPARE(p.Panel(), path);
        QCOMPARE(p.Flag(), QStringLiteral("1"));
    }
    QVERIFY(p.errors.isEmpty());
}

void TestDocuments::closingYesAsksForUtf8Too_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestDocuments::closingYesAsksForUtf8Too() {
    // "Yes" at closing saves the same way. After No to the question the prompt stays, so that
    // the user chooses again: here "No", which closes without saving.
    QFETCH(bool, yes);
    Program p;
    const QString path = p.Doc(QStringLiteral("old.htm"));
    WriteAll(path, "caf\xe9\r\n");
    p.Open(path);
    p.PlaceCaret(0);
    p.Type(QStringLiteral("\u03a9"));
    p.replies << yes;
    // When the question is asked, this hook queues "No" for the prompt that comes back after the
    // question is refused.
    if (!yes) p.onQuestion = [&p] { p.AnswerPrompt(false); };
    // This is the first answer the close prompt gets.
    p.AnswerPrompt(true);
    QVERIFY(p.Close());
    QCOMPARE(p.questions.size(), 1);
    // A refused question shows the prompt again, which makes two prompts; Yes ends after one.
    QCOMPARE(p.prompts, yes ? 1 : 2);
    // Yes puts Ω in front and re-encodes é; No leaves the file's original bytes.
    QCOMPARE(ReadAll(path), yes ? QByteArray("\xce\xa9"
                                             "caf\xc3\xa9\r\n")
                                : QByteArray("caf\xe9\r\n"));
    QVERIFY(p.errors.isEmpty());
}

void TestDocuments::closingWithoutChangesAsksNothing() {
    Program p(QByteArray("[Vesk options]\r\n"));
    QCOMPARE(p.Flag(), QString());
    QVERIFY(p.Close());
    QCOMPARE(p.prompts, 0);
    // The settings file is written on close even when no prompt is shown.
    QVERIFY(QFile::exists(p.Settings()));
}

void TestDocuments::closingWithChangesNo() {
    Program p;
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
    QCOMPARE(p.prompts, 1);
    QVERIFY(QFile::exists(p.Settings()));
    // No saves nothing: the documents folder stays empty.
    QVERIFY(QDir(p.documents.path()).isEmpty());
}

void TestDocuments::closingYesOnUntitledCancelled() {
    // A cancelled Save As saved nothing: the prompt stays, and only "No" gives the text up.
    Program p;
    // The empty answer cancels the Save As that "Yes" opens on the untitled document.
    p.answers << QString();
    // Prompt answers are used in the order they are queued: first Yes, then No after the cancel.
    p.AnswerPrompt(true);
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
    QCOMPARE(p.prompts, 2);
    QVERIFY(p.errors.isEmpty());
    QVERIFY(QDir(p.documents.path()).isEmpty());
}

void TestDocuments::closingYesSaves() {
    Program p;
    p.answers << p.Doc(QStringLiteral("kept.htm"));
    p.AnswerPrompt(true);
    QVERIFY(p.Close());
    // Yes on the untitled document runs Save As with the queued name and writes the template.
    QVERIFY(ReadAll(p.Doc(QStringLiteral("kept.htm"))).startsWith("<html>\r\n"));
}

void TestDocuments::firstCloseCreatesAllKeys() {
    Program p;
    // CheckBox1 is unchecked before closing; the expected lines below give the three option values
    // that are saved.
    p.form1->CheckBox1->setChecked(false);
    p.AnswerPrompt(false);
    QVERIFY(p.Close());
    const QList<QByteArray> lines = ReadAll(p.Settings()).split('\n');
    QStringList keys;
    for (const QByteArray& line : lines)
        if (!line.trimmed().isEmpty())
            keys << QString::fromUtf8(line.trimmed()).section(u'=', 0, 0);
    // Thirteen entries in a fixed order: two section headers, three option keys, and eight
    // geometry keys.
    QCOMPARE(keys, (QStringList{"[Vesk options]", "Automatic Preview", "Word Wrap",
                                "Working Offline", "[Vesk Interface]", "Height", "Width", "Left",
                                "Top", "Height Pr", "Width Pr", "Left Pr", "Top Pr"}));
    QVERIFY(ReadAll(p.Settings())
                .contains("Automatic Preview=1\r\nWord Wrap=0\r\nWorking Offline=0\r\n"));
}

void TestDocuments::handAddedLinesSurvive() {
    Program p(QByteArray(
        "; my notes\r\n[Vesk options]\r\nWord Wrap=1\r\nMine=yes\r\n[Other]\r\nk=v\r\n"));
    QVERIFY(p.Close());
    const QByteArray after = ReadAll(p.Settings());
    // Existing lines keep their order and place, and the known key keeps its value from the file.
    QVERIFY(after.startsWith("; my notes\r\n[Vesk options]\r\n"));
    QVERIFY(after.contains("Mine=yes\r\n"));
    QVERIFY(after.contains("[Other]\r\nk=v\r\n"));
    QVERIFY(after.contains("Word Wrap=1\r\n"));
}

void TestDocuments::unwritableSettingsNeverTrap() {
    Program p;
    // A folder where the settings file should be cannot be written, even by the super-user.
    QVERIFY(QDir().mkdir(p.Settings()));
    const QString message =
        QStringLiteral("Unable to write to %1.\nIs a directory").arg(p.Settings());
    // The first failed write reports the error and leaves the window open without prompting.
    QVERIFY(!p.Close()); // the first failure keeps the window open, with no prompt
    QCOMPARE(p.errors, QStringList{message});
    QCOMPARE(p.prompts, 0);
    p.AnswerPrompt(false);
    // The second close reports the same error again but goes on to the prompt, so the window can
    // always be closed.
    QVERIFY(p.Close()); // a second close goes on to the prompt and ends
    QCOMPARE(p.errors, (QStringList{message, message}));
    QCOMPARE(p.prompts, 1);
}

void TestDocuments::settingsApplied_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QSize>("mainSize");
    QTest::newRow("word wrap 1")
        << QByteArray("[Vesk options]\r\nWord Wrap=1\r\nAutomatic Preview=1\r\n[Vesk Interface]\r\n"
                      "Height=300\r\nWidth=400\r\n")
        << true << true << QSize(400, 300);
    // Section and key names match in any letter case. "true" is not read as on, so wrap stays off.
    // Automatic Preview is absent in this row and comes out unchecked.
    QTest::newRow("word wrap true is off")
        << QByteArray("[vesk OPTIONS]\r\nword wrap=true\r\n[Vesk "
                      "Interface]\r\nHeight=0x64\r\nWidth=0X12c\r\n")
        << false << false << QSize(300, 100);
}

void TestDocuments::settingsApplied() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, wrap);
    QFETCH(bool, automatic);
    QFETCH(QSize, mainSize);
    Program p(ini);
    QCOMPARE(p.form1->CheckBox2->isChecked(), wrap);
    QCOMPARE(p.form1->Edit1->WordWrap(), wrap);
    QCOMPARE(p.form1->Check1->isChecked(), automatic);
    // The frame size comes from Width and Height in the settings.
    QCOMPARE(p.form1->frameGeometry().size(), mainSize);
    QCOMPARE(p.Flag(), QString());
}

// QTEST_MAIN creates the application object and runs every slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
