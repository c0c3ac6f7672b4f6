// The open and save dialogs: settings kept between showings, the "description|patterns" filter
// notation, and a seam through which tests answer in place of the user.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

/// One entry of a filter: the text the user sees and the patterns that select the files.
struct TFilterEntry {
    QString Description;
    QStringList Patterns;
};

/// Base of the two dialogs. A plain object: the Qt dialog exists only while Execute runs, so
/// the settings (and the last name chosen) outlive each showing.
class TFileDialog {
  public:
    enum class TKind { Open, Save };

    /// Answers a showing in place of the user: a path, or nullopt (or an empty path) for Cancel.
    using AnswerHook = std::function<std::optional<QString>(TFileDialog&)>;

    /// The settings a dialog was shown with, recorded while an answer hook is installed.
    struct TShowing {
        TKind Kind;
        QString Title;
        QString Filter;
        QString DefaultExt;
        QString InitialDir;
        QString FileName;
    };

    virtual ~TFileDialog() = default;

    /// "Html Files (*.html, *.htm)|*.htm;*.html|All Files(*.*)|*.*": description and pattern
    /// list alternating; the first entry is preselected.
    QString Filter;
    /// The extension a typed name without one receives when the selected filter entry names no
    /// single extension: the first concrete one listed, so "*.htm;*.html" gives ".htm". Plain
    /// "htm" and ".htm" are understood too. A chosen file that exists is kept as it is: the open
    /// dialog's typed name, the save dialog's file picked from its list.
    QString DefaultExt;
    /// The folder shown first; empty leaves it to the folder of FileName, else the dialog.
    QString InitialDir;
    /// The full path last chosen; offered again (its name part) at the next showing.
    QString FileName;
    /// The window title; empty gives "Open" or "Save As".
    QString Title;

    TKind Kind() const noexcept { return DialogKind; }

    /// Shows the dialog modally over `parent`. On acceptance stores the chosen full path in
    /// FileName and returns true; on Cancel changes nothing and returns false.
    bool Execute(QWidget* parent);

    /// Installs (or, with an empty hook, removes) the answer hook; either way the record of
    /// showings starts afresh.
    static void SetAnswerHook(AnswerHook hook);
    /// Showings answered by the hook since it was installed, oldest first.
    static const std::vector<TShowing>& Showings();
    static void ClearShowings();

    /// Splits a filter into its entries. Patterns are trimmed, "*.*" means every file ("*"),
    /// empty entries are dropped and a description without patterns shows every file.
    static std::vector<TFilterEntry> ParseFilter(const QString& filter);
    /// The entries as name filters of Qt's file dialog, "Description (pattern pattern)".
    static QStringList NameFilters(const QString& filter);
    /// The first pattern that names one concrete extension ("*.htm" gives "htm"), else "".
    static QString ExtensionOf(const QStringList& patterns);
    /// What DefaultExt gives a typed name without extension ("htm"), else "".
    QString DefaultExtension() const;
    /// A chosen path whose name has no extension receives `extension` (without its dot).
    static QString WithExtension(const QString& path, const QString& extension);

  protected:
    explicit TFileDialog(TKind kind) noexcept : DialogKind(kind) {}
    TFileDialog(const TFileDialog&) = default;
    TFileDialog& operator=(const TFileDialog&) = default;

  private:
    std::optional<QString> ShowDialog(QWidget* parent);
    /// The extension a name without one receives while the given entry is selected.
    QString ExtensionFor(const QString& selectedNameFilter) const;
    QString CompletedName(const QString& chosen, const QString& selectedNameFilter) const;

    TKind DialogKind;
};

/// Accepts a typed name of a file that does not exist: the caller reports what it cannot open.
class TOpenDialog : public TFileDialog {
  public:
    TOpenDialog() noexcept : TFileDialog(TKind::Open) {}
};

/// Asks before replacing a file that exists, with Qt's own question (Yes replaces, No returns
/// to the dialog); the question names the file that will be written, with the extension a
/// typed name receives.
class TSaveDialog : public TFileDialog {
  public:
    TSaveDialog() noexcept : TFileDialog(TKind::Save) {}
};
