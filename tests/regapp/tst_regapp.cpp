// Tests of regapp's window: what it records, where, and what happens when it cannot; and of its
// command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "Application.h"
#include "CaptionBar.h"
#include "CommandLine.h"
#include "Timer.h"
#include "Unit1.h"

namespace {

// Returns a marker text instead of failing, so a missing file compares unequal to any expected
// content and shows up in the failure message.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<no file>");
    return file.readAll();
}

void PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Truncate makes a shorter content fully replace a longer earlier one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Shows the window and waits until its timer has run out.
void RunUntilExpiry(regapp::TForm1& form) {
    form.show();
    // Waits up to five seconds for the form's timer to become disabled, which is how the tests
    // detect that the wait has run out.
    QTRY_VERIFY_WITH_TIMEOUT(!form.Timer1->Enabled(), 5000);
}

// The wait shortened, where a test is not about the wait itself.
constexpr int kShortWait = 20;

} // namespace

class TestRegapp : public QObject {
    Q_OBJECT

  private:
    // The folder ends in a separator, so the expected location is this string with the file name
    // appended, as window checks.
    QString SharedFolder() const { return Shared->path() + u'/'; }
    // Lists every entry in the shared folder, hidden and system ones included, so a temporary file
    // left behind by a write would show up.
    QStringList SharedEntries() const {
        return QDir(Shared->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> Shared;
    // Title and text of each error box, in the order they were raised.
    QList<QPair<QString, QString>> Boxes;

  private slots:
    void initTestCase() {
        // ApplicationTitle is held as UTF-16 code units, hence fromUtf16. The box title that
        // failedWrite expects differs from the window's caption text.
        Application().SetTitle(QString::fromUtf16(regapp::ApplicationTitle));
        Application().SetErrorBox([this](const QString& title, const QString& text) {
            Boxes.append({title, text});
        });
    }

    // Each test gets a fresh shared folder, so a location file written by one test cannot satisfy
    // another.
    void init() {
        Shared = std::make_unique<QTemporaryDir>();
        QVERIFY(Shared->isValid());
        Boxes.clear();
    }
    void cleanup() { Shared.reset(); }

    void window() {
        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), SharedFolder());
        // The interval counts from the window's creation.
        QVERIFY(form.Timer1->Enabled());
        // 1500 ms is the wait a form gets when no fourth argument is passed; the other tests pass
        // kShortWait to shorten it.
        QCOMPARE(form.Timer1->Interval(), 1500);
        QVERIFY(form.Timer1->Pending());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Voz Ode"));
        QCOMPARE(form.Client->size(), QSize(115, 40));
        // The outer size is the client area plus the caption bar and a border on each side: 115
        // plus two borders wide, and 40 plus the caption height plus two borders high.
        QCOMPARE(form.size(), QSize(115 + 2 * TCaptionBar::kBorder,
                                    40 + TCaptionBar::kHeight + 2 * TCaptionBar::kBorder));
        // Equal minimum and maximum sizes make the window's size fixed.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        const Qt::WindowFlags flags = form.windowFlags();
        // The window is a frameless dialog: the caption is drawn by TCaptionBar, and none of the
        // system's buttons are asked for.
        QCOMPARE(form.windowType(), Qt::Dialog);
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        const auto* caption = form.findChild<TCaptionBar*>();
        QVERIFY(caption);
        QCOMPARE(caption->ShownText(), QStringLiteral("Voz Ode"));
        QCOMPARE(form.Label1->text(), QStringLiteral("Please wait.."));
        QCOMPARE(form.Label1->parentWidget(), form.Client);
        QCOMPARE(form.Label1->geometry(), QRect(24, 8, 60, 13));
        // The outer rectangle is centred on the available area of the screen the window is on.
        QCOMPARE(form.frameGeometry().center(), form.screen()->availableGeometry().center());
        QCOMPARE(form.LocationFile(), SharedFolder() + QStringLiteral("vesk.tcb"));
    }

    void recordsProgramFolder_data() {
        QTest::addColumn<QByteArray>("programFolder");
        QTest::addColumn<QByteArray>("expected");
        // The file holds the program folder's bytes followed by CR LF, unconverted; the row that
        // is not UTF-8 must come back byte for byte.
        QTest::newRow("plain") << QByteArray("/opt/site/") << QByteArray("/opt/site/\r\n");
        QTest::newRow("blanks and non-ASCII letters")
            << QByteArray("/home/zo\xc3\xab/Mes Sites/\xc5\x8csaka \xc3\xbcn\xc3\xaf/")
            << QByteArray("/home/zo\xc3\xab/Mes Sites/\xc5\x8csaka \xc3\xbcn\xc3\xaf/\r\n");
        // Latin-1 bytes, as an older system or an unpacked archive leaves them.
        QTest::newRow("not UTF-8")
            << QByteArray("/srv/caf\xe9 \xff/") << QByteArray("/srv/caf\xe9 \xff/\r\n");
        // A missing trailing separator is added before the line ending.
        QTest::newRow("separator added") << QByteArray("/opt/site") << QByteArray("/opt/site/\r\n");
    }
    void recordsProgramFolder() {
        QFETCH(QByteArray, programFolder);
        QFETCH(QByteArray, expected);
        regapp::TForm1 form(programFolder, SharedFolder(), nullptr, kShortWait);
        // Nothing is recorded until the timer runs out.
        QVERIFY(!form.Recorded());
        RunUntilExpiry(form);
        QVERIFY(!form.isVisible());
        QVERIFY(form.Recorded());
        QCOMPARE(Boxes, (QList<QPair<QString, QString>>{}));
        QCOMPARE(FileBytes(form.LocationFile()), expected);
        // Only the one file remains, with no temporary or backup file left beside it.
        QCOMPARE(SharedEntries(), QStringList{QStringLiteral("vesk.tcb")});
    }

    // The old file is longer and has a second line. The result must hold only the new line, so a
    // write that merely overwrote the start of the file would leave a tail behind.
    void laterRunReplacesTheWholeFile() {
        PutFile(SharedFolder() + QStringLiteral("vesk.tcb"),
                "/a/much/longer/folder/of/an/older/run/\r\nand a second line\r\n");
        {
            // The inner braces destroy the first window before the second is built, so the two
            // runs do not overlap.
            regapp::TForm1 first(QByteArrayLiteral("/srv/first run/"), SharedFolder(), nullptr,
                                 kShortWait);
            RunUntilExpiry(first);
        }
        regapp::TForm1 second(QByteArrayLiteral("/srv/second/"), SharedFolder(), nullptr,
                              kShortWait);
        RunUntilExpiry(second);
        QCOMPARE(FileBytes(second.LocationFile()), QByteArray("/srv/second/\r\n"));
        QCOMPARE(Boxes.size(), 0);
    }

    void keysDoNothingWhileWaiting() {
        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), SharedFolder());
        form.show();
        // While the wait is running, Escape and a click neither close the window nor stop the
        // timer. The window hides itself only when the wait runs out, and by then the file has
        // been written.
        QTest::keyClick(&form, Qt::Key_Escape);
        QTest::mouseClick(&form, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QVERIFY(form.Timer1->Enabled());
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 5000);
        QCOMPARE(FileBytes(form.LocationFile()), QByteArray("/opt/site/\r\n"));
    }

    void failedWrite_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("reason"); // the system's, on a line of its own
        // Each row makes the write fail in its own way and names the way the window is closed
        // afterwards. The reasons are the usual POSIX texts for ENOENT, EACCES and EISDIR.
        QTest::newRow("missing shared folder") << "missing folder"
                                               << "Escape"
                                               << "No such file or directory";
        QTest::newRow("read-only file") << "read-only file"
                                        << "click"
                                        << "Permission denied";
        QTest::newRow("folder at the path") << "folder at the path"
                                            << "Return"
                                            << "Is a directory";
        QTest::newRow("missing folder, click on the caption") << "missing folder"
                                                              << "caption click"
                                                              << "No such file or directory";
    }
    void failedWrite() {
        QFETCH(QString, setup);
        QFETCH(QString, closing);
        QFETCH(QString, reason);
        QString shared = SharedFolder();
        const QString location = shared + QStringLiteral("vesk.tcb");
        if (setup == "missing folder") {
            // The form is given a subfolder that does not exist. location still points into the
            // parent folder, and that folder must stay empty.
            shared += QStringLiteral("absent/");
        } else if (setup == "read-only file") {
            PutFile(location, "/old/run/\r\n");
            // With only read bits set, the owner cannot write the file either; an account that
            // ignores file permissions would not see this failure.
            QVERIFY(QFile::setPermissions(location,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else {
            // A folder carrying the file's name makes opening that path as a file fail.
            QVERIFY(QDir(shared).mkdir(QStringLiteral("vesk.tcb")));
        }
        // These snapshots are taken before the form exists, so the comparisons below show that the
        // failure changed nothing on disk.
        const QStringList entriesBefore = SharedEntries();
        const QByteArray bytesBefore = FileBytes(location);

        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), shared, nullptr, kShortWait);
        RunUntilExpiry(form);
        // One box is expected: "Cannot create file", the path and a full stop, then the reason on
        // a line of its own. For the missing-folder row the path is the one under absent/.
        const QList<QPair<QString, QString>> expectedBoxes = {
            {QStringLiteral("Corvale Voz Ode"),
             QStringLiteral("Cannot create file ") + form.LocationFile() + u'.' + u'\n' + reason}};
        QCOMPARE(Boxes, expectedBoxes);
        QCOMPARE(FileBytes(location), bytesBefore);
        QCOMPARE(SharedEntries(), entriesBefore);
        // The window stays, says how to end it, and nothing more runs.
        QVERIFY(form.isVisible());
        QVERIFY(!form.Timer1->Enabled());
        QCOMPARE(form.Label1->text(), QStringLiteral("Press Esc to close"));

        // After a failure, Escape, Return, a click on the caption bar and a click on the window
        // each close it, unlike while the wait is running.
        if (closing == "Escape")
            QTest::keyClick(&form, Qt::Key_Escape);
        else if (closing == "Return")
            QTest::keyClick(&form, Qt::Key_Return);
        else if (closing == "caption click")
            QTest::mouseClick(form.findChild<TCaptionBar*>(), Qt::LeftButton);
        else
            QTest::mouseClick(&form, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        // Closing the window raises no further box.
        QCOMPARE(Boxes.size(), 1);
        // The program's exit status comes from here.
        QVERIFY(!form.Recorded());
    }

    // A symbolic link placed at the file's path and pointing elsewhere must be replaced by a
    // regular file, and the linked-to file must keep its content.
    void plantedLinkIsReplacedNotFollowed() {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
        PutFile(victim, "do not touch\r\n");
        const QString location = SharedFolder() + QStringLiteral("vesk.tcb");
        QVERIFY(QFile::link(victim, location));
        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), SharedFolder(), nullptr, kShortWait);
        RunUntilExpiry(form);
        QCOMPARE(Boxes.size(), 0);
        QCOMPARE(FileBytes(victim), QByteArray("do not touch\r\n"));
        // isSymLink checks the entry at the path itself, not the file it points to.
        QVERIFY(!QFileInfo(location).isSymLink());
        QCOMPARE(FileBytes(location), QByteArray("/opt/site/\r\n"));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        using A = regapp::TCommandLine::Action;
        // ParseCommandLine gets the arguments without argv[0]. Only no arguments, "--" alone,
        // --help, -h and --version are accepted; an empty argument, a lone dash, a folder or
        // anything after "--" is an error.
        QTest::newRow("nothing") << QStringList{} << int(A::Run);
        QTest::newRow("only the end of options") << QStringList{"--"} << int(A::Run);
        QTest::newRow("--help") << QStringList{"--help"} << int(A::Help);
        QTest::newRow("-h") << QStringList{"-h"} << int(A::Help);
        QTest::newRow("--version") << QStringList{"--version"} << int(A::Version);
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(A::Error);
        // A folder given would suggest that it is the one recorded; it never is.
        QTest::newRow("a folder") << QStringList{"/opt/site"} << int(A::Error);
        QTest::newRow("a lone dash") << QStringList{"-"} << int(A::Error);
        QTest::newRow("an empty argument") << QStringList{""} << int(A::Error);
        QTest::newRow("--help after --") << QStringList{"--", "--help"} << int(A::Error);
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        const regapp::TCommandLine line = regapp::ParseCommandLine(arguments);
        QCOMPARE(int(line.What), action);
        // A message is present exactly when the action is Error.
        QCOMPARE(line.Message.isEmpty(), action != int(regapp::TCommandLine::Action::Error));
    }

    // What is asked to be printed is answered before Qt has seen the arguments: its own options
    // are still among them.
    void printingAsked_data() {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<int>("action");
        using A = regapp::TCommandLine::Action;
        // PrintingAsked looks only for help and version. Qt's options and unknown options are
        // passed over, the first of help or version decides, and nothing after "--" counts.
        QTest::newRow("nothing") << QList<QByteArray>{} << int(A::Run);
        QTest::newRow("--help") << QList<QByteArray>{"--help"} << int(A::Help);
        QTest::newRow("-h after Qt's options")
            << QList<QByteArray>{"-platform", "offscreen", "-h"} << int(A::Help);
        QTest::newRow("--version") << QList<QByteArray>{"--version"} << int(A::Version);
        QTest::newRow("the first one decides")
            << QList<QByteArray>{"--version", "--help"} << int(A::Version);
        QTest::newRow("after --") << QList<QByteArray>{"--", "--help"} << int(A::Run);
        QTest::newRow("unknown option") << QList<QByteArray>{"--frobnicate"} << int(A::Run);
    }
    void printingAsked() {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(int, action);
        std::vector<const char*> argv{"regapp"};
        for (const QByteArray& argument : arguments)
            argv.push_back(argument.constData());
        // argv ends with a null pointer, as in a real main, and the count passed in leaves that
        // pointer out.
        argv.push_back(nullptr);
        QCOMPARE(int(regapp::PrintingAsked(int(argv.size()) - 1, argv.data())), action);
    }
};

QTEST_MAIN(TestRegapp)
#include "tst_regapp.moc"
