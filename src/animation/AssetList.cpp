// The animation editor's media library list: drags its items out and takes files dropped on it.
#include "animation/AssetList.h"

#include "animation/DroppedFiles.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace orvane {

QMimeData* AssetList::dragData() const
{
    const QListWidgetItem* item = currentItem();
    if (!item)
        return nullptr;
    const QString path = item->data(PathRole).toString();
    if (path.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

void AssetList::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AssetList::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void AssetList::dropEvent(QDropEvent* event)
{
    // The list's own handling would move rows; a drop here only ever imports files.
    if (filesDropped)
        filesDropped(droppedLocalFiles(event->mimeData()));
    event->acceptProposedAction();
}

void AssetList::startDrag(Qt::DropActions)
{
    QMimeData* data = dragData();
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

} // namespace orvane
