// TStatusBar: a status bar of fixed-width text panels.
#include "StatusBar.h"

#include "FolderHandle.h"

namespace {

// A panel asks for its width but gives way when the window is narrower, as a status bar's
// panels are clipped rather than holding the window wide.
class TStatusPanel : public QLabel {
  public:
    TStatusPanel(const QString& text, int width, QWidget* parent)
        : QLabel(ShownPath(text), parent), Text(text), Width(width) {}
    /// The panel's text as it was set; the label shows it as users read a path, each byte of a
    /// file name that is not UTF-8 as U+FFFD.
    QString Text;
    QSize sizeHint() const override { return {Width, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  private:
    int Width;
};

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
}

void TStatusBar::AddPanel(const QString& text, int width) {
    if (!Panels.empty()) {
        // The previous last panel stops stretching and keeps its own width.
        QLabel* previous = Panels.back();
        removeWidget(previous);
        previous->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        addWidget(previous, 0);
        previous->show();
    }
    auto* panel = new TStatusPanel(text, width, this);
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    addWidget(panel, 1);
    Panels.push_back(panel);
}

QString TStatusBar::PanelText(int index) const {
    if (index < 0 || index >= PanelCount()) return {};
    return static_cast<TStatusPanel*>(Panels[static_cast<std::size_t>(index)])->Text;
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= PanelCount()) return;
    auto* panel = static_cast<TStatusPanel*>(Panels[static_cast<std::size_t>(index)]);
    panel->Text = text;
    panel->setText(ShownPath(text));
}

void TStatusBar::SetNote(const QString& text, const QString& detail) {
    if (!NoteLabel) {
        if (text.isEmpty()) return;
        // Beside the panels rather than in one of them, and never hidden by a message. A note is
        // short, so that the panels keep their room; the detail waits for the pointer.
        NoteLabel = new QLabel(this);
        NoteLabel->setTextFormat(Qt::PlainText);
        addPermanentWidget(NoteLabel);
    }
    NoteLabel->setText(text);
    NoteLabel->setToolTip(detail);
    NoteLabel->setVisible(!text.isEmpty());
}

QString TStatusBar::Note() const {
    return NoteLabel ? NoteLabel->text() : QString();
}

QString TStatusBar::NoteDetail() const {
    return NoteLabel ? NoteLabel->toolTip() : QString();
}
