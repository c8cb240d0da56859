// The playback loader: newest request wins, bounded read-ahead, silent stale results,
// and the cache's active reader count always returns to where it began.
#include "media/AsyncFrameLoader.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace orvane;

namespace {

// Frame i of this source is one lamp whose red channel is i. Reads of frames in `blocked`
// wait until the test opens the gate; frames in `failing` throw.
class ScriptedSource : public FrameSource {
public:
    std::set<std::uint64_t> blocked;
    std::set<std::uint64_t> failing;
    mutable QSemaphore gate;
    mutable QSemaphore entered;
    mutable std::mutex mutex;
    mutable std::vector<std::uint64_t> reads;

    ColorRead read(std::uint64_t frameIndex) const override
    {
        {
            std::lock_guard lock(mutex);
            reads.push_back(frameIndex);
        }
        if (blocked.count(frameIndex)) {
            entered.release();
            gate.acquire();
        }
        if (failing.count(frameIndex))
            throw std::runtime_error("frame " + std::to_string(frameIndex) + " is damaged");
        Color color;
        color.r = static_cast<std::uint8_t>(frameIndex);
        return std::make_shared<const std::vector<Color>>(1, color);
    }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}

    std::vector<std::uint64_t> readLog() const
    {
        std::lock_guard lock(mutex);
        return reads;
    }
};

} // namespace

class TestAsyncFrameLoader : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedSource> source;
    std::shared_ptr<FrameReadCache> cache;

    FrameColorRef ref(std::uint64_t frame) const { return FrameColorRef(source, frame, 1); }

    // Starts a read of frame 0 that stays running until the gate opens.
    void occupy(AsyncFrameLoader& loader)
    {
        source->blocked.insert(0);
        loader.request(0, ref(0), {}, cache);
        QVERIFY(source->entered.tryAcquire(1, 5000));
    }

private Q_SLOTS:
    void init()
    {
        source = std::make_shared<ScriptedSource>();
        cache = std::make_shared<FrameReadCache>();
    }

    void idleRequestReadsAtOnce()
    {
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        loader.request(7, ref(7), {}, cache);
        QCOMPARE(cache->activeReaders.load(), 1);
        QVERIFY(ready.wait(5000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toInt(), 7);
        const auto colors = ready.at(0).at(1).value<ColorRead>();
        QVERIFY(colors);
        QCOMPARE(colors->size(), std::size_t(1));
        QCOMPARE(colors->front().r, 7);
        QCOMPARE(cache->activeReaders.load(), 0);
    }

    void newestRequestWins_data()
    {
        QTest::addColumn<int>("requests");
        QTest::newRow("ten") << 10;
        QTest::newRow("a burst of 1000") << 1000;
    }

    void newestRequestWins()
    {
        QFETCH(int, requests);
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        occupy(loader);
        for (int frame = 1; frame <= requests; ++frame)
            loader.request(frame, ref(frame), {}, cache);
        // One running and one pending read are counted; the replaced ones were released.
        QCOMPARE(cache->activeReaders.load(), 2);
        source->gate.release();
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toInt(), requests);
        // Exactly one further read: the newest.
        QCOMPARE(source->readLog(), (std::vector<std::uint64_t>{0, std::uint64_t(requests)}));
        QCOMPARE(cache->activeReaders.load(), 0);
        QTest::qWait(50);
        QCOMPARE(ready.size(), 1);
    }

    void prefetchIsBoundedToTwo()
    {
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        occupy(loader);
        loader.request(1, ref(1), {ref(2), ref(3), ref(4), ref(5)}, cache);
        source->gate.release();
        QTRY_COMPARE(source->readLog().size(), std::size_t(4));
        QTest::qWait(50);
        QCOMPARE(source->readLog(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
        // Prefetches are never reported and never counted.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(cache->activeReaders.load(), 0);
    }

    void cancelSilencesTheRunningRead()
    {
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        QSignalSpy failed(&loader, &AsyncFrameLoader::frameFailed);
        occupy(loader);
        loader.request(1, ref(1), {ref(2)}, cache);
        loader.cancel();
        QCOMPARE(cache->activeReaders.load(), 1); // only the running read
        source->gate.release();
        QTRY_COMPARE(cache->activeReaders.load(), 0);
        QTest::qWait(50);
        QCOMPARE(ready.size(), 0);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(source->readLog(), (std::vector<std::uint64_t>{0}));
    }

    void failuresOnlyForTheCurrentFrame()
    {
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        QSignalSpy failed(&loader, &AsyncFrameLoader::frameFailed);
        source->failing = {3, 4};
        loader.request(2, ref(2), {ref(3)}, cache);
        QTRY_COMPARE(source->readLog().size(), std::size_t(2));
        QTest::qWait(50);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(failed.size(), 0);
        loader.request(4, ref(4), {}, cache);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("frame 4 is damaged"));
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(cache->activeReaders.load(), 0);
    }

    void destroyingWaitsAndStaysSilent()
    {
        int emitted = 0;
        std::thread opener;
        {
            AsyncFrameLoader loader;
            connect(&loader, &AsyncFrameLoader::frameReady, this, [&] { ++emitted; });
            occupy(loader);
            loader.request(1, ref(1), {}, cache);
            // Opened from another thread while the destructor waits for the pool.
            opener = std::thread([gateSource = source] {
                QThread::msleep(30);
                gateSource->gate.release();
            });
        }
        opener.join();
        QCOMPARE(emitted, 0);
        QCOMPARE(cache->activeReaders.load(), 0);
        QCOMPARE(source->readLog(), (std::vector<std::uint64_t>{0}));
    }

    void missingCacheChangesNothing()
    {
        AsyncFrameLoader loader;
        QSignalSpy ready(&loader, &AsyncFrameLoader::frameReady);
        loader.request(1, ref(1), {}, cache);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loader.request(2, ref(2), {}, nullptr));
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).toInt(), 1);
        QCOMPARE(cache->activeReaders.load(), 0);
    }

    // A slot that asks for the next frame at once gets it started immediately.
    void requestFromTheReadySlot()
    {
        AsyncFrameLoader loader;
        std::vector<int> shown;
        connect(&loader, &AsyncFrameLoader::frameReady, this, [&](int frame, ColorRead) {
            shown.push_back(frame);
            if (frame < 3)
                loader.request(frame + 1, ref(frame + 1), {}, cache);
        });
        loader.request(0, ref(0), {}, cache);
        QTRY_COMPARE(shown.size(), std::size_t(4));
        QCOMPARE(shown, (std::vector<int>{0, 1, 2, 3}));
        QCOMPARE(cache->activeReaders.load(), 0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestAsyncFrameLoader)
#include "tst_asyncframeloader.moc"
