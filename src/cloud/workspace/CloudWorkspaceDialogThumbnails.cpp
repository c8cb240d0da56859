// The workspace window's cover thumbnails: lazy background loads for the rows on screen.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/client/CloudClient.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudThumbnailLoader.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/BackgroundTask.h"

#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThreadPool>

namespace orvane {

namespace {

constexpr int kMaxLoads = 4;
constexpr qsizetype kCacheSize = 128;

// Cover loads wait on the network, so they get threads of their own: on the shared pool, which has
// one thread per core, four loads in flight on a two-core machine would hold every thread and keep
// the window's list requests waiting until the covers time out.
QThreadPool* coverPool()
{
    // Joined at exit; its idle threads end on their own before that.
    struct CoverPool : QThreadPool {
        CoverPool() { setMaxThreadCount(kMaxLoads); }
    };
    static CoverPool pool;
    return &pool;
}

const QSize kTableIconSize(96, 64);

bool sectionShowsCovers(const QString& section)
{
    static const QStringList sections{QStringLiteral("all"), QStringLiteral("mine"), QStringLiteral("public"),
                                      QStringLiteral("shared"), QStringLiteral("team")};
    return sections.contains(section);
}

} // namespace

void CloudWorkspaceDialog::loadThumbnails()
{
    if (m_busy || !sectionShowsCovers(m_section) || m_table == nullptr || m_gallery == nullptr)
        return;
    const quint64 generation = m_thumbnailGeneration;
    const qint64 accountId = m_client.currentAccountId();
    const quint64 epoch = m_client.sessionSerial();
    const bool galleryShown = m_listStack != nullptr && m_listStack->currentWidget() == m_gallery;
    const QRect visible = galleryShown ? m_gallery->viewport()->rect() : m_table->viewport()->rect();
    const bool windowShown = isVisible();
    QHash<QString, QIcon> placeholders; // one picture per kind for this pass

    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const int row = int(i);
        const QJsonObject record = m_items.at(i).toObject();
        const QString key = assetCoverKey(record);
        const auto cached = m_thumbnailCache.constFind(key);
        if (QTableWidgetItem* cell = m_table->item(row, 0)) {
            if (cached != m_thumbnailCache.constEnd()) {
                cell->setIcon(QIcon(QPixmap::fromImage(*cached)));
            } else {
                const QString kind =
                    jsonText(jsonObject(record, QStringLiteral("current_version")), QStringLiteral("kind"));
                auto icon = placeholders.find(kind);
                if (icon == placeholders.end())
                    icon = placeholders.insert(kind,
                                               QIcon(QPixmap::fromImage(coverPlaceholderImage(kind, kTableIconSize))));
                cell->setIcon(*icon);
            }
        }
        if (cached != m_thumbnailCache.constEnd())
            continue;

        QRect shownAt;
        if (galleryShown) {
            if (QListWidgetItem* card = m_gallery->item(row))
                shownAt = m_gallery->visualItemRect(card);
        } else if (QTableWidgetItem* cell = m_table->item(row, 0)) {
            shownAt = m_table->visualItemRect(cell);
        }
        const bool candidate = shownAt.intersects(visible) || (!windowShown && i <= 3);
        if (!candidate || m_thumbnailLoads >= kMaxLoads || m_thumbnailsLoading.contains(key) ||
            m_thumbnailsFailed.contains(key))
            continue;
        const QString path = assetCoverPath(record);
        if (path.isEmpty())
            continue;

        m_thumbnailsLoading.insert(key);
        ++m_thumbnailLoads;
        std::shared_ptr<CloudClient> worker = m_client.clone();
        CloudClient::CancelFlag cancel = m_thumbnailCancel;
        m_tasks.add(startTask<CloudThumbnailResult>(
            this,
            [worker = std::move(worker), path, cancel](TaskContext&) {
                return loadCloudThumbnail(worker, path, cancel);
            },
            [this, key, generation, accountId, epoch](TaskResult<CloudThumbnailResult> loaded) {
                // A load that threw counts as a failed cover.
                if (!loaded.error.isEmpty())
                    loaded.value.error = loaded.error;
                finishThumbnail(loaded.value, key, generation, accountId, epoch);
            },
            coverPool()));
    }
}

void CloudWorkspaceDialog::finishThumbnail(const CloudThumbnailResult& result, const QString& key, quint64 generation,
                                           qint64 accountId, quint64 epoch)
{
    --m_thumbnailLoads;
    // A cancellation since the start emptied the key sets already; the result belongs to nothing shown.
    if (generation != m_thumbnailGeneration || accountId != m_client.currentAccountId() ||
        epoch != m_client.sessionSerial()) {
        // The freed place serves the covers shown now.
        loadThumbnails();
        return;
    }
    m_thumbnailsLoading.remove(key);
    if (!result.ok()) {
        m_thumbnailsFailed.insert(key);
        if (!m_busy)
            bindUiText(m_status, QStringLiteral("部分封面显示默认图，可继续操作或刷新重试。"), "text");
    } else {
        if (m_thumbnailCache.size() >= kCacheSize && !m_thumbnailCache.contains(key))
            m_thumbnailCache.erase(m_thumbnailCache.begin());
        m_thumbnailCache.insert(key, result.image);
        const QIcon icon(QPixmap::fromImage(result.image));
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (assetCoverKey(m_items.at(i).toObject()) != key)
                continue;
            if (QListWidgetItem* card = m_gallery->item(int(i)))
                card->setData(Qt::UserRole + 1, result.image);
            if (QTableWidgetItem* cell = m_table->item(int(i), 0))
                cell->setIcon(icon);
        }
    }
    loadThumbnails();
}

} // namespace orvane
