// The error types' messages, the integer conversion and the application's one guard; the
// boxes' texts with the system's reason, also from the settings file's real failures.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <functional>

#include "Application.h"
#include "Errors.h"
#include "FileWriter.h"
#include "ProfileFile.h"

namespace {

// The text of the box the guard shows for what `body` raises; empty when it raises nothing.
QString BoxFor(const std::function<void()>& body) {
    // Starts empty and stays so when the guard raises nothing, because the box is then never
    // called and `text` is never written.
    QString text;
    // The box is swapped for a lambda that keeps only the shown text and ignores the title, so
    // what the guard would show can be compared as a string.
    Application().SetErrorBox([&](const QString&, const QString& shown) { text = shown; });
    Application().Guard(body);
    // The lambda holds `text` by reference, and `text` dies when this function returns; the box is
    // emptied first so that no later guard writes into it.
    Application().SetErrorBox({});
    return text;
}

} // namespace

class TestErrors : public QObject {
    Q_OBJECT
  private slots:
    void messages_data();
    void messages();
    void strToInt_data();
    void strToInt();
    void guardShowsTheBoxAndSwallows();
    void boxGivesTheReason_data();
    void boxGivesTheReason();
    void settingsBoxGivesTheReason_data();
    void settingsBoxGivesTheReason();
};

void TestErrors::messages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Each row builds its error and takes Message() while the rows are made, so messages() only
    // compares two strings.
    QTest::newRow("open") << EFOpenError(QStringLiteral("/tmp/a b.htm")).Message()
                          << QStringLiteral("Cannot open file /tmp/a b.htm");
    QTest::newRow("create") << EFCreateError(QStringLiteral("/x/temp.vkp")).Message()
                            << QStringLiteral("Cannot create file /x/temp.vkp");
    QTest::newRow("settings") << EIniFileError(QStringLiteral("/p/vesk.ini")).Message()
                              << QStringLiteral("Unable to write to /p/vesk.ini");
    QTest::newRow("conversion") << EConvertError(QStringLiteral("12a")).Message()
                                << QStringLiteral("'12a' is not a valid integer value");
    QTest::newRow("timers") << EOutOfResources().Message()
                            << QStringLiteral("Not enough timers available");
    // With no description, the message falls back to the code in eight hexadecimal digits:
    // 0x80004005 gives "OLE error 80004005".
    QTest::newRow("ole without description")
        << EOleError(0x80004005u, QString()).Message() << QStringLiteral("OLE error 80004005");
    // A given description replaces the code, and its trailing blank, CR LF and final full stop are
    // all removed: "Unspecified error. \r\n" gives "Unspecified error".
    QTest::newRow("ole description trimmed")
        << EOleError(0x80004005u, QStringLiteral("Unspecified error. \r\n")).Message()
        << QStringLiteral("Unspecified error");
    // The name goes into the message as it is, so "%1" and "%s" in it are not read as
    // placeholders.
    QTest::newRow("a percent sign in a name stays")
        << EFOpenError(QStringLiteral("/tmp/%1 %s.htm")).Message()
        << QStringLiteral("Cannot open file /tmp/%1 %s.htm");
}

void TestErrors::messages() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(message, expected);
}

void TestErrors::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Only read for valid rows; invalid rows carry 0 so that the column has a value.
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << QStringLiteral("0") << true << 0;
    QTest::newRow("negative") << QStringLiteral("-12") << true << -12;
    QTest::newRow("leading blanks") << QStringLiteral("  7") << true << 7;
    // The prefixes "0x", "0X" and "$" mark hexadecimal: "0x64" gives 100, "0X1F" gives 31 and
    // "$10" gives 16.
    QTest::newRow("hexadecimal") << QStringLiteral("0x64") << true << 100;
    QTest::newRow("hexadecimal capital") << QStringLiteral("0X1F") << true << 31;
    QTest::newRow("dollar hexadecimal") << QStringLiteral("$10") << true << 16;
    QTest::newRow("largest") << QStringLiteral("2147483647") << true << 2147483647;
    // 2147483648 does not fit an int, so the literal is written as a long long, negated there, and
    // then narrowed to int.
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
    // One past the largest 32-bit int, so it has no value and must raise.
    QTest::newRow("beyond 32 bits") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    // Blanks are allowed before the digits but not after them.
    QTest::newRow("trailing blank") << QStringLiteral("5 ") << false << 0;
    QTest::newRow("decimal point") << QStringLiteral("1.5") << false << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << false << 0;
    QTest::newRow("bare prefix") << QStringLiteral("0x") << false << 0;
}

void TestErrors::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // A valid text must give its value. An invalid one must raise EConvertError with the text
    // quoted in the message, and StrToIntDef must give the default instead of raising.
    if (valid) {
        QCOMPARE(StrToInt(text), value);
    } else {
        try {
            StrToInt(text);
            QFAIL("no error raised");
        } catch (const EConvertError& error) {
            QCOMPARE(error.Message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
        // -7 is not 0, so a StrToIntDef that returned 0 for bad input would fail here.
        QCOMPARE(StrToIntDef(text, -7), -7);
    }
}

void TestErrors::guardShowsTheBoxAndSwallows() {
    QStringList boxes;
    Application().SetTitle(QStringLiteral("Vesk Web Editor Basic"));
    // The box collects the title and then the text, so `boxes` holds two entries for each box
    // shown.
    Application().SetErrorBox(
        [&](const QString& title, const QString& text) { boxes << title << text; });
    bool after = false;
    // Guard returns false when the body raises, and the exception goes no further than the guard.
    const bool ok = Application().Guard([&] {
        throw EFCreateError(QStringLiteral("/nowhere/temp.vkp"));
        // Never runs, because the throw leaves the body; `after` staying false shows that the
        // guard does not resume it.
        after = true;
    });
    QVERIFY(!ok);
    QVERIFY(!after);
    QCOMPARE(boxes, (QStringList{QStringLiteral("Vesk Web Editor Basic"),
                                 QStringLiteral("Cannot create file /nowhere/temp.vkp.")}));
    boxes.clear();
    // A message that already ends in a full stop gets no second one.
    Application().Guard([] { throw EVeskError(QStringLiteral("Done.")); });
    // value() gives an empty string rather than failing if no box came, so a missing box shows up
    // as a plain mismatch.
    QCOMPARE(boxes.value(1), QStringLiteral("Done."));
    // A body that raises nothing makes Guard return true.
    QVERIFY(Application().Guard([] {}));
    // `boxes` is a local held by reference, so the box is emptied before the function returns.
    Application().SetErrorBox({});
}

void TestErrors::boxGivesTheReason_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString page = QStringLiteral("/x/y.htm");
    // Each error is thrown from inside BoxFor's guard, and the row keeps the text the box would
    // show.
    const auto box = [](const EVeskError& error) { return BoxFor([&error] { throw error; }); };
    // The errno passed as the second argument puts the system's wording for it on a second line:
    // EACCES gives "Permission denied".
    QTest::newRow("permission") << box(EFCreateError(page, EACCES))
                                << QStringLiteral(
                                       "Cannot create file /x/y.htm.\nPermission denied");
    QTest::newRow("disk full") << box(EFCreateError(page, ENOSPC))
                               << QStringLiteral(
                                      "Cannot create file /x/y.htm.\nNo space left on device");
    QTest::newRow("name too long")
        << box(EFOpenError(page, ENAMETOOLONG))
        << QStringLiteral("Cannot open file /x/y.htm.\nFile name too long");
    QTest::newRow("missing") << box(EFOpenError(page, ENOENT))
                             << QStringLiteral(
                                    "Cannot open file /x/y.htm.\nNo such file or directory");
    QTest::newRow("settings") << box(EIniFileError(QStringLiteral("/p/vesk.ini"), EROFS))
                              << QStringLiteral(
                                     "Unable to write to /p/vesk.ini.\nRead-only file system");
    // Without an errno the box ends at the message's full stop.
    QTest::newRow("no reason, no second line")
        << box(EFCreateError(page)) << QStringLiteral("Cannot create file /x/y.htm.");
    // The full stop closes the message, not the reason, which the system words itself.
    QTest::newRow("a message with its own full stop")
        << box(EVeskError(QStringLiteral("Done."), ENOENT))
        << QStringLiteral("Done.\nNo such file or directory");
}

void TestErrors::boxGivesTheReason() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestErrors::settingsBoxGivesTheReason_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    // The read back fails: the settings file's own reading gives the reason.
    QTest::newRow("a folder at the path") << "folder" << QStringLiteral("Is a directory");
    QTest::newRow("a name too long") << "long name" << QStringLiteral("File name too long");
    // The write fails: the reason is the writer's, passed on.
    QTest::newRow("a folder that does not exist") << "missing folder" << QString();
}

void TestErrors::settingsBoxGivesTheReason() {
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString path = folder.filePath(QStringLiteral("vesk.ini"));
    if (setup == "folder") {
        // A folder named like the settings file makes reading it back fail with "Is a directory".
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("vesk.ini")));
    } else if (setup == "long name") {
        // A name of 304 characters is longer than the 255-byte name limit of common file systems.
        path = folder.filePath(QString(300, u'a') + QStringLiteral(".ini"));
    } else {
        // The folder "absent" is never made. The writer's own failure on the same path gives the
        // expected reason, so the system's wording is not written into the test.
        path = folder.filePath(QStringLiteral("absent/vesk.ini"));
        try {
            WriteFileAtomically(path, "x");
            QFAIL("the writer wrote into a folder that does not exist");
        } catch (const EVeskError& error) {
            reason = error.Reason();
        }
    }
    // The write is made inside the guard, so its EIniFileError turns into a box text rather than
    // leaving the test.
    TIniFile settings(path);
    const QString text = BoxFor([&] {
        settings.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"),
                             QStringLiteral("1"));
    });
    // The expected text is "Unable to write to <path>." with the reason on a new line whenever a
    // reason is known.
    const QString message = QStringLiteral("Unable to write to ") + path + u'.';
    QCOMPARE(text, reason.isEmpty() ? message : message + u'\n' + reason);
}

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
