// Shared pieces of the secondary windows: designer-style labels, and where a window appears.
#pragma once

#include <QPoint>
#include <QString>

class QLabel;
class QWidget;

/// A label at a position in DesignFont, sized to its text.
QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint position, int pixelHeight,
                  bool bold = false, const QString& family = QStringLiteral("MS Sans Serif"));

/// Moves a top-level window so that it stands, frame included, in the middle of the available
/// area of the screen it is on, also before its first showing.
void CentreOnDesktop(QWidget* window);

/// Moves a top-level window so that its middle is over the middle of `over`'s frame (as far
/// as the screen lets its caption bar stay on it); on the desktop when `over` is null or hidden.
void CentreOver(QWidget* window, QWidget* over);
