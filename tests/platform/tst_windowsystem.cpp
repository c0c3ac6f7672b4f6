// Which window system the programs ask Qt for: X wherever the user chose nothing and an X
// display answers, so that windows keep their places on a Wayland desktop too.
#include <QTest>

#include "WindowSystem.h"

class TestWindowSystem : public QObject {
    Q_OBJECT
  private slots:
    void choice_data();
    void choice();
    void environmentIsSet_data();
    void environmentIsSet();
};

// Each row holds the four inputs handed to ChosenPlatform, in this order: the QT_QPA_PLATFORM
// value, the DISPLAY value, whether -platform was on the command line, and whether the display
// answers. chosen is the platform expected, and it is empty where no choice should be made.
void TestWindowSystem::choice_data() {
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("platformArgument");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("chosen");
    // Only the first two rows get xcb: no platform named, no -platform argument and a display that
    // answers. Each of the last five rows breaks one of those three conditions, and each comes
    // back empty.
    QTest::newRow("X desktop") << QByteArray() << QByteArray(":0") << false << true
                               << QByteArray("xcb");
    QTest::newRow("Wayland desktop with XWayland")
        << QByteArray() << QByteArray(":1") << false << true << QByteArray("xcb");
    QTest::newRow("Wayland desktop without XWayland")
        << QByteArray() << QByteArray() << false << false << QByteArray();
    QTest::newRow("a display that does not answer")
        << QByteArray() << QByteArray(":99") << false << false << QByteArray();
    QTest::newRow("wayland chosen by the user")
        << QByteArray("wayland") << QByteArray(":1") << false << true << QByteArray();
    QTest::newRow("offscreen chosen by the user")
        << QByteArray("offscreen") << QByteArray(":0") << false << true << QByteArray();
    QTest::newRow("-platform on the command line")
        << QByteArray() << QByteArray(":0") << true << true << QByteArray();
}

void TestWindowSystem::choice() {
    QFETCH(QByteArray, qpaPlatform);
    QFETCH(QByteArray, display);
    QFETCH(bool, platformArgument);
    QFETCH(bool, answers);
    // The braces build the input in column order, and QTEST compares the result with the row's
    // chosen column by name.
    QTEST(ChosenPlatform({qpaPlatform, display, platformArgument, answers}), "chosen");
}

void TestWindowSystem::environmentIsSet_data() {
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("display"); // "real": the display this test runs on
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("after");
    // after is QT_QPA_PLATFORM once ChooseWindowSystem has run. A value the user set, such as
    // wayland, is left as it stands.
    QTest::newRow("nothing chosen, the display answers")
        << QByteArray() << QByteArray("real") << QByteArrayList{} << QByteArray("xcb");
    QTest::newRow("nothing chosen, no display answers")
        << QByteArray() << QByteArray(":987") << QByteArrayList{} << QByteArray();
    QTest::newRow("wayland chosen")
        << QByteArray("wayland") << QByteArray("real") << QByteArrayList{} << QByteArray("wayland");
    QTest::newRow("-platform given") << QByteArray() << QByteArray("real")
                                     << QByteArrayList{"-platform", "wayland"} << QByteArray();
    // Arguments after "--" are not read as options, so "-platform" there is an ordinary name and
    // xcb is still chosen.
    QTest::newRow("-platform after --: a file's name")
        << QByteArray() << QByteArray("real") << QByteArrayList{"--", "-platform"}
        << QByteArray("xcb");
}

void TestWindowSystem::environmentIsSet() {
    QFETCH(QByteArray, qpaPlatform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArrayList, arguments);
    // The starting values are saved so that they can be put back before the comparison. A failing
    // QCOMPARE returns from this function, and without the restore the later rows would inherit a
    // changed environment.
    const QByteArray realDisplay = qgetenv("DISPLAY");
    const QByteArray realPlatform = qgetenv("QT_QPA_PLATFORM");
    // Rows that need a live X display are skipped, not failed, when the test runs without one.
    if (display == "real" && realDisplay.isEmpty()) QSKIP("needs an X display");
    qputenv("DISPLAY", display == "real" ? realDisplay : display);
    // An empty value is removed rather than set to empty, so the code under test sees no such
    // variable.
    if (qpaPlatform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", qpaPlatform);
    // argv[0] is a program name, as in a real main. The pointers stay valid because the fetched
    // list owns the bytes for the whole loop.
    std::vector<const char*> argv{"vesk"};
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    QFETCH(QByteArray, after);
    // A display busy with the other tests' windows may refuse a connection now and then; one
    // that answers at all answers one of a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ChooseWindowSystem(static_cast<int>(argv.size()), argv.data());
        // The loop stops as soon as the expected value appears. For rows that expect an empty
        // value, the first try already matches.
        if (qgetenv("QT_QPA_PLATFORM") == after) break;
        QTest::qWait(100);
    }
    // The value is read before the restore below overwrites it.
    const QByteArray now = qgetenv("QT_QPA_PLATFORM");
    qputenv("DISPLAY", realDisplay);
    qputenv("QT_QPA_PLATFORM", realPlatform);
    QCOMPARE(now, after);
}

// The GUI-less main creates no QGuiApplication, so the test loads no platform plugin before
// ChooseWindowSystem sets the variable.
QTEST_GUILESS_MAIN(TestWindowSystem)
#include "tst_windowsystem.moc"
