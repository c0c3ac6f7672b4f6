// Caption bars that dialogs draw themselves, for windows the window manager must not decorate.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "WindowFrame.h"

/// Gives `window`, a top-level widget that has not been shown yet, a border and a caption bar of
/// its own in place of the window manager's frame: the window manager then draws nothing around
/// it, so it shows no buttons, and is told to allow only the functions of `role`. The window
/// stays a dialog to Qt and the window system (transient, and modal where it is run modally);
/// a splash is named a splash to the window manager as well.
/// Returns the client area, a widget of `clientSize` under the caption bar: the window's
/// controls are its children, at their designed positions. The window's size is fixed at the
/// client area with caption and border. A window minimised, maximised or made full screen
/// returns to its normal state at once, whatever asked for it.
QWidget* UseOwnCaption(QWidget* window, QSize clientSize, CaptionedRole role);

/// The caption bar of a window set up by UseOwnCaption: the window's title on the active
/// caption's colours. Dragging it moves the window.
class TCaptionBar : public QWidget {
    Q_OBJECT
  public:
    /// The bar's height, and the width of the border around the whole window.
    static constexpr int kHeight = 18;
    static constexpr int kBorder = 1;

    /// The bold window font the caption is written in.
    static QFont CaptionFont();

    /// The part of the bar the caption text may take.
    QRect TextRect() const;
    /// The caption as it is drawn: the window's title, cut short with "..." only when it does
    /// not fit the text's room.
    QString ShownText() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    friend QWidget* UseOwnCaption(QWidget* window, QSize clientSize, CaptionedRole role);
    TCaptionBar(QWidget* window, CaptionedRole role);

    CaptionedRole Role;
    // A drag begins only once the mouse has moved with the button held, so that a click on
    // the bar still reaches the window.
    enum class TDrag { None, Pressed, ByWindowSystem, Following };
    TDrag Drag = TDrag::None;
    // Where the left button went down, in global coordinates, and where the window's corner
    // was then; the window follows the mouse from these where the window system cannot move it.
    QPoint PressedAt;
    QPoint WindowAtPress;
};
