// Puts small pictures straight into a widget window's X window, past Qt's backing store.
#pragma once

#include <QImage>
#include <QPoint>

class QWidget;
struct xcb_connection_t;

namespace orvane {

// Sends a picture to the X server as it is (no shared memory, so the sender never waits for the
// server to finish reading an earlier one) and flushes it at once. Qt's backing store is not told:
// whoever uses this has the window's widgets painted again whenever Qt may show the store.
class DirectWindowPainter {
public:
    DirectWindowPainter() = default;
    ~DirectWindowPainter();
    DirectWindowPainter(const DirectWindowPainter&) = delete;
    DirectWindowPainter& operator=(const DirectWindowPainter&) = delete;

    // Whether pictures can be put into the X window of `top` (a top-level widget): the program
    // talks to an X server and the window is TrueColor of depth 24 or 32 with 32 bits a pixel, laid
    // out as QImage lays out `format()` on this machine. The window is asked once.
    bool usable(const QWidget* top);
    // The format pictures are put in: the one Qt's own backing store of such a window has.
    QImage::Format format() const { return m_depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32; }
    // Puts `image` (of `format()`) at `at` in the window last found usable, in device pixels; false
    // when nothing was sent (not usable, or a row longer than the server takes in one request).
    bool put(const QImage& image, QPoint at);

private:
    void release();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_window = 0;
    quint32 m_gc = 0;
    quint8 m_depth = 0;
    bool m_usable = false;
};

} // namespace orvane
