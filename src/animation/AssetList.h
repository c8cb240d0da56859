// The animation editor's media library list: drags its items out and takes files dropped on it.
#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>

namespace orvane {

class AssetList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

    // Item data role holding the item's media file path; a drag carries those paths as file URLs.
    static constexpr int PathRole = Qt::UserRole + 1;

    // Called with the local paths of files dropped on the list.
    std::function<void(const QStringList&)> filesDropped;

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace orvane
