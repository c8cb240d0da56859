// One rectangle of an X screen read into images, with the pointer drawn in, over a connection of its own.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;
struct xcb_xfixes_get_cursor_image_reply_t;

namespace orvane {

// Opens its own connection to the X server, so that it can be used on a capture thread while the GUI
// thread keeps Qt's. Reads the rectangle through a shared-memory segment where the server offers one (one
// copy, no transfer over the socket), else through the socket; draws the pointer's picture over it where the
// server tells it (XFIXES). Used on one thread at a time.
class X11ScreenGrab {
public:
    X11ScreenGrab() = default;
    X11ScreenGrab(const X11ScreenGrab&) = delete;
    X11ScreenGrab& operator=(const X11ScreenGrab&) = delete;
    ~X11ScreenGrab();

    // Connects to `display` (as $DISPLAY names one) to read `area`, in pixels of its root window; "" on
    // success, else the reason in the server's or the system's terms.
    QString open(const QByteArray& display, QRect area);
    // The area's picture now, as an opaque Format_ARGB32 image of the area's size; null with `error` set
    // when the server refused or the connection broke.
    QImage grab(QString& error);

private:
    bool attachSharedMemory();
    void releaseSharedMemory();
    void drawPointer(QImage& image, const xcb_xfixes_get_cursor_image_reply_t* cursor);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    QRect m_area;
    bool m_pointer = false; // the server draws no pointer into its pixels; XFIXES hands it over
    // The shared segment: the server's id for it, the system's, and where it is mapped here.
    std::uint32_t m_segment = 0;
    int m_sharedId = -1;
    void* m_shared = nullptr;
};

} // namespace orvane
