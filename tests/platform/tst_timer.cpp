// TTimer keeps the framework's semantics: re-enabling restarts the interval, enabling an
// enabled timer changes nothing, and each expiry runs inside the guard.
#include <QTest>
#include <QTimer>
#include <functional>

#include "Application.h"
#include "Errors.h"
#include "Timer.h"

class TestTimer : public QObject {
    Q_OBJECT
  private slots:
    void disabledNeverFires();
    void reenablingRestartsTheInterval();
    void enablingAnEnabledTimerKeepsItsCount();
    void expiryErrorsGoToTheBox();
};

void TestTimer::disabledNeverFires() {
    TTimer timer(nullptr, 20, false);
    int fired = 0;
    timer.OnTimer = [&] { ++fired; };
    QTest::qWait(80);
    QCOMPARE(fired, 0);
    QVERIFY(!timer.Pending());
}

// The order in which the timer and a reference timer fire, the reference started at the
// moment of the call under test with an interval between what is left of the first interval
// and a whole new one. Expired timers fire in the order of their expiry, so the order holds
// however late the test gets to run.
QStringList FiringOrder(TTimer& timer, const std::function<void()>& call) {
    QStringList order;
    timer.OnTimer = [&] {
        order << QStringLiteral("timer");
        timer.SetEnabled(false);
    };
    QTest::qWait(300);
    QTimer reference;
    reference.setTimerType(Qt::PreciseTimer);
    reference.setSingleShot(true);
    QObject::connect(&reference, &QTimer::timeout, [&] { order << QStringLiteral("reference"); });
    call();
    reference.start(850);
    QTest::qWaitFor([&] { return order.size() == 2; }, 10000);
    return order;
}

void TestTimer::reenablingRestartsTheInterval() {
    TTimer timer(nullptr, 1000, true);
    const QStringList order = FiringOrder(timer, [&] {
        timer.SetEnabled(false);
        QVERIFY(!timer.Pending());
        timer.SetEnabled(true);
    });
    // The whole interval again: later than the reference.
    QCOMPARE(order, (QStringList{QStringLiteral("reference"), QStringLiteral("timer")}));
    QVERIFY(!timer.Enabled());
}

void TestTimer::enablingAnEnabledTimerKeepsItsCount() {
    TTimer timer(nullptr, 1000, true);
    const QStringList order = FiringOrder(timer, [&] { timer.SetEnabled(true); });
    // What was left of the first interval: sooner than the reference.
    QCOMPARE(order, (QStringList{QStringLiteral("timer"), QStringLiteral("reference")}));
}

void TestTimer::expiryErrorsGoToTheBox() {
    QStringList boxes;
    Application().SetErrorBox([&](const QString&, const QString& text) { boxes << text; });
    TTimer timer(nullptr, 10, true);
    timer.OnTimer = [&] {
        timer.SetEnabled(false);
        throw EFCreateError(QStringLiteral("/x/temp.vkp"));
    };
    QTRY_COMPARE(boxes, QStringList{QStringLiteral("Cannot create file /x/temp.vkp.")});
    Application().SetErrorBox({});
}

QTEST_GUILESS_MAIN(TestTimer)
#include "tst_timer.moc"
