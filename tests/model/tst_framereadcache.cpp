// The frame read cache: budget checks, LRU eviction that spares held data, loads outside the lock.
#include "model/ActiveReaderGuard.h"
#include "model/FrameReadCache.h"
#include "model/ProjectDocument.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace orvane;

namespace {

// Each call allocates a new object, and keys count by identity: two of them name different stores
// although both point to a zero.
std::shared_ptr<const void> newKey()
{
    return std::make_shared<const std::uint8_t>(0);
}

// Each run of the loader builds a new vector, so comparing pointers tells a cache hit from a
// reload. The counter is optional; when given, it must outlive the loader, which keeps only its
// address.
FrameReadCache::FrameLoader frameOf(std::size_t lamps, std::uint8_t red = 0, int* calls = nullptr)
{
    return [=]() {
        if (calls)
            ++*calls;
        return std::make_shared<const std::vector<Color>>(lamps, Color{red, 0, 0, 255, 0});
    };
}

FrameReadCache::BlockLoader blockOf(std::size_t bytes)
{
    return [=]() { return std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t(7)); };
}

// Other exception types pass through to the caller. By default a failed check returns from this
// helper only, so the calling test is marked as failed but runs on.
void expectRuntimeError(const std::function<void()>& action, const QString& text)
{
    try {
        action();
        QFAIL("expected an error");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }
}

// Runs `readIsRight(thread, step)` on eight threads at once and counts the wrong reads. A refusal
// because everything is held at once is legal; nothing else may happen.
int wrongReadsOnEightThreads(int steps, const std::function<bool(int, int)>& readIsRight)
{
    // Eight threads add to this counter without a lock, so it has to be atomic.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run. The rest may be captured by reference, since the threads are joined before this
        // function returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < steps; ++i) {
                // A refusal skips the step without counting it. An exception of another type would
                // leave the thread function and end the process.
                try {
                    if (!readIsRight(t, i))
                        ++failures;
                } catch (const std::runtime_error&) {}
            }
        });
    }
    // Joining comes before the count is read, so no thread can still add to it.
    for (auto& thread : threads)
        thread.join();
    return failures.load();
}

} // namespace

class TestFrameReadCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hitReturnsTheCachedFrame()
    {
        FrameReadCache cache(1000);
        const auto key = newKey();
        int calls = 0;
        const ColorRead first = cache.getFrame(key, 3, 10, frameOf(10, 1, &calls));
        // This loader would give red 2, but the entry exists already, so it doesn't run and the
        // first list comes back.
        const ColorRead second = cache.getFrame(key, 3, 10, frameOf(10, 2, &calls));
        QCOMPARE(calls, 1);
        QCOMPARE(second.get(), first.get());
        // Ten colours of 5 bytes each.
        QCOMPARE(cache.usedBytes(), 50u);

        // Same index of another store, and a block of the same index, are other entries.
        cache.getFrame(newKey(), 3, 10, frameOf(10, 3, &calls));
        cache.getBlock(key, 3, 4, blockOf(4));
        // The counter moved for the other store's frame only; the block's loader has no counter.
        QCOMPARE(calls, 2);
        QCOMPARE(cache.entryCount(), std::size_t(3));
        // Two frames of 50 bytes and a block of 4.
        QCOMPARE(cache.usedBytes(), 104u);
    }

    void defaultBudgetLimitsOneFrame()
    {
        FrameReadCache cache;
        QCOMPARE(cache.budget(), 134217728u);
        int calls = 0;
        // 26843546 lamps of 5 bytes need 134217730 bytes, two more than the budget. The size is
        // checked from the requested lamp count, before the loader runs.
        expectRuntimeError([&] { cache.getFrame(newKey(), 0, 26843546, frameOf(1, 0, &calls)); },
                           QStringLiteral("单帧超过缓存预算。"));
        QCOMPARE(calls, 0);
        // One lamp fewer needs 134217725 bytes and just fits. This really allocates the frame, so
        // the test needs about 128 MiB of memory.
        const ColorRead largest = cache.getFrame(newKey(), 0, 26843545, frameOf(26843545));
        QCOMPARE(largest->size(), std::size_t(26843545));
    }

    void blockLargerThanBudgetIsRefused()
    {
        FrameReadCache cache(100);
        expectRuntimeError([&] { cache.getBlock(newKey(), 0, 101, blockOf(101)); },
                           QStringLiteral("解压块超过缓存预算。"));
        // A block that takes exactly the whole budget is accepted.
        QCOMPARE(cache.getBlock(newKey(), 0, 100, blockOf(100))->size(), std::size_t(100));
    }

    void invalidPayloadsInsertNothing_data()
    {
        QTest::addColumn<bool>("block");
        // The number picks the payload that the loaders in the test below return.
        QTest::addColumn<int>("kind"); // 0 null, 1 wrong length, 2 spare capacity
        QTest::newRow("frame null") << false << 0;
        QTest::newRow("frame wrong length") << false << 1;
        QTest::newRow("frame spare capacity") << false << 2;
        QTest::newRow("block null") << true << 0;
        QTest::newRow("block wrong length") << true << 1;
        QTest::newRow("block spare capacity") << true << 2;
    }

    void invalidPayloadsInsertNothing()
    {
        QFETCH(bool, block);
        QFETCH(int, kind);
        FrameReadCache cache(1000);
        if (block) {
            expectRuntimeError(
                [&] {
                    // The return type has to be spelled out, because the lambda returns both
                    // nullptr and a shared pointer to a non-const vector.
                    cache.getBlock(newKey(), 0, 8, [kind]() -> FrameReadCache::BlockBytes {
                        if (kind == 0)
                            return nullptr;
                        auto bytes = std::make_shared<std::vector<std::uint8_t>>(kind == 1 ? 7 : 8);
                        // The vector keeps its length but now has room for 64 bytes. Entries are
                        // charged by length, so accepting it would hold more memory than usedBytes
                        // shows.
                        bytes->reserve(64);
                        return bytes;
                    });
                },
                QStringLiteral("无效的解压块载荷。"));
        } else {
            expectRuntimeError(
                [&] {
                    cache.getFrame(newKey(), 0, 8, [kind]() -> ColorRead {
                        if (kind == 0)
                            return nullptr;
                        auto colors = std::make_shared<std::vector<Color>>(kind == 1 ? 7 : 8);
                        colors->reserve(64);
                        return colors;
                    });
                },
                QStringLiteral("无效的帧缓存载荷。"));
        }
        // A refused payload leaves neither an entry nor a charge behind.
        QCOMPARE(cache.entryCount(), std::size_t(0));
        QCOMPARE(cache.usedBytes(), 0u);
    }

    void loaderErrorsPassThrough()
    {
        FrameReadCache cache(1000);
        try {
            // The cache's own refusals are runtime errors. A logic error shows that the loader's
            // exception arrives unchanged, not wrapped or replaced.
            cache.getFrame(newKey(), 0, 1, []() -> ColorRead { throw std::logic_error("disk gone"); });
            QFAIL("expected the loader's error");
        } catch (const std::logic_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("disk gone"));
        }
        QCOMPARE(cache.entryCount(), std::size_t(0));
    }

    void evictsLeastRecentlyUsedFirst()
    {
        // Two lamps of 5 bytes make 10 bytes a frame. The returned frames are dropped at once, so
        // nothing here is held and each entry may be evicted.
        FrameReadCache cache(30); // room for three frames of two lamps
        const auto key = newKey();
        cache.getFrame(key, 0, 2, frameOf(2));
        cache.getFrame(key, 1, 2, frameOf(2));
        cache.getFrame(key, 2, 2, frameOf(2));
        cache.getFrame(key, 0, 2, frameOf(2)); // 0 becomes most recent; 1 is now the oldest
        cache.getFrame(key, 3, 2, frameOf(2));
        QCOMPARE(cache.entryCount(), std::size_t(3));
        int calls = 0;
        // Frames 0 and 2 are checked before frame 1, because loading frame 1 into the full cache
        // evicts another entry.
        cache.getFrame(key, 0, 2, frameOf(2, 0, &calls));
        cache.getFrame(key, 2, 2, frameOf(2, 0, &calls));
        QCOMPARE(calls, 0);
        // Frame 1 was evicted, so its loader runs. Frame 3 is now the oldest and makes way, which
        // keeps the cache at 30 bytes.
        cache.getFrame(key, 1, 2, frameOf(2, 0, &calls));
        QCOMPARE(calls, 1);
        QCOMPARE(cache.usedBytes(), 30u);
    }

    void heldEntriesAreNeverEvicted()
    {
        FrameReadCache cache(20);
        const auto key = newKey();
        // Keeping the returned pointer is what holds an entry. The frame and the block below take
        // 10 bytes each and fill the budget.
        ColorRead heldFrame = cache.getFrame(key, 0, 2, frameOf(2));
        FrameReadCache::BlockBytes heldBlock = cache.getBlock(key, 0, 10, blockOf(10));
        // With both entries held there is nothing to evict, so the request is refused and the two
        // entries stay.
        expectRuntimeError([&] { cache.getFrame(key, 1, 2, frameOf(2)); },
                           QStringLiteral("帧缓存正在被其他任务使用，请稍后重试。"));
        QCOMPARE(cache.entryCount(), std::size_t(2));

        // Letting go of the older frame makes room for the new one; the block stays.
        heldFrame.reset();
        QVERIFY(cache.getFrame(key, 1, 2, frameOf(2)));
        int calls = 0;
        // The same address and an unused loader show that the block never left the cache; a reload
        // would have built another vector.
        QCOMPARE(cache
                     .getBlock(key, 0, 10,
                               [&] {
                                   ++calls;
                                   return blockOf(10)();
                               })
                     .get(),
                 heldBlock.get());
        QCOMPARE(calls, 0);
    }

    void evictionSkipsHeldEntries()
    {
        FrameReadCache cache(30);
        const auto key = newKey();
        // This pointer lives to the end of the test, so frame 0 can't be evicted even when it is
        // the oldest.
        const ColorRead oldest = cache.getFrame(key, 0, 2, frameOf(2));
        cache.getFrame(key, 1, 2, frameOf(2));
        cache.getFrame(key, 2, 2, frameOf(2));
        cache.getFrame(key, 3, 2, frameOf(2)); // frame 0 is held, so frame 1 goes
        int calls = 0;
        // These hits also renew the order: frame 0 becomes the oldest again, then 2, then 3.
        cache.getFrame(key, 0, 2, frameOf(2, 0, &calls));
        cache.getFrame(key, 2, 2, frameOf(2, 0, &calls));
        cache.getFrame(key, 3, 2, frameOf(2, 0, &calls));
        QCOMPARE(calls, 0);
        cache.getFrame(key, 1, 2,
                       frameOf(2, 0, &calls)); // frame 0 is still held and oldest: the next one, frame 2, goes
        QCOMPARE(calls, 1);
        // Reading 3 and then 0 leaves frame 1 as the oldest. Loading frame 2 below therefore
        // evicts frame 1.
        cache.getFrame(key, 3, 2, frameOf(2, 0, &calls));
        cache.getFrame(key, 0, 2, frameOf(2, 0, &calls));
        QCOMPARE(calls, 1);
        cache.getFrame(key, 2, 2, frameOf(2, 0, &calls));
        QCOMPARE(calls, 2);
        QCOMPARE(cache.entryCount(), std::size_t(3));
        QCOMPARE(cache.usedBytes(), 30u);
    }

    void emptyCacheThatCannotFitRefuses()
    {
        FrameReadCache cache(10);
        const auto key = newKey();
        ColorRead held = cache.getFrame(key, 0, 2, frameOf(2));
        // The held frame uses all 10 bytes, so not even a block of 6 can be placed.
        expectRuntimeError([&] { cache.getBlock(key, 1, 6, blockOf(6)); },
                           QStringLiteral("帧缓存正在被其他任务使用，请稍后重试。"));
        held.reset();
        // The frame and the block together would need 16 bytes, so the released frame goes and the
        // block is the only entry left.
        QCOMPARE(cache.getBlock(key, 1, 6, blockOf(6))->size(), std::size_t(6));
        QCOMPARE(cache.entryCount(), std::size_t(1));
    }

    void loaderRunsOutsideTheLock()
    {
        // A loader that itself reads through the cache would deadlock if the lock were held.
        FrameReadCache cache(1000);
        const auto key = newKey();
        const ColorRead outer = cache.getFrame(key, 0, 1, [&]() {
            // Frame 0 and block 0 of the same key are separate entries, so this inner read doesn't
            // ask for the frame that is being loaded.
            cache.getBlock(key, 0, 4, blockOf(4));
            return std::make_shared<const std::vector<Color>>(1);
        });
        QCOMPARE(outer->size(), std::size_t(1));
        QCOMPARE(cache.entryCount(), std::size_t(2));
    }

    void racingLoadsKeepTheFirstEntry()
    {
        FrameReadCache cache(1000);
        const auto key = newKey();
        ColorRead inserted;
        // While this load runs, another reader inserts the same frame; the later load defers to it.
        const ColorRead result = cache.getFrame(key, 5, 1, [&]() {
            // Starting and joining the thread inside the loader fixes the order: its frame is in
            // the cache before the outer load returns. If the cache kept its lock while loading,
            // the join would never finish.
            std::thread other([&] { inserted = cache.getFrame(key, 5, 1, frameOf(1, 42)); });
            other.join();
            return std::make_shared<const std::vector<Color>>(1, Color{99, 0, 0, 255, 0});
        });
        // The outer caller gets the frame with red 42; its own with red 99 is dropped.
        QCOMPARE(result.get(), inserted.get());
        QCOMPARE(result->at(0).r, std::uint8_t(42));
        QCOMPARE(cache.entryCount(), std::size_t(1));
        // One colour of 5 bytes: the dropped frame is not charged.
        QCOMPARE(cache.usedBytes(), 5u);
    }

    void manyThreadsShareOneCache()
    {
        // 64 lamps of 5 bytes make 320 bytes a frame, and 20 of them make 6400.
        FrameReadCache cache(5 * 64 * 20); // room for 20 of the 64 frames
        const auto key = newKey();
        const int wrong = wrongReadsOnEightThreads(400, [&](int t, int i) {
            // 7 and 64 share no factor, so each thread passes through all 64 frames, offset from
            // the others by its own number. That keeps both hits and evictions coming.
            const std::uint64_t index = static_cast<std::uint64_t>((i * 7 + t) % 64);
            // The red value is the frame's index, which is below 64 and fits a byte, so a frame
            // returned for the wrong index shows at once.
            return cache.getFrame(key, index, 64, frameOf(64, std::uint8_t(index)))->at(0).r == index;
        });
        QCOMPARE(wrong, 0);
        QVERIFY(cache.usedBytes() <= cache.budget());
    }

    // A block loaded into a buffer of the cache is charged once; when it is evicted, its memory
    // serves the next block of its size; spare memory gives way to data and goes with the cache.
    void blockBuffersAreReusedWithinTheBudget()
    {
        // The cache is owned by a pointer so that the test can destroy it while a buffer is still
        // in use.
        auto cache = std::make_unique<FrameReadCache>(100);
        const auto key = newKey();
        // The address is written only when the loader runs; on a hit the caller's pointer keeps
        // its old value.
        const auto loadInto = [&](std::uint64_t index, std::uint64_t bytes, const std::uint8_t** memory) {
            return cache->getBlock(key, index, bytes, [&] {
                // Asking the cache for a buffer from within a loader works because loaders run
                // outside the lock.
                auto buffer = cache->blockBuffer(bytes);
                std::fill(buffer->begin(), buffer->end(), std::uint8_t(index));
                *memory = buffer->data();
                // Moving the buffer into the result leaves no extra holder behind that would keep
                // the block from being evicted.
                return FrameReadCache::BlockBytes(std::move(buffer));
            });
        };
        const std::uint8_t* first = nullptr;
        const std::uint8_t* second = nullptr;
        // The returned block is dropped here, which leaves it free to be evicted later.
        loadInto(0, 40, &first);
        QCOMPARE(cache->usedBytes(), 40u);
        loadInto(1, 40, &second);
        QCOMPARE(cache->usedBytes(), 80u);

        // Block 0 is the oldest: it goes, and its memory holds block 2.
        const std::uint8_t* third = nullptr;
        const FrameReadCache::BlockBytes block2 = loadInto(2, 40, &third);
        QCOMPARE(third, first);
        QCOMPARE(block2->front(), std::uint8_t(2));
        // Blocks 1 and 2 are charged. Block 2 took over the 40 bytes of block 0, so nothing was
        // added.
        QCOMPARE(cache->usedBytes(), 80u);
        QCOMPARE(cache->spareBytes(), 0u);

        // A buffer dropped unused (a failed load) stays charged as spare until it is taken again.
        const std::uint8_t* dropped = cache->blockBuffer(20)->data();
        // 80 bytes of blocks and 20 spare. The kept pointer serves only to compare addresses and
        // is not read through.
        QCOMPARE(cache->usedBytes(), 100u);
        QCOMPARE(cache->spareBytes(), 20u);
        // This buffer is dropped at once as well, so the 20 bytes are spare again for the next
        // step.
        QCOMPARE(cache->blockBuffer(20)->data(), dropped);

        // A frame needing room drops spare memory before it evicts block 1.
        int calls = 0;
        cache->getFrame(key, 0, 4, frameOf(4, 0, &calls));
        QCOMPARE(cache->spareBytes(), 0u);
        // Four lamps need 20 bytes, exactly what the spare memory gave up: 40 + 40 + 20.
        QCOMPARE(cache->usedBytes(), 100u);
        // Block 1 is still cached, so this is a hit, and keeping the result holds the block from
        // here on.
        const FrameReadCache::BlockBytes block1 = loadInto(1, 40, &second);
        QCOMPARE(block1->front(), std::uint8_t(1));
        QCOMPARE(cache->entryCount(), std::size_t(3));

        // Held data is never reused; a buffer outliving its cache is simply freed.
        expectRuntimeError([&] { cache->blockBuffer(30); }, QStringLiteral("帧缓存正在被其他任务使用，请稍后重试。"));
        // Blocks 1 and 2 hold 80 of the 100 bytes, so at most 20 can be freed. That is too little
        // for the 30 asked for above and enough for 10.
        const auto outliving = cache->blockBuffer(10);
        // The buffer and both blocks are released after this, at the end of the test, so letting
        // go of a buffer must not depend on its cache still existing.
        cache.reset();
    }

    // Up to an eighth of the budget, the memory of an evicted block waits for the next block while
    // older frames go instead.
    void spareBlockMemoryOutlastsOlderFrames()
    {
        // An eighth of 160 is 20, so the block below is just small enough for its memory to be
        // kept.
        FrameReadCache cache(160);
        const auto key = newKey();
        const std::uint8_t* first = nullptr;
        cache.getBlock(key, 0, 20, [&] {
            auto buffer = cache.blockBuffer(20);
            first = buffer->data();
            return FrameReadCache::BlockBytes(std::move(buffer));
        });
        // Seven frames of 20 bytes and the block fill the 160 bytes. For the eighth, the block
        // goes first as the oldest, but its memory stays charged as spare, so frame 0 has to go
        // too. Frames 1 to 7 remain.
        for (std::uint64_t frame = 0; frame < 8; ++frame)
            cache.getFrame(key, frame, 4, frameOf(4));
        QCOMPARE(cache.spareBytes(), 20u);
        QCOMPARE(cache.usedBytes(), 160u);
        QCOMPARE(cache.entryCount(), std::size_t(7));
        // The same address shows that the evicted block's memory was kept and handed out again.
        QCOMPARE(cache.blockBuffer(20)->data(), first);
    }

    void blockBuffersOfManyThreads()
    {
        // That is 256 bytes. Eight threads holding blocks of up to 64 bytes can ask for more than
        // that at once, so refusals may happen here.
        FrameReadCache cache(3 * 64 + 2 * 32); // room for a few of the 16 blocks
        const auto key = newKey();
        const int wrong = wrongReadsOnEightThreads(300, [&](int t, int i) {
            const std::uint64_t index = static_cast<std::uint64_t>((i * 5 + t) % 16);
            // The size follows from the index, 64 for even and 32 for odd, so a block is requested
            // with the same size each time while buffers of two sizes are in use.
            const std::uint64_t bytes = index % 2 ? 32 : 64;
            const FrameReadCache::BlockBytes block = cache.getBlock(key, index, bytes, [&] {
                auto buffer = cache.blockBuffer(bytes);
                std::fill(buffer->begin(), buffer->end(), std::uint8_t(index));
                return FrameReadCache::BlockBytes(std::move(buffer));
            });
            // The whole block is checked, since a buffer reused while someone still holds it could
            // be overwritten in part by another index.
            return block->size() == bytes &&
                   std::all_of(block->begin(), block->end(), [&](std::uint8_t b) { return b == index; });
        });
        QCOMPARE(wrong, 0);
        QVERIFY(cache.usedBytes() <= cache.budget());
        // Every buffer is back: the charge is what the entries hold plus spare memory.
        std::uint64_t cached = 0;
        // The threads are joined, so the cache is at rest. The loader throws for a missing block,
        // so this loop adds up the cached sizes without loading or evicting anything.
        for (std::uint64_t index = 0; index < 16; ++index) {
            try {
                cached += cache
                              .getBlock(key, index, index % 2 ? 32 : 64,
                                        []() -> FrameReadCache::BlockBytes { throw std::logic_error("not cached"); })
                              ->size();
            } catch (const std::logic_error&) {}
        }
        // A buffer lost or charged twice under load would break this sum.
        QCOMPARE(cache.usedBytes(), cached + cache.spareBytes());
    }

    void documentCopiesShareOneCache()
    {
        const ProjectDocument original;
        const ProjectDocument copy = original;
        // Copying a document copies the pointer to the cache, not the cache, so what one copy
        // loads is a hit for the other.
        QCOMPARE(copy.frameReadCache.get(), original.frameReadCache.get());
        const auto key = newKey();
        int calls = 0;
        original.frameReadCache->getFrame(key, 0, 3, frameOf(3, 0, &calls));
        copy.frameReadCache->getFrame(key, 0, 3, frameOf(3, 0, &calls));
        QCOMPARE(calls, 1);
    }

    void readerGuardCountsActiveReaders()
    {
        auto cache = std::make_shared<FrameReadCache>(100);
        QCOMPARE(cache->activeReaders.load(), 0);
        {
            // Each guard adds one to the count for as long as it is active.
            ActiveReaderGuard first(cache);
            ActiveReaderGuard second(cache);
            QCOMPARE(cache->activeReaders.load(), 2);
            ActiveReaderGuard moved(std::move(first));
            // The moved-from guard has given its count away. It must be inactive, or its
            // destructor would take off a reader a second time.
            QVERIFY(!first.isActive());
            QCOMPARE(cache->activeReaders.load(), 2);
            second.release();
            // Releasing again does nothing: the count goes from 2 to 1, not to 0.
            second.release();
            QCOMPARE(cache->activeReaders.load(), 1);
            moved = ActiveReaderGuard(cache); // the replaced count ends, the new one starts
            QCOMPARE(cache->activeReaders.load(), 1);
        }
        // Only the guard named moved was still active at the end of the block, and its destructor
        // takes off the last reader.
        QCOMPARE(cache->activeReaders.load(), 0);
        // A guard without a cache is allowed; it is simply inactive.
        ActiveReaderGuard none(nullptr);
        QVERIFY(!none.isActive());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFrameReadCache)
#include "tst_framereadcache.moc"
