// The animation editor's media library list: drags its items out and takes files dropped on it.
#include "animation/AssetList.h"

#include "animation/DroppedFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QUrl>

namespace orvane {

QMimeData* AssetList::mimeData(const QList<QListWidgetItem*>& items) const
{
    QMimeData* data = QListWidget::mimeData(items);
    QList<QUrl> urls;
    for (const QListWidgetItem* item : items) {
        const QString path = item->data(PathRole).toString();
        if (!path.isEmpty())
            urls.push_back(QUrl::fromLocalFile(path));
    }
    if (data && !urls.isEmpty())
        data->setUrls(urls);
    return data;
}

void AssetList::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragEnterEvent(event);
}

void AssetList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QListWidget::dragMoveEvent(event);
}

void AssetList::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    const QStringList paths = droppedLocalFiles(event->mimeData());
    event->acceptProposedAction();
    if (!paths.isEmpty() && filesDropped)
        filesDropped(paths);
}

} // namespace orvane
