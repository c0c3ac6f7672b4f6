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
    static constexpr int kShownFor = 6000; ///< milliseconds, as designed
    explicit TForm3(QWidget* parent = nullptr, int interval = kShownFor);

    /// Shows the splash centred on the desktop and returns when its timer has closed it;
    /// at once when the timer expired before.
    int ShowModal();

    /// Closes the splash, which ends ShowModal.
    void Timer1Timer();

    /// True once the timer has expired.
    bool TimeUp() const { return Expired; }

    /// The area under the caption bar, parent of the controls below.
    QWidget* Client = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TTimer* Timer1 = nullptr;

  public slots:
    /// Escape asks the dialog to reject; the splash keeps its time, so nothing happens before
    /// the timer has expired.
    void reject() override;

  protected:
    /// A close from the window system (a key of the window manager, a pager) is refused for
    /// the same reason; the timer's own close goes through.
    void closeEvent(QCloseEvent* event) override;

  private:
    bool Expired = false;
};
