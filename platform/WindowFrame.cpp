// Outer rectangles of top-level windows, with the frame asked of the X window manager.
#include "WindowFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QList>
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

// Where the X server has the window's client area, in root coordinates.
std::optional<QRect> ClientOnServer(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_window_t root) {
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    ReplyPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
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

// Rectangles given to windows until the X server has them. A window that is not framed yet
// is placed with the frame the window manager announced, which may turn out different (or
// it may announce none); a framed window's rectangle goes to the window manager, which
// applies it a moment later. Until the server shows the rectangle, it is the window's outer
// rectangle as far as the program is concerned; once the window is framed and the server
// has answered, the rectangle is checked and put right once if the window is not where it
// was sent. The rectangles are kept by widget, not by X window: Qt makes a new X window for
// a widget whose contents come to need another kind of surface (the preview's web view does).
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
        Forget(window);
        Targets.push_back(Target{window, outer});
    }
    void Forget(QWidget* window) {
        Targets.removeIf(
            [window](const Target& target) { return !target.Window || target.Window == window; });
    }
    std::optional<QRect> Wanted(QWidget* window) const {
        if (const Target* target = Find(window)) return target->Outer;
        return std::nullopt;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (Targets.isEmpty() || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t id = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY:
            id = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
            break;
        case XCB_REPARENT_NOTIFY:
            id = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
            break;
        case XCB_CONFIGURE_NOTIFY:
            id = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            break;
        default:
            return false;
        }
        for (Target& target : Targets) {
            if (target.Window && !target.Scheduled && target.Window->internalWinId() == id) {
                // The window manager's answer comes in several events; the check runs once
                // those that came with this one have been handled.
                target.Scheduled = true;
                QTimer::singleShot(0, target.Window,
                                   [this, window = target.Window] { Settle(window); });
            }
        }
        return false;
    }

  private:
    struct Target {
        QPointer<QWidget> Window;
        QRect Outer;
        bool Scheduled = false;
        bool PutRight = false;
    };

    Target* Find(QWidget* window) {
        const auto found = std::find_if(Targets.begin(), Targets.end(),
                                        [window](const Target& t) { return t.Window == window; });
        return found == Targets.end() ? nullptr : &*found;
    }
    const Target* Find(QWidget* window) const {
        return const_cast<TPendingFrames*>(this)->Find(window);
    }

    void Settle(QWidget* window) {
        Target* target = Find(window);
        if (!target) return;
        target->Scheduled = false;
        xcb_connection_t* connection = Connection();
        if (!connection || !window->isVisible()) return;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const std::optional<QMargins> frame = StatedFrame(connection, id);
        if (!frame || !Reparented(connection, id)) return;
        const QRect client = target->Outer.marginsRemoved(*frame);
        if (ClientOnServer(connection, id, RootOf(connection, id)) == client || target->PutRight) {
            // There, or the window manager wants the window elsewhere: its word stands.
            Forget(window);
            return;
        }
        target->PutRight = true;
        window->setGeometry(client);
        if (QWindow* handle = window->windowHandle()) handle->setGeometry(client);
    }

    QList<Target> Targets;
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
    // A window that draws its own caption gets no frame from anyone.
    if (window->windowFlags() & Qt::FramelessWindowHint) return {};
    xcb_connection_t* connection = Connection();
    if (!connection) {
        // Other platforms know the frame once the window exists.
        window->winId();
        const QWindow* handle = window->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QMargins known = window->windowHandle()->frameMargins();
    if (window->isVisible()) {
        if (const auto frame = StatedFrame(connection, id)) return *frame;
    }
    const xcb_window_t root = RootOf(connection, id);
    if (root == XCB_WINDOW_NONE ||
        !WindowManagerSupports(connection, root, "_NET_REQUEST_FRAME_EXTENTS"))
        return known;
    // What a hidden window carries may be left from an earlier showing (a window manager may
    // set it to nothing when it lets the window go), so the question is asked afresh.
    if (!window->isVisible())
        xcb_delete_property(connection, id, Atom(connection, "_NET_FRAME_EXTENTS"));
    return AskFrame(connection, id, root).value_or(known);
}

bool IsFramed(QWidget* window) {
    if (!window->isVisible()) return false;
    xcb_connection_t* connection = Connection();
    if (!connection) return true;
    const auto id = static_cast<xcb_window_t>(window->winId());
    return Reparented(connection, id) && StatedFrame(connection, id).has_value();
}

QRect OuterRect(QWidget* window) {
    if (xcb_connection_t* connection = Connection()) {
        if (const auto wanted = TPendingFrames::Instance().Wanted(window)) return *wanted;
        // Qt's idea of where a framed window is may lag behind the server's.
        if (window->isVisible()) {
            const auto id = static_cast<xcb_window_t>(window->winId());
            const std::optional<QMargins> frame = StatedFrame(connection, id);
            if (frame && Reparented(connection, id)) {
                if (const auto client = ClientOnServer(connection, id, RootOf(connection, id)))
                    return client->marginsAdded(*frame);
            }
        }
    }
    return window->geometry().marginsAdded(FrameMargins(window));
}

void SetOuterRect(QWidget* window, const QRect& outer) {
    // A window made for the question below is made at about its place: the window manager
    // may handle it for a moment to work out the answer, and Qt then takes the place it
    // leaves the window at as the window's own.
    if (!window->internalWinId()) window->setGeometry(outer);
    SetOuterRect(window, outer, FrameMargins(window));
}

void SetOuterRect(QWidget* window, const QRect& outer, const QMargins& frame) {
    if (Connection()) TPendingFrames::Instance().Remember(window, outer);
    // The client's own rectangle: the window system places the frame around it. A hidden
    // window takes it at once too, since the window system's later word on where the window
    // is would otherwise replace it before the window is shown.
    const QRect client = outer.marginsRemoved(frame);
    window->setGeometry(client);
    if (QWindow* handle = window->windowHandle(); handle && !window->isVisible())
        handle->setGeometry(client);
}

void ShowInFront(QWidget* window) {
    window->show();
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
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
