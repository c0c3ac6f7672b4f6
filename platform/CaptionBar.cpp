// Own caption bars: the border, the bar, the client area under it, and the window manager told.
#include "CaptionBar.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "Fonts.h"

namespace {

// Room between the bar's ends and the caption text.
constexpr int kTextIndent = 3;
constexpr int kTextEndGap = 2;

// The one-pixel border around the whole window. It lies under the caption bar and the client
// area, which cover all of it but the edge.
class TWindowEdge : public QWidget {
  public:
    explicit TWindowEdge(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Shadow));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Brings a window back to its normal state. It has no buttons for other states, yet a pager, a
// key of the window manager or its window menu may still minimise it or make it fill the
// screen: a modal dialog out of sight would leave the program blocked with no way back, and
// a window of fixed size has nothing to fill a screen with.
constexpr Qt::WindowStates kNotNormal =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

void Restore(QWidget* window) {
    if (!window->isVisible() || !(window->windowState() & kNotNormal)) return;
    window->setWindowState(window->windowState() & ~kNotNormal);
    window->raise();
    window->activateWindow();
}

} // namespace

QWidget* UseOwnCaption(QWidget* window, QSize clientSize, CaptionedRole role) {
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    constexpr int border = TCaptionBar::kBorder;
    const QSize outer(clientSize.width() + 2 * border,
                      clientSize.height() + TCaptionBar::kHeight + 2 * border);
    window->setFixedSize(outer);

    auto* edge = new TWindowEdge(window);
    edge->setGeometry(QRect(QPoint(0, 0), outer));

    auto* caption = new TCaptionBar(window, role);
    caption->setGeometry(border, border, clientSize.width(), TCaptionBar::kHeight);

    auto* client = new QWidget(window);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setGeometry(QRect(QPoint(border, border + TCaptionBar::kHeight), clientSize));
    return client;
}

TCaptionBar::TCaptionBar(QWidget* window, CaptionedRole role) : QWidget(window), Role(role) {
    setObjectName(QStringLiteral("CaptionBar"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    window->installEventFilter(this);
}

QFont TCaptionBar::CaptionFont() {
    return DesignFont(QStringLiteral("MS Sans Serif"), 11, true);
}

QRect TCaptionBar::TextRect() const {
    return rect().adjusted(kTextIndent, 0, -kTextEndGap, 0);
}

QString TCaptionBar::ShownText() const {
    return QFontMetrics(CaptionFont())
        .elidedText(window()->windowTitle(), Qt::ElideRight, TextRect().width());
}

bool TCaptionBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window()) return false;
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::ActivationChange:
        update();
        break;
    case QEvent::Show:
        // The show event comes before Qt maps the window and writes its own hints, so the
        // window manager is told once that is done.
        QTimer::singleShot(0, this, [this] { DeclareOwnCaption(window(), Role); });
        break;
    case QEvent::WindowStateChange:
        // Not from inside the state change: the window system is still busy with it.
        QTimer::singleShot(0, this, [this] { Restore(window()); });
        break;
    default:
        break;
    }
    return false;
}

void TCaptionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An inactive window's caption is grey, as the window manager draws other windows'.
    const bool active = window()->isActiveWindow();
    painter.fillRect(rect(), palette().color(active ? QPalette::Highlight : QPalette::Dark));
    painter.setPen(palette().color(active ? QPalette::HighlightedText : QPalette::Button));
    painter.setFont(CaptionFont());
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText());
}

void TCaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Drag = TDrag::Pressed;
    PressedAt = event->globalPosition().toPoint();
    WindowAtPress = window()->pos();
}

void TCaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (Drag == TDrag::None || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - PressedAt;
    if (Drag == TDrag::Pressed) {
        if (moved.manhattanLength() < QApplication::startDragDistance()) return;
        Drag = TDrag::Following;
        // The window system moves the window from here on and keeps the mouse until the
        // button is released; where it cannot, the window follows the mouse itself.
        if (QWindow* handle = window()->windowHandle(); handle && handle->startSystemMove())
            Drag = TDrag::ByWindowSystem;
    }
    if (Drag == TDrag::Following) window()->move(WindowAtPress + moved);
}

void TCaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = Drag == TDrag::Pressed;
    Drag = TDrag::None;
    // A click without a drag is the window's, as it would be anywhere else on it.
    if (event->button() == Qt::LeftButton && !clicked)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
}
