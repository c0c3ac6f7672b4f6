// TTimer: a timer with the framework's semantics. Enabling a disabled timer starts its
// interval afresh; enabling an enabled one changes nothing; each expiry runs OnTimer
// inside the application's guard and repeats until the timer is disabled.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class TTimer : public QObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent, int interval = 1000, bool enabled = true);

    void SetEnabled(bool enabled);
    bool Enabled() const { return IsEnabled; }
    int Interval() const { return Timer.interval(); }
    /// True while an expiry is scheduled.
    bool Pending() const { return Timer.isActive(); }
    /// Milliseconds until the next expiry, -1 when none is scheduled.
    int RemainingTime() const { return Timer.remainingTime(); }

    std::function<void()> OnTimer;

  private:
    void Expired();

    QTimer Timer;
    bool IsEnabled = false;
};
