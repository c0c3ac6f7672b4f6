// Outer rectangles of top-level windows: the window manager's frame included, as the settings
// file stores them and as the user sees the windows on screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

/// The smallest outer size a window is given from stored values: room for its caption, its
/// menu row and a few lines, and for the mouse to take its edges.
inline constexpr QSize kSmallestOuterSize{200, 100};

/// The frame the window manager puts around `window`, a top-level widget. Before the window
/// has been framed (never shown, or shown a moment ago) the window manager is asked which
/// frame it will give the window, where it offers that; without a window manager, or on a
/// platform that draws no frames, the margins are empty.
QMargins FrameMargins(QWidget* window);

/// Whether the window manager has framed `window`, so that its frame is the one on screen:
/// under X once it has taken the shown window into a frame and said how wide that frame is;
/// elsewhere as soon as the window is shown.
bool IsFramed(QWidget* window);

/// The rectangle `window` takes on screen, frame included. A rectangle given by SetOuterRect
/// to a window that has not been framed yet reads back as given.
QRect OuterRect(QWidget* window);

/// Gives a top-level window the outer rectangle `outer`, frame included, whether it is shown
/// or hidden. The window is placed with the frame it will have, so that it appears where it
/// belongs without a jump; should the frame turn out different once the window manager has
/// framed the window, the rectangle is put right at that moment. The window must not be
/// moved through QWidget::move, whose frame arithmetic assumes a frame Qt may not know yet.
void SetOuterRect(QWidget* window, const QRect& outer);

/// The same with the frame already asked of FrameMargins, for a caller that needed it to
/// work out `outer`: asking again would cost another round with the window manager.
void SetOuterRect(QWidget* window, const QRect& outer, const QMargins& frame);

/// Shows a top-level window, restored from the task bar if it was minimised (keeping it
/// maximised if it was), and brings it to the front with the keyboard focus.
void ShowInFront(QWidget* window);

/// What a window that draws its own caption and border lets the window manager do with it.
enum class CaptionedRole {
    Splash,         ///< moved only; a splash screen, shown while the program starts
    Dialog,         ///< moved only
    ClosableDialog, ///< moved, and closed by the window system
};

/// Tells the X window manager that `window`, a shown top-level window drawing its own caption,
/// wants no decorations and allows only the functions of `role`, so that no key or window menu
/// offers to minimise or maximise it where the window manager honours that. Qt rewrites these
/// properties whenever it maps a window, so this must run after each showing, once Qt has
/// mapped it. Does nothing off X.
void DeclareOwnCaption(QWidget* window, CaptionedRole role);

/// `outer` made usable on this desktop: at least kSmallestOuterSize and at most the size of
/// the available desktop, placed so that its caption bar lies on a screen within reach of the
/// mouse. A rectangle that already is usable comes back unchanged.
QRect UsableOuterRect(const QRect& outer);
