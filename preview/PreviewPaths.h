// Where the preview file goes and where the start page lies.
#pragma once

#include <QString>

/// Everything up to and including the last folder separator ("/"; on Windows also "\" and
/// ":"); empty when the path holds none.
QString FolderPart(const QString& path);

/// Whether `documentName` is the untitled document's, "new.htm", which names no file.
bool IsUntitled(const QString& documentName);

/// The file a refresh writes and shows: "temp.vkp" in the shared folder for the untitled
/// document (named exactly "new.htm"), otherwise beside the document. A document that is
/// itself named "temp.vkp" would be overwritten by its own preview, so its preview goes to
/// "temp-preview.vkp" beside it instead.
QString PreviewFilePath(const QString& documentName, const QString& sharedFolder);

/// The start page, "vesk.vkp" beside the program.
QString StartPagePath(const QString& programFolder);
