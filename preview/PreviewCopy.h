// The preview's copy of the document's text: where it goes, who may read it, what shows the
// text when no copy can be written, and the copy's removal.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "DocumentText.h"
#include "FileWriter.h"
#include "WebBrowser.h"

class TPreviewCopy {
  public:
    /// `sharedFolder` holds the untitled document's preview.
    explicit TPreviewCopy(const QString& sharedFolder);
    /// The copy goes with the editor: see Forget.
    ~TPreviewCopy();
    TPreviewCopy(const TPreviewCopy&) = delete;
    TPreviewCopy& operator=(const TPreviewCopy&) = delete;

    /// Writes the text as the preview of the document `documentName` (see PathFor) and shows
    /// it in `browser`, when there is one. The file is readable by no one who cannot read the
    /// document: it has the document's permission bits (the group's only while it has the
    /// document's group); the untitled document's is its user's alone. A file of another user
    /// at that path is never replaced. When the file cannot be written, the browser is given
    /// the text itself at that path, which keeps the document's folder as the page's base,
    /// and OnNote says so once; it hears an empty note once the file is written again.
    /// Raises EEncodingError only for text that not even UTF-8 holds.
    void Show(const QString& documentName, const QString& text, DocumentFormat format,
              TWebBrowser* browser);
    /// The editor leaves the document: the file written is removed while it is still the one
    /// written (another program's file put there since stays), and the browser forgets the
    /// text it was given.
    void Forget();
    /// The document is now `documentName` with the same text (saved under another name): a
    /// copy elsewhere than beside it is forgotten (see Forget); one in the same place stays.
    void Follow(const QString& documentName);

    /// Hears a short note for the user, and why, when the preview cannot be written; and an
    /// empty note when that no longer holds.
    std::function<void(const QString& note, const QString& detail)> OnNote;

  private:
    /// The preview file of `documentName`: see PreviewFilePath. A folder whose name holds
    /// bytes that are not UTF-8 is reached through its handle (PathForFolder).
    static QString PathFor(const QString& documentName, const QString& sharedFolder);
    /// How the preview of `documentName` is written: unsynced, replacing a link at its path,
    /// with the permission bits and group described at Show.
    static TWriteOptions WriteOptions(const QString& documentName);
    /// Writes the file; false when it cannot be written, or is another user's.
    bool Write(const QString& documentName, QByteArrayView bytes);
    void SetNote(const QString& note, const QString& detail = QString());

    QString SharedFolder;
    QString Path;       // the preview of the document last shown, empty after Forget
    TFileStamp Written; // the file written there, when it was
    QPointer<TWebBrowser> Browser;
    QString Note;
    QString NoteDetail;
};
