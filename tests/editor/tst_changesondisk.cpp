// Drives the real main window while another program changes, replaces or removes the file it
// has open: nothing is overwritten without the user's word, and nothing is asked when nothing
// changed.
#include <QFileInfo>
#include <QTextDocument>

#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <utime.h>

#include "FileSystem.h"
#include "FileWriter.h"
#include "Program.h"

namespace {

const QString kReloadQuestion = QStringLiteral("was changed by another program.");

// What another program does to the file.
enum class Change { Append, Replace, ReplaceWithSameBytes, Touch, RewriteInPlace };

void ChangeFile(const QString& path, Change change, const QByteArray& text) {
    switch (change) {
    case Change::Append: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(text);
        break;
    }
    case Change::RewriteInPlace:
        WriteAll(path, text);
        break;
    case Change::Replace:
    case Change::ReplaceWithSameBytes: {
        // As a checkout does: a new file renamed over the old one.
        const QString fresh = path + QStringLiteral(".new");
        WriteAll(fresh, change == Change::Replace ? text : ReadAll(path));
        QCOMPARE(
            std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()),
            0);
        break;
    }
    case Change::Touch: {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        const utimbuf later{info.st_atime + 100, info.st_mtime + 100};
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &later), 0);
        break;
    }
    }
}

} // namespace

class TestChangesOnDisk : public QObject {
    Q_OBJECT
  private slots:
    void changedFileIsAsked_data();
    void changedFileIsAsked();
    void sameBytesAreNoChange_data();
    void sameBytesAreNoChange();
    void saveAsksBeforeOverwriting_data();
    void saveAsksBeforeOverwriting();
    void ownSavesAreNoChange();
    void removedFileIsWrittenAgain();
    void activatingTheWindowLooks();
    void interruptedSaveIsReported();
};

void TestChangesOnDisk::changedFileIsAsked_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("edited"); // unsaved edits in the editor
    QTest::addColumn<bool>("reload");
    for (const auto& [name, change] :
         {std::pair{"appended", Change::Append}, std::pair{"replaced", Change::Replace},
          std::pair{"rewritten in place", Change::RewriteInPlace}})
        for (const bool edited : {false, true})
            for (const bool reload : {false, true})
                QTest::addRow("%s, %s, %s", name, edited ? "edited" : "unedited",
                              reload ? "reload" : "keep")
                    << change << edited << reload;
}

void TestChangesOnDisk::changedFileIsAsked() {
    // Yes reloads the file (and Undo brings the editor's text back); No keeps the editor's
    // text, which then counts as unsaved and which Save writes without asking again.
    QFETCH(Change, change);
    QFETCH(bool, edited);
    QFETCH(bool, reload);
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\n");
    p.Open(path);
    if (edited) {
        p.PlaceCaret(0);
        p.Type(QStringLiteral("mine "));
    }
    const QString before = p.Text();
    ChangeFile(path, change, "<p>theirs, longer</p>\n");
    const QByteArray theirs = ReadAll(path);
    p.replies << reload;
    QCOMPARE(p.form1->NoticeChangesOnDisk(), reload);
    QCOMPARE(p.questions.size(), 1);
    QVERIFY2(p.questions.front().startsWith(path + u' ' + kReloadQuestion),
             qPrintable(p.questions.front()));
    if (reload) {
        QCOMPARE(p.Text(),
                 QString::fromUtf8(theirs).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(p.Flag(), QString());
        p.Edit()->undo();
        QCOMPARE(p.Text(), before);
        QCOMPARE(p.Flag(), QStringLiteral("1"));
    } else {
        QCOMPARE(p.Text(), before);
        QCOMPARE(p.Flag(), QStringLiteral("1"));
    }
    // Asked once: the same change is not asked about again.
    QVERIFY(!p.form1->NoticeChangesOnDisk());
    p.form1->Action2->trigger();
    QCOMPARE(p.questions.size(), 1);
    QCOMPARE(QString::fromUtf8(ReadAll(path)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
             p.Text());
    QVERIFY(p.errors.isEmpty());
}

void TestChangesOnDisk::sameBytesAreNoChange_data() {
    QTest::addColumn<Change>("change");
    QTest::newRow("touched") << Change::Touch;
    QTest::newRow("replaced by the same bytes") << Change::ReplaceWithSameBytes;
}

void TestChangesOnDisk::sameBytesAreNoChange() {
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    p.Open(path);
    QFETCH(Change, change);
    ChangeFile(path, change, QByteArray());
    QVERIFY(!p.form1->NoticeChangesOnDisk());
    p.PlaceCaret(0);
    p.Type(QStringLiteral("X"));
    p.form1->Action2->trigger();
    QVERIFY(p.questions.isEmpty());
    QVERIFY(p.notices.isEmpty());
    QCOMPARE(ReadAll(path), QByteArray("X<p>one</p>\r\n"));
}

void TestChangesOnDisk::saveAsksBeforeOverwriting_data() {
    QTest::addColumn<bool>("reload");
    QTest::newRow("reload") << true;
    QTest::newRow("keep mine") << false;
}

void TestChangesOnDisk::saveAsksBeforeOverwriting() {
    // The window never became active in between: Save itself looks before it writes.
    QFETCH(bool, reload);
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    p.Open(path);
    p.PlaceCaret(0);
    p.Type(QStringLiteral("mine "));
    ChangeFile(path, Change::Append, "<p>theirs</p>\r\n");
    p.replies << reload;
    p.form1->Action2->trigger();
    QCOMPARE(p.questions.size(), 1);
    if (reload) {
        QCOMPARE(ReadAll(path), QByteArray("<p>one</p>\r\n<p>theirs</p>\r\n"));
        QCOMPARE(p.Text(), QStringLiteral("<p>one</p>\n<p>theirs</p>\n"));
        QCOMPARE(p.Flag(), QString());
    } else {
        QCOMPARE(ReadAll(path), QByteArray("mine <p>one</p>\r\n"));
        QCOMPARE(p.Flag(), QString());
    }
}

void TestChangesOnDisk::ownSavesAreNoChange() {
    // The editor's own saves, on either of the writer's paths, never look like another
    // program's: a file with a second name is written in place.
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                            QFile::encodeName(p.Doc(QStringLiteral("second.htm"))).constData()),
                     0);
        p.Open(path);
        for (int save = 0; save < 3; ++save) {
            p.Type(QStringLiteral("x"));
            p.form1->Action2->trigger();
            QVERIFY(!p.form1->NoticeChangesOnDisk());
        }
        p.answers << p.Doc(QStringLiteral("copy.htm"));
        p.form1->FileSaveAs1->trigger();
        QVERIFY(!p.form1->NoticeChangesOnDisk());
    }
    QVERIFY(p.questions.isEmpty());
    QVERIFY(p.notices.isEmpty());
    QVERIFY(p.errors.isEmpty());
}

void TestChangesOnDisk::removedFileIsWrittenAgain() {
    // A removed file leaves the text in the editor alone: the user is told once, closing asks
    // about it, and Save writes it again.
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    p.Open(path);
    QVERIFY(QFile::remove(path));
    QVERIFY(!p.form1->NoticeChangesOnDisk());
    QVERIFY(!p.form1->NoticeChangesOnDisk());
    QCOMPARE(p.notices, QStringList{path + QStringLiteral(" was removed or renamed by another "
                                                          "program. The editor keeps its text; "
                                                          "Save writes it there again.")});
    QCOMPARE(p.Flag(), QStringLiteral("1"));
    p.form1->Action2->trigger();
    QCOMPARE(ReadAll(path), QByteArray("<p>one</p>\r\n"));
    QVERIFY(p.questions.isEmpty());
    // Put back by another program afterwards: that is a change again.
    ChangeFile(path, Change::Replace, "<p>theirs</p>");
    p.replies << true;
    QVERIFY(p.form1->NoticeChangesOnDisk());
    QCOMPARE(p.Text(), QStringLiteral("<p>theirs</p>"));
}

void TestChangesOnDisk::activatingTheWindowLooks() {
    Program p;
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    p.Open(path);
    p.form4->activateWindow();
    QTRY_VERIFY(!p.form1->isActiveWindow());
    ChangeFile(path, Change::Append, "<p>theirs</p>\r\n");
    p.replies << false;
    p.form1->activateWindow();
    QTRY_COMPARE(p.questions.size(), 1);
    QCOMPARE(p.Text(), QStringLiteral("<p>one</p>\n"));
    // Coming back once more asks nothing new.
    p.form4->activateWindow();
    QTRY_VERIFY(!p.form1->isActiveWindow());
    p.form1->activateWindow();
    QTRY_VERIFY(p.form1->isActiveWindow());
    QTest::qWait(50);
    QCOMPARE(p.questions.size(), 1);
}

// Stops a save as a crash would, at its first write into the document itself, once the
// writer has made its backup.
class TStopAtDocumentWrite : public TFileSystem {
  public:
    explicit TStopAtDocumentWrite(ino_t document) : Document(document) {}
    ssize_t Write(int fd, const char* data, std::size_t size, off_t at) override {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_ino == Document) throw std::runtime_error("stopped");
        return TFileSystem::Write(fd, data, size, at);
    }

  private:
    ino_t Document;
};

void TestChangesOnDisk::interruptedSaveIsReported() {
    // A file with a second name is saved in place, after a backup; a save that never ended
    // leaves that backup, and opening the file says where it is. A save that ends removes it.
    Program p;
    QTemporaryDir cache;
    SetBackupFolder(cache.path() + u'/');
    const QString path = p.Doc(QStringLiteral("page.htm"));
    WriteAll(path, "<p>one</p>\r\n");
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(p.Doc(QStringLiteral("second.htm"))).constData()),
             0);
    p.Open(path);
    p.Type(QStringLiteral("x"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    TStopAtDocumentWrite stopping(info.st_ino);
    SetFileSystemForTests(&stopping);
    p.form1->Action2->trigger();
    SetFileSystemForTests(nullptr);
    const QString backup = InterruptedSaveBackup(path);
    QVERIFY(!backup.isEmpty());
    QCOMPARE(ReadAll(backup), QByteArray("<p>one</p>\r\n"));

    p.Open(path);
    QCOMPARE(p.notices, QStringList{QStringLiteral("The last save of %1 was interrupted before "
                                                   "it was complete. The file's content from "
                                                   "before that save is kept in %2.")
                                        .arg(path, backup)});
    p.Type(QStringLiteral("y"));
    p.form1->Action2->trigger();
    QVERIFY(InterruptedSaveBackup(path).isEmpty());
    p.Open(path);
    QCOMPARE(p.notices.size(), 1);
    SetBackupFolder(QString());
}

QTEST_MAIN(TestChangesOnDisk)
#include "tst_changesondisk.moc"
