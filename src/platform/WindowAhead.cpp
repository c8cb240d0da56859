// A hidden top-level window's making, size and backing store readied ahead of its first showing.
#include "platform/WindowAhead.h"

#include <QBackingStore>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

namespace orvane {

void readyWindowAhead(QWidget* window)
{
    if (window == nullptr || !window->isWindow() || window->isVisible() ||
        !window->testAttribute(Qt::WA_WState_Created))
        return;
    if (!window->testAttribute(Qt::WA_Resized)) {
        // As showing lays out a window nobody sized, and left free to do it again then: it finds
        // the same size.
        window->adjustSize();
        window->setAttribute(Qt::WA_Resized, false);
    }
    QBackingStore* store = window->backingStore();
    if (store == nullptr)
        return;
    const QSize size = window->size();
    // The size the first paint gives it, which then keeps the store as it is.
    if (store->size() != size)
        store->resize(size);
    const QRect all(QPoint(), size);
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, window->palette().window());
    }
    store->endPaint();
}

} // namespace orvane
