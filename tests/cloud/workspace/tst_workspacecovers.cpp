// Cover thumbnails in the workspace window: which covers are asked for, four at a time, where
// they land, and how page changes, refresh, the recycle bin and sign-out treat them.
#include "WorkspaceWindowFixture.h"
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "i18n/UiLanguage.h"

#include <QListWidget>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <thread>

using namespace orvane;
using namespace orvane::testing;

namespace {

QJsonObject coveredAsset(int n)
{
    QJsonObject asset = workspaceAsset(workspaceUuid(n), QStringLiteral("作品%1").arg(n));
    QJsonObject version = asset.value(QStringLiteral("current_version")).toObject();
    version.insert(QStringLiteral("has_thumbnail"), true);
    asset.insert(QStringLiteral("current_version"), version);
    return asset;
}

QJsonObject withVersion(QJsonObject asset, const QString& key, const QJsonValue& value)
{
    QJsonObject version = asset.value(QStringLiteral("current_version")).toObject();
    version.insert(key, value);
    asset.insert(QStringLiteral("current_version"), version);
    return asset;
}

QJsonArray coveredAssets(int first, int last)
{
    QJsonArray list;
    for (int n = first; n <= last; ++n)
        list.append(coveredAsset(n));
    return list;
}

} // namespace

class TestWorkspaceCovers : public WorkspaceWindowFixture {
    Q_OBJECT

    bool startWithCovers(const QJsonArray& assets, int pageSize)
    {
        serveOverview();
        serveLists();
        serveCovers(); // the lists serve other asset paths; covers stay ours
        store->pageSize = pageSize;
        store->lists.insert(QStringLiteral("all"), assets);
        return signInAs(QStringLiteral("u"));
    }

    QListWidget* gallery() const { return part<QListWidget>(QStringLiteral("cloudAssetGallery")); }

    // Cover requests so far, by asset id.
    QStringList coverRequests() const
    {
        QStringList ids;
        for (const QString& path : cloud.server->requestedPaths())
            if (path.endsWith(QLatin1String("/files/thumbnail/")))
                ids << path.section(QLatin1Char('/'), 4, 4);
        return ids;
    }

    QImage cardCover(int row) const { return gallery()->item(row)->data(Qt::UserRole + 1).value<QImage>(); }

    // Releases held covers one by one; with `limit`, checks that no more than four wait at any
    // time (requests the window gave up stay held here too, so only where none was cancelled).
    void releaseAllCovers(bool limit = false)
    {
        {
            QMutexLocker lock(&covers->mutex);
            covers->hold = false;
        }
        while (!cloud.server->heldRequests().isEmpty()) {
            if (limit)
                QVERIFY(cloud.server->heldRequests().size() <= 4);
            cloud.server->release(cloud.server->heldRequests().first().id);
            QTest::qWait(20);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(prepare()); }
    void init()
    {
        // As on a two-core machine: the shared pool has two threads, fewer than the covers in flight,
        // so covers that hold their threads there would keep the window's own requests waiting.
        m_sharedThreads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(2);
        QVERIFY(startCase(false));
    }
    void cleanup()
    {
        endCase();
        QThreadPool::globalInstance()->setMaxThreadCount(m_sharedThreads);
    }

    void fourCoversLoadAtATimeIntoCardsAndRows()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 8), 8));
        covers->hold = true;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 4);
        QTest::qWait(100);
        QCOMPARE(coverRequests().size(), 4);
        QCOMPARE(cloud.server->requests(QStringLiteral("/api/v1/assets/%1/files/thumbnail/").arg(workspaceUuid(1)))
                     .first()
                     .queryItem(QStringLiteral("version")),
                 QStringLiteral("99999999-0000-4000-8000-000000000001"));

        releaseAllCovers(true);
        QTRY_COMPARE(coverRequests().size(), 8);
        releaseAllCovers(true);
        for (int row = 0; row < 8; ++row) {
            QTRY_VERIFY(!cardCover(row).isNull());
            QCOMPARE(cardCover(row).size(), QSize(540, 360));
            QVERIFY(!part<QTableWidget>(QStringLiteral("cloudContentTable"))->item(row, 0)->icon().isNull());
        }
        QCOMPARE(coverRequests().size(), 8);
    }

    void onlyReadyVersionsWithCoversAreAskedFor()
    {
        QJsonObject notUuid = coveredAsset(4);
        notUuid.insert(QStringLiteral("id"), QStringLiteral("4"));
        QJsonObject noVersion = coveredAsset(5);
        noVersion.remove(QStringLiteral("current_version"));
        const QJsonArray assets{coveredAsset(1), withVersion(coveredAsset(2), QStringLiteral("has_thumbnail"), false),
                                withVersion(coveredAsset(3), QStringLiteral("status"), QStringLiteral("queued")),
                                notUuid, noVersion};
        QVERIFY(startWithCovers(assets, 8));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_VERIFY(!cardCover(0).isNull());
        QTest::qWait(100);
        QCOMPARE(coverRequests(), QStringList{workspaceUuid(1)});
        auto* table = part<QTableWidget>(QStringLiteral("cloudContentTable"));
        for (int row = 1; row < 5; ++row) {
            QVERIFY(cardCover(row).isNull());
            QVERIFY(!table->item(row, 0)->icon().isNull()); // the kind's placeholder
        }
    }

    void failedCoverKeepsThePlaceholderAndSaysSo()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 2), 8));
        covers->status = 404;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_COMPARE(status(), QStringLiteral("部分封面显示默认图，可继续操作或刷新重试。"));
        // The first failure is told at once; the second cover's request may still be on its way.
        QTRY_COMPARE(coverRequests().size(), 2);
        QVERIFY(cardCover(0).isNull());
        // A failed cover is not asked for again until the list is loaded anew.
        gallery()->resize(gallery()->size() + QSize(1, 1));
        QTest::qWait(100);
        QCOMPARE(coverRequests().size(), 2);

        covers->status = 200;
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QTRY_COMPARE(coverRequests().size(), 4);
        QTRY_VERIFY(!cardCover(1).isNull());
    }

    void refreshAsksForCachedCoversAgain()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 2), 8));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        // Both loads run at once and may end in either order: both must be cached.
        QTRY_VERIFY(!cardCover(0).isNull() && !cardCover(1).isNull());
        // Another section and back: the cache serves the cards.
        QVERIFY(openSection(QStringLiteral("mine")));
        QVERIFY(openSection(QStringLiteral("all")));
        QVERIFY(!cardCover(0).isNull());
        QCOMPARE(coverRequests().size(), 2);
        QVERIFY(clickAndWait(QStringLiteral("refresh")));
        QTRY_COMPARE(coverRequests().size(), 4);
    }

    void recycleBinNeverAsksForCovers()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 2), 8));
        store->lists.insert(QStringLiteral("trash"), coveredAssets(3, 4));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_VERIFY(!cardCover(1).isNull());
        QVERIFY(openSection(QStringLiteral("trash")));
        QTest::qWait(150);
        QCOMPARE(coverRequests().size(), 2);
    }

    void pageChangeDropsLateCoversAndKeepsFourInFlight()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 16), 8));
        covers->hold = true;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 4);
        QVERIFY(clickAndWait(QStringLiteral("next")));
        QCOMPARE(gallery()->item(0)->data(Qt::UserRole).toJsonObject().value(QStringLiteral("id")).toString(),
                 workspaceUuid(9));
        // The first page's loads stop and make room; still never more than four at once.
        const auto secondPage = [this] {
            int held = 0;
            for (const LoopbackHeld& request : cloud.server->heldRequests())
                held += request.request.path.contains(QLatin1String("-0000000000")) &&
                        request.request.path.section(QLatin1Char('/'), 4, 4) >= workspaceUuid(9);
            return held;
        };
        QTRY_COMPARE(secondPage(), 4);
        QTest::qWait(100);
        QCOMPARE(secondPage(), 4);
        QCOMPARE(coverRequests().size(), 8);

        releaseAllCovers();
        QTRY_COMPARE(coverRequests().size(), 12);
        releaseAllCovers();
        for (int row = 0; row < 8; ++row)
            QTRY_VERIFY(!cardCover(row).isNull());

        // The first page's late results were dropped, so its covers are asked for again.
        QVERIFY(clickAndWait(QStringLiteral("previous")));
        QTRY_COMPARE(coverRequests().count(workspaceUuid(1)), 2);
        releaseAllCovers();
        QTRY_VERIFY(!cardCover(0).isNull());
    }

    void cacheHoldsAHundredAndTwentyEightCovers()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 129), 129));
        covers->size = QSize(32, 18);
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        const auto loadEveryCard = [this] {
            for (int row = 0; row < gallery()->count(); ++row) {
                gallery()->scrollToItem(gallery()->item(row));
                if (!QTest::qWaitFor([&] { return !cardCover(row).isNull(); }, 10000))
                    return false;
            }
            return true;
        };
        QVERIFY(loadEveryCard());
        // Every cover was asked for; one pushed out of the full cache while its card was still on screen
        // (the hash's order, which differs from run to run, decides which) is asked for again.
        const QStringList asked = coverRequests();
        QCOMPARE(QSet<QString>(asked.cbegin(), asked.cend()).size(), 129);

        // Back in the section, the cards take their covers from the cache: all but the one pushed out.
        QVERIFY(openSection(QStringLiteral("mine")));
        QVERIFY(openSection(QStringLiteral("all")));
        int bare = 0;
        for (int row = 0; row < gallery()->count(); ++row)
            bare += cardCover(row).isNull();
        QCOMPARE(bare, 1);
        // Its card on screen asks for it again (which pushes out another one, so the count depends
        // on the cache's order).
        QVERIFY(loadEveryCard());
        QVERIFY(coverRequests().size() > asked.size());
    }

    void forestThemeRepaintsTheCardBorders()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 2), 8));
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_VERIFY(!cardCover(1).isNull());
        gallery()->clearSelection();
        gallery()->setCurrentRow(-1);
        const QRect second = gallery()->visualItemRect(gallery()->item(1));
        // The card's left edge below the cover: the border pen half covers this pixel.
        const QPoint edge(second.left() + 6, second.top() + 200);
        const QColor dark = gallery()->viewport()->grab().toImage().pixelColor(edge);
        QVERIFY2(dark.lightness() < 80, qPrintable(dark.name()));

        auto* theme = part<QComboBox>(QStringLiteral("cloudTheme"));
        theme->setCurrentIndex(theme->findData(QStringLiteral("forest")));
        auto* delegate = dynamic_cast<CloudAssetCardDelegate*>(gallery()->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->borderColor, QColor(QStringLiteral("#d6e1d3")));
        const QColor forest = gallery()->viewport()->grab().toImage().pixelColor(edge);
        // Half "#d6e1d3" over the white card.
        QVERIFY2(qAbs(forest.red() - 0xea) <= 3 && qAbs(forest.green() - 0xf0) <= 3 && qAbs(forest.blue() - 0xe9) <= 3,
                 qPrintable(forest.name()));
    }

    void screenshotWalk_data() { addWorkspaceThemeRows(); }

    void screenshotWalk()
    {
        QFETCH(QString, theme);
        QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), theme);
        QJsonArray assets = coveredAssets(1, 6);
        QJsonObject pinned = assets.at(1).toObject();
        pinned.insert(QStringLiteral("is_pinned"), true);
        assets.replace(1, pinned);
        QVERIFY(startWithCovers(assets, 8));
        covers->size = QSize(1920, 1080);
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        auto* view = part<QComboBox>(QStringLiteral("cloudResourceView"));
        const QString folder = QCoreApplication::applicationDirPath();
        for (const QString& mode : {QStringLiteral("large"), QStringLiteral("small")}) {
            view->setCurrentIndex(view->findData(mode));
            for (int row = 0; row < 6; ++row)
                QTRY_VERIFY_WITH_TIMEOUT(!cardCover(row).isNull(), 60000);
            const QImage shot = window->grab().toImage();
            QVERIFY(shot.save(folder + QStringLiteral("/cloudworkspace_%1_gallery_%2.png").arg(theme, mode)));
            // The first card's cover holds the picture (dark green) in its middle.
            const QRect card = gallery()->visualItemRect(gallery()->item(0));
            const QImage cards = gallery()->viewport()->grab().toImage();
            QCOMPARE(cards.pixelColor(card.left() + card.width() / 2, card.top() + 60), QColor(Qt::darkGreen));
        }
    }

    void signOutDropsHeldCovers()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 2), 8));
        store->lists.insert(QStringLiteral("public"), coveredAssets(1, 2));
        covers->hold = true;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 2);
        auto signOut = QtConcurrent::run([c = cloud.client] { return c->logout(); });
        QTRY_VERIFY(signOut.isFinished());
        QTRY_VERIFY(window->currentSection() != QLatin1String("all"));
        releaseAllCovers();
        QTest::qWait(150);
        QVERIFY(status() != QStringLiteral("部分封面显示默认图，可继续操作或刷新重试。"));
        for (int row = 0; row < gallery()->count(); ++row)
            QVERIFY(cardCover(row).isNull());
    }

    // The window goes while its covers are held: its flag stops the loads, so it need not wait for
    // the service, and the covers that come later reach nothing; the client may go right after it.
    void deletingTheWindowStopsItsHeldCovers()
    {
        QVERIFY(startWithCovers(coveredAssets(1, 4), 8));
        covers->hold = true;
        QVERIFY(openWindow(Options().opening()));
        QVERIFY(openSection(QStringLiteral("all")));
        QTRY_COMPARE(cloud.server->heldRequests().size(), 4);
        // Only a window that does not stop its loads needs the service to answer before it goes.
        std::atomic<bool> gone = false;
        std::atomic<bool> answered = false;
        std::thread answerer([this, &gone, &answered] {
            for (int waited = 0; waited < 10000 && !gone; waited += 10)
                QThread::msleep(10);
            if (!gone) {
                answered = true;
                cloud.server->releaseStalls();
            }
        });
        window.reset();
        gone = true;
        answerer.join();
        QVERIFY(!answered);
        releaseAllCovers();
        QTest::qWait(50);
        cloud.tearDown();
    }

private:
    int m_sharedThreads = 0;
};

ORVANE_TEST_MAIN(TestWorkspaceCovers)
#include "tst_workspacecovers.moc"
