// The preview's copy of the document's text: where it goes, who may read it, what shows the
// text when no copy can be written, and the copy's removal.
#include "PreviewCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "FolderHandle.h"
#include "PreviewPaths.h"

TPreviewCopy::TPreviewCopy(const QString& sharedFolder) : SharedFolder(sharedFolder) {}

TPreviewCopy::~TPreviewCopy() {
    // Whoever listens may be going too.
    OnNote = nullptr;
    Forget();
}

QString TPreviewCopy::PathFor(const QString& documentName, const QString& sharedFolder) {
    const QString path = PreviewFilePath(documentName, sharedFolder);
    if (!HoldsRawBytes(path)) return path;
    const QString folder = FolderPart(path);
    return PathForFolder(PathBytes(folder)) + path.mid(folder.size());
}

TWriteOptions TPreviewCopy::WriteOptions(const QString& documentName) {
    TWriteOptions options;
    options.Sync = Durability::Unsynced;
    options.Link = LinkAtPath::Replace;
    // The shared folder is open to every user; nobody else has any business with this text.
    options.Mode = 0600;
    if (!IsUntitled(documentName)) {
        // Whoever may read the document may read its preview, and no one else. A document that
        // cannot be asked any more (removed since it was opened) gets the untitled one's bits.
        const TFileStamp document = StampFile(documentName);
        if (document.Exists) {
            options.Mode = static_cast<int>(document.Mode & 0666);
            options.Group = document.Group;
        }
    }
    return options;
}

void TPreviewCopy::Show(const QString& documentName, const QString& text, DocumentFormat format,
                        TWebBrowser* browser) {
    const QString path = PathFor(documentName, SharedFolder);
    if (path != Path) Forget();
    Path = path;
    Browser = browser;
    const std::string bytes = PreviewBytes(path, text, format);
    if (Write(documentName, bytes)) {
        SetNote(QString());
        if (browser) browser->Navigate(path);
        return;
    }
    SetNote(QStringLiteral("Preview from memory"),
            QStringLiteral("%1 cannot be written: the preview shows the text without it.")
                .arg(ShownPath(path)));
    // Only the browser keeps a copy of the text, and only when there is no file to show.
    if (browser)
        browser->NavigateToBytes(path,
                                 QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool TPreviewCopy::Write(const QString& documentName, QByteArrayView bytes) {
    struct stat there {};
    if (::lstat(PathBytes(Path).constData(), &there) == 0) {
        // Another user's file stays theirs even where the folder would let it be replaced (for
        // the super-user, or without the sticky bit): it may be the preview their editor shows.
        if (there.st_uid != ::geteuid()) return false;
        // The preview of a read-only document is read-only, and the writer keeps read-only
        // files; the one written here goes first.
        if ((there.st_mode & 0222) == 0) RemoveWrittenFile(Path, Written);
    }
    try {
        Written = WriteFile(Path, bytes, WriteOptions(documentName));
        return true;
    } catch (const EFCreateError&) {
        return false;
    }
}

void TPreviewCopy::Forget() {
    if (!Path.isEmpty()) {
        RemoveWrittenFile(Path, Written);
        if (Browser) Browser->ForgetBytes(Path);
    }
    Path.clear();
    Written = TFileStamp();
    SetNote(QString());
}

void TPreviewCopy::Follow(const QString& documentName) {
    if (PathFor(documentName, SharedFolder) != Path) Forget();
}

void TPreviewCopy::SetNote(const QString& note, const QString& detail) {
    if (note == Note && detail == NoteDetail) return;
    Note = note;
    NoteDetail = detail;
    if (OnNote) OnNote(note, detail);
}
