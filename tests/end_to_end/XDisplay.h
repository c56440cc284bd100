// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

// What the end-to-end test reads from the X server itself, and the one request it sends that no
// tool does without a window manager: asking a window to close.
class XDisplay {
public:
    explicit XDisplay(const QByteArray& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isConnected() const;

    // The raw value of a window's property: bytes for STRING properties, 32-bit items otherwise.
    QByteArray property(std::uint32_t window, const char* name) const;
    QList<std::uint32_t> cardinals(std::uint32_t window, const char* name) const;

    // What a window manager does on its close button: WM_DELETE_WINDOW.
    void requestClose(std::uint32_t window) const;

    QImage grab(std::uint32_t window) const;

private:
    std::uint32_t atom(const char* name) const;

    struct Disconnect {
        void operator()(xcb_connection_t* connection) const;
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
};
