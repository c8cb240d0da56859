// The lamp-node view of the text page: keeps its whole scene in sight when resized.
#pragma once

#include <QGraphicsView>

namespace orvane {

class NodePreviewView : public QGraphicsView {
    Q_OBJECT
public:
    using QGraphicsView::QGraphicsView;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace orvane
