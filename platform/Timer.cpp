// TTimer: a timer with the framework's enable and disable semantics.
#include "Timer.h"

#include "Application.h"

TTimer::TTimer(QObject* parent, int interval, bool enabled) : QObject(parent) {
    Timer.setInterval(interval);
    Timer.setSingleShot(false);
    connect(&Timer, &QTimer::timeout, this, &TTimer::Expired);
    // IsEnabled starts false, so passing false returns early and leaves the timer stopped, while
    // passing true starts it.
    SetEnabled(enabled);
}

void TTimer::SetEnabled(bool enabled) {
    // Enabling an already enabled timer returns here, so its running interval is not restarted.
    if (enabled == IsEnabled) return;
    IsEnabled = enabled;
    // With an interval of zero or less the timer stays stopped even though Enabled() reports true.
    if (IsEnabled && Timer.interval() > 0)
        Timer.start();
    else
        Timer.stop();
}

void TTimer::Expired() {
    if (!IsEnabled || !OnTimer) return;
    Application().Guard(OnTimer);
}
