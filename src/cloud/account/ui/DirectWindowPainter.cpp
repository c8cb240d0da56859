// Pictures put into an X window with a plain PutImage request.
#include "cloud/account/ui/DirectWindowPainter.h"

#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace orvane {

namespace {

struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

// A depth whose pixels the server keeps as 32-bit words, in the byte order of this machine.
bool wordPixels(const xcb_setup_t* setup, quint8 depth)
{
    const quint8 order =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != order)
        return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel == 32 && it.data->scanline_pad <= 32;
    return false;
}

bool rgbVisual(const xcb_setup_t* setup, xcb_visualid_t visual)
{
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth))
            for (auto type = xcb_depth_visuals_iterator(depth.data); type.rem; xcb_visualtype_next(&type))
                if (type.data->visual_id == visual)
                    return type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type.data->red_mask == 0xff0000 &&
                           type.data->green_mask == 0xff00 && type.data->blue_mask == 0xff;
    return false;
}

} // namespace

DirectWindowPainter::~DirectWindowPainter()
{
    release();
}

void DirectWindowPainter::release()
{
    // The connection may have ended with the application; a closed one has nothing left to free.
    if (m_gc && m_connection && x11Connection() == m_connection)
        xcb_free_gc(m_connection, m_gc);
    m_gc = 0;
    m_window = 0;
    m_usable = false;
}

bool DirectWindowPainter::usable(const QWidget* top)
{
    xcb_connection_t* connection = x11Connection();
    const auto window = quint32(top ? top->internalWinId() : 0);
    if (!connection || !window) {
        m_usable = false;
        return false;
    }
    if (connection == m_connection && window == m_window)
        return m_usable;
    release();
    m_connection = connection;
    m_window = window;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeXcbReply> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeXcbReply> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!attributes || !geometry)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_depth = geometry->depth;
    if ((m_depth != 24 && m_depth != 32) || !wordPixels(setup, m_depth) || !rgbVisual(setup, attributes->visual))
        return false;
    // Without exposure events: a part of the window that cannot be drawn is painted again through Qt
    // when it is exposed, like the rest of the window.
    m_gc = xcb_generate_id(connection);
    const quint32 exposures = 0;
    xcb_create_gc(connection, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
    m_usable = true;
    return true;
}

bool DirectWindowPainter::put(const QImage& image, QPoint at)
{
    if (!m_usable || image.isNull() || image.format() != format() || x11Connection() != m_connection)
        return false;
    // A request longer than the server takes would end the connection: long pictures go in bands.
    const quint64 maxBytes = quint64(xcb_get_maximum_request_length(m_connection)) * 4;
    const quint64 stride = quint64(image.bytesPerLine());
    const quint64 header = sizeof(xcb_put_image_request_t);
    if (maxBytes < header + stride)
        return false;
    const int bandRows = int(std::min<quint64>((maxBytes - header) / stride, quint64(image.height())));
    for (int row = 0; row < image.height(); row += bandRows) {
        const int rows = std::min(bandRows, image.height() - row);
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, quint16(image.width()), quint16(rows),
                      qint16(at.x()), qint16(at.y() + row), 0, m_depth, quint32(stride * rows),
                      image.constScanLine(row));
    }
    xcb_flush(m_connection);
    return true;
}

} // namespace orvane
