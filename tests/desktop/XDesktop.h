// What the desktop tests ask the X server and the window manager about a program's windows,
// on Qt's own connection to the server.
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QRect>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace xdesktop {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

/// ICCCM window states, as WM_STATE holds them and WM_CHANGE_STATE asks for them.
inline constexpr std::uint32_t kNormalState = 1;
inline constexpr std::uint32_t kIconicState = 3;

inline xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        Connection(), xcb_intern_atom(Connection(), 0, std::uint16_t(qstrlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

inline QByteArray AtomName(xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(Connection(), xcb_get_atom_name(Connection(), atom), nullptr));
    if (!reply) return {};
    return QByteArray(xcb_get_atom_name_name(reply.get()),
                      xcb_get_atom_name_name_length(reply.get()));
}

inline xcb_window_t Id(const QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

/// A property of 32-bit items, or nothing when the window does not have it.
inline std::optional<QList<std::uint32_t>> Property(const QWidget& window, const char* name) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(Connection(),
                               xcb_get_property(Connection(), 0, Id(window), Atom(name),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return std::nullopt;
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(items, items + xcb_get_property_value_length(reply.get()) / 4);
}

inline xcb_window_t Root(const QWidget& window) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), Id(window)), nullptr));
    return tree ? tree->root : XCB_WINDOW_NONE;
}

/// The window is on the screen as the X server and the window manager see it: mapped with
/// everything above it, in the normal state.
inline bool Viewable(const QWidget& window) {
    Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        Connection(), xcb_get_window_attributes(Connection(), Id(window)), nullptr));
    const auto state = Property(window, "WM_STATE");
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE && state && !state->isEmpty() &&
           state->first() == kNormalState;
}

/// Where the window's own area is on the screen, as the X server has it.
inline QRect ClientRect(const QWidget& window) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), Id(window)), nullptr));
    if (!geometry) return {};
    Reply<xcb_translate_coordinates_reply_t> corner(xcb_translate_coordinates_reply(
        Connection(), xcb_translate_coordinates(Connection(), Id(window), geometry->root, 0, 0),
        nullptr));
    if (!corner) return {};
    return QRect(corner->dst_x, corner->dst_y, geometry->width, geometry->height);
}

/// The rectangle the window takes on the screen as the X server has it: the window manager's
/// frame window around it, or the window itself while it has none.
inline QRect FrameRect(const QWidget& window) {
    xcb_window_t outer = Id(window);
    for (;;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(Connection(), xcb_query_tree(Connection(), outer), nullptr));
        if (!tree || tree->parent == tree->root) break;
        outer = tree->parent;
    }
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), outer), nullptr));
    if (!geometry) return {};
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

} // namespace xdesktop
