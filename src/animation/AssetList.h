// The animation editor's media library list: drags its items out and takes files dropped on it.
#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>

class QMimeData;

namespace orvane {

// Dropped data is always a set of files to import, never a move of the list's own rows; a row
// dragged out carries its file as a local-file URL, so the canvas and timeline import it by path.
class AssetList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

    // Item data role holding the item's media file path (the asset id is under Qt::UserRole).
    static constexpr int PathRole = Qt::UserRole + 1;

    // Called with the local paths of a drop, in order (web addresses left out), also when none remain.
    std::function<void(const QStringList&)> filesDropped;

    // What a drag of the current row carries: one local-file URL of its path; null without a current
    // row or path. The caller owns the result.
    QMimeData* dragData() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

} // namespace orvane
