// TForm3: the splash window shown once at start-up, closed by its own timer.
#pragma once

#include <QDialog>

class QLabel;
class TTimer;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    /// The timer runs from construction, so a slow start shortens the time the splash is
    /// visible; `interval` is in milliseconds.
    explicit TForm3(QWidget* parent = nullptr, int interval = 6000);

    /// Shows the splash centred on the desktop and returns when its timer has closed it;
    /// at once when the timer expired before.
    int ShowModal();

    /// Closes the splash, which ends ShowModal.
    void Timer1Timer();

    /// True once the timer has expired.
    bool TimeUp() const { return Expired; }

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TTimer* Timer1 = nullptr;

private:
    bool Expired = false;
};
