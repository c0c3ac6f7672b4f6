// Where the preview file goes and where the start page lies.
#include <QtTest>

#include "PreviewPaths.h"

class TestPreviewPaths : public QObject {
    Q_OBJECT

  private slots:
    void folderPart_data();
    void folderPart();
    void previewFilePath_data();
    void previewFilePath();
    void startPagePath_data();
    void startPagePath();
};

// FolderPart keeps everything up to and including the last separator, and returns an empty string
// when there is none. For example, "/home/me/site/index.htm" gives "/home/me/site/", and
// "/index.htm" gives "/".
void TestPreviewPaths::folderPart_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("name only") << "index.htm"
                               << "";
    QTest::newRow("file in a folder") << "/home/me/site/index.htm"
                                      << "/home/me/site/";
    QTest::newRow("root") << "/index.htm"
                          << "/";
    // A path that ends in a separator is its own folder, because nothing follows the last
    // separator.
    QTest::newRow("folder itself") << "/home/me/site/"
                                   << "/home/me/site/";
    QTest::newRow("relative") << "site/index.htm"
                              << "site/";
    QTest::newRow("dots in folder names") << "/a.b/c.d/e"
                                          << "/a.b/c.d/";
    QTest::newRow("blanks") << "/my site/my page.htm"
                            << "/my site/";
#ifdef Q_OS_WIN
    // On Windows both slashes count as separators, and so does a drive colon, which is why
    // "C:index.htm" keeps "C:".
    QTest::newRow("backslashes") << "C:\\site\\index.htm"
                                 << "C:\\site\\";
    QTest::newRow("drive only") << "C:index.htm"
                                << "C:";
    // In "C:\a/b\c" the last separator is the final backslash, so everything before "c" is kept.
    QTest::newRow("mixed, last one counts") << "C:\\a/b\\c"
                                            << "C:\\a/b\\";
#else
    // A backslash and a colon are ordinary characters in a file name here.
    QTest::newRow("backslash is a name character") << "/site/a\\b.htm"
                                                   << "/site/";
    // The same "C:index.htm" that keeps "C:" on Windows has no separator here, so the folder is
    // empty.
    QTest::newRow("colon is a name character") << "C:index.htm"
                                               << "";
#endif
}

void TestPreviewPaths::folderPart() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(FolderPart(path), folder);
}

void TestPreviewPaths::previewFilePath_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("shared");
    QTest::addColumn<QString>("preview");
    // Only a document path that is exactly "new.htm" puts the preview into the shared folder. A
    // separator is added when the shared folder lacks one, as the next row shows with
    // "/srv/shared".
    QTest::newRow("untitled") << "new.htm"
                              << "/var/lib/corvaleshared/"
                              << "/var/lib/corvaleshared/temp.vkp";
    QTest::newRow("untitled, shared folder without its separator") << "new.htm"
                                                                   << "/srv/shared"
                                                                   << "/srv/shared/temp.vkp";
    // A document that has a folder gets its preview in that same folder, and the shared folder is
    // ignored.
    QTest::newRow("named document") << "/home/me/site/index.htm"
                                    << "/var/lib/corvaleshared/"
                                    << "/home/me/site/temp.vkp";
    // The untitled marker counts only as the whole path. "/home/me/new.htm" has a folder, so it is
    // handled like any named document.
    QTest::newRow("named new.htm in a folder is no untitled document") << "/home/me/new.htm"
                                                                       << "/shared/"
                                                                       << "/home/me/temp.vkp";
    // Case and a trailing blank both matter. "New.htm" and "new.htm " are ordinary names without a
    // folder, so the folder part is empty and the result is a bare temp.vkp.
    QTest::newRow("untitled marker compared exactly") << "New.htm"
                                                      << "/shared/"
                                                      << "temp.vkp";
    QTest::newRow("untitled marker with a blank") << "new.htm "
                                                  << "/shared/"
                                                  << "temp.vkp";
    QTest::newRow("name without a folder") << "index.htm"
                                           << "/shared/"
                                           << "temp.vkp";
    // A document whose own name is temp.vkp would be the preview file itself, so the preview is
    // named temp-preview.vkp instead.
    QTest::newRow("document named like the preview") << "/home/me/site/temp.vkp"
                                                     << "/shared/"
                                                     << "/home/me/site/temp-preview.vkp";
    QTest::newRow("document named like the preview, no folder") << "temp.vkp"
                                                                << "/shared/"
                                                                << "temp-preview.vkp";
    // The check compares the whole file name, not its ending, so "mytemp.vkp" still gets a plain
    // temp.vkp beside it.
    QTest::newRow("a longer name ending like the preview") << "/home/me/mytemp.vkp"
                                                           << "/shared/"
                                                           << "/home/me/temp.vkp";
}

void TestPreviewPaths::previewFilePath() {
    QFETCH(QString, document);
    QFETCH(QString, shared);
    QFETCH(QString, preview);
    QCOMPARE(PreviewFilePath(document, shared), preview);
}

// StartPagePath appends the start page's file name to the program folder. It adds a separator only
// when the folder is not empty and lacks one, so "" gives a bare file name and "/" gives the name
// directly under the root.
void TestPreviewPaths::startPagePath_data() {
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("startPage");
    QTest::newRow("program folder") << "/opt/vesk/bin/"
                                    << "/opt/vesk/bin/vesk.vkp";
    QTest::newRow("without its separator") << "/opt/vesk/bin"
                                           << "/opt/vesk/bin/vesk.vkp";
    QTest::newRow("root") << "/"
                          << "/vesk.vkp";
    QTest::newRow("empty") << ""
                           << "vesk.vkp";
}

void TestPreviewPaths::startPagePath() {
    QFETCH(QString, programFolder);
    QFETCH(QString, startPage);
    QCOMPARE(StartPagePath(programFolder), startPage);
}

// Only strings are compared and no widget is built, so a GUI-less main is enough.
QTEST_GUILESS_MAIN(TestPreviewPaths)
#include "tst_previewpaths.moc"
