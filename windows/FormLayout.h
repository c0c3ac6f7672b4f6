// Shared pieces of the secondary windows: designer-style labels, and where a window appears.
#pragma once

#include <QPoint>
#include <QString>

class QLabel;
class QWidget;

/// A label at a position, sized to its text so that a wider substitute font never clips it;
/// `pixelHeight` is the character height.
QLabel* MakeLabel(QWidget* parent, const QString& text, QPoint position, int pixelHeight,
                  bool bold = false, const QString& family = QStringLiteral("MS Sans Serif"));

/// Moves a top-level window so that it stands in the middle of the available area of the
/// screen it is on (the primary screen before it was first shown).
void CentreOnDesktop(QWidget* window);

/// Moves a top-level window so that its middle is over the middle of `over`'s frame; on the
/// desktop when `over` is null or hidden.
void CentreOver(QWidget* window, const QWidget* over);
