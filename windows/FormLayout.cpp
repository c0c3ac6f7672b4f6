// Labels of the secondary windows and centring of top-level windows.
#include "FormLayout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "Fonts.h"

namespace {

// Once a window has been shown its frame is known and the frame is centred; before the
// first showing the frame does not exist yet, and the client area is centred instead.
void CentreIn(QWidget* window, const QRect& area) {
    const QRect frame = window->frameGeometry();
    const bool hasFrame = frame.size() != window->size();
    const QSize size = hasFrame ? frame.size() : window->size();
    const QPoint corner(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2);
    if (hasFrame)
        window->move(corner);
    else
        window->setGeometry(QRect(corner, size));
}

} // namespace

QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint position, int pixelHeight, bool bold,
                  const QString& family) {
    auto* label = new QLabel(text, parent);
    label->setFont(DesignFont(family, pixelHeight, bold));
    label->move(position);
    label->adjustSize();
    return label;
}

void CentreOnDesktop(QWidget* window) {
    QScreen* screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    CentreIn(window, screen->availableGeometry());
}

void CentreOver(QWidget* window, const QWidget* over) {
    if (over == nullptr || !over->isVisible()) {
        CentreOnDesktop(window);
        return;
    }
    CentreIn(window, over->frameGeometry());
}
