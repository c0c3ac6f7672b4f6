// TStatusBar: a status bar of fixed-width text panels.
#include "StatusBar.h"

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(true); }

void TStatusBar::AddPanel(const QString& text, int width) {
    if (!Panels.empty()) {
        // The previous last panel stops stretching and keeps its own width.
        QLabel* previous = Panels.back();
        removeWidget(previous);
        previous->setFixedWidth(previous->property("panelWidth").toInt());
        addWidget(previous, 0);
        previous->show();
    }
    auto* panel = new QLabel(text, this);
    panel->setProperty("panelWidth", width);
    panel->setMinimumWidth(width);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    addWidget(panel, 1);
    Panels.push_back(panel);
}

QString TStatusBar::PanelText(int index) const {
    if (index < 0 || index >= PanelCount()) return {};
    return Panels[static_cast<std::size_t>(index)]->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= PanelCount()) return;
    Panels[static_cast<std::size_t>(index)]->setText(text);
}
