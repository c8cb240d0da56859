// One rectangle of an X screen read into images, with the pointer drawn in, over a connection of its own.
#include "recording/linux/X11ScreenGrab.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace orvane {

namespace {

// Reads one rectangle of the X root window into opaque images. open() has to succeed before grab()
// is called: it connects, finds the screen, checks that pixel layout and area fit, and tries to
// share a memory segment with the server. Each grab() then has the server write into that segment,
// or fetches the pixels through the socket when there is none, copies them into a new image and
// blends the pointer over it. Replies come from malloc, so they are held in pointers that release
// them with std::free.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template<typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// Why a request of `connection` came back without a reply.
QString requestProblem(xcb_connection_t* connection, xcb_generic_error_t* error)
{
    // Owns the error from the start, so every return below frees it; null is fine.
    const ReplyPtr<xcb_generic_error_t> owned(error);
    // Asked first, because a broken connection ends a request with neither a reply nor an error.
    if (const int code = xcb_connection_has_error(connection))
        return QStringLiteral("the connection to the X display was lost (xcb error %1)").arg(code);
    if (owned)
        return QStringLiteral("the X server refused to hand over the picture (X error %1)").arg(owned->error_code);
    // Reached without any X error too, for instance when a socket picture arrived with fewer bytes
    // than the area needs.
    return QStringLiteral("the X server did not hand over the picture");
}

} // namespace

X11ScreenGrab::~X11ScreenGrab()
{
    // Set even after a failed open(), since xcb_connect() hands back an object in its error state
    // as well, and that must be disconnected too. m_segment is non-zero only when the server
    // attached the segment.
    if (m_connection) {
        if (m_segment != 0)
            xcb_shm_detach(m_connection, m_segment);
        xcb_disconnect(m_connection);
    }
    // The segment was already marked for removal in attachSharedMemory(), so letting go of the
    // mapping is all that is left to do here.
    if (m_shared)
        ::shmdt(m_shared);
}

QString X11ScreenGrab::open(const QByteArray& display, QRect area)
{
    int screenNumber = 0;
    // A null name makes xcb fall back to $DISPLAY. The screen named in the string comes back in
    // screenNumber: ":0.1" gives 1.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect() does not return null on failure; only this query tells.
    if (const int code = xcb_connection_has_error(m_connection))
        return QStringLiteral("cannot open the X display %1 (xcb error %2)")
            .arg(QString::fromLocal8Bit(display))
            .arg(code);
    // A busy server answers each question late: both extensions are asked about at once.
    xcb_prefetch_extension_data(m_connection, &xcb_shm_id);
    xcb_prefetch_extension_data(m_connection, &xcb_xfixes_id);
    // The setup and the screens in it belong to the connection and must not be freed.
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_screen_t* screen = nullptr;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it)) {
        // Counts down to the wanted root: with 1, the first screen sees 1 and is passed over, the
        // second sees 0 and is taken.
        if (screenNumber-- == 0) {
            screen = it.data;
            break;
        }
    }
    if (screen == nullptr)
        return QStringLiteral("the X display %1 has no such screen").arg(QString::fromLocal8Bit(display));
    // Pixels are taken as they lie in memory: four bytes each, blue first.
    int bitsPerPixel = 0;
    // The depth counts only the bits that carry colour; the bits a pixel occupies in memory are
    // listed per depth in the formats.
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            bitsPerPixel = it.data->bits_per_pixel;
    }
    // grab() depends on 32 bits per pixel: rows then have no padding, so row y starts exactly y ×
    // width pixels into the data.
    if (bitsPerPixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QStringLiteral("the X screen's pixels (depth %1, %2 bits) cannot be recorded; a 24-bit screen can")
            .arg(screen->root_depth)
            .arg(bitsPerPixel);
    // Checked here because the server would otherwise refuse every later grab with a bare error
    // code.
    if (!QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(area))
        return QStringLiteral("the area %1×%2 at %3,%4 lies outside the X screen of %5×%6")
            .arg(area.width())
            .arg(area.height())
            .arg(area.x())
            .arg(area.y())
            .arg(screen->width_in_pixels)
            .arg(screen->height_in_pixels);
    m_root = screen->root;
    m_area = area;
    // The extension answers nothing else before it was told which version its client speaks; the answer
    // comes with the one about the shared segment.
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    // This answer is cached by the connection, so unlike other replies it is not wrapped for
    // freeing.
    const bool withFixes = fixes && fixes->present;
    xcb_xfixes_query_version_cookie_t version{};
    if (withFixes)
        version = xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
    // The result can be ignored: without a segment m_shared stays null, and grab() then takes the
    // socket path.
    attachSharedMemory();
    if (withFixes) {
        const ReplyPtr<xcb_xfixes_query_version_reply_t> reply(
            xcb_xfixes_query_version_reply(m_connection, version, nullptr));
        // If this stays false, grab() still delivers pictures, only without the pointer.
        m_pointer = reply && reply->major_version >= 1;
    }
    return {};
}

// A server on this machine shares a segment of the area's size; one elsewhere (or refusing) leaves the
// pictures to come over the socket.
bool X11ScreenGrab::attachSharedMemory()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    // Widened before multiplying, so the product is not computed in int; 1920×1080 needs 8,294,400
    // bytes.
    const std::size_t bytes = std::size_t(m_area.width()) * std::size_t(m_area.height()) * 4;
    m_sharedId = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_sharedId < 0)
        return false;
    void* mapped = ::shmat(m_sharedId, nullptr, 0);
    // shmat() reports failure as -1, not as null. Nobody holds the segment yet, so it is removed
    // at once.
    if (mapped == reinterpret_cast<void*>(-1)) {
        ::shmctl(m_sharedId, IPC_RMID, nullptr);
        m_sharedId = -1;
        return false;
    }
    m_shared = mapped;
    m_segment = xcb_generate_id(m_connection);
    // The checked request waits for the server's verdict, so a refusal shows here rather than in
    // the first grab, and the removal below cannot overtake the attach.
    xcb_generic_error_t* error =
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, m_segment, std::uint32_t(m_sharedId), 0));
    // Both sides hold it now (or the server never will): the system frees it once both let go, also
    // when this process dies.
    ::shmctl(m_sharedId, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        // grab() chooses its path by m_shared, so a mapping the server does not know must not stay
        // behind.
        releaseSharedMemory();
        return false;
    }
    return true;
}

void X11ScreenGrab::releaseSharedMemory()
{
    // Undoes only this side. The server is not told, as this runs when it refused the attach; the
    // zeroed m_segment keeps the destructor from detaching it.
    if (m_shared)
        ::shmdt(m_shared);
    m_shared = nullptr;
    m_segment = 0;
    m_sharedId = -1;
}

QImage X11ScreenGrab::grab(QString& error)
{
    const int width = m_area.width();
    const int height = m_area.height();
    // Asked for together: the pointer's answer comes while the picture is copied.
    xcb_xfixes_get_cursor_image_cookie_t pointer{};
    if (m_pointer)
        pointer = xcb_xfixes_get_cursor_image(m_connection);
    // A reply that is never fetched would stay queued in the connection, so each early return has
    // to give up the pointer's.
    const auto forgetPointer = [&] {
        if (m_pointer)
            xcb_discard_reply(m_connection, pointer.sequence);
    };
    const std::uint32_t* source = nullptr;
    // Owns either kind of reply. On the socket path source points into it, so it must live until
    // the pixels are copied.
    ReplyPtr<void> reply;
    xcb_generic_error_t* problem = nullptr;
    if (m_shared) {
        // This reply carries no pixels; its arrival means the server has finished writing them
        // into the segment.
        reply.reset(xcb_shm_get_image_reply(m_connection,
                                            xcb_shm_get_image(m_connection, m_root, std::int16_t(m_area.x()),
                                                              std::int16_t(m_area.y()), std::uint16_t(width),
                                                              std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                              m_segment, 0),
                                            &problem));
        source = static_cast<const std::uint32_t*>(m_shared);
    } else {
        auto* image = xcb_get_image_reply(m_connection,
                                          xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                                        std::int16_t(m_area.x()), std::int16_t(m_area.y()),
                                                        std::uint16_t(width), std::uint16_t(height), ~0u),
                                          &problem);
        reply.reset(image);
        // Too little data leaves source null and fails below: 100×50 pixels need 20,000 bytes.
        if (image && xcb_get_image_data_length(image) >= width * height * 4)
            source = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    }
    // On the shared path source is set even after a refusal, so the reply has to be tested as
    // well.
    if (!reply || source == nullptr) {
        forgetPointer();
        error = requestProblem(m_connection, problem);
        return {};
    }
    // The picture gets memory of its own, because the next grab overwrites the segment.
    QImage image(m_area.size(), QImage::Format_ARGB32);
    if (image.isNull()) {
        forgetPointer();
        error = QStringLiteral("out of memory for a picture of %1×%2").arg(width).arg(height);
        return {};
    }
    // The fourth byte of a 24-bit screen's pixel is padding: the picture is opaque.
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* from = source + std::size_t(y) * std::size_t(width);
        auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = from[x] | 0xff000000u;
    }
    if (m_pointer) {
        // A missing answer is no failure: the frame is then returned without the pointer.
        const ReplyPtr<xcb_xfixes_get_cursor_image_reply_t> cursor(
            xcb_xfixes_get_cursor_image_reply(m_connection, pointer, nullptr));
        if (cursor)
            drawPointer(image, cursor.get());
    }
    return image;
}

// Lays the pointer's picture (premultiplied ARGB) over the frame where its hot spot is.
void X11ScreenGrab::drawPointer(QImage& image, const xcb_xfixes_get_cursor_image_reply_t* cursor)
{
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    // From root to picture coordinates: a pointer at x 500 with its hot spot at 4, over an area
    // starting at 100, begins at 396. The value is negative when the pointer sticks out on the
    // left, so pixels are clipped one by one below.
    const int left = cursor->x - cursor->xhot - m_area.x();
    const int top = cursor->y - cursor->yhot - m_area.y();
    for (int row = 0; row < cursor->height; ++row) {
        const int y = top + row;
        if (y < 0 || y >= image.height())
            continue;
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int column = 0; column < cursor->width; ++column) {
            const int x = left + column;
            const std::uint32_t over = pixels[row * cursor->width + column];
            const std::uint32_t alpha = over >> 24;
            if (x < 0 || x >= image.width() || alpha == 0)
                continue;
            std::uint32_t result = 0xff000000u;
            for (const int shift : {0, 8, 16}) {
                const std::uint32_t front = (over >> shift) & 0xffu;
                const std::uint32_t under = (line[x] >> shift) & 0xffu;
                // Colours already carry their alpha, so only the picture beneath is scaled: front
                // 100 with alpha 128 over 200 gives 100 + 99 = 199. The cap keeps a sum above 255
                // from spilling into the next channel.
                result |= std::min<std::uint32_t>(255, front + under * (255 - alpha) / 255) << shift;
            }
            line[x] = result;
        }
    }
}

} // namespace orvane
