// SPDX-License-Identifier: MIT

#include "tests/end_to_end/XDisplay.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// XCB allocates each reply with malloc and leaves it to the caller, so the deleter is free, not
// delete; a null reply is never passed to it.
template <class Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply> ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

} // namespace

void XDisplay::Disconnect::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

// xcb_connect returns an object even when it fails, so isConnected has to ask for the connection's
// error state, and a failed connection is still released through Disconnect.
XDisplay::XDisplay(const QByteArray& name) : m_connection(xcb_connect(name.constData(), nullptr)) {}

XDisplay::~XDisplay() = default;

bool XDisplay::isConnected() const {
    return m_connection && xcb_connection_has_error(m_connection.get()) == 0;
}

std::uint32_t XDisplay::atom(const char* name) const {
    // The 0 is only_if_exists: a name the server does not know yet is interned, so XCB_ATOM_NONE
    // here means the request failed.
    const auto reply = owned(xcb_intern_atom_reply(
        m_connection.get(),
        xcb_intern_atom(m_connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}

QByteArray XDisplay::property(std::uint32_t window, const char* name) const {
    // The length limit counts 4-byte units, so 1 << 24 lets up to 64 MiB arrive in one reply. A
    // property the window lacks gives an empty value, the same result as a failed request.
    const auto reply =
        owned(xcb_get_property_reply(m_connection.get(),
                                     xcb_get_property(m_connection.get(), 0, window, atom(name),
                                                      XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                                     nullptr));
    if (!reply) {
        return {};
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QList<std::uint32_t> XDisplay::cardinals(std::uint32_t window, const char* name) const {
    const QByteArray bytes = property(window, name);
    // Whole items only: 10 bytes give 2 items, and the last 2 bytes are dropped.
    QList<std::uint32_t> items(bytes.size() / 4);
    std::memcpy(items.data(), bytes.constData(), items.size() * 4);
    return items;
}

void XDisplay::requestClose(std::uint32_t window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(m_connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the event could stay in XCB's output buffer.
    xcb_flush(m_connection.get());
}

QImage XDisplay::grab(std::uint32_t window) const {
    const auto geometry = owned(xcb_get_geometry_reply(
        m_connection.get(), xcb_get_geometry(m_connection.get(), window), nullptr));
    if (!geometry) {
        return {};
    }
    const auto image = owned(
        xcb_get_image_reply(m_connection.get(),
                            xcb_get_image(m_connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                          0, geometry->width, geometry->height, ~0u),
                            nullptr));
    // The virtual server runs at depth 24 with 32 bits a pixel, as QImage::Format_RGB32 has.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) != geometry->width * geometry->height * 4) {
        return {};
    }
    // The QImage only wraps the reply's pixels, which are freed on return; copy() gives the result
    // its own.
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height,
                  QImage::Format_RGB32)
        .copy();
}
