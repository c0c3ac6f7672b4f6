// Folders named by bytes that are not UTF-8: the path that reaches them, the program's own
// files read and written through it, the name messages show, and the running program's folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Application.h"
#include "DocumentText.h"
#include "Errors.h"
#include "FolderHandle.h"
#include "ProfileFile.h"

namespace {

// The files below are named by their bytes, which QFile cannot do for names that are not
// UTF-8: these go to the system directly.
QByteArray ReadBytes(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QByteArrayLiteral("<no file>");
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

bool WriteBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool whole = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && whole;
}

QByteArrayList Entries(const QByteArray& folder) {
    QByteArrayList names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
        names << QByteArray::fromStdString(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestFolderHandle : public QObject {
    Q_OBJECT

  private:
    QByteArray Root() const { return QFile::encodeName(Temporary->path()) + '/'; }
    // A folder in the temporary one, made from its bytes; its full name with a trailing "/".
    QByteArray MakeFolder(const QByteArray& name) const {
        const QByteArray folder = Root() + name + '/';
        return ::mkdir(folder.constData(), 0700) == 0 ? folder : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> Temporary;

  private slots:
    void init() {
        Temporary = std::make_unique<QTemporaryDir>();
        QVERIFY(Temporary->isValid());
    }
    void cleanup() {
        // QTemporaryDir cannot name what is in a folder whose name is not UTF-8.
        std::filesystem::remove_all(Root().toStdString());
        Temporary.reset();
    }

    void textNamesStayText_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QByteArray("/opt/site/") << QStringLiteral("/opt/site/");
        QTest::newRow("separator added") << QByteArray("/opt/site") << QStringLiteral("/opt/site/");
        QTest::newRow("blanks and non-ASCII letters")
            << QByteArray("/srv/Mes Sites/\xc5\x8csaka caf\xc3\xa9/")
            << QStringLiteral("/srv/Mes Sites/\u014csaka caf\u00e9/");
        // Text needs no handle, even for a folder that does not exist.
        QTest::newRow("missing folder")
            << QByteArray("/no/such/folder/") << QStringLiteral("/no/such/folder/");
    }
    void textNamesStayText() {
        QFETCH(QByteArray, folder);
        QFETCH(QString, path);
        QCOMPARE(PathForFolder(folder), path);
        QCOMPARE(ShownPath(path + QStringLiteral("vesk.ini")), path + QStringLiteral("vesk.ini"));
    }

    void otherBytesGoThroughAHandle() {
        const QByteArray folder = MakeFolder("caf\xe9");
        QVERIFY(!folder.isEmpty());
        const QString path = PathForFolder(folder);
        QVERIFY2(path.startsWith(QLatin1String("/proc/self/fd/")) && path.endsWith(u'/'),
                 qPrintable(path));
        QVERIFY(QFileInfo(path).isDir());
        // One handle per folder, however it is asked for.
        QCOMPARE(PathForFolder(folder.chopped(1)), path);
        const QByteArray other = MakeFolder("caf\xe9 \xff");
        QVERIFY(!other.isEmpty());
        QVERIFY(PathForFolder(other) != path);

        // Messages name the folder itself; a byte that is not UTF-8 shows as U+FFFD.
        const QString shown = QFile::decodeName(Root()) + QStringLiteral("caf\uFFFD/");
        QCOMPARE(ShownPath(path + QStringLiteral("vesk.ini")), shown + QStringLiteral("vesk.ini"));
        QCOMPARE(ShownPath(path.chopped(1)), shown);
        QCOMPARE(EIniFileError(path + QStringLiteral("vesk.ini")).Message(),
                 QStringLiteral("Unable to write to ") + shown + QStringLiteral("vesk.ini"));
        QCOMPARE(EFOpenError(path + QStringLiteral("veskhelp.txt")).Message(),
                 QStringLiteral("Cannot open file ") + shown + QStringLiteral("veskhelp.txt"));
        // Only a handle this program opened is translated.
        const QString foreign = path.chopped(1) + QStringLiteral("9/vesk.ini");
        QCOMPARE(ShownPath(foreign), foreign);
    }

    void canonicalPathsStayUsable() {
        // A canonical path that is not UTF-8 is given under its folder's handle, so that it
        // still names the file; links and dot segments resolve as realpath resolves them.
        const QByteArray folder = MakeFolder("caf\xe9");
        QVERIFY(!folder.isEmpty());
        QVERIFY(WriteBytes(folder + "page.html", "x"));
        const QString handle = PathForFolder(folder);
        QCOMPARE(CanonicalFilePath(handle + QStringLiteral("page.html")),
                 handle + QStringLiteral("page.html"));
        QCOMPARE(CanonicalFilePath(handle + QStringLiteral("./page.html")),
                 handle + QStringLiteral("page.html"));
        QCOMPARE(CanonicalFilePath(handle), handle.chopped(1));
        QVERIFY(::symlink((folder + "page.html").constData(), (Root() + "link.html").constData()) ==
                0);
        QCOMPARE(CanonicalFilePath(QFile::decodeName(Root()) + QStringLiteral("link.html")),
                 handle + QStringLiteral("page.html"));
        // Text stays text; a missing file and a name that is not UTF-8 itself have no form.
        const QString text = QFile::decodeName(Root()) + QStringLiteral("plain.html");
        QVERIFY(WriteBytes(QFile::encodeName(text), "y"));
        QCOMPARE(CanonicalFilePath(text), QFileInfo(text).canonicalFilePath());
        QCOMPARE(CanonicalFilePath(handle + QStringLiteral("missing.html")), QString());
        QVERIFY(WriteBytes(folder + "\xff.html", "z"));
        QVERIFY(::symlink((folder + "\xff.html").constData(), (Root() + "odd.html").constData()) ==
                0);
        QCOMPARE(CanonicalFilePath(QFile::decodeName(Root()) + QStringLiteral("odd.html")),
                 QString());
    }

    void unopenableFolderKeepsItsShownName() {
        // Nothing there to open: the name is the best that text can give, and points nowhere.
        const QByteArray missing = Root() + "gone \xe9/";
        const QString path = PathForFolder(missing);
        QCOMPARE(path, QFile::decodeName(Root()) + QStringLiteral("gone \uFFFD/"));
        QVERIFY(!QFileInfo::exists(path));
    }

    void programFilesThroughTheHandle() {
        const QByteArray folder = MakeFolder("caf\xe9");
        QVERIFY(!folder.isEmpty());
        const QString path = PathForFolder(folder);
        const QString ini = path + QStringLiteral("vesk.ini");
        const QByteArray planted("[Vesk options]\r\nWord Wrap=1\r\n");
        QVERIFY(WriteBytes(folder + "vesk.ini", planted));
        QVERIFY(WriteBytes(folder + "veskhelp.txt", "Help text\r\n"));

        // Reading, as the start-up and the help window do.
        QVERIFY(QFileInfo(ini).isFile());
        QFile help(path + QStringLiteral("veskhelp.txt"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        QCOMPARE(help.readAll(), QByteArray("Help text\r\n"));
        QCOMPARE(QDir(path).entryList(QDir::Files),
                 (QStringList{QStringLiteral("vesk.ini"), QStringLiteral("veskhelp.txt")}));
        TIniFile settings(ini);
        QCOMPARE(settings.ReadString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"),
                                     QString()),
                 QStringLiteral("1"));

        // Writing, as closing does: the file in the folder itself is replaced, nothing is left
        // beside it, and no folder of a look-alike name appears.
        settings.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"),
                             QStringLiteral("0"));
        settings.WriteString(QStringLiteral("Vesk Interface"), QStringLiteral("Left"),
                             QStringLiteral("12"));
        QCOMPARE(ReadBytes(folder + "vesk.ini"),
                 QByteArray("[Vesk options]\r\nWord Wrap=0\r\n[Vesk Interface]\r\nLeft=12\r\n"));
        WriteFileAtomically(path + QStringLiteral("new.txt"), "new\r\n");
        QCOMPARE(ReadBytes(folder + "new.txt"), QByteArray("new\r\n"));
        QCOMPARE(Entries(folder), (QByteArrayList{"new.txt", "vesk.ini", "veskhelp.txt"}));
        QCOMPARE(Entries(Root()), QByteArrayList{"caf\xe9"});

        // A failed write names the file as users read it.
        QCOMPARE(::chmod((folder + "new.txt").constData(), 0444), 0);
        try {
            WriteFileAtomically(path + QStringLiteral("new.txt"), "again\r\n");
            QFAIL("a read-only file was replaced");
        } catch (const EFCreateError& error) {
            QCOMPARE(error.Message(), QStringLiteral("Cannot create file ") +
                                          QFile::decodeName(Root()) +
                                          QStringLiteral("caf\uFFFD/new.txt"));
        }
        QCOMPARE(ReadBytes(folder + "new.txt"), QByteArray("new\r\n"));
    }

    void runningProgramsFolder() {
        // This test lies in a folder named in UTF-8, where the folder is what Qt reports.
        const QString reported = QCoreApplication::applicationDirPath() + u'/';
        QCOMPARE(TApplication::ProgramFolderBytes(), QFile::encodeName(reported));
        QCOMPARE(TApplication::ProgramFolder(), reported);
    }
};

QTEST_GUILESS_MAIN(TestFolderHandle)
#include "tst_folderhandle.moc"
