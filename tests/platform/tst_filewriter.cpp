// A save keeps what the file is (owner, group, mode, extended attributes, hard links), writing
// in place after a synced backup where a rename cannot keep it; a failure or a crash at any
// step leaves the old content whole, and every failure says why.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Errors.h"
#include "FileSystem.h"
#include "FileWriter.h"
#include "FolderHandle.h"

namespace {

// Reads the file in 64 KB chunks until read returns 0 or an error, so a read that fails partway
// returns only the bytes gathered so far. A file that cannot be opened yields a marker text
// instead of bytes, so any comparison with expected content fails plainly.
QByteArray ReadBytes(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<cannot be read>";
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// Turns the path into bytes through PathBytes, as every helper here does, so each system call sees
// the same byte form of a name.
QByteArray ReadBytes(const QString& path) {
    return ReadBytes(PathBytes(path));
}

// Writes the file's bytes as they are, into the file that is there (its inode and names stay).
void PutBytes(const QString& path, const QByteArray& bytes) {
    // O_TRUNC on an existing file empties it but keeps its inode and every hard link. The tests
    // use this to change a file behind the writer, or to put the old content back between steps.
    // The 0644 mode applies only when the file is created here.
    const int fd =
        ::open(PathBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // In a void helper, a failed QVERIFY or QCOMPARE returns from the helper, not from the test;
    // the failure is still recorded. A short write counts as a failure.
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// A folder's entries as the file system names them, sorted.
QList<QByteArray> Entries(const QByteArray& folder) {
    // Left empty when the folder cannot be opened. A folder that was never made therefore compares
    // equal to an empty one, which the backup checks rely on.
    QList<QByteArray> names;
    DIR* const listing = ::opendir(folder.constData());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << entry->d_name;
    ::closedir(listing);
    // readdir gives no fixed order, so the list is sorted before lists taken at different times
    // are compared.
    std::sort(names.begin(), names.end());
    return names;
}

QList<QByteArray> Entries(const QString& folder) {
    return Entries(PathBytes(folder));
}

// Uses lstat, so a symbolic link at the path reports the link itself. On failure the zeroed struct
// comes back, and fields such as st_ino read 0.
struct stat Status(const QString& path) {
    struct stat info {};
    ::lstat(PathBytes(path).constData(), &info);
    return info;
}

// Every extended attribute of a file, ACLs among them: name and value.
QMap<QByteArray, QByteArray> Attributes(const QString& path) {
    // Returns an empty map when the file has no attributes or when llistxattr fails with -1, since
    // the loop then never runs.
    const QByteArray file = PathBytes(path);
    QMap<QByteArray, QByteArray> attributes;
    char names[65536];
    const ssize_t size = ::llistxattr(file.constData(), names, sizeof names);
    // The list holds names separated by NULs, so each step moves past one name and its terminator.
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[65536];
        const ssize_t got = ::lgetxattr(file.constData(), names + at, value, sizeof value);
        // A value that cannot be read (got is -1) is stored as empty rather than with a negative
        // length.
        attributes.insert(names + at, QByteArray(value, std::max<ssize_t>(got, 0)));
    }
    return attributes;
}

// Whether the file system under `folder` takes user extended attributes (tmpfs may not).
bool TakesUserAttributes(const QString& folder) {
    // The probe is removed again, so the folder's entries are the same afterwards as before.
    const QString probe = folder + QStringLiteral("/probe");
    PutBytes(probe, "x");
    const bool takes =
        ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return takes;
}

// Only standard output is kept; waitForFinished uses its default time limit.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A folder for QTemporaryDir on a disk's file system, which keeps user extended attributes and
// ACLs as the documents' own does; tmpfs may keep neither.
QString OnDisk() {
    // When the system temp folder is tmpfs, the build folder is used instead. The XXXXXX at the
    // end is replaced by QTemporaryDir with random characters.
    struct statfs system {};
    const bool tmpfs = ::statfs(QFile::encodeName(QDir::tempPath()).constData(), &system) == 0 &&
                       system.f_type == TMPFS_MAGIC;
    return (tmpfs ? QStringLiteral(VESK_BINARY_DIR) : QDir::tempPath()) +
           QStringLiteral("/tst_filewriter-XXXXXX");
}

// Tests that hand a file to another user or group, or run a save as another user, skip unless this
// is true.
bool IsRoot() {
    return ::geteuid() == 0;
}

// The calls the writer makes, each logged with the file it is about, and the faults a test
// plants in them; at a chosen step the process ends as if killed there.
enum class Call {
    Open,
    // Any open carrying O_CREAT or O_TMPFILE is logged and matched as Create rather than Open.
    Create,
    Write,
    Sync,
    Truncate,
    ChangeOwner,
    ChangeMode,
    SetAttribute,
    RemoveAttribute,
    // Giving an already open file a name at a path; the entry is logged under the new path.
    Name,
    // Logged and matched under the destination path, not the source.
    Rename,
    Remove,
    MakeFolder
};

// A fault matches a call of kind What whose path starts with Under, while Error is nonzero. An
// empty Under matches every path, and an Error of 0 turns the fault off.
struct Fault {
    Call What = Call::Open;
    int Error = 0;
    QByteArray Under;      // only calls about files whose paths start with this
    qint64 AfterBytes = 0; // a Write lets this many bytes through first
    int Skip = 0;          // matching calls let through first
    bool Once = false;     // fails once, then lets every call through
};

// Exit code the child uses at its planned crash step. The crash test tells it apart from 0 (the
// save finished) and 1 (the save threw).
constexpr int kCrashed = 86;

// Registered through SetFileSystemForTests for as long as it lives, so its lifetime brackets the
// calls it sees. Copying is deleted so that a second object's destructor cannot unregister the
// first.
class FaultyFileSystem : public TFileSystem {
  public:
    struct Entry {
        Call What;
        QByteArray Path; // an unnamed file: its folder with a trailing "/"
    };
    // Checked in order; Meet answers only the first fault that matches.
    std::vector<Fault> Faults;
    // Index into Log of the call at which the process ends; -1 never matches, so the default never
    // crashes.
    int CrashAt = -1;
    std::vector<Entry> Log;

    FaultyFileSystem() { SetFileSystemForTests(this); }
    ~FaultyFileSystem() override { SetFileSystemForTests(nullptr); }
    FaultyFileSystem(const FaultyFileSystem&) = delete;
    FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

    // O_TMPFILE includes the O_DIRECTORY bits, so all of its bits are compared. A plain
    // O_DIRECTORY open is then not taken for an unnamed file.
    int Open(const char* path, int flags, mode_t mode) override {
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        if (Meet(unnamed || (flags & O_CREAT) ? Call::Create : Call::Open, path)) return -1;
        const int fd = TFileSystem::Open(path, flags, mode);
        // Maps the descriptor to its path so that later descriptor-based calls can be logged and
        // matched. The trailing "/" lets an unnamed file still match a fault Under its folder,
        // while staying distinct from a sync of the folder itself.
        if (fd >= 0) Paths[fd] = unnamed ? QByteArray(path) + '/' : QByteArray(path);
        return fd;
    }
    ssize_t Write(int fd, const char* data, std::size_t size, off_t at) override {
        // Meet is asked not to fail here, so Write can let part of the data through. For example,
        // with AfterBytes 100 a 5000-byte write is cut to 100 bytes and AfterBytes drops to 0; the
        // next matching write then fails with the fault's error.
        if (Fault* fault = Meet(Call::Write, Paths[fd], false)) {
            if (fault->AfterBytes == 0) return Fail(*fault);
            size = std::min<std::size_t>(size, std::size_t(fault->AfterBytes));
            fault->AfterBytes -= qint64(size);
        }
        return TFileSystem::Write(fd, data, size, at);
    }
    // A sync on a folder's descriptor is logged under the folder's own path, which is how
    // BackupSyncedFirst tells a name sync from a content sync.
    int Sync(int fd) override { return Meet(Call::Sync, Paths[fd]) ? -1 : TFileSystem::Sync(fd); }
    int Truncate(int fd, off_t size) override {
        return Meet(Call::Truncate, Paths[fd]) ? -1 : TFileSystem::Truncate(fd, size);
    }
    int ChangeOwner(int fd, uid_t owner, gid_t group) override {
        return Meet(Call::ChangeOwner, Paths[fd]) ? -1 : TFileSystem::ChangeOwner(fd, owner, group);
    }
    int ChangeMode(int fd, mode_t mode) override {
        return Meet(Call::ChangeMode, Paths[fd]) ? -1 : TFileSystem::ChangeMode(fd, mode);
    }
    int SetAttribute(int fd, const char* name, const void* value, std::size_t size) override {
        return Meet(Call::SetAttribute, Paths[fd])
                   ? -1
                   : TFileSystem::SetAttribute(fd, name, value, size);
    }
    int RemoveAttribute(int fd, const char* name) override {
        return Meet(Call::RemoveAttribute, Paths[fd]) ? -1 : TFileSystem::RemoveAttribute(fd, name);
    }
    int Name(int fd, const char* path) override {
        if (Meet(Call::Name, path)) return -1;
        const int result = TFileSystem::Name(fd, path);
        // Only after a successful naming are later calls on this descriptor logged under the new
        // name.
        if (result == 0) Paths[fd] = path;
        return result;
    }
    int Rename(const char* from, const char* to) override {
        return Meet(Call::Rename, to) ? -1 : TFileSystem::Rename(from, to);
    }
    int Remove(const char* path) override {
        return Meet(Call::Remove, path) ? -1 : TFileSystem::Remove(path);
    }
    int MakeFolder(const char* path, mode_t mode) override {
        return Meet(Call::MakeFolder, path) ? -1 : TFileSystem::MakeFolder(path, mode);
    }

  private:
    // Logs the call, ends the process when this is the step chosen, and answers the fault the
    // call meets (failed at once when `fail`), or nullptr.
    Fault* Meet(Call what, const QByteArray& path, bool fail = true) {
        Log.push_back({what, path});
        // _exit runs no destructors or exit handlers, so nothing tidies up, as with a real kill.
        if (int(Log.size()) - 1 == CrashAt) ::_exit(kCrashed);
        for (Fault& fault : Faults) {
            if (fault.What != what || !path.startsWith(fault.Under) || fault.Error == 0) continue;
            // Each matching call counts Skip down before the fault takes effect. With Skip 1 on
            // Sync under the backup folder, the first sync there passes and the second fails.
            if (fault.Skip > 0) {
                --fault.Skip;
                continue;
            }
            if (fail) Fail(fault);
            return &fault;
        }
        return nullptr;
    }
    // Sets errno to the planted error. With Once, clearing Error makes the fault stop matching, so
    // every later call goes through.
    int Fail(Fault& fault) {
        errno = fault.Error;
        if (fault.Once) fault.Error = 0;
        return -1;
    }

    // Keyed by descriptor number; an entry is overwritten when a later Open gets the same number.
    std::map<int, QByteArray> Paths;
};

// Whether the file was first written only after its backup's bytes, then its backup's name in
// the backup folder, were synced.
bool BackupSyncedFirst(const std::vector<FaultyFileSystem::Entry>& log, const QByteArray& file,
                       const QByteArray& backups) {
    // Walks the log in order. A Sync of any path under the backup folder marks the copy synced; a
    // later Sync of the folder itself marks its name synced. The first Write to the file returns
    // whether both had happened. Sync backups/x, then Sync backups, then Write file gives true. A
    // Write before the folder's sync, or no Write at all, gives false.
    bool copySynced = false, nameSynced = false;
    for (const FaultyFileSystem::Entry& entry : log) {
        if (entry.What == Call::Sync && entry.Path.startsWith(backups + '/'))
            copySynced = true;
        else if (entry.What == Call::Sync && entry.Path == backups && copySynced)
            nameSynced = true;
        else if (entry.What == Call::Write && entry.Path == file)
            return nameSynced;
    }
    return false;
}

// Whether the file was cut to its new length only once the new bytes were in it, so that it is
// never emptier than either content.
bool CutAfterWritten(const std::vector<FaultyFileSystem::Entry>& log, const QByteArray& file) {
    // Decided at the first Truncate of the file: true only when a Write to it came earlier. A log
    // with no Truncate gives false, so the check also demands that a cut happened.
    bool written = false;
    for (const FaultyFileSystem::Entry& entry : log) {
        if (entry.What == Call::Write && entry.Path == file) written = true;
        if (entry.What == Call::Truncate && entry.Path == file) return written;
    }
    return false;
}

// A user's document: written keeping what the file is, through its link when it has one.
TFileStamp SaveDocument(const QString& path, const QByteArray& bytes) {
    // Returns the stamp WriteFile gives for the written file.
    TWriteOptions options;
    options.KeepIdentity = true;
    options.Link = LinkAtPath::Follow;
    return WriteFile(path, bytes, options);
}

// Every write in its scope goes through the named temporary file.
struct NamedTemporaryFiles {
    // The destructor sets the switch back to false whatever the constructor set, so every test
    // starts from the same state.
    explicit NamedTemporaryFiles(bool named = true) { SetNamedTemporaryFilesForTests(named); }
    ~NamedTemporaryFiles() { SetNamedTemporaryFilesForTests(false); }
    NamedTemporaryFiles(const NamedTemporaryFiles&) = delete;
    NamedTemporaryFiles& operator=(const NamedTemporaryFiles&) = delete;
};

// Backups go to a folder of the test's own for as long as it lasts.
struct BackupsIn {
    // The folder is set back to an empty QString on destruction, so one test's folder does not
    // leak into the next.
    explicit BackupsIn(const QString& folder) { SetBackupFolder(folder); }
    ~BackupsIn() { SetBackupFolder(QString()); }
    BackupsIn(const BackupsIn&) = delete;
    BackupsIn& operator=(const BackupsIn&) = delete;
};

// One letter throughout, at the size the writer program writes.
bool Whole(const QByteArray& bytes) {
    // 32 << 20 is 33554432 bytes. The size is checked first, so front() is never taken on an empty
    // array. A torn file fails either because it is shorter or because it mixes two letters.
    return bytes.size() == (32 << 20) && bytes.count(bytes.front()) == bytes.size();
}

} // namespace

// Each test slot with a _data twin is run once per row that the twin adds.
class TestFileWriter : public QObject {
    Q_OBJECT
  private slots:
    void identityIsKept_data();
    void identityIsKept();
    void unprivilegedSave_data();
    void unprivilegedSave();
    void inPlaceWhereRenameCannotKeep_data();
    void inPlaceWhereRenameCannotKeep();
    void failureLeavesTheOldContent_data();
    void failureLeavesTheOldContent();
    void crashAtAnyStepLeavesAWholeCopy_data();
    void crashAtAnyStepLeavesAWholeCopy();
    void killedInPlaceWritesLeaveAWholeCopy();
    void namesOfEveryKind_data();
    void namesOfEveryKind();
    void documentNamedLikeALeftoverStays();
    void errorsSayWhy_data();
    void errorsSayWhy();
    void previewPermissionsHold_data();
    void previewPermissionsHold();
    void writtenStampIsTheFileWritten_data();
    void writtenStampIsTheFileWritten();
    void hashIsTheSameInBlocks_data();
    void hashIsTheSameInBlocks();
    void removeWrittenFile_data();
    void removeWrittenFile();
};

void TestFileWriter::identityIsKept_data() {
    // Passing -1 as owner or group to chown leaves that id as it is.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner"); // -1: as the test created it
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("inPlace"); // the inode stays
    // Rows whose last column is true have a second hard link, which a save by rename could not
    // keep, so their inode must stay.
    QTest::newRow("mode 0600") << 0600 << -1 << -1 << "" << false;
    QTest::newRow("mode 0640") << 0640 << -1 << -1 << "" << false;
    QTest::newRow("mode 0664") << 0664 << -1 << -1 << "" << false;
    QTest::newRow("mode 02775, set-group-id") << 02775 << -1 << -1 << "" << false;
    QTest::newRow("owned by nobody:nogroup") << 0644 << 65534 << 65534 << "" << false;
    QTest::newRow("a group-shared file") << 0660 << -1 << 100 << "" << false;
    QTest::newRow("two hard links") << 0644 << -1 << -1 << "second name" << true;
    QTest::newRow("nobody's, with two hard links")
        << 0640 << 65534 << 65534 << "second name" << true;
    QTest::newRow("a user attribute") << 0644 << -1 << -1 << "user attribute" << false;
    QTest::newRow("an ACL entry") << 0640 << -1 << -1 << "acl" << false;
    QTest::newRow("in a folder that hands down another ACL")
        << 0640 << -1 << -1 << "folder acl" << false;
}

void TestFileWriter::identityIsKept() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(QString, extra);
    QFETCH(bool, inPlace);
    // Any row that changes owner or group needs root.
    if ((owner != -1 || group != -1) && !IsRoot())
        QSKIP("only root can give a file to another user or to any group");
    QTemporaryDir dir(OnDisk());
    const BackupsIn backups(dir.filePath(QStringLiteral("backups")));
    const QString folder = dir.filePath(QStringLiteral("docs"));
    QVERIFY(QDir().mkdir(folder));
    // The attribute row needs a file system that takes user attributes.
    if ((extra == u"user attribute") && !TakesUserAttributes(folder))
        QSKIP("the file system here keeps no user extended attributes");
    const QString path = folder + QStringLiteral("/page.htm");
    const QString second = folder + QStringLiteral("/same.htm");
    PutBytes(path, "old text");
    const QByteArray file = PathBytes(path);
    // Owner and group are set before the mode, because chown can clear set-id bits such as the
    // 02775 row's.
    QCOMPARE(::chown(file.constData(), uid_t(owner), gid_t(group)), 0);
    QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    if (extra == u"second name") QCOMPARE(::link(file.constData(), PathBytes(second)), 0);
    if (extra == u"user attribute")
        QCOMPARE(::setxattr(file.constData(), "user.origin", "kept", 4, 0), 0);
    if (extra == u"acl")
        QCOMPARE(QProcess::execute(QStringLiteral("setfacl"),
                                   {QStringLiteral("-m"), QStringLiteral("u:nobody:rw"), path}),
                 0);
    if (extra == u"folder acl")
        QCOMPARE(QProcess::execute(QStringLiteral("setfacl"),
                                   {QStringLiteral("-d"), QStringLiteral("-m"),
                                    QStringLiteral("u:nobody:rwx"), folder}),
                 0);
    // Everything that must survive the save is recorded before it.
    const struct stat before = Status(path);
    const QMap<QByteArray, QByteArray> attributes = Attributes(path);
    const QStringList acl = {QStringLiteral("--omit-header"), path};
    const QString aclBefore = Run(QStringLiteral("getfacl"), acl);
    const QList<QByteArray> entries = Entries(folder);

    SaveDocument(path, "new text");

    QCOMPARE(ReadBytes(path), QByteArray("new text"));
    const struct stat after = Status(path);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    // With two names, the link count stays 2 only when the file is written in place rather than
    // replaced.
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(Attributes(path), attributes);
    QCOMPARE(Run(QStringLiteral("getfacl"), acl), aclBefore);
    if (extra == u"acl") QVERIFY(aclBefore.contains(QStringLiteral("user:nobody:rw-")));
    if (inPlace) QCOMPARE(after.st_ino, before.st_ino);
    if (extra == u"second name") QCOMPARE(ReadBytes(second), QByteArray("new text"));
    // No temporary file or other leftover may remain beside the document.
    QCOMPARE(Entries(folder), entries);
    // Compares equal whether the backup folder is empty or was never made.
    QCOMPARE(Entries(dir.filePath(QStringLiteral("backups"))), QList<QByteArray>());
}

// Each reason is the system's text for the error the save is expected to report.
void TestFileWriter::unprivilegedSave_data() {
    // A user saves a file of theirs in a folder they cannot change (root's, here).
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("backupsWritable");
    QTest::addColumn<QString>("reason"); // empty: saved
    QTest::newRow("a writable file is written in place") << 0644 << true << QString();
    QTest::newRow("a file the user may write but not read") << 0200 << true << "Permission denied";
    QTest::newRow("a read-only file") << 0444 << true << "Permission denied";
    QTest::newRow("no backup folder the user can make") << 0644 << false << "Permission denied";
}

// The saver program runs as nobody:nogroup with no extra groups, so only the permissions set up
// here decide what it may do.
void TestFileWriter::unprivilegedSave() {
    QFETCH(int, mode);
    QFETCH(bool, backupsWritable);
    QFETCH(QString, reason);
    if (!IsRoot()) QSKIP("the save is made as another user, which takes root to arrange");
    QTemporaryDir dir;
    // QTemporaryDir creates its folder with mode 0700. Opening it to everyone lets the
    // unprivileged user reach the files inside.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(QStringLiteral("locked"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkdir(folder) && QDir().mkdir(cache));
    // The document's folder stays root's at 0755, so the user cannot create or rename files in it
    // and only an in-place save can succeed.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(cache).constData(), 0755), 0);
    // Only when the cache folder is handed to nobody can the saver make its backup folder under
    // it.
    if (backupsWritable) QCOMPARE(::chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
    const QString path = folder + QStringLiteral("/page.htm");
    PutBytes(path, "old text");
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const struct stat before = Status(path);
    const QString backups = cache + QStringLiteral("/vesk/backups");

    QProcess saver;
    saver.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), QStringLiteral(VESK_SAVER), backups, path,
                 QStringLiteral("new text")});
    QVERIFY(saver.waitForFinished());
    const QString error = QString::fromUtf8(saver.readAllStandardError());
    // The saver is expected to exit with 1 on any refused save and with 0 on success.
    QCOMPARE(saver.exitCode(), reason.isEmpty() ? 0 : 1);
    const struct stat after = Status(path);
    // Success or not, the file keeps its inode, owner and mode, and no leftover appears beside it.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(Entries(folder), QList<QByteArray>{"page.htm"});
    if (reason.isEmpty()) {
        QCOMPARE(ReadBytes(path), QByteArray("new text"));
        // Made for the user alone, and empty once the save is whole.
        QCOMPARE(Status(backups).st_mode & 07777, mode_t(0700));
        QCOMPARE(Status(backups).st_uid, uid_t(65534));
        QCOMPARE(Entries(backups), QList<QByteArray>());
    } else {
        // Error output is the message line, then the reason.
        QCOMPARE(error, QStringLiteral("Cannot create file %1\n%2").arg(path, reason));
        QCOMPARE(ReadBytes(path), QByteArray("old text"));
        QCOMPARE(Entries(backups), QList<QByteArray>());
    }
}

void TestFileWriter::inPlaceWhereRenameCannotKeep_data() {
    // Each row fails one call, only in the document's folder, in a way that would stop a save by
    // rename from keeping the file as it was.
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::newRow("an owner or group the user cannot give") << int(Call::ChangeOwner) << EPERM;
    QTest::newRow("an attribute that cannot be copied") << int(Call::SetAttribute) << EPERM;
    QTest::newRow("a folder the user cannot write") << int(Call::Create) << EACCES;
    QTest::newRow("a sticky folder and another's file") << int(Call::Rename) << EPERM;
}

void TestFileWriter::inPlaceWhereRenameCannotKeep() {
    QFETCH(int, call);
    QFETCH(int, error);
    QTemporaryDir dir(OnDisk());
    const QString folder = dir.filePath(QStringLiteral("docs"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const BackupsIn backupsIn(backups);
    QVERIFY(QDir().mkdir(folder));
    // Probed before the document is created, so the probe file never shows up among its folder's
    // entries.
    const bool attributes = TakesUserAttributes(folder);
    if (Call(call) == Call::SetAttribute && !attributes)
        QSKIP("the file system here keeps no user extended attributes");
    const QString path = folder + QStringLiteral("/page.htm");
    // The old text is 29 bytes and the new one 8, so an in-place save must cut the file from 29
    // bytes to 8.
    PutBytes(path, "old text, longer than the new");
    if (attributes)
        QCOMPARE(::setxattr(QFile::encodeName(path).constData(), "user.origin", "kept", 4, 0), 0);
    const struct stat before = Status(path);
    FaultyFileSystem files;
    // Only in the document's folder: the backup is still made.
    files.Faults.push_back({Call(call), error, PathBytes(folder)});

    // No fault is expected to reach the caller: the save should go on in place.
    const TFileStamp stamp = SaveDocument(path, "new text");

    QCOMPARE(ReadBytes(path), QByteArray("new text"));
    QCOMPARE(Status(path).st_ino, before.st_ino);
    // The returned stamp describes the same inode that was there before, at the new size of 8
    // bytes.
    QCOMPARE(stamp.Inode, quint64(before.st_ino));
    QCOMPARE(stamp.Size, 8);
    if (attributes) QCOMPARE(Attributes(path).value("user.origin"), QByteArray("kept"));
    QCOMPARE(Entries(folder), QList<QByteArray>{"page.htm"});
    QCOMPARE(Entries(backups), QList<QByteArray>());
    // Both orders are checked in the call log: the backup was synced before the first write into
    // the file, and the file was written before it was cut.
    QVERIFY(BackupSyncedFirst(files.Log, PathBytes(path), PathBytes(backups)));
    QVERIFY(CutAfterWritten(files.Log, PathBytes(path)));
}

void TestFileWriter::failureLeavesTheOldContent_data() {
    // A file is saved while one call fails. "doc" faults are about the document's folder,
    // "backups" ones about the backup folder; a document with two names is written in place.
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("under");
    QTest::addColumn<int>("afterBytes");
    QTest::addColumn<int>("skip");
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("backupStays"); // the file is torn, and its backup holds the old
    // Each of these failures is tried once with an unnamed temporary file and once with a named
    // one.
    for (const bool named : {false, true}) {
        const char* const how = named ? "named" : "unnamed";
        QTest::addRow("%s: no room for the fresh file", how)
            << false << named << int(Call::Create) << ENOSPC << "doc" << 0 << 0 << false << false;
        QTest::addRow("%s: the disk fills after 100 bytes", how)
            << false << named << int(Call::Write) << ENOSPC << "doc" << 100 << 0 << false << false;
        QTest::addRow("%s: the bytes cannot be synced", how)
            << false << named << int(Call::Sync) << EIO << "doc" << 0 << 0 << false << false;
        QTest::addRow("%s: the mode cannot be set", how)
            << false << named << int(Call::ChangeMode) << EPERM << "doc" << 0 << 0 << false
            << false;
        QTest::addRow("%s: the rename fails", how)
            << false << named << int(Call::Rename) << EIO << "doc" << 0 << 0 << false << false;
    }
    // Naming applies only to an unnamed file, so this row has no named twin.
    QTest::newRow("unnamed: the fresh file cannot be named")
        << false << false << int(Call::Name) << ENOSPC << "doc" << 0 << 0 << false << false;
    QTest::newRow("in place: the backup folder cannot be made")
        << true << false << int(Call::MakeFolder) << EACCES << "backups" << 0 << 0 << false
        << false;
    QTest::newRow("in place: no room for the backup")
        << true << false << int(Call::Create) << ENOSPC << "backups" << 0 << 0 << false << false;
    QTest::newRow("in place: the backup fills the disk")
        << true << false << int(Call::Write) << ENOSPC << "backups" << 10 << 0 << false << false;
    QTest::newRow("in place: the backup cannot be synced")
        << true << false << int(Call::Sync) << EIO << "backups" << 0 << 0 << false << false;
    // Skip 1 lets the backup copy's own sync pass, so the failure falls on the next sync under the
    // cache folder.
    QTest::newRow("in place: the backup's name cannot be synced")
        << true << false << int(Call::Sync) << EIO << "backups" << 0 << 1 << false << false;
    QTest::newRow("in place, named backup: the disk fills")
        << true << true << int(Call::Write) << ENOSPC << "backups" << 10 << 0 << false << false;
    // Once lets the write of the old content back through after the first failure, so the file
    // ends as it was and no backup remains.
    QTest::newRow("in place: the disk fills once, and the old content goes back")
        << true << false << int(Call::Write) << ENOSPC << "doc" << 100 << 0 << true << false;
    // The disk stays full, so the old content cannot be put back; the file is left torn, and the
    // backup is the only whole copy.
    QTest::newRow("in place: the disk stays full, and the backup stays")
        << true << false << int(Call::Write) << ENOSPC << "doc" << 100 << 0 << false << true;
    QTest::newRow("in place: the file cannot be cut to length")
        << true << false << int(Call::Truncate) << EIO << "doc" << 0 << 0 << true << false;
    QTest::newRow("in place: the file cannot be synced")
        << true << false << int(Call::Sync) << EIO << "doc" << 0 << 0 << true << false;
}

void TestFileWriter::failureLeavesTheOldContent() {
    QFETCH(bool, inPlace);
    QFETCH(bool, named);
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, under);
    QFETCH(int, afterBytes);
    QFETCH(int, skip);
    QFETCH(bool, once);
    QFETCH(bool, backupStays);
    QTemporaryDir dir(OnDisk());
    const QString folder = dir.filePath(QStringLiteral("docs"));
    // The backup folder sits two levels below folders that do not exist yet, so the save itself
    // must create all three.
    const QString backups = dir.filePath(QStringLiteral("cache/vesk/backups"));
    const BackupsIn backupsIn(backups);
    const NamedTemporaryFiles namedFiles(named);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/page.htm");
    // 3000 bytes of old content against 5000 of new, so a torn file differs from both.
    const QByteArray old(3000, 'o');
    PutBytes(path, old);
    // A second hard link makes the save go in place.
    if (inPlace)
        QCOMPARE(::link(PathBytes(path).constData(), PathBytes(folder + "/same.htm").constData()),
                 0);
    const QList<QByteArray> entries = Entries(folder);
    try {
        FaultyFileSystem files;
        // Faults under "cache" catch the creation of the backup folders as well as every call
        // inside them.
        files.Faults.push_back({Call(call), error,
                                PathBytes(under == u"doc" ? folder : dir.filePath("cache")),
                                afterBytes, skip, once});
        SaveDocument(path, QByteArray(5000, 'n'));
        // Reached only when the save returned without throwing.
        QFAIL("no error raised");
    } catch (const EFCreateError& raised) {
        QCOMPARE(raised.Message(), QStringLiteral("Cannot create file ") + path);
        QCOMPARE(raised.SystemError(), error);
        QCOMPARE(raised.Reason(), SystemReason(error));
    }
    QCOMPARE(Entries(folder), entries);
    // Expected to be empty when no interrupted save left a backup for this path.
    const QString backup = InterruptedSaveBackup(path);
    if (backupStays) {
        QVERIFY(ReadBytes(path) != old);
        QVERIFY(!backup.isEmpty());
        QCOMPARE(ReadBytes(backup), old);
        // The backup is expected to be readable by its owner alone.
        QCOMPARE(Status(backup).st_mode & 07777, mode_t(0600));
        QCOMPARE(Entries(backups).size(), 1);
    } else {
        QCOMPARE(ReadBytes(path), old);
        QCOMPARE(backup, QString());
        QCOMPARE(Entries(backups), QList<QByteArray>());
    }
}

void TestFileWriter::crashAtAnyStepLeavesAWholeCopy_data() {
    // The writer ends, as if killed, before each call that changes a file in turn, until one
    // write gets through: then the old content is whole in the file or in its backup; where
    // there is no backup, the file holds the old content or the new, whole. A leftover named
    // after the writer is cleared by the next write into its folder.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("newSize");
    // Rows with a named temporary file are the ones expected to leave a named leftover beside the
    // document after a crash.
    QTest::newRow("replaced through an unnamed file")
        << QByteArray("page.htm") << false << false << 5000;
    QTest::newRow("replaced through a named file")
        << QByteArray("page.htm") << false << true << 5000;
    // 251 bytes plus ".htm" is 255 bytes, the longest name that still fits.
    QTest::newRow("a 255-byte name, through a named file")
        << QByteArray(251, 'p') + ".htm" << false << true << 5000;
    QTest::newRow("in place, longer") << QByteArray("page.htm") << true << false << 5000;
    QTest::newRow("in place, shorter") << QByteArray("page.htm") << true << false << 1000;
    QTest::newRow("in place, named backup") << QByteArray("page.htm") << true << true << 5000;
}

// Step n forks a child whose writer ends at its (n+1)th logged call. The parent checks what is on
// disk, restores the old state and tries the next step. The loop ends at the first step the child
// gets through, with exit code 0.
void TestFileWriter::crashAtAnyStepLeavesAWholeCopy() {
    QFETCH(QByteArray, name);
    QFETCH(bool, inPlace);
    QFETCH(bool, named);
    QFETCH(int, newSize);
    QTemporaryDir dir(OnDisk());
    const QString folder = dir.filePath(QStringLiteral("docs"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const BackupsIn backupsIn(backups);
    const NamedTemporaryFiles namedFiles(named);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u'/' + PathFromBytes(name);
    const QByteArray old(3000, 'o'), fresh(newSize, 'n');
    PutBytes(path, old);
    if (inPlace)
        QCOMPARE(::link(PathBytes(path).constData(), PathBytes(folder + "/same.htm").constData()),
                 0);
    const QList<QByteArray> entries = Entries(folder);
    bool leftoverSeen = false;
    for (int step = 0;; ++step) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The fault layer exists only in the child, so the parent's own file calls are never
            // logged or crashed.
            FaultyFileSystem files;
            files.CrashAt = step;
            try {
                SaveDocument(path, fresh);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        // Exit code 1 means the save threw, which no step may do.
        QVERIFY2(code == 0 || code == kCrashed, qPrintable(QStringLiteral("step %1").arg(step)));
        const QByteArray now = ReadBytes(path);
        const QString backup = InterruptedSaveBackup(path);
        if (code == 0) {
            QCOMPARE(now, fresh);
            QCOMPARE(backup, QString());
            break;
        }
        if (backup.isEmpty()) {
            // Without a backup, the file must hold exactly one of the two contents.
            QVERIFY2(now == old || now == fresh, qPrintable(QStringLiteral("step %1").arg(step)));
        } else {
            // Only in-place saves make a backup.
            QVERIFY(inPlace);
            QCOMPARE(ReadBytes(backup), old);
        }
        // What the crash left beside the file is the dead writer's, and goes with the next write
        // into the folder.
        QList<QByteArray> left = Entries(folder);
        // The leftover form the test expects: a dot, the document's name, then a mark holding the
        // dead child's process id. The name part admits a cut-down name, as the 255-byte row
        // needs.
        const QRegularExpression leftover(
            QStringLiteral("^\\.p+[.a-z]*\\.writing-%1-[0-9a-z]+~$").arg(child));
        left.removeIf([&](const QByteArray& entry) {
            if (!leftover.match(QString::fromLatin1(entry)).hasMatch()) return false;
            leftoverSeen = true;
            return true;
        });
        QCOMPARE(left, entries);
        // An unrelated write into the same folder is expected to clear the dead writer's leftover.
        WriteFileAtomically(folder + QStringLiteral("/other.htm"), "x");
        QVERIFY(QFile::remove(folder + QStringLiteral("/other.htm")));
        QCOMPARE(Entries(folder), entries);
        // The file as it was, for the next step.
        PutBytes(path, old);
        if (!backup.isEmpty()) QVERIFY(QFile::remove(backup));
        for (const QByteArray& entry : Entries(backups))
            QVERIFY(QFile::remove(backups + u'/' + QString::fromLatin1(entry)));
    }
    // For a named replace, at least one step must have left a leftover; otherwise the clearing
    // checks above proved nothing.
    QVERIFY(!named || inPlace || leftoverSeen);
}

void TestFileWriter::killedInPlaceWritesLeaveAWholeCopy() {
    // A writer that keeps writing a file with two names in place is killed at moments spread
    // over its writes; after each kill the content before the write that was cut is whole in
    // the file or in the backup, and when there is no backup the file is whole. The rounds go
    // on until a kill has met a write while its backup was there.
    QTemporaryDir dir(OnDisk());
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QString second = dir.filePath(QStringLiteral("same.htm"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    const BackupsIn backupsIn(backups);
    // The file starts at the writer program's size, so Whole holds for it.
    PutBytes(path, QByteArray(32 << 20, 'z'));
    QCOMPARE(::link(PathBytes(path).constData(), PathBytes(second).constData()), 0);
    const ino_t inode = Status(path).st_ino;
    // A fixed seed makes the kill moments the same on every run.
    QRandomGenerator moments(1215);
    bool backupSeen = false;
    // At least 8 rounds, and up to 40 until some kill is caught while a backup is there.
    for (int round = 0; round < 8 || (!backupSeen && round < 40); ++round) {
        QProcess writer;
        writer.start(QStringLiteral(VESK_WRITER), {QStringLiteral("--in-place"), backups, path});
        QVERIFY(writer.waitForStarted());
        // The first output from the writer is taken as a sign that it has started writing.
        QVERIFY(writer.waitForReadyRead());
        // Waits 50 to 1499 ms, as bounded excludes its upper end.
        QTest::qWait(int(moments.bounded(50, 1500)));
        // QProcess::kill sends SIGKILL, so the writer gets no chance to tidy up.
        writer.kill();
        QVERIFY(writer.waitForFinished());
        // Both names keep the original inode, so every save in the loop was in place.
        QCOMPARE(Status(path).st_ino, inode);
        QCOMPARE(Status(second).st_ino, inode);
        const QString backup = InterruptedSaveBackup(path);
        if (backup.isEmpty()) {
            QVERIFY(Whole(ReadBytes(path)));
        } else {
            QVERIFY(Whole(ReadBytes(backup)));
            backupSeen = true;
        }
    }
    QVERIFY(backupSeen);
    // Whatever the kills left in the backup folder goes with the writes that follow.
    SaveDocument(path, "done");
    // Two saves in a row: the test expects the backup folder to be empty after them, whatever the
    // kills left.
    SaveDocument(path, "done");
    QCOMPARE(ReadBytes(second), QByteArray("done"));
    QCOMPARE(Entries(backups), QList<QByteArray>());
}

void TestFileWriter::namesOfEveryKind_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("keep");
    // Each name is 255 bytes except the short one; 125 two-byte letters plus ".html" also make
    // 255.
    const QList<std::pair<const char*, QByteArray>> names = {
        {"255 bytes", QByteArray(251, 'a') + ".htm"},
        {"255 bytes of two-byte letters", QByteArray("\xc3\xa9").repeated(125) + ".html"},
        {"not UTF-8", QByteArray("caf\xe9.htm")},
        {"255 bytes, not UTF-8", QByteArray(251, '\xe9') + ".htm"},
    };
    // Four names, each written with named and unnamed temporaries, as a document and as a
    // program's file: 16 rows.
    for (const auto& [what, name] : names)
        for (const bool named : {false, true})
            for (const bool keep : {false, true})
                QTest::addRow("%s, %s, %s", what, named ? "named" : "unnamed",
                              keep ? "a document" : "a program's file")
                    << name << named << keep;
}

void TestFileWriter::namesOfEveryKind() {
    QFETCH(QByteArray, name);
    QFETCH(bool, named);
    QFETCH(bool, keep);
    QTemporaryDir dir(OnDisk());
    const NamedTemporaryFiles namedFiles(named);
    const QString path = dir.path() + u'/' + PathFromBytes(name);
    TWriteOptions options;
    options.KeepIdentity = keep;
    // The first write creates the file; the second replaces it.
    WriteFile(path, "first", options);
    QCOMPARE(ReadBytes(path), QByteArray("first"));
    QCOMPARE(::chmod(PathBytes(path).constData(), 0640), 0);
    // After chmod, the second write must keep mode 0640 even when KeepIdentity is off.
    WriteFile(path, "second", options);
    QCOMPARE(ReadBytes(path), QByteArray("second"));
    QCOMPARE(Status(path).st_mode & 07777, mode_t(0640));
    // No temporary file may remain beside the only name.
    QCOMPARE(Entries(dir.path()), QList<QByteArray>{name});
    // Qt's own removal of the folder would take such a name for broken text.
    QCOMPARE(::unlink(PathBytes(path).constData()), 0);
}

void TestFileWriter::documentNamedLikeALeftoverStays() {
    // A user's file may bear the name a dead writer's leftover would: its own save, failing,
    // still leaves it whole.
    QTemporaryDir dir(OnDisk());
    // The name follows the leftover pattern from the crash test, with a number in place of a
    // process id.
    const QString path = dir.filePath(QStringLiteral(".page.htm.writing-%1-k3x9~").arg(1 << 30));
    PutBytes(path, "old");
    {
        FaultyFileSystem files;
        // An empty Under matches every path, so every write fails.
        files.Faults.push_back({Call::Write, ENOSPC, ""});
        QVERIFY_THROWS_EXCEPTION(EFCreateError, SaveDocument(path, "new"));
    }
    // The failed save must leave the document whole, even though its name looks like a leftover.
    QCOMPARE(ReadBytes(path), QByteArray("old"));
}

void TestFileWriter::errorsSayWhy_data() {
    // Each reason is the system's text for the error the path should cause.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a read-only file") << "read-only"
                                      << "Permission denied";
    QTest::newRow("a folder that is not there") << "no folder"
                                                << "No such file or directory";
    QTest::newRow("a name of 256 bytes") << "long name"
                                         << "File name too long";
    QTest::newRow("a link that leads nowhere") << "dangling link"
                                               << "No such file or directory";
    QTest::newRow("a full disk") << "full"
                                 << "No space left on device";
    QTest::newRow("a folder at the path") << "folder"
                                          << "Is a directory";
}

void TestFileWriter::errorsSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir(OnDisk());
    QString path = dir.filePath(QStringLiteral("page.htm"));
    std::unique_ptr<FaultyFileSystem> files;
    if (kind == u"read-only") {
        PutBytes(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    } else if (kind == u"no folder") {
        path = dir.filePath(QStringLiteral("x/y.htm"));
    } else if (kind == u"long name") {
        // 252 characters plus ".htm" is 256 bytes, one past the longest name a folder entry takes.
        path = dir.filePath(QString(252, u'a') + QStringLiteral(".htm"));
    } else if (kind == u"dangling link") {
        // QFile::link makes path a symbolic link to a file that does not exist.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.htm")), path));
    } else if (kind == u"full") {
        // Only the full-disk row plants a fault, so the fault layer is created only for it.
        files = std::make_unique<FaultyFileSystem>();
        files->Faults.push_back({Call::Write, ENOSPC, ""});
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(path));
    }
    const QList<QByteArray> entries = Entries(dir.path());
    try {
        SaveDocument(path, "new");
        QFAIL("no error raised");
    } catch (const EFCreateError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Cannot create file ") + path);
        QCOMPARE(error.Reason(), reason);
        // what() joins the message and the reason with a newline.
        QCOMPARE(QString::fromUtf8(error.what()), error.Message() + u'\n' + reason);
    }
    // The fault layer is unregistered before the checks, so later file calls go through unlogged.
    files.reset();
    // A failed save must leave the folder's entries as they were.
    QCOMPARE(Entries(dir.path()), entries);
    if (kind == u"read-only") QCOMPARE(ReadBytes(path), QByteArray("old"));
}

void TestFileWriter::previewPermissionsHold_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing");  // the mode of the file replaced; -1: none
    QTest::addColumn<bool>("ownGroup"); // else a group this user is not in (root may give it)
    QTest::addColumn<bool>("inheritedAcl");
    // Three umasks, three states of the existing file, own or other group, plus one ACL row: 19
    // rows.
    for (const int umask : {0, 022, 077})
        for (const int existing : {-1, 0600, 0666}) {
            QTest::addRow("umask %03o, %s, own group", umask,
                          existing == -1 ? "new" : qPrintable(QString::number(existing, 8)))
                << umask << existing << true << false;
            QTest::addRow("umask %03o, %s, another group", umask,
                          existing == -1 ? "new" : qPrintable(QString::number(existing, 8)))
                << umask << existing << false << false;
        }
    QTest::newRow("a folder that hands down an ACL") << 022 << -1 << true << true;
}

void TestFileWriter::previewPermissionsHold() {
    QFETCH(int, umask);
    QFETCH(int, existing);
    QFETCH(bool, ownGroup);
    QFETCH(bool, inheritedAcl);
    QTemporaryDir dir(OnDisk());
    const QString path = dir.filePath(QStringLiteral("temp.vkp"));
    if (existing != -1) {
        PutBytes(path, "old");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    if (inheritedAcl)
        QCOMPARE(QProcess::execute(QStringLiteral("setfacl"),
                                   {QStringLiteral("-d"), QStringLiteral("-m"),
                                    QStringLiteral("u:nobody:rwx"), dir.path()}),
                 0);
    // For the other-group rows, 4242 stands for a group this user is not in.
    const gid_t group = ownGroup ? ::getegid() : gid_t(4242);
    TWriteOptions options;
    options.Sync = Durability::Unsynced;
    options.Mode = 0640;
    options.Group = group;
    // umask returns the old mask, which is restored right after the write so later tests are
    // unaffected.
    const mode_t before = ::umask(mode_t(umask));
    WriteFile(path, "<p>preview</p>", options);
    ::umask(before);
    const struct stat info = Status(path);
    QCOMPARE(ReadBytes(path), QByteArray("<p>preview</p>"));
    // The mode asked for is expected whatever the umask, and whatever mode a replaced file had.
    // Where the group cannot be given, the group bits are expected to go, leaving 0600.
    if (ownGroup || IsRoot()) {
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(info.st_gid, group);
    } else {
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }
    // No access ACL may be on the file, even in the row whose folder hands one down.
    QCOMPARE(
        ::lgetxattr(QFile::encodeName(path).constData(), "system.posix_acl_access", nullptr, 0),
        ssize_t(-1));
}

void TestFileWriter::writtenStampIsTheFileWritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a new file") << "new";
    QTest::newRow("a replaced file") << "replaced";
    QTest::newRow("written in place") << "two names";
    QTest::newRow("through a link") << "link";
}

void TestFileWriter::writtenStampIsTheFileWritten() {
    QFETCH(QString, kind);
    QTemporaryDir dir(OnDisk());
    const BackupsIn backups(dir.filePath(QStringLiteral("backups")));
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QString real = dir.filePath(QStringLiteral("real.htm"));
    // For the link row the content lives in real.htm and page.htm is a symbolic link to it.
    if (kind != u"new") PutBytes(kind == u"link" ? real : path, "old content");
    if (kind == u"two names")
        QCOMPARE(::link(PathBytes(path).constData(), PathBytes(real).constData()), 0);
    if (kind == u"link") QVERIFY(QFile::link(real, path));
    // The new content is 36 bytes, longer than the 11 old ones.
    const QByteArray bytes = "the new content, longer than the old";
    const TFileStamp stamp = SaveDocument(path, bytes);
    // A stamp taken from the disk afterwards, to check the one the save returned.
    const TFileStamp now = StampAndHashFile(path);
    QVERIFY(stamp.Exists);
    QVERIFY(stamp.SameFileAs(now));
    QCOMPARE(stamp.Mode, now.Mode);
    QCOMPARE(stamp.Owner, now.Owner);
    QCOMPARE(stamp.Group, now.Group);
    QVERIFY(stamp.HasHash && now.HasHash);
    QCOMPARE(stamp.Hash, now.Hash);
    // The hash also matches the bytes that were asked to be written, not only the file read back.
    QCOMPARE(stamp.Hash, ContentHash(bytes.toStdString()));
    QCOMPARE(stamp.Size, bytes.size());
}

void TestFileWriter::hashIsTheSameInBlocks_data() {
    // The file is read in blocks of 64 KB, hashed as they come; sizes about the word and the
    // block edges.
    QTest::addColumn<int>("size");
    for (const int size : {1, 7, 8, 9, 65535, 65536, 65537, 65536 * 3 + 5})
        QTest::addRow("%d bytes", size) << size;
}

void TestFileWriter::hashIsTheSameInBlocks() {
    QFETCH(int, size);
    QTemporaryDir dir(OnDisk());
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    QByteArray bytes(size, '\0');
    // Seeded by size, so each row's bytes are the same on every run.
    QRandomGenerator random{quint32(size)};
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    PutBytes(path, bytes);
    const TFileStamp stamp = StampAndHashFile(path);
    QVERIFY(stamp.HasHash);
    QCOMPARE(stamp.Hash, ContentHash(bytes.toStdString()));
    // Every byte counts, the last as much as the first.
    for (const int at : {0, size / 2, size - 1}) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        QVERIFY(ContentHash(changed.toStdString()) != stamp.Hash);
    }
    // Appending a zero byte must change the hash, so length counts as well as content.
    QVERIFY(ContentHash(bytes.toStdString() + '\0') != stamp.Hash);
}

void TestFileWriter::removeWrittenFile_data() {
    // Only an untouched file is expected to be removed.
    QTest::addColumn<QString>("since"); // what happened to the file after it was written
    QTest::addColumn<bool>("removed");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("replaced by another program") << "replaced" << false;
    QTest::newRow("changed in place") << "changed" << false;
    QTest::newRow("a link to it put at the path") << "link" << false;
    QTest::newRow("removed") << "removed" << false;
}

void TestFileWriter::removeWrittenFile() {
    QFETCH(QString, since);
    QFETCH(bool, removed);
    QTemporaryDir dir(OnDisk());
    const QString path = dir.filePath(QStringLiteral("temp.vkp"));
    const QString moved = dir.filePath(QStringLiteral("moved.vkp"));
    // Written with default options; the returned stamp is what the removal is checked against.
    const TFileStamp written = WriteFile(path, "preview");
    // The entries after the write; each row adjusts them to what should remain.
    QList<QByteArray> expected = Entries(dir.path());
    if (since == u"replaced") {
        QFile::remove(path);
        PutBytes(path, "another program's");
    } else if (since == u"changed") {
        PutBytes(path, "changed, in place");
    } else if (since == u"link") {
        // The real file is moved away and a symbolic link takes its place, so both names stay
        // listed.
        QVERIFY(QFile::rename(path, moved));
        QVERIFY(QFile::link(moved, path));
        expected = Entries(dir.path());
    } else if (since == u"removed") {
        QVERIFY(QFile::remove(path));
        expected.clear();
    }
    // Expected to remove the file only when it is still the one this stamp describes.
    RemoveWrittenFile(path, written);
    if (removed) expected.clear();
    QCOMPARE(Entries(dir.path()), expected);
}

// Runs the tests with no GUI application object.
QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
