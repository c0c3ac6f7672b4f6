// Labels of the secondary windows and centring of top-level windows.
#include "FormLayout.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// move() places the frame of a top-level window, but before its first showing the frame is
// not yet known; the client size stands in for it then, which is off by the frame only.
QSize FrameSize(const QWidget* window) {
    const QSize frame = window->frameGeometry().size();
    return frame.isValid() && frame.width() >= window->width() ? frame : window->size();
}

void CentreIn(QWidget* window, const QRect& area) {
    const QSize size = FrameSize(window);
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

} // namespace

QFont DesignFont(const QString& family, int pixelHeight, bool bold) {
    const bool substitute = family == u"MS Sans Serif" && !QFontDatabase::hasFamily(family);
    QFont font(substitute ? QStringLiteral("Arial") : family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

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
