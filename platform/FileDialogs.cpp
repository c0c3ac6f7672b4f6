// The open and save dialogs on Qt's own (non-native) file dialog.
#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <functional>

namespace {

TFileDialog::AnswerHook& Hook() {
    static TFileDialog::AnswerHook hook;
    return hook;
}

std::vector<TFileDialog::TShowing>& ShowingsRecord() {
    static std::vector<TFileDialog::TShowing> showings;
    return showings;
}

constexpr bool IsWildcard(QChar c) noexcept {
    return c == u'*' || c == u'?' || c == u'[' || c == u']';
}

// Qt reads a name filter's patterns from its last parenthesised group, separated by blanks.
QString PatternForQt(const QString& pattern) {
    // "*.*" matches every file in the notation of the filter texts, also names without a dot.
    if (pattern == u"*.*") return QStringLiteral("*");
    return pattern;
}

// "*.htm" names the extension "htm"; with `bare`, ".htm" and "htm" do too. Anything with a
// wildcard after the dot names none.
QString ConcreteExtension(const QString& raw, bool bare) {
    const QString pattern = raw.trimmed();
    QString extension;
    if (pattern.startsWith(u"*."))
        extension = pattern.mid(2);
    else if (bare)
        extension = pattern.startsWith(u'.') ? pattern.mid(1) : pattern;
    if (std::any_of(extension.cbegin(), extension.cend(), IsWildcard)) return {};
    return extension;
}

// Qt's own dialog, whose overwrite question must name the file that will be written. In a save
// dialog a typed name without an extension receives the extension of the selected entry within
// the dialog (its default suffix), before the question is asked and not after the dialog has
// closed; and already while the name is typed, so that an existing file of the bare name is
// not selected in the list, which would make it the file asked about.
class TQtFileDialog final : public QFileDialog {
  public:
    using ExtensionForFilter = std::function<QString(const QString& selectedNameFilter)>;
    TQtFileDialog(QWidget* parent, ExtensionForFilter extension)
        : QFileDialog(parent), Extension(std::move(extension)) {
        connect(this, &QFileDialog::filterSelected, this, [this] { FollowSelectedEntry(); });
    }

    void FollowSelectedEntry() {
        if (acceptMode() == AcceptSave) setDefaultSuffix(Extension(selectedNameFilter()));
    }

    // The entry can also have been chosen without the user (selectNameFilter).
    void accept() override {
        FollowSelectedEntry();
        QFileDialog::accept();
    }

  private:
    ExtensionForFilter Extension;
};

} // namespace

std::vector<TFilterEntry> TFileDialog::ParseFilter(const QString& filter) {
    std::vector<TFilterEntry> entries;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        TFilterEntry entry;
        entry.Description = parts[i].trimmed();
        if (i + 1 < parts.size()) {
            for (const QString& raw : parts[i + 1].split(u';')) {
                const QString pattern = PatternForQt(raw.trimmed());
                if (!pattern.isEmpty()) entry.Patterns << pattern;
            }
        }
        if (entry.Description.isEmpty() && entry.Patterns.isEmpty()) continue;
        if (entry.Patterns.isEmpty()) entry.Patterns << QStringLiteral("*");
        if (entry.Description.isEmpty()) entry.Description = entry.Patterns.join(u';');
        entries.push_back(std::move(entry));
    }
    return entries;
}

QStringList TFileDialog::NameFilters(const QString& filter) {
    QStringList nameFilters;
    for (const TFilterEntry& entry : ParseFilter(filter))
        nameFilters << entry.Description + QStringLiteral(" (") + entry.Patterns.join(u' ') + u')';
    return nameFilters;
}

QString TFileDialog::ExtensionOf(const QStringList& patterns) {
    for (const QString& pattern : patterns) {
        const QString extension = ConcreteExtension(pattern, false);
        if (!extension.isEmpty()) return extension;
    }
    return {};
}

QString TFileDialog::DefaultExtension() const {
    for (const QString& item : DefaultExt.split(u';')) {
        const QString extension = ConcreteExtension(item, true);
        if (!extension.isEmpty()) return extension;
    }
    return {};
}

QString TFileDialog::WithExtension(const QString& path, const QString& extension) {
    if (extension.isEmpty() || QFileInfo(path).fileName().contains(u'.')) return path;
    return path + u'.' + extension;
}

void TFileDialog::SetAnswerHook(AnswerHook hook) {
    Hook() = std::move(hook);
    ShowingsRecord().clear();
}

const std::vector<TFileDialog::TShowing>& TFileDialog::Showings() {
    return ShowingsRecord();
}

void TFileDialog::ClearShowings() {
    ShowingsRecord().clear();
}

bool TFileDialog::Execute(QWidget* parent) {
    std::optional<QString> answer;
    if (Hook()) {
        ShowingsRecord().push_back({DialogKind, Title, Filter, DefaultExt, InitialDir, FileName});
        // A copy, so that a hook that replaces itself does not destroy the running callable.
        const AnswerHook hook = Hook();
        answer = hook(*this);
    } else {
        answer = ShowDialog(parent);
    }
    if (!answer || answer->isEmpty()) return false;
    FileName = *answer;
    return true;
}

QString TFileDialog::ExtensionFor(const QString& selectedNameFilter) const {
    // With the details hidden the dialog reports the selected entry by its description alone.
    QString extension;
    const QStringList nameFilters = NameFilters(Filter);
    const std::vector<TFilterEntry> entries = ParseFilter(Filter);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (selectedNameFilter != nameFilters[qsizetype(i)] &&
            selectedNameFilter != entries[i].Description)
            continue;
        extension = ExtensionOf(entries[i].Patterns);
        break;
    }
    return extension.isEmpty() ? DefaultExtension() : extension;
}

QString TFileDialog::CompletedName(const QString& chosen, const QString& selectedNameFilter) const {
    // A file that exists is the one meant: the save dialog has asked about that very file (one
    // picked from its list; a typed name has its extension already).
    if (QFileInfo::exists(chosen)) return chosen;
    return WithExtension(chosen, ExtensionFor(selectedNameFilter));
}

std::optional<QString> TFileDialog::ShowDialog(QWidget* parent) {
    const bool open = DialogKind == TKind::Open;
    TQtFileDialog dialog(parent, [this](const QString& selectedNameFilter) {
        return ExtensionFor(selectedNameFilter);
    });
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The entries show their own descriptions only, as they are written in the filter text.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(!Title.isEmpty() ? Title
                          : open           ? QStringLiteral("Open")
                                           : QStringLiteral("Save As"));
    const QStringList nameFilters = NameFilters(Filter);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters.first());
    }
    const QFileInfo last(FileName);
    if (!InitialDir.isEmpty())
        dialog.setDirectory(InitialDir);
    else if (!FileName.isEmpty() && last.isAbsolute())
        dialog.setDirectory(last.absolutePath());
    dialog.FollowSelectedEntry();
    if (!FileName.isEmpty()) dialog.selectFile(last.fileName());

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return CompletedName(files.first(), dialog.selectedNameFilter());
}
