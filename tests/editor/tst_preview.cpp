// The preview refresh as the main window runs it: the one-second one-shot, "Update Preview",
// the "Automatic Preview" gate, where the preview file goes, who may read it, when it goes,
// and the text shown from memory where it cannot be written.
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <optional>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "FolderHandle.h"
#include "PreviewPaths.h"
#include "Program.h"

namespace {

// Owner and group ids other than the test's own; giving a file to them needs root, so the tests
// that use them skip for an ordinary user.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The untitled document's preview lies in the shared folder; the name is appended directly, so
// SharedFolder() is taken to end with a separator.
QString SharedPreview(const Program& p) {
    return p.SharedFolder() + QStringLiteral("temp.vkp");
}

// The result of lstat is ignored: on failure the zeroed struct has st_mode 0, so a caller's
// S_ISREG check fails instead of reading garbage. lstat does not follow a symbolic link, so a link
// at the path never passes as a regular file.
struct stat StatusOf(const QString& path) {
    struct stat status {};
    ::lstat(PathBytes(path).constData(), &status);
    return status;
}

// The path goes through PathBytes, so names that are not UTF-8 work. Because lstat does not follow
// links, a dangling symbolic link still counts as existing.
bool Exists(const QString& path) {
    struct stat status {};
    return ::lstat(PathBytes(path).constData(), &status) == 0;
}

// The umask, for as long as it lives.
class TUmask {
  public:
    // umask returns the mask it replaces, which is kept so the destructor can put it back. The
    // mask belongs to the whole process, so every thread writes files under it while this object
    // lives.
    explicit TUmask(mode_t mask) : Old(::umask(mask)) {}
    ~TUmask() { ::umask(Old); }

  private:
    mode_t Old;
};

// This thread without the super-user's powers over files, as an ordinary user is: the
// permission bits keep it from writing a folder and from replacing another's file in a sticky
// one, and it gives a file only a group it is in. The editor writes its files on this thread.
// Nothing changes for an ordinary user.
class TAsOrdinaryUser {
  public:
    // capget fills Saved for the calling thread, since Header names pid 0. If it fails, nothing is
    // lowered and Lowered stays false.
    TAsOrdinaryUser() {
        if (::syscall(SYS_capget, &Header, Saved) != 0) return;
        // Only the effective set of the copy changes. The permitted set stays as it was, which
        // lets the destructor raise the same powers again.
        __user_cap_data_struct lowered[2] = {Saved[0], Saved[1]};
        // All four capability numbers are below 32, so each one sits in the first of the two
        // 32-bit words.
        for (const int power : {CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[0].effective &= ~(1u << power);
        // If capset fails, Lowered stays false, the thread keeps its powers and the destructor
        // restores nothing.
        Lowered = ::syscall(SYS_capset, &Header, lowered) == 0;
    }
    // The saved sets are put back only when lowering succeeded, so a failed capget never writes
    // the zeroed Saved array.
    ~TAsOrdinaryUser() {
        if (Lowered) ::syscall(SYS_capset, &Header, Saved);
    }
    // Copies are forbidden because each copy's destructor would restore the saved powers again.
    TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
    TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;

  private:
    // The version-3 layout needs two data structs, one for each group of 32 capabilities; pid 0
    // means the calling thread.
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Saved[2]{};
    bool Lowered = false;
};

// The 7-pixel width is what readOnlyFolderPreviewsFromMemory later reads back as naturalWidth. A
// failed save is recorded as a failure, but only this helper returns; its caller goes on.
void SavePicture(const QString& path) {
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path));
}

// Types a paragraph at the start of the second line and waits until the preview shows it,
// after the pause that follows typing.
void TypeAndWaitForThePreview(Program& p, const QString& words) {
    // Lines count from zero, so (1, 0) is the start of the template's empty second line.
    p.PlaceCaret(p.Position(1, 0));
    p.Type(QStringLiteral("<p>%1</p>").arg(words));
    // Fifteen seconds covers the one-second pause after typing plus the page load.
    QTRY_VERIFY_WITH_TIMEOUT(PageText(p.form4->WebBrowser1).contains(words), 15000);
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
  private slots:
    void refreshWritesTheFileAndShowsIt();
    void eachChangeRestartsTheWait();
    void updatePreviewCancelsThePendingRefresh();
    void automaticPreviewGatesEveryRefresh();
    void namedDocumentPreviewsBesideIt();
    void missingSharedFolderPreviewsFromMemory();
    void previewHasTheDocumentsPermissions_data();
    void previewHasTheDocumentsPermissions();
    void anotherUsersPreviewNeitherBlocksNorShows_data();
    void anotherUsersPreviewNeitherBlocksNorShows();
    void readOnlyFolderPreviewsFromMemory();
    void previewBesideADocumentInAFolderNamedInLatin1();
    void previewGoesWithTheDocument_data();
    void previewGoesWithTheDocument();
    void previewShowsWhatTheEncodingCannotHold();
    void offlineBoxAndBrowserAgree_data();
    void offlineBoxAndBrowserAgree();
    void browserIsOfflineBeforeTheSettingsAreRead();
    void previewWindowComesForward();
    void newShowsTheStartPage();
};

// The typed paragraph must reach the disk file, end up as the browser's URL and appear as page
// text, and no error may be raised.
void TestPreview::refreshWritesTheFileAndShowsIt() {
    Program p;
    p.PlaceCaret(p.Position(1, 0));
    QSignalSpy loaded(p.form4->WebBrowser1, &TWebBrowser::loadFinished);
    p.Type(QStringLiteral("<p>hello vesk</p>"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SharedPreview(p)), 5000);
    // The paragraph went into the empty second line, so it follows the first line directly; every
    // line ends with CRLF in the written file.
    QVERIFY(ReadAll(SharedPreview(p)).startsWith("<html>\r\n<p>hello vesk</p>\r\n<head>\r\n"));
    // The refresh timer is a one-shot, so it is already off once its refresh has written the file.
    QVERIFY(!p.form1->Timer1->Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(
        p.form4->WebBrowser1->Url() == TWebBrowser::UrlForPath(SharedPreview(p)), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(PageText(p.form4->WebBrowser1).contains(QStringLiteral("hello vesk")),
                             10000);
    QVERIFY(p.errors.isEmpty());
}

void TestPreview::eachChangeRestartsTheWait() {
    Program p;
    // Each check comes 300 ms after a change, which is less than the one-second pause, so no
    // refresh may have run yet.
    for (int i = 0; i < 3; ++i) {
        p.Type(QStringLiteral("x"));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(SharedPreview(p))); // never a second since the last change
    }
    // After the last change, the pause runs out and the file appears.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SharedPreview(p)), 5000);
}

void TestPreview::updatePreviewCancelsThePendingRefresh() {
    Program p;
    p.Type(QStringLiteral("y"));
    // The keystroke has armed the one-second refresh.
    QVERIFY(p.form1->Timer1->Pending());
    // dxButton1 is "Update Preview". It refreshes synchronously, so the file can be checked right
    // after the click without waiting.
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QVERIFY(QFile::exists(SharedPreview(p))); // at once
    QVERIFY(!p.form1->Timer1->Enabled());     // and nothing more pending
}

void TestPreview::automaticPreviewGatesEveryRefresh() {
    Program p;
    // Unticking Check1 turns automatic preview off before anything is typed.
    p.form1->Check1->setChecked(false);
    p.Type(QStringLiteral("z"));
    QVERIFY(p.form1->Timer1->Enabled()); // changes still arm the timer
    // The timer still fires once and turns itself off, but it writes nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!p.form1->Timer1->Enabled(), 5000);
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    // Even the button writes nothing while the box is unticked.
    QVERIFY(!QFile::exists(SharedPreview(p)));
    // The browser stays on the start page, vesk.vkp in the program folder.
    QVERIFY(p.form4->WebBrowser1->Url() == TWebBrowser::UrlForPath(p.ProgramFolder() + "vesk.vkp"));
}

void TestPreview::namedDocumentPreviewsBesideIt() {
    Program p;
    // Doc names a path inside the test's documents folder.
    const QString document = p.Doc(QStringLiteral("index.htm"));
    WriteAll(document, "<p>site</p>\r\n");
    p.Open(document);
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    // A named document's preview is temp.vkp in the document's own folder, holding exactly the
    // document's bytes, with no wrapper added.
    QCOMPARE(ReadAll(p.Doc(QStringLiteral("temp.vkp"))), QByteArray("<p>site</p>\r\n"));
    QCOMPARE(ReadAll(document), QByteArray("<p>site</p>\r\n")); // the document is not touched
    // A named document never writes the shared preview.
    QVERIFY(!QFile::exists(SharedPreview(p)));
}

void TestPreview::missingSharedFolderPreviewsFromMemory() {
    Program p;
    // With the shared folder gone, the untitled preview file cannot be written.
    QVERIFY(p.sharedDir.remove());
    p.PlaceCaret(p.Position(1, 0));
    p.Type(QStringLiteral("<p>no shared folder</p>"));
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    // Failing to write is no error: no box is raised.
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(
        PageText(p.form4->WebBrowser1).contains(QStringLiteral("no shared folder")), 10000);
    // The page is given from memory under the preview file's URL, even though that file does not
    // exist.
    QCOMPARE(p.form4->WebBrowser1->Url(), TWebBrowser::UrlForPath(SharedPreview(p)));
    QVERIFY(!QFile::exists(SharedPreview(p)));
    // The status bar says the preview comes from memory, and its detail names the path that could
    // not be written.
    QCOMPARE(p.form1->StatusBar1->Note(), QStringLiteral("Preview from memory"));
    QVERIFY(p.form1->StatusBar1->NoteDetail().contains(SharedPreview(p)));
}

void TestPreview::previewHasTheDocumentsPermissions_data() {
    QTest::addColumn<int>("documentMode"); // -1: the untitled document
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("otherGroup");     // the document's group is not this user's
    QTest::addColumn<bool>("ordinaryUser");   // who cannot give a file a group it is not in
    QTest::addColumn<bool>("earlierPreview"); // one readable by all lies there already
    QTest::addColumn<int>("previewMode");
    // A preview takes the document's mode without execute bits, whatever the umask. Group bits
    // survive only if the preview can carry the document's group, or else it falls back to 0600.
    // An untitled preview is always 0600, and an earlier preview readable by all is replaced, not
    // reused.
    QTest::newRow("0600 document") << 0600 << 022 << false << false << false << 0600;
    QTest::newRow("0640 document") << 0640 << 022 << false << false << false << 0640;
    QTest::newRow("0640 document, umask 077") << 0640 << 077 << false << false << false << 0640;
    QTest::newRow("0644 document, umask 077") << 0644 << 077 << false << false << false << 0644;
    QTest::newRow("0600 document, umask 0") << 0600 << 0 << false << false << false << 0600;
    // 0750 minus the execute bits is 0640.
    QTest::newRow("0750 document: no execute bits")
        << 0750 << 022 << false << false << false << 0640;
    QTest::newRow("0600 document, an earlier preview readable by all")
        << 0600 << 022 << false << false << true << 0600;
    QTest::newRow("0640 document of a group the user may give")
        << 0640 << 022 << true << false << false << 0640;
    // An ordinary user cannot give the preview the document's group, so the group bits are dropped
    // as well: 0640 becomes 0600.
    QTest::newRow("0640 document of a group the user is not in")
        << 0640 << 022 << true << true << false << 0600;
    QTest::newRow("untitled, umask 022") << -1 << 022 << false << false << false << 0600;
    QTest::newRow("untitled, umask 0") << -1 << 0 << false << false << false << 0600;
    QTest::newRow("untitled, an earlier preview readable by all")
        << -1 << 0 << false << false << true << 0600;
}

void TestPreview::previewHasTheDocumentsPermissions() {
    QFETCH(int, documentMode);
    QFETCH(int, mask);
    QFETCH(bool, otherGroup);
    QFETCH(bool, ordinaryUser);
    QFETCH(bool, earlierPreview);
    QFETCH(int, previewMode);
    // Giving the document a group the user is not in needs root.
    if (otherGroup && ::geteuid() != 0) QSKIP("only root can give a file another group");
    Program p;
    QString preview = SharedPreview(p);
    if (documentMode >= 0) {
        const QString document = p.Doc(QStringLiteral("page.htm"));
        WriteAll(document, "<p>private</p>\r\n");
        QCOMPARE(::chmod(QFile::encodeName(document).constData(), mode_t(documentMode)), 0);
        if (otherGroup)
            QCOMPARE(::chown(QFile::encodeName(document).constData(), uid_t(-1), NoGroup), 0);
        p.Open(document);
        // An opened document previews beside itself.
        preview = p.Doc(QStringLiteral("temp.vkp"));
    }
    if (earlierPreview) {
        WriteAll(preview, "<p>earlier</p>");
        // The earlier preview is made readable by all, so a preview that reused its mode would
        // show it.
        QCOMPARE(::chmod(QFile::encodeName(preview).constData(), 0644), 0);
    }
    // The mask is set only after the test's own files are written, so it affects only the editor's
    // write.
    const TUmask withMask{static_cast<mode_t>(mask)};
    // Powers are dropped only for the rows that ask, and only after the document's chown, which
    // needs CAP_CHOWN. Declared after the umask guard, the ordinary-user guard is destroyed first.
    std::optional<TAsOrdinaryUser> ordinary;
    if (ordinaryUser) ordinary.emplace();
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    // lstat must find a regular file, not a link, at the preview path.
    const struct stat status = StatusOf(preview);
    QVERIFY(S_ISREG(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t(previewMode));
    // The document's group is kept only when the process could give it. Otherwise the preview has
    // the user's own effective group.
    QCOMPARE(status.st_gid, otherGroup && !ordinaryUser ? NoGroup : ::getegid());
    // The earlier preview's contents are gone, not merely its mode.
    QVERIFY(!ReadAll(preview).contains("earlier"));
}

void TestPreview::anotherUsersPreviewNeitherBlocksNorShows_data() {
    // Another user's preview lies where ours goes: the shared folder of untitled documents, a
    // sticky folder open to all as /tmp is (of a third user), or a team's folder that hands
    // its group down, where its members may replace each other's files.
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("theirMode");
    QTest::newRow("shared folder, their preview 0600") << "shared" << 0600;
    QTest::newRow("shared folder, their preview 0644") << "shared" << 0644;
    QTest::newRow("sticky folder, their preview 0600") << "sticky" << 0600;
    QTest::newRow("sticky folder, their preview 0644") << "sticky" << 0644;
    QTest::newRow("team folder, their preview 0664") << "team" << 0664;
}

// In every row, our preview path is already taken by a file of Nobody's. The editor must neither
// fail, nor show their text, nor change their file.
void TestPreview::anotherUsersPreviewNeitherBlocksNorShows() {
    QFETCH(QString, place);
    QFETCH(int, theirMode);
    if (::geteuid() != 0) QSKIP("only root can give a file to another user");
    Program p;
    QString folder = p.SharedFolder();
    // For sticky and team rows, the folder is a new subfolder of the documents folder named after
    // the row.
    if (place != u"shared") {
        folder = p.Doc(place) + u'/';
        QVERIFY(QDir().mkdir(folder));
    }
    const QByteArray folderName = QFile::encodeName(folder);
    const QString preview = folder + QStringLiteral("temp.vkp");
    WriteAll(preview, "<p>their text</p>");
    // The other user's file is set up while the test still runs as root.
    QCOMPARE(::chown(QFile::encodeName(preview).constData(), Nobody, NoGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(preview).constData(), mode_t(theirMode)), 0);
    // Our document is written and opened before the folder's owner and mode change, while root can
    // still create it.
    if (place != u"shared") {
        const QString document = folder + QStringLiteral("page.htm");
        WriteAll(document, "<p>our page</p>\r\n");
        p.Open(document);
    }
    if (place == u"sticky") QCOMPARE(::chown(folderName.constData(), Nobody, NoGroup), 0);
    if (place == u"team") QCOMPARE(::chown(folderName.constData(), uid_t(-1), NoGroup), 0);
    // Every row but team gets a folder writable by all with the sticky bit, the shared folder
    // included. The team folder gets the set-group-id bit, so new files take its group.
    QCOMPARE(::chmod(folderName.constData(), place == u"team" ? 02775 : 01777), 0);

    {
        // From here the permission bits and the sticky bit bind, so the file of Nobody's cannot be
        // replaced.
        const TAsOrdinaryUser ordinary;
        // Every pause in typing shows our text, and never a box.
        for (const char* round : {"one", "two"})
            TypeAndWaitForThePreview(p, QStringLiteral("our text ") + QLatin1String(round));
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
        QVERIFY(!PageText(p.form4->WebBrowser1).contains(QStringLiteral("their text")));
        // The URL is still our preview path, even though the file there is not ours.
        QCOMPARE(p.form4->WebBrowser1->Url(), TWebBrowser::UrlForPath(preview));
    }
    // Theirs stays as it was.
    QCOMPARE(ReadAll(preview), QByteArray("<p>their text</p>"));
    const struct stat status = StatusOf(preview);
    QCOMPARE(status.st_uid, Nobody);
    QCOMPARE(status.st_mode & 07777, mode_t(theirMode));
}

void TestPreview::readOnlyFolderPreviewsFromMemory() {
    Program p;
    const QString folder = p.Doc(QStringLiteral("site/"));
    QVERIFY(QDir().mkdir(folder));
    // The picture and the stylesheet lie beside the document, so the page's relative links find
    // them only if the page's base is this folder.
    SavePicture(folder + QStringLiteral("pic.png"));
    WriteAll(folder + QStringLiteral("look.css"), "#p { color: rgb(1, 2, 3); }");
    const QString document = folder + QStringLiteral("page.htm");
    WriteAll(document, "<link rel=\"stylesheet\" href=\"look.css\">\r\n"
                       "<p id=\"p\">styled</p><img id=\"i\" src=\"pic.png\">\r\n");
    const QString preview = folder + QStringLiteral("temp.vkp");
    // The folder is made read-only while still root, who could write it anyway; only the
    // ordinary-user block below makes the mode count.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        const TAsOrdinaryUser ordinary;
        // Opening needs only read and search permission, which the folder keeps.
        p.Open(document);
        // Three pauses, each shown from memory, never raising an error box.
        for (const char* round : {"one", "two", "three"})
            TypeAndWaitForThePreview(p, QStringLiteral("round ") + QLatin1String(round));
        QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
        QVERIFY(!QFile::exists(preview));
        // The preview URL is taken inside the document's folder, so look.css and pic.png resolve
        // beside it.
        QCOMPARE(p.form4->WebBrowser1->Url(), TWebBrowser::UrlForPath(preview));
        // The page lies in the document's folder: what it names beside it shows.
        QCOMPARE(PageValue(p.form4->WebBrowser1,
                           QStringLiteral("getComputedStyle(document.getElementById('p')).color"))
                     .toString(),
                 QStringLiteral("rgb(1, 2, 3)"));
        // A natural width of 7 matches the picture SavePicture drew, which shows the image really
        // loaded.
        QCOMPARE(PageValue(p.form4->WebBrowser1,
                           QStringLiteral("document.getElementById('i').naturalWidth"))
                     .toInt(),
                 7);
        // A quiet note says why; the panels keep their texts.
        QCOMPARE(p.form1->StatusBar1->Note(), QStringLiteral("Preview from memory"));
        QVERIFY(p.form1->StatusBar1->NoteDetail().contains(preview));
        // The note does not overwrite the panels: panel 0 still shows the document path and panel
        // 1 the line indicator.
        QCOMPARE(p.Panel(0), document);
        QVERIFY(p.Panel(1).startsWith(QStringLiteral("Line: ")));

        // Once the folder can be written, the preview file is back and the note goes.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        TypeAndWaitForThePreview(p, QStringLiteral("round four"));
        QVERIFY(ReadAll(preview).contains("round four"));
        QCOMPARE(p.form1->StatusBar1->Note(), QString());
    }
}

void TestPreview::previewBesideADocumentInAFolderNamedInLatin1() {
    Program p;
    // The folder name is raw bytes that are not UTF-8, so it is built and reached through byte
    // paths.
    const QByteArray folder = QFile::encodeName(p.documents.path()) + "/caf\xe9/";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // std::ofstream takes the name as bytes, which QFile cannot do for such a name.
    std::ofstream(folder.toStdString() + "page.htm") << "<p>caf\xe9</p>\r\n";
    // PathFromBytes turns the byte path into the QString the editor opens.
    p.Open(PathFromBytes(folder + "page.htm"));
    TypeAndWaitForThePreview(p, QStringLiteral("beside it"));
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    // Writing the preview beside the document works in a folder named this way, and no note is
    // set.
    QVERIFY(Exists(PathFromBytes(folder + "temp.vkp")));
    QCOMPARE(p.form1->StatusBar1->Note(), QString());
    // New takes the preview beside the previous document away.
    p.New();
    QVERIFY(!Exists(PathFromBytes(folder + "temp.vkp")));
    // QTemporaryDir cannot name what is in a folder whose name is not UTF-8.
    std::filesystem::remove_all(folder.toStdString());
}

void TestPreview::previewGoesWithTheDocument_data() {
    // The document first shown (empty: the untitled one), what the editor does next, whether
    // another program has put a file of its own where the preview was written, and whether
    // the preview stays.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("stays");
    const auto row = [](const char* name, const char* start, const char* next, bool replaced,
                        bool stays) {
        QTest::newRow(name) << QString::fromLatin1(start) << QString::fromLatin1(next) << replaced
                            << stays;
    };
    // A preview stays only when the document keeps its folder (Save As beside it). A file another
    // program put in its place is never removed.
    row("New", "a/page.htm", "new", false, false);
    row("New, another program's file there", "a/page.htm", "new", true, false);
    row("New after the untitled document", "", "new", false, false);
    row("Open beside it", "a/page.htm", "open a/other.htm", false, false);
    row("Open in another folder", "a/page.htm", "open b/other.htm", false, false);
    row("Save As into another folder", "a/page.htm", "save as b/page.htm", false, false);
    row("Save As beside it", "a/page.htm", "save as a/copy.htm", false, true);
    row("untitled, Save As", "", "save as a/page.htm", false, false);
    row("exit", "a/page.htm", "exit", false, false);
    row("exit, another program's file there", "a/page.htm", "exit", true, false);
    row("untitled, exit", "", "exit", false, false);
}

// For each row, one preview is written, the next step is run, and the test checks whether the file
// is left.
void TestPreview::previewGoesWithTheDocument() {
    QFETCH(QString, start);
    QFETCH(QString, next);
    QFETCH(bool, replaced);
    QFETCH(bool, stays);
    Program p;
    QVERIFY(QDir(p.documents.path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(p.documents.path()).mkpath(QStringLiteral("b")));
    WriteAll(p.Doc(QStringLiteral("a/other.htm")), "<p>other</p>\r\n");
    WriteAll(p.Doc(QStringLiteral("b/other.htm")), "<p>other</p>\r\n");
    QString preview = SharedPreview(p);
    if (!start.isEmpty()) {
        WriteAll(p.Doc(start), "<p>page</p>\r\n");
        p.Open(p.Doc(start));
        // FolderPart gives the document's folder, to which the preview name is appended directly.
        preview = FolderPart(p.Doc(start)) + QStringLiteral("temp.vkp");
    }
    QTest::mouseClick(p.form1->dxButton1, Qt::LeftButton);
    QVERIFY(QFile::exists(preview));
    // rename puts a different file under the preview's name, and the editor must leave that one
    // alone.
    if (replaced) {
        WriteAll(preview + QStringLiteral(".new"), "another program's");
        QCOMPARE(::rename(QFile::encodeName(preview + QStringLiteral(".new")).constData(),
                          QFile::encodeName(preview).constData()),
                 0);
    }
    // section(u' ', -1) takes the last word: for "open b/other.htm" it gives b/other.htm. For
    // "new" and "exit" the target is unused.
    const QString target = p.Doc(next.section(u' ', -1));
    if (next == u"new") {
        p.New();
    } else if (next.startsWith(u"open")) {
        p.Open(target);
    } else if (next.startsWith(u"save as")) {
        // The queued answer is the path the Save As dialog returns.
        p.answers << target;
        p.form1->FileSaveAs1->trigger();
    } else {
        // The untitled document is unsaved from the start.
        if (p.Flag() == u"1") p.AnswerPrompt(false);
        QVERIFY(p.Close());
    }
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    // The preview remains if the row expects it, or if another program's file stands in its place.
    QCOMPARE(QFile::exists(preview), stays || replaced);
    if (replaced) QCOMPARE(ReadAll(preview), QByteArray("another program's"));
}

void TestPreview::previewShowsWhatTheEncodingCannotHold() {
    // A Windows-1252 document (its \xe9 is no UTF-8) with a character that code page lacks.
    Program p;
    // The name holds a non-ASCII character, which QFile encodes for the file system.
    const QString document = p.Doc(QStringLiteral("caf\u00e9.htm"));
    WriteAll(document, "<p>caf\xe9</p>\r\n");
    p.Open(document);
    p.PlaceCaret(p.Position(0, 3));
    p.Type(QStringLiteral("\u03a9 "));
    // click() presses the button directly, with no mouse event.
    p.form1->dxButton1->click();
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    const QString preview = p.Doc(QStringLiteral("temp.vkp"));
    // The preview's bytes are not the document's Windows-1252 ones, so the typed character that
    // code page lacks can be held.
    QCOMPARE(ReadAll(preview), QByteArray("\xEF\xBB\xBF<p>\xCE\xA9 caf\xC3\xA9</p>\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        PageText(p.form4->WebBrowser1).contains(QStringLiteral("\u03a9 caf\u00e9")), 10000);
    // Nothing is asked and nothing saved until the user saves.
    QCOMPARE(ReadAll(document), QByteArray("<p>caf\xe9</p>\r\n"));
}

void TestPreview::offlineBoxAndBrowserAgree_data() {
    // A null array makes Program start with no settings file, while an empty section counts as a
    // file.
    QTest::addColumn<QByteArray>("settings"); // null: no settings file
    QTest::addColumn<bool>("offline");
    QTest::newRow("no settings file") << QByteArray() << true;
    QTest::newRow("Working Offline=1")
        << QByteArray("[Vesk options]\r\nWorking Offline=1\r\n") << true;
    QTest::newRow("Working Offline=0")
        << QByteArray("[Vesk options]\r\nWorking Offline=0\r\n") << false;
    // With a settings file but no value, the default is online, unlike having no file at all.
    QTest::newRow("no such value") << QByteArray("[Vesk options]\r\n") << false;
}

void TestPreview::offlineBoxAndBrowserAgree() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, offline);
    Program p(settings);
    // CheckBox1 is the offline box; both it and the browser must reflect the setting at start.
    QCOMPARE(p.form1->CheckBox1->isChecked(), offline);
    QCOMPARE(p.form4->WebBrowser1->Offline(), offline);
    // Two clicks turn the box one way and back, and the browser must follow each click.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(p.form1->CheckBox1, Qt::LeftButton);
        QCOMPARE(p.form4->WebBrowser1->Offline(), p.form1->CheckBox1->isChecked());
    }
}

void TestPreview::browserIsOfflineBeforeTheSettingsAreRead() {
    // From the moment the windows know each other, before the start page is shown.
    QTemporaryDir program, shared;
    // TForm1 is built by itself, with a program folder and a shared folder, and nothing has been
    // read yet.
    TForm1 form1(program.path() + u'/', shared.path() + u'/');
    TForm4 form4([] {});
    QVERIFY(!form4.WebBrowser1->Offline()); // the control alone starts online
    // Linking the forms alone makes the browser offline, before any settings or start page.
    form1.SetForms(nullptr, nullptr, &form4, nullptr);
    QVERIFY(form4.WebBrowser1->Offline());
}

void TestPreview::previewWindowComesForward() {
    // F1 in the editor and the menu's "Show Preview Window - F1" both bring the preview up.
    Program p;
    for (const bool key : {true, false}) {
        // Hiding the preview window first means its visibility proves that each route brought it
        // up.
        p.form4->hide();
        if (key) {
            // The window must be active, or the F1 key never reaches Edit1.
            p.form1->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(p.form1.get()));
            QTest::keyClick(p.form1->Edit1, Qt::Key_F1);
        } else {
            QAction* item = nullptr;
            for (QAction* action : p.form1->ActionMainMenuBar1->actions())
                if (action->text() == QStringLiteral("Sh&ow Preview Window - F1")) item = action;
            QVERIFY(item);
            item->trigger();
        }
        QVERIFY(p.form4->isVisible());
    }
    QVERIFY(p.errors.isEmpty());
}

void TestPreview::newShowsTheStartPage() {
    Program p;
    const QUrl start = TWebBrowser::UrlForPath(StartPagePath(p.ProgramFolder()));
    // At launch the browser shows the start page from the program folder.
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(), start, 10000);
    p.form1->dxButton1->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(),
                              TWebBrowser::UrlForPath(SharedPreview(p)), 10000);
    // New takes the browser back to the start page from the shared preview.
    p.New();
    QTRY_COMPARE_WITH_TIMEOUT(p.form4->WebBrowser1->Url(), start, 10000);
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
