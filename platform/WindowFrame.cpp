// Outer rectangles of top-level windows, with the frame asked of the X window manager.
#include "WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

namespace {

// How long to wait for the window manager's answer about a frame. It answers within
// milliseconds; the limit only keeps a window manager that never answers from holding up
// the start.
constexpr int kFrameAnswerMs = 1000;

// Stored coordinates beyond this are nonsense; keeping them inside it keeps the arithmetic
// on rectangles clear of overflow.
constexpr int kFarthest = 1 << 20;

// The part of a window's top edge that must lie on a screen for the caption bar to be taken
// with the mouse.
constexpr int kCaptionHeight = 20;
constexpr int kCaptionReach = 60;

struct Reply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using ReplyPtr = std::unique_ptr<T, Reply>;

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(key.size()), name),
        nullptr));
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    if (atom != XCB_ATOM_NONE) known.insert(key, atom);
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : XCB_WINDOW_NONE;
}

// Whether the window manager names `feature` among the hints it supports.
bool WindowManagerSupports(xcb_connection_t* connection, xcb_window_t root, const char* feature) {
    const xcb_atom_t wanted = Atom(connection, feature);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0,
                         4096),
        nullptr));
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == wanted) return true;
    return false;
}

// The frame the window manager gave the window (or told it would give), if it said.
std::optional<QMargins> StatedFrame(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, Atom(connection, "_NET_FRAME_EXTENTS"),
                         XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* extents = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // left, right, top, bottom
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

// Whether the window manager has taken the window into a frame of its own.
bool Reparented(xcb_connection_t* connection, xcb_window_t window) {
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree && tree->parent != tree->root && tree->parent != XCB_WINDOW_NONE;
}

// Asks the window manager which frame it would give the window, and waits for the answer.
std::optional<QMargins> AskFrame(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_window_t root) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
    QElapsedTimer waited;
    waited.start();
    do {
        if (const auto frame = StatedFrame(connection, window)) return frame;
        QThread::usleep(500);
    } while (waited.elapsed() < kFrameAnswerMs);
    return std::nullopt;
}

// Rectangles given to windows that the window manager had not framed yet, put right once it
// has: its frame may differ from the one it announced, or it may not announce frames at all.
class TPendingFrames : public QAbstractNativeEventFilter {
  public:
    static TPendingFrames& Instance() {
        static TPendingFrames* pending = [] {
            auto* filter = new TPendingFrames;
            QCoreApplication::instance()->installNativeEventFilter(filter);
            return filter;
        }();
        return *pending;
    }

    void Remember(QWidget* window, const QRect& outer) {
        Targets.insert(window->winId(), Target{window, outer});
    }
    void Forget(QWidget* window) { Targets.remove(window->winId()); }
    std::optional<QRect> Wanted(QWidget* window) const {
        const auto found = Targets.constFind(window->winId());
        if (found == Targets.constEnd() || found->Window != window) return std::nullopt;
        return found->Outer;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (Targets.isEmpty() || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY:
            window = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
            break;
        case XCB_REPARENT_NOTIFY:
            window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            break;
        default:
            return false;
        }
        if (Targets.contains(window)) {
            // Qt has yet to take in the window manager's configure events that come with the
            // frame; the check runs after them.
            QTimer::singleShot(0, qApp, [this, window] { Settle(window); });
        }
        return false;
    }

  private:
    struct Target {
        QPointer<QWidget> Window;
        QRect Outer;
    };

    void Settle(xcb_window_t id) {
        const auto found = Targets.constFind(id);
        if (found == Targets.constEnd()) return;
        QWidget* window = found->Window;
        if (!window) {
            Targets.remove(id);
            return;
        }
        xcb_connection_t* connection = Connection();
        if (!connection || !window->isVisible() || !Reparented(connection, id)) return;
        const std::optional<QMargins> frame = StatedFrame(connection, id);
        if (!frame) return;
        const QRect client = found->Outer.marginsRemoved(*frame);
        Targets.remove(id);
        if (window->geometry() != client) window->setGeometry(client);
    }

    QHash<xcb_window_t, Target> Targets;
};

// The window manager hints of the Motif toolkit, which X window managers still read for the
// decorations and functions a window allows.
struct MotifHints {
    std::uint32_t Flags = 0;
    std::uint32_t Functions = 0;
    std::uint32_t Decorations = 0;
    std::int32_t InputMode = 0;
    std::uint32_t Status = 0;
};
constexpr std::uint32_t kMotifFunctionsGiven = 1u << 0;
constexpr std::uint32_t kMotifDecorationsGiven = 1u << 1;
constexpr std::uint32_t kMotifMove = 1u << 2;
constexpr std::uint32_t kMotifClose = 1u << 5;

} // namespace

QMargins FrameMargins(QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection) {
        // Other platforms know the frame once the window exists.
        window->winId();
        const QWindow* handle = window->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (const auto frame = StatedFrame(connection, id)) return *frame;
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE ||
        !WindowManagerSupports(connection, root, "_NET_REQUEST_FRAME_EXTENTS"))
        return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    return AskFrame(connection, id, root).value_or(QMargins());
}

QRect OuterRect(QWidget* window) {
    if (Connection() && window->internalWinId()) {
        if (const auto wanted = TPendingFrames::Instance().Wanted(window)) return *wanted;
    }
    return window->geometry().marginsAdded(FrameMargins(window));
}

void SetOuterRect(QWidget* window, const QRect& outer) {
    // A window made for the question below is made at about its place: the window manager
    // may handle it for a moment to work out the answer, and Qt then takes the place it
    // leaves the window at as the window's own.
    if (!window->internalWinId()) window->setGeometry(outer);
    const QMargins frame = FrameMargins(window);
    if (xcb_connection_t* connection = Connection()) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (window->isVisible() && Reparented(connection, id))
            TPendingFrames::Instance().Forget(window);
        else
            TPendingFrames::Instance().Remember(window, outer);
    }
    // The client's own rectangle: the window system places the frame around it. A hidden
    // window takes it at once too, since the window system's later word on where the window
    // is would otherwise replace it before the window is shown.
    const QRect client = outer.marginsRemoved(frame);
    window->setGeometry(client);
    if (QWindow* handle = window->windowHandle(); handle && !window->isVisible())
        handle->setGeometry(client);
}

QRect UsableOuterRect(const QRect& outer) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return outer;
    QRect usable(std::clamp(outer.left(), -kFarthest, kFarthest),
                 std::clamp(outer.top(), -kFarthest, kFarthest), 0, 0);
    const QSize desktop = primary->availableVirtualSize();
    usable.setSize(outer.size().expandedTo(kSmallestOuterSize).boundedTo(desktop));

    // The caption bar is within reach when a piece of it lies on a screen's available area.
    const auto captionReachable = [&](const QRect& area) {
        const QRect caption(usable.left(), usable.top(), usable.width(), kCaptionHeight);
        const QRect onScreen = caption.intersected(area);
        return usable.top() >= area.top() && onScreen.height() == kCaptionHeight &&
               onScreen.width() >= std::min(kCaptionReach, usable.width());
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (captionReachable(screen->availableGeometry())) return usable;

    // Onto the screen the window overlaps most (the primary one if none), kept whole there
    // where it fits.
    const QScreen* home = primary;
    qint64 best = 0;
    for (const QScreen* screen : screens) {
        const QRect common = usable.intersected(screen->availableGeometry());
        const qint64 area = qint64(common.width()) * common.height();
        if (area > best) {
            best = area;
            home = screen;
        }
    }
    const QRect area = home->availableGeometry();
    usable.setSize(usable.size().boundedTo(area.size()));
    usable.moveLeft(std::clamp(usable.left(), area.left(), area.right() + 1 - usable.width()));
    usable.moveTop(std::clamp(usable.top(), area.top(), area.bottom() + 1 - usable.height()));
    return usable;
}

void DeclareOwnCaption(QWidget* window, CaptionedRole role) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window->internalWinId()) return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());

    // Window managers that keep minimise and close on a dialog whatever the Motif functions
    // say still leave a splash screen alone; the dialog type stays as the fallback. The type
    // goes first: a window manager that has already taken the window in may work out what
    // it allows only when the Motif hints change.
    if (role == CaptionedRole::Splash) {
        const xcb_atom_t types[] = {Atom(connection, "_NET_WM_WINDOW_TYPE_SPLASH"),
                                    Atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                            Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            std::size(types), types);
    }

    MotifHints hints;
    hints.Flags = kMotifFunctionsGiven | kMotifDecorationsGiven;
    hints.Functions = kMotifMove | (role == CaptionedRole::ClosableDialog ? kMotifClose : 0);
    const xcb_atom_t motif = Atom(connection, "_MOTIF_WM_HINTS");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motif, motif, 32, sizeof(hints) / 4,
                        &hints);
    xcb_flush(connection);
}
