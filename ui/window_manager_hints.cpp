#include "window_manager_hints.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// A window manager answers within a few milliseconds; one that has hung must not hold up a
// window for longer than a user would notice.
constexpr int AnswerTimeoutMs = 250;

template <typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property, empty when it is not set.
std::vector<uint32_t> cardinals(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
            xcb_get_property(connection, false, window, property, type, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return { values, values + xcb_get_property_value_length(reply.get()) / 4 };
}

// The connection of the X11 platform; none on other platforms (offscreen among them, which may
// answer for X11 without one).
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    const XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

QMargins expectedFrameExtents(QWidget &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    const auto id = xcb_window_t(window.winId());
    const xcb_window_t root = rootOf(connection, id);
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const std::vector<uint32_t> supported
        = cardinals(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), request) == supported.end())
        return {};

    // The window manager estimates the frame of a window that is not mapped yet and answers by
    // setting its frame extents, as it does for a mapped one.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, false, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    const QDeadlineTimer deadline(AnswerTimeoutMs);
    do {
        // Left, right, top, bottom, in device pixels.
        const std::vector<uint32_t> frame = cardinals(connection, id, extents, XCB_ATOM_CARDINAL);
        if (frame.size() == 4) {
            const qreal ratio = window.devicePixelRatioF();
            return QMargins(qRound(frame[0] / ratio), qRound(frame[2] / ratio),
                qRound(frame[1] / ratio), qRound(frame[3] / ratio));
        }
        QThread::msleep(2);
    } while (!deadline.hasExpired());
    return {};
}

void askForTitleBarWithoutButtons(QWidget &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    // Motif hints: flags, functions, decorations, input mode, status.
    enum : uint32_t { FunctionsGiven = 1, DecorationsGiven = 2, Border = 2, Title = 8 };
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t motif = atom(connection, "_MOTIF_WM_HINTS");
    std::vector<uint32_t> hints = cardinals(connection, id, motif, motif);
    hints.resize(5);
    if (!(hints[0] & FunctionsGiven))
        return;
    hints[0] |= DecorationsGiven;
    hints[2] = Border | Title;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, motif, motif, 32,
        uint32_t(hints.size()), hints.data());
    xcb_flush(connection);
}
