// TTimer keeps the framework's semantics: re-enabling restarts the interval, enabling an
// enabled timer changes nothing, and each expiry runs inside the guard.
#include <QTest>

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

void TestTimer::reenablingRestartsTheInterval() {
    TTimer timer(nullptr, 1000, true);
    int fired = 0;
    timer.OnTimer = [&] {
        ++fired;
        timer.SetEnabled(false);
    };
    QTest::qWait(300);
    QVERIFY(timer.RemainingTime() <= 800); // coarse timers may shift an expiry by 5 %
    timer.SetEnabled(false);
    QVERIFY(!timer.Pending());
    timer.SetEnabled(true);
    QVERIFY(timer.RemainingTime() > 900); // the whole interval again
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 5000);
    QVERIFY(!timer.Enabled());
}

void TestTimer::enablingAnEnabledTimerKeepsItsCount() {
    TTimer timer(nullptr, 1000, true);
    QTest::qWait(300);
    timer.SetEnabled(true);
    QVERIFY(timer.RemainingTime() <= 800);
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
