// The splash, the save prompt and regapp's window on an X desktop with a window manager: the
// window manager draws nothing on them, their captions show in full, they stand in the middle
// of the screen, and only their own ways out close them.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

#include "Application.h"
#include "CaptionBar.h"
#include "Fonts.h"
#include "Timer.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Unit5.h"
#include "XDesktop.h"

namespace {

// Long enough that the splash's timer never runs out during a test; each test lets it expire
// when it is done with the splash.
constexpr int kSplashTime = 10 * 60 * 1000;
// The marker result of a modal window that a failing test had to close.
constexpr int kRescued = 99;
using namespace xdesktop;

// The window manager has taken the window in: it set the window's state, and stated the frame
// it gave it.
bool Managed(const QWidget& window) {
    const auto state = Property(window, "WM_STATE");
    return state && !state->isEmpty() && state->first() == kNormalState &&
           Property(window, "_NET_FRAME_EXTENTS");
}

QByteArrayList AllowedActions(const QWidget& window) {
    QByteArrayList names;
    for (const std::uint32_t atom :
         Property(window, "_NET_WM_ALLOWED_ACTIONS").value_or(QList<std::uint32_t>{}))
        names << AtomName(atom);
    return names;
}

void SendClientMessage(xcb_window_t to, std::uint32_t mask, const QWidget& about, xcb_atom_t type,
                       const QList<std::uint32_t>& data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = Id(about);
    message.type = type;
    for (int i = 0; i < data.size() && i < 5; ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(Connection(), 0, to, mask, reinterpret_cast<const char*>(&message));
    xcb_flush(Connection());
}

// What the window manager sends when the user closes a window with its key or menu.
void AskToClose(const QWidget& window) {
    SendClientMessage(Id(window), XCB_EVENT_MASK_NO_EVENT, window, Atom("WM_PROTOCOLS"),
                      {Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME});
}

// What a pager or task bar sends to the window manager to change a window's state.
void AskForState(const QWidget& window, const QByteArray& request) {
    constexpr std::uint32_t toWindowManager =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    constexpr std::uint32_t add = 1;
    constexpr std::uint32_t fromPager = 2;
    if (request == "minimise") {
        SendClientMessage(Root(window), toWindowManager, window, Atom("WM_CHANGE_STATE"),
                          {kIconicState});
    } else {
        const QByteArray state = "_NET_WM_STATE_" + request;
        SendClientMessage(Root(window), toWindowManager, window, Atom("_NET_WM_STATE"),
                          {add, Atom(state.constData()), 0, fromPager});
    }
}

QByteArrayList WindowStates(const QWidget& window) {
    QByteArrayList names;
    for (const std::uint32_t atom :
         Property(window, "_NET_WM_STATE").value_or(QList<std::uint32_t>{}))
        names << AtomName(atom);
    return names;
}

bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Notes the events of one kind that reached a window from the window system.
class TEventSeen : public QObject {
  public:
    TEventSeen(QWidget& window, QEvent::Type type) : Type(type) { window.installEventFilter(this); }
    bool Seen = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == Type && event->spontaneous()) Seen = true;
        return false;
    }

  private:
    QEvent::Type Type;
};

// Notes an Escape key from the X server, whichever of the program's widgets it reached.
class TEscapeSeen : public QObject {
  public:
    TEscapeSeen() { qApp->installEventFilter(this); }
    ~TEscapeSeen() override { qApp->removeEventFilter(this); }
    bool Seen = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && event->spontaneous() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            Seen = true;
        return false;
    }
};

struct TWindowCase {
    QString Title;
    QSize Client;
    QByteArrayList Refused; // actions the window manager must not offer
    std::uint32_t MotifFunctions;
};

const QByteArrayList kNeverResized = {"_NET_WM_ACTION_MAXIMIZE_HORZ",
                                      "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"};
constexpr std::uint32_t kMotifMove = 1u << 2;
constexpr std::uint32_t kMotifClose = 1u << 5;

} // namespace

Q_DECLARE_METATYPE(TWindowCase)

class TestDialogsDesktop : public QObject {
    Q_OBJECT

  private:
    QStringList ErrorTexts;

    // Shows the window called `which` the way the program shows it and runs `whileShown`
    // once the window manager has taken it in; then the window ends its usual way: the splash
    // by its timer, the prompt by "No", regapp by closing.
    void WithWindowShown(const QString& which, const std::function<void(QWidget&)>& whileShown) {
        if (which == "splash") {
            TForm3 form(nullptr, kSplashTime);
            const int result = RunModal(form, [&] {
                RunWhenManaged(form, whileShown);
                // The timer's expiry, now.
                Application().Guard(form.Timer1->OnTimer);
                QTRY_VERIFY(!form.isVisible());
            });
            QCOMPARE_NE(result, kRescued);
            QVERIFY(form.TimeUp());
        } else if (which == "save prompt") {
            TForm5 form({});
            const int result = RunModal(form, [&] {
                RunWhenManaged(form, whileShown);
                form.dxButton2->click();
            });
            QCOMPARE(result, int(QDialog::Rejected));
        } else {
            QTemporaryDir shared;
            regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), shared.path());
            // The window waits as it does before its write, for as long as the test needs.
            form.Timer1->SetEnabled(false);
            form.show();
            RunWhenManaged(form, whileShown);
            form.close();
        }
    }

    // Runs `whileOpen` inside the form's modal loop; a form still open afterwards is closed
    // with the marker result, so that a fault fails the test instead of hanging it.
    template <typename Form, typename Body> static int RunModal(Form& form, Body whileOpen) {
        QTimer::singleShot(0, &form, [&form, whileOpen] {
            whileOpen();
            if (form.isVisible()) form.done(kRescued);
        });
        return form.ShowModal();
    }

    // Runs `body` once the window manager has taken the window in and the program has seen it
    // mapped: requests it makes on the mapping (such as its activation) then reach the window
    // manager before anything the test asks for.
    static void RunWhenManaged(QWidget& window, const std::function<void(QWidget&)>& body) {
        QTRY_VERIFY(Managed(window));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        body(window);
    }

    static const TCaptionBar* Caption(const QWidget& window) {
        return window.findChild<TCaptionBar*>();
    }

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(Connection());
        UseDesignFonts();
        // Errors are recorded instead of shown in a box that would wait for a click.
        Application().SetErrorBox(
            [this](const QString&, const QString& text) { ErrorTexts << text; });
    }
    void init() { ErrorTexts.clear(); }
    void cleanupTestCase() { Application().SetErrorBox({}); }

    void windows_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<TWindowCase>("expected");
        QTest::newRow("splash") << "splash"
                                << TWindowCase{"Vesk Web Editor", QSize(330, 135),
                                               kNeverResized +
                                                   QByteArrayList{"_NET_WM_ACTION_MINIMIZE",
                                                                  "_NET_WM_ACTION_CLOSE"},
                                               kMotifMove};
        QTest::newRow("save prompt")
            << "save prompt"
            << TWindowCase{"Do you want to save?", QSize(333, 105), kNeverResized, kMotifMove};
        QTest::newRow("regapp") << "regapp"
                                << TWindowCase{"Voz Ode", QSize(115, 40), kNeverResized,
                                               kMotifMove | kMotifClose};
    }

    // The window manager draws nothing around the window and offers nothing the window
    // does not allow; the caption bar shows the whole title; the window stands in the middle.
    void windows() {
        QFETCH(QString, which);
        QFETCH(TWindowCase, expected);
        WithWindowShown(which, [&](QWidget& window) {
            const auto extents = Property(window, "_NET_FRAME_EXTENTS");
            QCOMPARE(extents.value_or(QList<std::uint32_t>{}), QList<std::uint32_t>(4, 0));

            // flags, functions, decorations: only the functions asked for, no decorations.
            QTRY_COMPARE(
                Property(window, "_MOTIF_WM_HINTS").value_or(QList<std::uint32_t>{}).mid(0, 3),
                (QList<std::uint32_t>{3, expected.MotifFunctions, 0}));
            const auto offered = [&] {
                QByteArrayList refusedButOffered;
                for (const QByteArray& action : AllowedActions(window))
                    if (expected.Refused.contains(action)) refusedButOffered << action;
                return refusedButOffered;
            };
            QTRY_VERIFY(AllowedActions(window).contains("_NET_WM_ACTION_MOVE"));
            QTRY_COMPARE(offered(), QByteArrayList{});

            const TCaptionBar* caption = Caption(window);
            QVERIFY(caption);
            QCOMPARE(window.windowTitle(), expected.Title);
            QCOMPARE(caption->ShownText(), expected.Title);
            QVERIFY(QFontMetrics(TCaptionBar::CaptionFont()).horizontalAdvance(expected.Title) <=
                    caption->TextRect().width());
            QVERIFY(caption->isVisible());
            QCOMPARE(caption->mapTo(&window, QPoint(0, 0)),
                     QPoint(TCaptionBar::kBorder, TCaptionBar::kBorder));

            const QRect onScreen = ClientRect(window);
            QCOMPARE(onScreen.size(),
                     expected.Client + QSize(2 * TCaptionBar::kBorder,
                                             TCaptionBar::kHeight + 2 * TCaptionBar::kBorder));
            const QPoint off = onScreen.center() - window.screen()->availableGeometry().center();
            QVERIFY2(off.manhattanLength() <= 1,
                     qPrintable(QStringLiteral("%1 px off the middle").arg(off.manhattanLength())));
        });
    }

    // Qt writes its own hints each time it maps a window: the prompt, shown again for a later
    // close of the editor, must be as bare the second time.
    void promptShownAgain() {
        TForm5 form({});
        for (int showing = 1; showing <= 2; ++showing) {
            const int result = RunModal(form, [&] {
                RunWhenManaged(form, [&](QWidget& window) {
                    QTRY_COMPARE(Property(window, "_MOTIF_WM_HINTS")
                                     .value_or(QList<std::uint32_t>{})
                                     .mid(0, 3),
                                 (QList<std::uint32_t>{3, kMotifMove, 0}));
                    QCOMPARE(
                        Property(window, "_NET_FRAME_EXTENTS").value_or(QList<std::uint32_t>{}),
                        QList<std::uint32_t>(4, 0));
                });
                form.dxButton2->click();
            });
            QCOMPARE(result, int(QDialog::Rejected));
            QTRY_VERIFY(!Managed(form));
        }
    }

    void refusesEscapeAndCloseRequests_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("splash") << "splash";
        QTest::newRow("save prompt") << "save prompt";
    }

    // The splash waits for its timer, the prompt for "Yes" or "No".
    void refusesEscapeAndCloseRequests() {
        QFETCH(QString, which);
        WithWindowShown(which, [&](QWidget& window) {
            {
                TEscapeSeen escape;
                QVERIFY(Xdotool({"key", "--window", QString::number(Id(window)), "Escape"}));
                QTRY_VERIFY(escape.Seen);
            }
            QVERIFY(window.isVisible());

            TEventSeen closeRequest(window, QEvent::Close);
            AskToClose(window);
            QTRY_VERIFY(closeRequest.Seen);
            QVERIFY(window.isVisible());
            QVERIFY(Viewable(window));
        });
    }

    void staysNormal_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("action");
        for (const char* which : {"save prompt", "regapp"}) {
            QTest::addRow("%s, minimise", which)
                << which << QByteArray("minimise") << QByteArray("_NET_WM_ACTION_MINIMIZE");
            QTest::addRow("%s, full screen", which)
                << which << QByteArray("FULLSCREEN") << QByteArray("_NET_WM_ACTION_FULLSCREEN");
        }
    }

    // This window manager keeps minimising and full screen on any dialog, whatever the window
    // says: a pager's request must not leave the window out of sight or out of shape.
    void staysNormal() {
        QFETCH(QString, which);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, action);
        WithWindowShown(which, [&](QWidget& window) {
            QTRY_VERIFY(AllowedActions(window).contains("_NET_WM_ACTION_MOVE"));
            if (!AllowedActions(window).contains(action)) return; // nothing can ask for it here
            // The window asks to be activated as it is mapped, which would also undo the state
            // asked for below; the request is done with once the window has the focus.
            QTRY_VERIFY(window.isActiveWindow());
            const QSize size = ClientRect(window).size();
            TEventSeen changed(window, QEvent::WindowStateChange);
            AskForState(window, request);
            QTRY_VERIFY(changed.Seen);
            QTRY_VERIFY(Viewable(window) && window.windowState() == Qt::WindowNoState &&
                        !WindowStates(window).contains("_NET_WM_STATE_HIDDEN") &&
                        !WindowStates(window).contains("_NET_WM_STATE_FULLSCREEN"));
            QTRY_COMPARE(ClientRect(window).size(), size);
            QVERIFY(window.isVisible());
        });
    }

    // A drag on the caption bar with the real mouse moves the window, and the window ends
    // where the mouse left it.
    void captionDragMovesWindow() {
        WithWindowShown("save prompt", [&](QWidget& window) {
            const TCaptionBar* caption = Caption(window);
            QVERIFY(caption);
            const QRect before = ClientRect(window);
            const QPoint grip = before.topLeft() + caption->geometry().center();
            QVERIFY(Xdotool({"mousemove", QString::number(grip.x()), QString::number(grip.y()),
                             "mousedown", "1"}));
            // The window system takes over the move at the first motion past the drag
            // distance; the mouse goes on until the window follows it.
            QPoint mouse = grip;
            for (int step = 0; step < 100 && ClientRect(window).topLeft() == before.topLeft();
                 ++step) {
                mouse += QPoint(4, 3);
                QVERIFY(
                    Xdotool({"mousemove", QString::number(mouse.x()), QString::number(mouse.y())}));
                QTest::qWaitFor([&] { return ClientRect(window).topLeft() != before.topLeft(); },
                                20);
            }
            mouse += QPoint(40, 30);
            QVERIFY(Xdotool({"mousemove", QString::number(mouse.x()), QString::number(mouse.y()),
                             "mouseup", "1"}));
            // The mouse keeps its place on the bar, give or take the drag distance.
            QTRY_VERIFY((ClientRect(window).topLeft() + caption->geometry().center() - mouse)
                            .manhattanLength() <= 2 * QApplication::startDragDistance() + 2);
            QTRY_COMPARE(window.geometry().topLeft(), ClientRect(window).topLeft());
            QVERIFY(Viewable(window));
        });
    }

    void promptAnswersFromTheKeyboard_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("saves");
        QTest::newRow("Space on Yes") << QStringList{"space"} << int(QDialog::Accepted) << 1;
        QTest::newRow("Tab to No, Space")
            << QStringList{"Tab", "space"} << int(QDialog::Rejected) << 0;
    }

    // The prompt has the keyboard as it opens, with "Yes" focused, though no window manager
    // frame was ever clicked: keys of the real keyboard answer it.
    void promptAnswersFromTheKeyboard() {
        QFETCH(QStringList, keys);
        QFETCH(int, result);
        QFETCH(int, saves);
        int saved = 0;
        TForm5 form([&] { ++saved; });
        const int answer = RunModal(form, [&] {
            QTRY_VERIFY(Managed(form));
            QTRY_VERIFY(form.isActiveWindow());
            QCOMPARE(form.focusWidget(), form.dxButton1);
            for (const QString& key : keys)
                QVERIFY(Xdotool({"key", key}));
            QTRY_VERIFY(!form.isVisible());
        });
        QCOMPARE(answer, result);
        QCOMPARE(saved, saves);
    }

    void regappEndsFromTheKeyboardAfterFailedWrite_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Enter") << "Return";
        QTest::newRow("Space") << "space";
    }

    // After the error, regapp's window takes the keyboard back, so that the key its label
    // names closes it.
    void regappEndsFromTheKeyboardAfterFailedWrite() {
        QFETCH(QString, key);
        QTemporaryDir shared;
        // A wait of its own that starts once the window manager has the window.
        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"),
                            shared.filePath(QStringLiteral("absent")), nullptr, 1);
        form.Timer1->SetEnabled(false);
        form.show();
        QTRY_VERIFY(Managed(form));
        form.Timer1->SetEnabled(true);
        QTRY_COMPARE(form.Label1->text(), QStringLiteral("Press Esc to close"));
        QCOMPARE(ErrorTexts.size(), 1);
        QTRY_VERIFY(form.isActiveWindow());
        QVERIFY(form.isVisible());
        QVERIFY(Xdotool({"key", key}));
        QTRY_VERIFY(!form.isVisible());
    }

    // The texts of regapp's window fit the room the window gives them, in the program's fonts.
    void regappTextsFit_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("room");
        QTest::newRow("waiting") << "Please wait.." << 60;
        QTest::newRow("after a failed write") << "Press Esc to close" << 115;
    }
    void regappTextsFit() {
        QFETCH(QString, text);
        QFETCH(int, room);
        QTemporaryDir shared;
        regapp::TForm1 form(QByteArrayLiteral("/opt/site/"), shared.path());
        form.Timer1->SetEnabled(false);
        const QFontMetrics metrics(form.Label1->font());
        QVERIFY2(metrics.horizontalAdvance(text) <= room,
                 qPrintable(QStringLiteral("%1 px").arg(metrics.horizontalAdvance(text))));
        QVERIFY(metrics.height() <= form.Label1->height() + 1);
    }
};

QTEST_MAIN(TestDialogsDesktop)
#include "tst_dialogs_desktop.moc"
