// The window's picture in memory, made at a larger size and touched on a worker before the window paints.
#include "app/WindowPictureWarmUp.h"

#include "platform/LargePageHeap.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QResizeEvent>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <atomic>

namespace orvane {

namespace {

std::atomic<bool>& enabled()
{
    static std::atomic<bool> on{true};
    return on;
}

std::int64_t devicePixels(QSize size, qreal ratio)
{
    return std::int64_t(qRound(size.width() * ratio)) * std::int64_t(qRound(size.height() * ratio));
}

// A thread of its own: while the window waits for it, a pool busy with long work (a design being
// read) must not hold its paints back.
QThreadPool* touchPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return pool;
}

} // namespace

void WindowPictureWarmUp::setEnabled(bool on)
{
    enabled() = on;
}

WindowPictureWarmUp::WindowPictureWarmUp(QWidget* window)
    : m_window(window)
{
    m_window->installEventFilter(this);
}

WindowPictureWarmUp::~WindowPictureWarmUp()
{
    m_window->removeEventFilter(this);
    // The worker writes into the window's buffer, which goes with the window.
    if (stopTouching())
        m_window->update();
}

bool WindowPictureWarmUp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::ScreenChangeInternal:
    case QEvent::Hide: {
        // The buffer may be made anew from here on: the worker stops first (within a page).
        const bool stopped = stopTouching();
        if (event->type() == QEvent::Resize)
            grown();
        if (stopped && !m_warming) {
            // Painted whole in a turn of its own (see touched()).
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_warming && m_window->isVisible())
                        m_window->repaint();
                },
                Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void WindowPictureWarmUp::grown()
{
    const qreal ratio = m_window->devicePixelRatio();
    const std::int64_t pixels = devicePixels(m_window->size(), ratio);
    QBackingStore* store = m_window->backingStore();
    if (!store || !m_window->isVisible() || store->size().isEmpty()) {
        // Its first buffer is made with its first paint, as every window's.
        m_largestPixels = std::max(m_largestPixels, pixels);
        return;
    }
    m_largestPixels = std::max(m_largestPixels, devicePixels(store->size(), ratio));
    if (pixels <= m_largestPixels || !enabled())
        return;
    m_largestPixels = pixels;
    // Made now: the window's next paint finds it of its size and paints into it as it is. The
    // resize itself marks nothing of the window for painting (all of it is, once made): the window
    // is updated whole when its paints may go on.
    store->resize(m_window->size());
    auto* picture = dynamic_cast<QImage*>(store->paintDevice());
    if (!picture || picture->isNull() || picture->size() != store->size() * ratio) {
        m_window->update();
        return;
    }
    uchar* bytes = picture->bits();
    const std::size_t count = std::size_t(picture->sizeInBytes());
    m_warming = true;
    m_window->setUpdatesEnabled(false);
    m_touch = startTask<bool>(
        this,
        [bytes, count](TaskContext& task) {
            // A write a page makes each page the buffer's own; the paint that follows fills them all.
            return writeEachPage(bytes, count, [&task] { return task.isCanceled(); });
        },
        [this, generation = ++m_generation](TaskResult<bool>) {
            // One stopped for a later size has been let go of already.
            if (generation == m_generation)
                touched();
        },
        touchPool());
}

bool WindowPictureWarmUp::stopTouching()
{
    if (!m_warming)
        return false;
    m_touch.cancel();
    m_touch.waitForFinished();
    m_warming = false;
    m_window->setUpdatesEnabled(true);
    return true;
}

void WindowPictureWarmUp::touched()
{
    if (!std::exchange(m_warming, false))
        return;
    // Painted whole (see grown()), now: the paints asked for while the window waited were put off,
    // and the window asks for none again on its own.
    m_window->setUpdatesEnabled(true);
    if (m_window->isVisible())
        m_window->repaint();
}

} // namespace orvane
