// Self-fitting lamp-node view.
#include "media/ui/NodePreviewView.h"

#include <QGraphicsScene>

namespace orvane {

// Refits the scene rectangle after the base class has handled the resize; a missing scene or an
// empty rectangle is skipped.
void NodePreviewView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (!scene())
        return;
    const QRectF rect = scene()->sceneRect();
    if (rect.width() > 0 && rect.height() > 0)
        fitInView(rect, Qt::KeepAspectRatio);
}

} // namespace orvane
