// Tests of TIniFile: lookups, in-place updates that keep every other byte, and write failures.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include <sys/stat.h>

#include "Errors.h"
#include "ProfileFile.h"

namespace {

// A file that cannot be opened yields a marker instead of empty bytes, so a missing file never
// passes for an empty one. The marker also compares equal to itself, which writeFailure relies on
// when no file exists before or after.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// Truncates any existing file and checks that every byte was written.
void PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The editor's store: three options, then the two window rectangles.
void StoreSettings(TIniFile& ini) {
    ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Automatic Preview"), "1");
    ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), "0");
    ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Working Offline"), "1");
    const QString interface = QStringLiteral("Vesk Interface");
    ini.WriteInteger(interface, QStringLiteral("Height"), 600);
    ini.WriteInteger(interface, QStringLiteral("Width"), 800);
    ini.WriteInteger(interface, QStringLiteral("Left"), -8);
    ini.WriteInteger(interface, QStringLiteral("Top"), 0);
    ini.WriteInteger(interface, QStringLiteral("Height Pr"), 480);
    ini.WriteInteger(interface, QStringLiteral("Width Pr"), 640);
    ini.WriteInteger(interface, QStringLiteral("Left Pr"), 800);
    ini.WriteInteger(interface, QStringLiteral("Top Pr"), 12);
}

} // namespace

class TestProfileFile : public QObject {
    Q_OBJECT

  private:
    // The folder is new for every test function and every data row, since init and cleanup run
    // around each one.
    QString IniPath() const { return Folder->filePath(QStringLiteral("vesk.ini")); }
    std::unique_ptr<QTemporaryDir> Folder;

  private slots:
    void init() {
        Folder = std::make_unique<QTemporaryDir>();
        QVERIFY(Folder->isValid());
    }
    void cleanup() { Folder.reset(); }

    void readString_data() {
        // A null array means no file is written at all, while QByteArray("") writes an empty file.
        // readString tells the two apart with isNull.
        QTest::addColumn<QByteArray>("file"); // a null array: no file at all
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString s = QStringLiteral("Vesk options");
        const QString k = QStringLiteral("Word Wrap");
        const QString missing = QStringLiteral("<default>");

        QTest::newRow("no file") << QByteArray() << s << k << missing;
        QTest::newRow("empty file") << QByteArray("") << s << k << missing;
        QTest::newRow("value") << QByteArray("[Vesk options]\r\nWord Wrap=1\r\n") << s << k << "1";
        // Section and key names match regardless of ASCII letter case.
        QTest::newRow("other letter case")
            << QByteArray("[VESK OPTIONS]\r\nword WRAP=1\r\n") << s << k << "1";
        // The name in the file and the name asked for differ only in a non-ASCII letter, which is
        // compared exactly, so the key counts as missing.
        QTest::newRow("only ASCII letters fold") << QByteArray("[s]\r\n\xc3\x89tat=1\r\n") << "s"
                                                 << QStringLiteral("\u00e9tat") << missing;
        // Spaces and tabs are trimmed around the header line, inside the brackets, around the key
        // and around the value. LF alone also ends a line.
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Vesk options ]  \n\tWord Wrap  =  1 \t\n") << s << k << "1";
        // A present key with nothing after "=" yields an empty string, not the default.
        QTest::newRow("empty value is not a missing key")
            << QByteArray("[Vesk options]\r\nWord Wrap=\r\n") << s << k << "";
        QTest::newRow("enclosing quotes removed")
            << QByteArray("[Vesk options]\r\nWord Wrap=\"1\"\r\n") << s << k << "1";
        // Quotes are removed only as a pair around the whole value, so a single leading quote
        // stays part of it.
        QTest::newRow("lone quote kept") << QByteArray("[s]\r\nk=\"1\r\n") << "s"
                                         << "k"
                                         << "\"1";
        // Only the first "=" splits key from value, so "k=a=b" gives "a=b".
        QTest::newRow("equals sign in value") << QByteArray("[s]\r\nk=a=b\r\n") << "s"
                                              << "k"
                                              << "a=b";
        // Because names fold case, "k" and "K" are the same key and the first one wins. The same
        // holds for the sections "s" and "S".
        QTest::newRow("first of two keys") << QByteArray("[s]\r\nk=1\r\nK=2\r\n") << "s"
                                           << "k"
                                           << "1";
        QTest::newRow("first of two sections") << QByteArray("[s]\r\nk=1\r\n[S]\r\nk=2\r\n") << "s"
                                               << "k"
                                               << "1";
        QTest::newRow("key of another section") << QByteArray("[a]\r\nk=1\r\n[b]\r\n") << "b"
                                                << "k" << missing;
        // Lines before the first header belong to no section.
        QTest::newRow("key before any section") << QByteArray("k=1\r\n[s]\r\n") << "s"
                                                << "k" << missing;
        // A line starting with ";" is a comment and never a key.
        QTest::newRow("comment is no key") << QByteArray("[s]\r\n;k=1\r\n") << "s"
                                           << "k" << missing;
        // A line opening with "[" but lacking the closing bracket starts no section, so the key
        // after it belongs to no section named "s".
        QTest::newRow("header without closing bracket") << QByteArray("[s\r\nk=1\r\n") << "s"
                                                        << "k" << missing;
        QTest::newRow("LF and no final line end") << QByteArray("[s]\nk=1") << "s"
                                                  << "k"
                                                  << "1";
        // CR alone does not split lines, so "k=1" is not read as a key line of section "s".
        QTest::newRow("lone CR is not a line end") << QByteArray("[s]\rk=1\r\n") << "s"
                                                   << "k" << missing;
        // A value whose bytes are not valid UTF-8 is read as Windows-1252. Here the single byte
        // and the two-byte UTF-8 form in the next row give the same text.
        QTest::newRow("Windows-1252 value") << QByteArray("[s]\r\nk=caf\xe9\r\n") << "s"
                                            << "k" << QStringLiteral("caf\u00e9");
        QTest::newRow("UTF-8 value") << QByteArray("[s]\r\nk=caf\xc3\xa9\r\n") << "s"
                                     << "k" << QStringLiteral("caf\u00e9");
        // A name asked for that contains a line break can never match a line of the file.
        QTest::newRow("line break in the name asked for") << QByteArray("[s]\r\nk=1\r\n") << "s"
                                                          << "k\n"
                                                          << missing;
    }
    // The TIniFile is const, so every lookup must work on a const object.
    void readString() {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        if (!file.isNull()) PutFile(IniPath(), file);
        const TIniFile ini(IniPath());
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
    }

    // The accepted forms are decimal or 0x/0X hexadecimal, an optional minus sign and surrounding
    // blanks, over the full 32-bit int range. Anything out of range or not wholly a number gives
    // the default -7. For example, 0x1FFFFFFFF needs 33 bits.
    void readInteger_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << QByteArray("100") << 100;
        QTest::newRow("0x hexadecimal") << QByteArray("0x64") << 100;
        QTest::newRow("0X hexadecimal") << QByteArray("0X64") << 100;
        QTest::newRow("negative") << QByteArray("-25") << -25;
        QTest::newRow("blanks around") << QByteArray("  42  ") << 42;
        QTest::newRow("smallest") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
        QTest::newRow("largest") << QByteArray("2147483647") << std::numeric_limits<int>::max();
        QTest::newRow("one too large") << QByteArray("2147483648") << -7;
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << -7;
        QTest::newRow("huge hexadecimal") << QByteArray("0x1FFFFFFFF") << -7;
        QTest::newRow("trailing letters") << QByteArray("12abc") << -7;
        QTest::newRow("word") << QByteArray("true") << -7;
        QTest::newRow("prefix alone") << QByteArray("0x") << -7;
        QTest::newRow("empty") << QByteArray("") << -7;
    }
    // The second compare checks that a key absent from the file also yields the default.
    void readInteger() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        PutFile(IniPath(), "[Vesk Interface]\r\nHeight=" + value + "\r\n");
        const TIniFile ini(IniPath());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Vesk Interface"), QStringLiteral("Height"), -7),
                 expected);
        QCOMPARE(ini.ReadInteger(QStringLiteral("Vesk Interface"), QStringLiteral("Width"), -7),
                 -7);
    }

    // A section counts only if it holds at least one key, so a header followed by a comment alone
    // does not. The header is matched regardless of case.
    void sectionExists_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("section with a key")
            << QByteArray("[VESK interface]\r\nHeight=1\r\n") << true;
        QTest::newRow("section without keys")
            << QByteArray("[Vesk Interface]\r\n; none\r\n") << false;
        QTest::newRow("other section") << QByteArray("[Vesk options]\r\nHeight=1\r\n") << false;
    }
    void sectionExists() {
        QFETCH(QByteArray, file);
        QFETCH(bool, expected);
        if (!file.isNull()) PutFile(IniPath(), file);
        QCOMPARE(TIniFile(IniPath()).SectionExists(QStringLiteral("Vesk Interface")), expected);
    }

    // A folder sits where the file should be. Every read then behaves as for an empty file and
    // throws nothing.
    void unreadableFileReadsAsEmpty() {
        QVERIFY(QDir(Folder->path()).mkdir(QStringLiteral("vesk.ini")));
        const TIniFile ini(IniPath());
        QCOMPARE(ini.ReadString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d")),
                 "d");
        QCOMPARE(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("k"), 5), 5);
        QVERIFY(!ini.SectionExists(QStringLiteral("s")));
    }

    // Each row gives the exact bytes before and after one WriteString, checking that only the
    // bytes needed change.
    void writeString_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // Only the value bytes change. The leading comment, the other key, the blank line and the
        // other section stay byte for byte.
        QTest::newRow("update in place")
            << QByteArray(
                   "; mine\r\n[Vesk options]\r\nWord Wrap=0\r\nMine=keep\r\n\r\n[X]\r\na = 1\r\n")
            << "Vesk options"
            << "Word Wrap"
            << "1"
            << QByteArray(
                   "; mine\r\n[Vesk options]\r\nWord Wrap=1\r\nMine=keep\r\n\r\n[X]\r\na = 1\r\n");
        // The section and key keep the file's own spelling, not the spelling asked for.
        QTest::newRow("file's spelling of the names stays")
            << QByteArray("[VESK OPTIONS]\r\nword wrap=0\r\n") << "Vesk options"
            << "Word Wrap"
            << "1" << QByteArray("[VESK OPTIONS]\r\nword wrap=1\r\n");
        // Leading blanks and the blanks around "=" are kept, but the blank after the old value is
        // dropped: "  k =  0 " becomes "  k =  1".
        QTest::newRow("spacing around the value stays") << QByteArray("[s]\r\n  k =  0 \r\n") << "s"
                                                        << "k"
                                                        << "1" << QByteArray("[s]\r\n  k =  1\r\n");
        // The quotes around the old value are not written back.
        QTest::newRow("quoted value") << QByteArray("[s]\r\nk=\"0\"\r\n") << "s"
                                      << "k"
                                      << "1" << QByteArray("[s]\r\nk=1\r\n");
        QTest::newRow("empty value") << QByteArray("[s]\r\nk=\r\n") << "s"
                                     << "k"
                                     << "1" << QByteArray("[s]\r\nk=1\r\n");
        QTest::newRow("only the first of two keys") << QByteArray("[s]\r\nk=0\r\nk=0\r\n") << "s"
                                                    << "k"
                                                    << "1" << QByteArray("[s]\r\nk=1\r\nk=0\r\n");
        // Updating an unterminated last line adds no line end.
        QTest::newRow("last line without line end") << QByteArray("[s]\r\nk=0") << "s"
                                                    << "k"
                                                    << "1" << QByteArray("[s]\r\nk=1");
        // A new key goes right after the section's last non-blank line. A blank line that
        // separates sections stays after the new key.
        QTest::newRow("missing key ends its section, before the blank line")
            << QByteArray("[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n") << "s"
            << "k"
            << "1" << QByteArray("[s]\r\na=1\r\nk=1\r\n\r\n[t]\r\nb=2\r\n");
        // In a section with no keys, the new key follows the header directly.
        QTest::newRow("missing key in an empty section")
            << QByteArray("[s]\r\n[t]\r\n") << "s"
            << "k"
            << "1" << QByteArray("[s]\r\nk=1\r\n[t]\r\n");
        // The unterminated last line gets a line end first, then the new key is added with its own
        // line end.
        QTest::newRow("missing key after a last line without line end")
            << QByteArray("[s]\r\na=1") << "s"
            << "k"
            << "1" << QByteArray("[s]\r\na=1\r\nk=1\r\n");
        // The commented-out key is left alone. The new key follows it as the section's last line.
        QTest::newRow("commented key is not updated")
            << QByteArray("[s]\r\n;k=0\r\n") << "s"
            << "k"
            << "1" << QByteArray("[s]\r\n;k=0\r\nk=1\r\n");
        // A missing section is added at the end of the file, with the key under it.
        QTest::newRow("missing section ends the file")
            << QByteArray("[t]\r\nb=2\r\n") << "s"
            << "k"
            << "1" << QByteArray("[t]\r\nb=2\r\n[s]\r\nk=1\r\n");
        QTest::newRow("missing section after a last line without line end")
            << QByteArray("[t]\r\nb=2") << "s"
            << "k"
            << "1" << QByteArray("[t]\r\nb=2\r\n[s]\r\nk=1\r\n");
        // New lines use the file's line end, as set by its first line end. A file with no line end
        // at all, as in the next row, gets CR LF.
        QTest::newRow("LF file stays LF") << QByteArray("[t]\nb=2\n") << "s"
                                          << "k"
                                          << "1" << QByteArray("[t]\nb=2\n[s]\nk=1\n");
        QTest::newRow("empty file gets CR LF") << QByteArray("") << "s"
                                               << "k"
                                               << "1" << QByteArray("[s]\r\nk=1\r\n");
        QTest::newRow("Windows-1252 bytes elsewhere survive")
            << QByteArray("[t]\r\nname=caf\xe9\r\n[s]\r\nk=0\r\n") << "s"
            << "k"
            << "1" << QByteArray("[t]\r\nname=caf\xe9\r\n[s]\r\nk=1\r\n");
        // Into this file, whose value was already Windows-1252, the new value is written as a
        // single Windows-1252 byte. The next row writes into an empty file and produces UTF-8
        // bytes.
        QTest::newRow("Windows-1252 value into a Windows-1252 file")
            << QByteArray("[s]\r\nk=caf\xe9\r\n") << "s"
            << "k" << QStringLiteral("th\u00e9") << QByteArray("[s]\r\nk=th\xe9\r\n");
        QTest::newRow("UTF-8 value")
            << QByteArray("") << "s"
            << "k" << QStringLiteral("\u014csaka") << QByteArray("[s]\r\nk=\xc5\x8csaka\r\n");
    }
    // Reading back on the same object checks that it sees its own write, not only that the file
    // changed.
    void writeString() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        PutFile(IniPath(), before);
        TIniFile ini(IniPath());
        ini.WriteString(section, key, value);
        QCOMPARE(FileBytes(IniPath()), after);
        QCOMPARE(ini.ReadString(section, key, QString()), value);
    }

    // With no file beforehand, the first write creates it. The listing includes hidden entries, so
    // any leftover temporary file next to vesk.ini would show up.
    void freshFileLayout() {
        TIniFile ini(IniPath());
        StoreSettings(ini);
        QCOMPARE(FileBytes(IniPath()), QByteArray("[Vesk options]\r\n"
                                                  "Automatic Preview=1\r\n"
                                                  "Word Wrap=0\r\n"
                                                  "Working Offline=1\r\n"
                                                  "[Vesk Interface]\r\n"
                                                  "Height=600\r\n"
                                                  "Width=800\r\n"
                                                  "Left=-8\r\n"
                                                  "Top=0\r\n"
                                                  "Height Pr=480\r\n"
                                                  "Width Pr=640\r\n"
                                                  "Left Pr=800\r\n"
                                                  "Top Pr=12\r\n"));
        QCOMPARE(
            QDir(Folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("vesk.ini")});
    }

    // Existing keys are matched regardless of case and updated in place. "Word Wrap=true" becomes
    // 0, and "  top = 0x64" keeps its spacing and becomes 0. Keys the file lacks are added after
    // the last key of their section, before the blank line. So Width and Left follow Height, and
    // the Pr keys follow Left. The comment and the [Recent] section are untouched.
    void handEditedFileSurvivesStore() {
        const QByteArray before = "; written by hand\r\n"
                                  "[vesk options]\r\n"
                                  "Word Wrap=true\r\n"
                                  "Theme=dark\r\n"
                                  "\r\n"
                                  "[Recent]\r\n"
                                  "File1=C:\\site\\index.htm\r\n"
                                  "\r\n"
                                  "[VESK INTERFACE]\r\n"
                                  "  top = 0x64\r\n"
                                  "Height=-1\r\n";
        PutFile(IniPath(), before);
        TIniFile ini(IniPath());
        StoreSettings(ini);
        QCOMPARE(FileBytes(IniPath()), QByteArray("; written by hand\r\n"
                                                  "[vesk options]\r\n"
                                                  "Word Wrap=0\r\n"
                                                  "Theme=dark\r\n"
                                                  "Automatic Preview=1\r\n"
                                                  "Working Offline=1\r\n"
                                                  "\r\n"
                                                  "[Recent]\r\n"
                                                  "File1=C:\\site\\index.htm\r\n"
                                                  "\r\n"
                                                  "[VESK INTERFACE]\r\n"
                                                  "  top = 0\r\n"
                                                  "Height=600\r\n"
                                                  "Width=800\r\n"
                                                  "Left=-8\r\n"
                                                  "Height Pr=480\r\n"
                                                  "Width Pr=640\r\n"
                                                  "Left Pr=800\r\n"
                                                  "Top Pr=12\r\n"));
    }

    // A fixed seed makes the 64 KiB of random bytes the same on every run.
    void garbageBytes() {
        // Any bytes but CR, so that the file's line end is LF wherever the first LF falls.
        QRandomGenerator random(20240611);
        QByteArray garbage(64 * 1024, Qt::Uninitialized);
        for (char& c : garbage) {
            c = static_cast<char>(random.bounded(256));
            if (c == '\r') c = '[';
        }
        PutFile(IniPath(), garbage);
        TIniFile ini(IniPath());
        QCOMPARE(ini.ReadString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), "d"),
                 "d");
        QCOMPARE(ini.ReadInteger(QStringLiteral("Vesk Interface"), QStringLiteral("Height"), 3), 3);
        QVERIFY(!ini.SectionExists(QStringLiteral("Vesk Interface")));

        ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"),
                        QStringLiteral("1"));
        // The new section is added with LF line ends. A LF is first added to the garbage when its
        // last byte is not one.
        const QByteArray expected =
            garbage + (garbage.endsWith('\n') ? "" : "\n") + "[Vesk options]\nWord Wrap=1\n";
        QCOMPARE(FileBytes(IniPath()), expected);
        QCOMPARE(ini.ReadString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), "d"),
                 "1");
    }

    // Each case must fail the write: no folder for the file, a read-only file, a folder at the
    // file's path, and a value with a line break, which is refused.
    void writeFailure_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("missing folder") << "missing folder";
        QTest::newRow("read-only file") << "read-only file";
        QTest::newRow("folder at the path") << "folder at the path";
        QTest::newRow("line break in the value") << "line break";
    }
    // Every setup must throw EIniFileError naming the path and leave the bytes on disk as they
    // were.
    void writeFailure() {
        QFETCH(QString, setup);
        QString path = IniPath();
        QString value = QStringLiteral("1");
        const QByteArray before = "[Vesk options]\r\nWord Wrap=0\r\n";
        if (setup == "missing folder") {
            path = Folder->filePath(QStringLiteral("absent/vesk.ini"));
        } else if (setup == "read-only file") {
            PutFile(path, before);
            QVERIFY(QFile::setPermissions(path,
                                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (setup == "folder at the path") {
            QVERIFY(QDir(Folder->path()).mkdir(QStringLiteral("vesk.ini")));
        } else {
            PutFile(path, before);
            value = QStringLiteral("1\r\n[Injected]");
        }
        // For the missing folder and the folder at the path, this holds the unreadable marker,
        // which must still be there afterwards.
        const QByteArray beforeOnDisk = FileBytes(path);

        TIniFile ini(path);
        QString message;
        try {
            ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), value);
        } catch (const EIniFileError& error) {
            message = error.Message();
        }
        // If nothing was thrown, the message stays empty and this compare fails.
        QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
        QCOMPARE(FileBytes(path), beforeOnDisk);
        // Nothing is left beside the file either.
        const QStringList left =
            QDir(Folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // At most one entry may remain: the prepared file or folder itself. The missing-folder
        // case leaves none.
        QVERIFY2(left.size() <= 1, qPrintable(left.join(u' ')));
    }

    // Each row sets the settings file's permission bits before a rewrite. The bits, including
    // setuid, setgid and sticky, must be the same afterwards.
    void modeOfTheFileStays_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group may write") << 0664;
        QTest::newRow("group only") << 0060;
    }
    void modeOfTheFileStays() {
        QFETCH(int, mode);
        PutFile(IniPath(), "[s]\r\nk=0\r\n");
        QVERIFY(::chmod(QFile::encodeName(IniPath()).constData(), mode) == 0);
        TIniFile(IniPath()).WriteString(QStringLiteral("s"), QStringLiteral("k"), "1");
        QCOMPARE(FileBytes(IniPath()), QByteArray("[s]\r\nk=1\r\n"));
        struct stat status {};
        QVERIFY(::stat(QFile::encodeName(IniPath()).constData(), &status) == 0);
        QCOMPARE(int(status.st_mode & 07777), mode);
    }

    // vesk.ini is a symbolic link to a file in another temporary folder.
    void plantedLinkIsReplacedNotFollowed() {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
        PutFile(victim, "do not touch\r\n");
        QVERIFY(QFile::link(victim, IniPath()));
        TIniFile ini(IniPath());
        ini.WriteString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), "1");
        // The link's target keeps its bytes. The write replaced the link itself with a regular
        // file holding the new setting.
        QCOMPARE(FileBytes(victim), QByteArray("do not touch\r\n"));
        QVERIFY(!QFileInfo(IniPath()).isSymLink());
        QCOMPARE(ini.ReadString(QStringLiteral("Vesk options"), QStringLiteral("Word Wrap"), ""),
                 "1");
    }
};

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
