// Where the preview file goes and where the start page lies.
#include "PreviewPaths.h"

namespace {

constexpr bool IsFolderSeparator(char16_t c) noexcept {
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

constexpr Qt::CaseSensitivity FileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The folders come from the program's set-up; one given without its closing separator still
// names the folder, not a prefix of a file name.
QString AsFolder(const QString& folder) {
    if (folder.isEmpty() || IsFolderSeparator(folder.back().unicode())) return folder;
    return folder + u'/';
}

} // namespace

QString FolderPart(const QString& path) {
    for (qsizetype i = path.size(); i > 0; --i)
        if (IsFolderSeparator(path.at(i - 1).unicode())) return path.left(i);
    return QString();
}

bool IsUntitled(const QString& documentName) {
    return documentName == QLatin1String("new.htm");
}

QString PreviewFilePath(const QString& documentName, const QString& sharedFolder) {
    if (IsUntitled(documentName)) return AsFolder(sharedFolder) + QStringLiteral("temp.vkp");
    const QString folder = FolderPart(documentName);
    const QString preview = folder + QStringLiteral("temp.vkp");
    if (preview.compare(documentName, FileNameCase) == 0)
        return folder + QStringLiteral("temp-preview.vkp");
    return preview;
}

QString StartPagePath(const QString& programFolder) {
    return AsFolder(programFolder) + QStringLiteral("vesk.vkp");
}
