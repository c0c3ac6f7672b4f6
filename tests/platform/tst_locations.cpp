// Where the editor finds its start page, its help text and its settings: beside itself when
// its files are there, else where an installation puts them and under the user's
// configuration folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "Locations.h"

namespace {
// Creates an empty file at the path, or truncates an existing one. A failed QVERIFY here returns
// only from this helper, so the calling test records the failure and keeps running.
void Touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}
} // namespace

class TestLocations : public QObject {
    Q_OBJECT
  private slots:
    void lookup_data();
    void lookup();
    void settingsFolderIsMadeForTheUserAlone();
};

// Each row builds a small tree under a fresh temporary root and gives the expected data folder and
// settings file, both relative to that root.
void TestLocations::lookup_data() {
    // Paths are relative to a temporary root; "HOME" is <root>/home.
    QTest::addColumn<QStringList>("files");     // what lies under the root
    QTest::addColumn<QString>("xdgConfigHome"); // as set, "<root>" replaced
    QTest::addColumn<bool>("readOnlyProgramFolder");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("settings");
    QTest::newRow("build folder: everything beside the program")
        << QStringList{"bin/vesk.vkp", "bin/veskhelp.txt"} << QString() << false << "bin/"
        << "bin/vesk.ini";
    QTest::newRow("installed: data under share, settings under ~/.config")
        << QStringList{"share/vesk/vesk.vkp", "share/vesk/veskhelp.txt"} << QString() << false
        << "share/vesk/"
        << "home/.config/vesk/vesk.ini";
    // An absolute XDG_CONFIG_HOME takes the place of "home/.config" as the parent of the "vesk"
    // settings folder.
    QTest::newRow("installed, with XDG_CONFIG_HOME")
        << QStringList{"share/vesk/vesk.vkp"} << "<root>/cfg" << false << "share/vesk/"
        << "cfg/vesk/vesk.ini";
    // "cfg" has no leading "/", so the lookup falls back to HOME's ".config" exactly as if the
    // variable were unset.
    QTest::newRow("installed, a relative XDG_CONFIG_HOME is ignored")
        << QStringList{"share/vesk/vesk.vkp"} << "cfg" << false << "share/vesk/"
        << "home/.config/vesk/vesk.ini";
    // The data comes from share, but a vesk.ini already beside the program is kept as the settings
    // file.
    QTest::newRow("installed, a settings file already beside the program stays in use")
        << QStringList{"share/vesk/vesk.vkp", "bin/vesk.ini"} << QString() << false << "share/vesk/"
        << "bin/vesk.ini";
    QTest::newRow("files beside and under share: the ones beside win")
        << QStringList{"bin/veskhelp.txt", "share/vesk/veskhelp.txt"} << QString() << false
        << "bin/"
        << "bin/vesk.ini";
    // With nothing found, the data folder still falls back to the program's folder, while settings
    // go to the user's configuration folder.
    QTest::newRow("no files anywhere: the program's folder, settings for the user")
        << QStringList{} << QString() << false << "bin/"
        << "home/.config/vesk/vesk.ini";
    // The super-user may write any folder, so this case holds only for a normal user.
    if (::geteuid() != 0)
        QTest::newRow("files beside a folder the user cannot write")
            << QStringList{"bin/vesk.vkp"} << QString() << true << "bin/"
            << "home/.config/vesk/vesk.ini";
}

// "bin" and "home" are always made, so FindLocations sees an existing program folder and HOME even
// when a row lists no files.
void TestLocations::lookup() {
    QFETCH(QStringList, files);
    QFETCH(QString, xdgConfigHome);
    QFETCH(bool, readOnlyProgramFolder);
    QFETCH(QString, data);
    QFETCH(QString, settings);
    QTemporaryDir root;
    const QString base = root.path() + u'/';
    QVERIFY(QDir().mkpath(base + QStringLiteral("bin")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("home")));
    for (const QString& file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(base + file).absolutePath()));
        Touch(base + file);
    }
    // The program folder is made read-only only after its files are placed, since the files could
    // not be made in it afterwards.
    if (readOnlyProgramFolder)
        QVERIFY(::chmod(QFile::encodeName(base + "bin").constData(), 0555) == 0);
    // HOME is the root's "home". The "<root>" placeholder is replaced by the temporary root, so an
    // absolute value points inside it, and an empty value stays empty.
    TLocationEnvironment environment{
        base + QStringLiteral("home"),
        QString(xdgConfigHome).replace(QStringLiteral("<root>"), root.path())};
    // Permissions are restored before any QCOMPARE. A failing compare returns at once, and
    // QTemporaryDir could not remove a folder left read-only.
    const TLocations found = FindLocations(base + QStringLiteral("bin/"), environment);
    ::chmod(QFile::encodeName(base + "bin").constData(), 0755);
    // Expected values are relative, so the root's prefix with its "/" is added. For example,
    // "bin/" becomes "<root>/bin/".
    QCOMPARE(found.DataFolder, base + data);
    QCOMPARE(found.SettingsFile, base + settings);
}

// MakeSettingsFolder makes every missing folder above the settings file, each with mode 0700.
void TestLocations::settingsFolderIsMadeForTheUserAlone() {
    QTemporaryDir root;
    const QString settings = root.path() + QStringLiteral("/home/.config/vesk/vesk.ini");
    QVERIFY(MakeSettingsFolder(settings));
    for (const QString& folder : {QStringLiteral("/home"), QStringLiteral("/home/.config"),
                                  QStringLiteral("/home/.config/vesk")}) {
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(root.path() + folder).constData(), &info) == 0);
        // Only the nine permission bits are compared, so the file type bits in st_mode do not
        // matter.
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
    // A second call on folders that already exist must still report success.
    QVERIFY(MakeSettingsFolder(settings)); // already there
    // A file where a folder should be: the folder cannot be made.
    Touch(root.path() + QStringLiteral("/file"));
    // "file" is a regular file, so no folder can be made beneath it and the call reports failure.
    QVERIFY(!MakeSettingsFolder(root.path() + QStringLiteral("/file/vesk/vesk.ini")));
}

QTEST_GUILESS_MAIN(TestLocations)
#include "tst_locations.moc"
