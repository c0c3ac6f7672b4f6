// TStatusBar: a status bar of fixed-width text panels, the last one reaching the right edge.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <vector>

class TStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    explicit TStatusBar(QWidget* parent = nullptr);

    /// Adds a panel; a panel added after it makes this one keep `width`, the last one stretches.
    void AddPanel(const QString& text, int width);
    int PanelCount() const { return static_cast<int>(Panels.size()); }
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    /// A short note at the right end, apart from the panels, for something the user may want to
    /// know but need not answer, with `detail` shown when the pointer rests on it; an empty
    /// text takes it away.
    void SetNote(const QString& text, const QString& detail = QString());
    QString Note() const;
    QString NoteDetail() const;

  private:
    std::vector<QLabel*> Panels;
    QLabel* NoteLabel = nullptr;
};
