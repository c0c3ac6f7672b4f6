// Labels of the secondary windows and centring of top-level windows.
#include "FormLayout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "Fonts.h"
#include "WindowFrame.h"

namespace {

// The window is centred with the window manager's frame, which it is asked for before the
// first showing, and kept with its caption bar on the screen.
void CentreIn(QWidget* window, const QRect& area) {
    const QMargins frame = FrameMargins(window);
    const QSize size = window->size().grownBy(frame);
    const QPoint corner(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2);
    SetOuterRect(window, UsableOuterRect(QRect(corner, size)), frame);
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

void CentreOver(QWidget* window, QWidget* over) {
    if (over == nullptr || !over->isVisible()) {
        CentreOnDesktop(window);
        return;
    }
    CentreIn(window, OuterRect(over));
}
