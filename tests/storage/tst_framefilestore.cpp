// Frame file store: block filling rules, read-back through the cache, lifecycle and damage.
#include "storage/FrameFileStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;

namespace {

using Colors = std::vector<Color>;

// The colors follow from lamp index and seed, so a test can rebuild the expected frame instead of
// keeping it. Lamp 3 with seed 2 is {5, 11, 14, 255, white}. Values wrap at 256, so seeds that
// differ by a multiple of 256 give equal frames. A white other than 0 makes the frame take five
// channels.
std::shared_ptr<const Colors> gradient(std::uint32_t lamps, std::uint32_t seed, std::uint8_t white = 0)
{
    auto c = std::make_shared<Colors>(lamps);
    for (std::uint32_t i = 0; i < lamps; ++i)
        (*c)[i] = Color{std::uint8_t(i + seed), std::uint8_t(i * 3 + seed), std::uint8_t(seed * 7), 255, white};
    return c;
}

// A frame whose colors are held in memory, as it is before a store takes it over.
AnimationFrame residentFrame(std::uint64_t id, std::shared_ptr<const Colors> colors)
{
    AnimationFrame f;
    f.id = id;
    f.durationMs = 40;
    f.colors = FrameColorRef(std::move(colors));
    return f;
}

// The expected text is a QString, so literals passed by the tests are converted from UTF-8. Only E
// and types derived from it are caught.
template<typename E, typename F>
void expectThrow(F&& f, const QString& text)
{
    try {
        f();
        QFAIL("no exception");
    } catch (const E& e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

// A finished store of `count` frames (seeded by index), with its records.
std::shared_ptr<FrameFileStore> writeStore(const std::shared_ptr<FrameReadCache>& cache, int count, std::uint32_t lamps,
                                           FrameBlockSettings settings = {})
{
    // Frame index i gets id i + 1 and seed i, so read(i) must equal gradient(lamps, i). The tests
    // below count on this link.
    auto store = FrameFileStore::create(cache, settings);
    for (int i = 0; i < count; ++i)
        store->appendFrame(residentFrame(std::uint64_t(i + 1), gradient(lamps, std::uint32_t(i))));
    // Reading is refused until writing is finished, so callers get a store they can read at once.
    store->finishWriting();
    return store;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops older content, so the file holds exactly these bytes. A failed check returns from
// this helper only.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The location depends on the test mode set in initTestCase. Called before that, it would name the
// user's real cache folder.
QString workFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/frame-work");
}

// QDir sorts by name unless told otherwise, which the comparisons with fixed lists rely on.
QStringList workFiles()
{
    return QDir(workFolder()).entryList(QDir::Files);
}

// A child process that holds a frame work file the way a store holds its own (the file open
// with its lock taken) and waits to be killed; returns its id once the file is held.
pid_t childHoldingWorkFile(const QString& name)
{
    // The child sends one byte through this pipe once it holds the lock, so the parent does not go
    // on while the file is still free.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        const QByteArray path = QFile::encodeName(workFolder() + "/" + name);
        // The lock is tied to the open file and not to its presence on disk. When the process dies
        // the kernel drops the lock but leaves the file, which is the state the clean-up has to
        // recognize.
        const int file = open(path.constData(), O_RDWR | O_CREAT, 0600);
        const char done = 1;
        // On failure the child leaves without sending its byte. _exit skips exit handlers and
        // stream flushing inherited from the test program, which must run only in the parent.
        if (file < 0 || flock(file, LOCK_EX | LOCK_NB) != 0 || write(ready[1], &done, 1) != 1)
            _exit(1);
        // pause returns after a handled signal, so the loop keeps the file held until the process
        // is killed.
        for (;;)
            pause();
    }
    char got = 0;
    // The parent has to close its own write end first. Otherwise read would wait forever when the
    // child exits early, instead of seeing the end of the pipe and returning 0.
    close(ready[1]);
    const bool ok = read(ready[0], &got, 1) == 1;
    close(ready[0]);
    return ok ? child : -1;
}

// SIGKILL gives the child no chance to tidy up. Waiting for it makes sure the process has ended
// and its lock is gone before the test goes on.
void killChild(pid_t child)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Returns the message of a failed read, or an empty string when the frame reads well, so that
// containerDamage can count failures without stopping at the first.
QString readError(const std::shared_ptr<FrameFileStore>& store, std::uint64_t frame)
{
    try {
        store->read(frame);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestFrameFileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others. It moves the cache location to a test folder, so
    // the files deleted below are not those of a real installation.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A frame work file belongs to whoever holds it while that process runs; once it has ended in
    // any way (here: killed), the next clean-up removes the file. Other files are left alone.
    void abandonedWorkFilesAreRemoved()
    {
        QVERIFY(QDir().mkpath(workFolder()));
        // Files left by an earlier run would change the counts and lists checked below.
        for (const QString& name : workFiles())
            QFile::remove(workFolder() + "/" + name);
        auto cache = std::make_shared<FrameReadCache>();
        auto own = writeStore(cache, 1, 10);
        // A work file by name that nobody holds, like one left by a program that has ended.
        QFile left(workFolder() + "/frames-left01.tmp");
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        QFile other(workFolder() + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        // This child is killed before the clean-up, so its file remains but is no longer locked.
        // The next child stays alive and keeps its lock.
        const pid_t killed = childHoldingWorkFile(QStringLiteral("frames-kill01.tmp"));
        QVERIFY(killed > 0);
        killChild(killed);
        const pid_t running = childHoldingWorkFile(QStringLiteral("frames-runs01.tmp"));
        QVERIFY(running > 0);

        // The two removed are frames-left01.tmp and frames-kill01.tmp. The file of the running
        // child is locked, and notes.txt stays although nobody holds it.
        QCOMPARE(FrameFileStore::removeAbandonedWorkFiles(), 2);
        QCOMPARE(workFiles(), (QStringList{"frames-runs01.tmp", "notes.txt"}));
        QCOMPARE(own->read(0)->size(), std::size_t(10)); // this program's store is untouched
        const std::shared_ptr<FrameFileStore> later = writeStore(cache, 2, 10);
        QCOMPARE(FrameFileStore::removeAbandonedWorkFiles(), 0); // nor are stores made meanwhile

        // With its holder gone, frames-runs01.tmp now counts as abandoned, which gives the single
        // removal below.
        killChild(running);
        QCOMPARE(FrameFileStore::removeAbandonedWorkFiles(), 1);
        QCOMPARE(workFiles(), QStringList{"notes.txt"});
        QCOMPARE(later->read(1)->size(), std::size_t(10));
    }

    void fillsEightMebibyteBlocks()
    {
        auto cache = std::make_shared<FrameReadCache>();
        auto store = FrameFileStore::create(cache, {});
        // Without white a frame of 100 lamps takes 400 bytes. 8388608 / 400 is 20971.52, so 20971
        // whole frames fill the first block with 8388400 bytes, and frame 20972 opens the second.
        // Frames are not split between blocks.
        const auto colors = gradient(100, 1);
        std::vector<AnimationFrame> out;
        for (int i = 0; i < 20972; ++i)
            out.push_back(store->appendFrame(residentFrame(std::uint64_t(i + 1), colors)));
        store->finishWriting();
        QCOMPARE(store->blocks().size(), size_t(2));
        QCOMPARE(store->blocks()[0].channels, 4u);
        QCOMPARE(store->blocks()[0].frameCrcs.size(), size_t(20971));
        QCOMPARE(store->blocks()[0].rawBytes, quint64(20971 * 400));
        QCOMPARE(store->blocks()[1].frameCrcs.size(), size_t(1));
        // Blocks lie back to back from the start of the file, so the second starts where the first
        // ends and the file size is the sum of both.
        QCOMPARE(store->blocks()[1].offset, store->blocks()[0].bytes);
        QCOMPARE(store->blockFirstFrames(), (std::vector<std::uint64_t>{0, 20971}));
        QCOMPARE(store->frames()[20971].block, quint64(1));
        QCOMPARE(store->storedBytes(), store->blocks()[0].bytes + store->blocks()[1].bytes);
        QCOMPARE(QFileInfo(store->fileName()).size(), qint64(store->storedBytes()));

        const AnimationFrame& last = out.back();
        QCOMPARE(last.id, quint64(20972));
        QCOMPARE(last.durationMs, 40u);
        // The returned frame no longer holds its colors. It names the store and its index there,
        // and colors() fetches them on demand.
        QVERIFY(!last.colors.resident);
        QCOMPARE(last.colors.source.get(), static_cast<FrameSource*>(store.get()));
        QCOMPARE(last.colors.frameIndex, quint64(20971));
        QCOMPARE(last.colors.lampCount, quint64(100));
        QCOMPARE(*last.colors.colors(), *colors);
        // Frame 5 lies in the first block and the last frame in the second, so both are read back.
        QCOMPARE(*out[5].colors.colors(), *colors);
    }

    void blockBreaksOnShapeChange()
    {
        auto cache = std::make_shared<FrameReadCache>();
        auto store = FrameFileStore::create(cache, {});
        // A block holds frames of one lamp count and one channel count. White in the third frame
        // forces five channels, so the sequence gives blocks of 2, 1, 1 and 2 frames. The fourth
        // frame has the shape of the first two but starts a new block, because frames keep their
        // order.
        std::vector<std::shared_ptr<const Colors>> frames = {gradient(10, 1), gradient(10, 2), gradient(10, 3, 1),
                                                             gradient(10, 4), gradient(12, 5), gradient(12, 6)};
        std::vector<AnimationFrame> out;
        for (size_t i = 0; i < frames.size(); ++i)
            out.push_back(store->appendFrame(residentFrame(i + 1, frames[i])));
        store->finishWriting();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> shapes;
        for (const FrameBlockRecord& r : store->blocks())
            shapes.emplace_back(r.points, r.channels);
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{10, 4}, {10, 5}, {10, 4}, {12, 4}};
        QCOMPARE(shapes, expected);
        QCOMPARE(store->blockFirstFrames(), (std::vector<std::uint64_t>{0, 2, 3, 4}));
        for (size_t i = 0; i < frames.size(); ++i)
            QCOMPARE(*out[i].colors.colors(), *frames[i]);
        for (const FrameBlockRecord& r : store->blocks()) {
            QVERIFY(r.blockCrcsKnown);
            // The four blocks work out at 80, 50, 40 and 96 raw bytes.
            QCOMPARE(r.rawBytes, quint64(r.points) * r.channels * r.frameCrcs.size());
        }
    }

    // A re-save reads copied blocks into memory it reuses: same bytes, memory shared elsewhere
    // left alone.
    void storedBlockReadIntoGivenMemory_data()
    {
        // The two blocks hold 1200 and 1500 raw bytes, so 4096 bytes are enough for either, while
        // 3 bytes have to grow.
        QTest::addColumn<int>("memoryBytes");
        QTest::addColumn<bool>("shared");
        QTest::newRow("larger memory reused") << 4096 << false;
        QTest::newRow("smaller memory grown") << 3 << false;
        QTest::newRow("shared memory left alone") << 4096 << true;
    }
    void storedBlockReadIntoGivenMemory()
    {
        QFETCH(int, memoryBytes);
        QFETCH(bool, shared);
        auto store = FrameFileStore::create(std::make_shared<FrameReadCache>(), {});
        store->appendFrame(residentFrame(1, gradient(300, 1)));
        // White changes the channel count, which puts this frame in a block of its own.
        store->appendFrame(residentFrame(2, gradient(300, 2, 1)));
        store->finishWriting();
        for (std::uint64_t block = 0; block < 2; ++block) {
            QByteArray memory(memoryBytes, 'x');
            const QByteArray sharer = shared ? memory : QByteArray();
            const char* before = memory.constData();
            // The buffer is moved in and comes back as the result. While a sharer exists it must
            // be detached first, or the sharer's bytes would be overwritten.
            const QByteArray read = store->readStoredBlock(block, std::move(memory));
            QCOMPARE(read, store->readStoredBlock(block));
            if (shared)
                QCOMPARE(sharer, QByteArray(memoryBytes, 'x'));
            else if (memoryBytes >= read.size())
                QCOMPARE(read.constData(), before);
        }
    }

    // A re-save reads copied blocks in pieces: any range inside a block reads exactly those
    // stored bytes; a range past the block's end or a block that does not exist is refused.
    void storedBytesReadInPieces_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("offset"); // -1: the block's end, -2: one byte past it
        QTest::addColumn<int>("size");   // -1: to the block's end
        QTest::addColumn<bool>("valid");
        QTest::newRow("whole first block") << 0 << 0 << -1 << true;
        QTest::newRow("middle of second block") << 1 << 7 << 100 << true;
        QTest::newRow("tail of second block") << 1 << 50 << -1 << true;
        QTest::newRow("empty at the end") << 0 << -1 << 0 << true;
        // The range starts at 1 and is as long as the whole block, so it ends one byte too far.
        QTest::newRow("one byte past the end") << 0 << 1 << -1 << false;
        // Even an empty range is refused when it starts past the end, whereas one starting exactly
        // at the end is valid.
        QTest::newRow("offset past the end") << 1 << -2 << 0 << false;
        QTest::newRow("no such block") << 2 << 0 << 1 << false;
    }
    void storedBytesReadInPieces()
    {
        QFETCH(int, block);
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(bool, valid);
        auto store = FrameFileStore::create(std::make_shared<FrameReadCache>(), {});
        store->appendFrame(residentFrame(1, gradient(300, 1)));
        // Closes the first block by hand. The next frame also has another shape, and the count
        // checked below shows that this does not add an empty block.
        store->writeBlock();
        store->appendFrame(residentFrame(2, gradient(300, 2, 1)));
        store->finishWriting();
        QCOMPARE(store->blocks().size(), size_t(2));
        // Block 2 does not exist, so there is nothing to compare with. Its row gives a fixed
        // offset and size and does not need the block's length.
        const QByteArray whole = block < 2 ? store->readStoredBlock(std::uint64_t(block)) : QByteArray();
        const qsizetype from = offset == -1 ? whole.size() : offset == -2 ? whole.size() + 1 : offset;
        // A negative size means up to the block's end, plus one byte in the refused rows. For a
        // block of N bytes, the tail from 50 is N - 50 long, and "one byte past the end" is N - 1
        // + 1 = N bytes from offset 1.
        const qsizetype bytes = size < 0 ? whole.size() - from + (valid ? 0 : 1) : size;
        QByteArray into(bytes, 'x');
        if (!valid) {
            expectThrow<std::out_of_range>(
                [&] { store->readStoredBytes(std::uint64_t(block), std::uint64_t(from), into.data(), quint64(bytes)); },
                "无效的帧块引用。");
            // The range is checked before anything is copied, so the caller's memory keeps its old
            // bytes.
            QCOMPARE(into, QByteArray(bytes, 'x'));
            return;
        }
        store->readStoredBytes(std::uint64_t(block), std::uint64_t(from), into.data(), quint64(bytes));
        QCOMPARE(into, whole.mid(from, bytes));
    }

    void lifecycle()
    {
        auto cache = std::make_shared<FrameReadCache>();
        expectThrow<std::invalid_argument>([] { FrameFileStore::create(nullptr, {}); }, "Missing project frame cache");
        FrameBlockSettings bad;
        bad.blockBytes = 1000;
        expectThrow<std::invalid_argument>([&] { FrameFileStore::create(cache, bad); }, "无效的帧块大小或压缩设置。");

        auto store = FrameFileStore::create(cache, {});
        const QString path = store->fileName();
        QVERIFY(path.contains(QStringLiteral("/frame-work/frames-")));
        QVERIFY(path.endsWith(QStringLiteral(".tmp")));
        AnimationFrame f = store->appendFrame(residentFrame(1, gradient(8, 1)));
        QVERIFY(!store->complete());
        // One frame has been appended, but neither it nor its block can be read before
        // finishWriting.
        expectThrow<std::out_of_range>([&] { store->read(0); }, "帧数据尚未完成或索引无效。");
        expectThrow<std::out_of_range>([&] { store->readStoredBlock(0); }, "无效的帧块引用。");
        store->finishWriting();
        const quint64 stored = store->storedBytes();
        // Finishing twice is allowed and must not write anything more.
        store->finishWriting();
        QCOMPARE(store->storedBytes(), stored);
        QCOMPARE(QFileInfo(path).size(), qint64(stored));
        expectThrow<std::logic_error>([&] { store->appendFrame(residentFrame(2, gradient(8, 2))); },
                                      "Frame writer is closed");
        // Only index 0 exists. A bad frame index and a bad block index have different messages.
        expectThrow<std::out_of_range>([&] { store->read(1); }, "帧数据尚未完成或索引无效。");
        expectThrow<std::out_of_range>([&] { store->readRawBlock(1); }, "帧数据尚未完成或索引无效。");
        expectThrow<std::out_of_range>([&] { store->readStoredBlock(1); }, "无效的帧块引用。");

        std::vector<std::pair<const void*, quint64>> seen;
        // The two visits share one list and give one entry between them: the store as owner, with
        // its stored size. The same bytes are therefore not counted twice.
        store->visitStoredBytes([&](const void* owner, std::uint64_t bytes) { seen.emplace_back(owner, bytes); });
        store->visitResidentBytes([&](const void* owner, std::uint64_t bytes) { seen.emplace_back(owner, bytes); });
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].first, static_cast<const void*>(store.get()));
        QCOMPARE(seen[0].second, stored);

        // The frame keeps the store (and its file) alive; the last reference deletes the file.
        QVERIFY(QFile::exists(path));
        store.reset();
        QVERIFY(QFile::exists(path));
        QCOMPARE(f.colors.colors()->size(), size_t(8));
        // Dropping this reference releases the store, since the test let go of its own pointer
        // above.
        f.colors = FrameColorRef();
        QVERIFY(!QFile::exists(path));
    }

    // A frame without lamps is refused on appending, with the message the payload packer uses, and
    // not later when the block is written.
    void emptyFrameRefused()
    {
        auto store = FrameFileStore::create(std::make_shared<FrameReadCache>(), {});
        expectThrow<std::invalid_argument>([&] { store->appendFrame(residentFrame(1, std::make_shared<Colors>())); },
                                           "无效的帧颜色布局。");
    }

    void readsThroughCache()
    {
        auto cache = std::make_shared<FrameReadCache>();
        auto store = writeStore(cache, 30, 50);
        QCOMPARE(store->blocks().size(), size_t(1));
        for (std::uint64_t i = 0; i < 30; ++i)
            QCOMPARE(*store->read(i), *gradient(50, std::uint32_t(i)));
        // One decoded block and thirty frames, each charged what it holds.
        QCOMPARE(cache->entryCount(), size_t(31));
        // The decoded block is charged 30 * 50 * 4 = 6000 bytes. Each frame is charged 250, five
        // bytes for each of 50 lamps even without white, which brings the total to 13500.
        QCOMPARE(cache->usedBytes(), store->blocks()[0].rawBytes + 30 * 250);
        // Equal pointers show that the second read returns the cached frame and does not build
        // another.
        QCOMPARE(store->read(3).get(), store->read(3).get());

        // The argument is a frame index, and the result is that one frame's packed bytes, here
        // 200, with the frame's own checksum from the block record.
        const RawFramePayload raw = store->readRawBlock(4);
        QCOMPARE(raw.points, 50u);
        QCOMPARE(raw.channels, 4u);
        QCOMPARE(raw.bytes, packFramePayload(*gradient(50, 4), 4));
        QCOMPARE(raw.crc32, store->blocks()[0].frameCrcs[4]);
    }

    // With room for a few blocks, decoded blocks are evicted and their memory decodes later ones:
    // every frame reads back right, in any order, across block boundaries.
    void readsAcrossBlocksThroughReusedBuffers_data()
    {
        QTest::addColumn<int>("stride"); // frame i of the visit is (i * stride) % 120
        QTest::newRow("forward") << 1;
        // Adding 119 modulo 120 steps back by one: 0, 119, 118 and so on.
        QTest::newRow("backward") << 119;
        // 17 shares no factor with 120, so each frame is visited once. A step is also longer than
        // the 16 frames of a block, so each read lands in a different block from the one before.
        QTest::newRow("jumping between blocks") << 17;
    }
    void readsAcrossBlocksThroughReusedBuffers()
    {
        QFETCH(int, stride);
        // The blocks take 7864320 bytes decoded and the 120 frames another 9830400 at five bytes a
        // lamp. Together they exceed the 8388608 allowed, so entries have to be evicted during the
        // run.
        auto cache = std::make_shared<FrameReadCache>(8 * 1048576);
        FrameBlockSettings small;
        small.blockBytes = 1048576;
        // 64 KiB frames, 16 to a block: seven full blocks and a shorter last one.
        const std::uint32_t lamps = 16384;
        auto store = writeStore(cache, 120, lamps, small);
        QCOMPARE(store->blocks().size(), size_t(8));
        for (int i = 0; i < 120; ++i) {
            const int frame = (i * stride) % 120;
            QCOMPARE(*store->read(std::uint64_t(frame)), *gradient(lamps, std::uint32_t(frame)));
            // Checked after each read, so the budget has to hold throughout and not just at the
            // end.
            QVERIFY(cache->usedBytes() <= cache->budget());
        }
    }

    void concurrentReaders()
    {
        // Blocks and frames would need 2400000 + 3000000 bytes, more than this budget, so the
        // threads read while entries are being evicted.
        auto cache = std::make_shared<FrameReadCache>(4 * 1024 * 1024);
        FrameBlockSettings small;
        small.blockBytes = 1048576;
        // 87 frames of 12000 bytes fit in 1 MiB, which gives blocks of 87, 87 and 26 frames.
        auto store = writeStore(cache, 200, 3000, small); // 12 kB frames, several blocks
        QVERIFY(store->blocks().size() > 2);
        // The threads only count mismatches; the check itself is made in the test's own thread
        // once they have ended.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // 7 shares no factor with 200, so each thread reads every frame once. The
                    // starts at 0, 31, 62 and 93 keep the threads on different frames.
                    const int frame = (i * 7 + t * 31) % 200;
                    try {
                        if (*store->read(std::uint64_t(frame)) != *gradient(3000, std::uint32_t(frame)))
                            ++wrong;
                    } catch (const std::exception&) {
                        ++wrong; // only eviction pressure could throw here, and the budget allows it
                    }
                }
            });
        }
        // The threads use locals of this function by reference, so they must end before it returns
        // and before the count is read.
        for (auto& t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    void containerDamage_data()
    {
        QTest::addColumn<int>("codec");
        QTest::addColumn<bool>("crcsKnown");
        QTest::addColumn<QString>("error");
        QTest::newRow("raw, block checksums known") << 0 << true << "工程帧块损坏或读取不完整。";
        QTest::newRow("zstd, block checksums known") << 1 << true << "工程帧块损坏或读取不完整。";
        QTest::newRow("raw, frame checksums only") << 0 << false << "工程帧数据 CRC32 不一致。";
    }
    void containerDamage()
    {
        QFETCH(int, codec);
        QFETCH(bool, crcsKnown);
        QFETCH(QString, error);
        FrameBlockSettings settings;
        settings.codec = FrameBlockCodec(codec);
        auto written = writeStore(std::make_shared<FrameReadCache>(), 40, 64, settings);
        // Makes sure that the wanted codec was really used, since Zstd is dropped when it saves
        // too little.
        QCOMPARE(int(written->blocks()[0].codec), codec);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.bin"));
        QByteArray bytes = fileBytes(written->fileName());
        // Flips one bit in the middle of the block. Raw, the block is 40 * 256 = 10240 bytes, so
        // byte 5120 is the first byte of frame 20 and no other frame is touched.
        bytes[qsizetype(written->blocks()[0].bytes / 2)] =
            char(bytes[qsizetype(written->blocks()[0].bytes / 2)] ^ 0x10);
        writeBytes(path, bytes);
        std::vector<FrameBlockRecord> records = written->blocks();
        // Without known block checksums the damage can only be noticed by the checksum of the
        // single frame.
        for (FrameBlockRecord& r : records)
            r.blockCrcsKnown = crcsKnown;
        auto store = FrameFileStore::openContainer(path, records, std::make_shared<FrameReadCache>());
        QVERIFY(store->complete());
        int failed = 0;
        for (std::uint64_t i = 0; i < 40; ++i) {
            const QString e = readError(store, i);
            if (!e.isEmpty()) {
                QCOMPARE(e, error);
                ++failed;
            }
        }
        // A block that fails its own checksum takes its 40 frames with it. With frame checksums
        // alone, only frame 20 fails and the other 39 still read.
        QCOMPARE(failed, crcsKnown ? 40 : 1);
    }

    void containerRecordFaults()
    {
        auto written = writeStore(std::make_shared<FrameReadCache>(), 10, 20);
        const std::vector<FrameBlockRecord> good = written->blocks();
        // Each call changes the first record of a fresh copy and opens it with a new cache, so no
        // block decoded earlier can hide the fault. The written store has to stay alive, because
        // its file is the one being opened.
        auto open = [&](auto change) {
            std::vector<FrameBlockRecord> records = good;
            change(records[0]);
            return FrameFileStore::openContainer(written->fileName(), records, std::make_shared<FrameReadCache>());
        };
        QCOMPARE(*open([](FrameBlockRecord&) {})->read(9), *gradient(20, 9));
        expectThrow<std::runtime_error>([&] { open([](FrameBlockRecord& r) { r.bytes = 0; })->readStoredBlock(0); },
                                        "帧块存储长度无效。");
        // The stored bytes still match their own checksum, so the fault shows only after decoding.
        expectThrow<std::runtime_error>([&] { open([](FrameBlockRecord& r) { r.rawCrc32 ^= 1; })->read(0); },
                                        "工程帧块解压后 CRC32 不一致。");
        // At 21 lamps a frame takes 84 bytes, so frame 9 would cover bytes 756 to 840 of a block
        // that holds only 800.
        expectThrow<std::runtime_error>([&] { open([](FrameBlockRecord& r) { r.points = 21; })->read(9); },
                                        "帧长度与块索引不一致。");
        // The block now starts one byte late and runs past the end of the file, so it cannot be
        // read whole and matching.
        expectThrow<std::runtime_error>([&] { open([](FrameBlockRecord& r) { r.offset += 1; })->read(0); },
                                        "工程帧块损坏或读取不完整。");
        // The block itself passes its checks; only frame 2, the one read here, disagrees with its
        // record.
        expectThrow<std::runtime_error>([&] { open([](FrameBlockRecord& r) { r.frameCrcs[2] ^= 1; })->read(2); },
                                        "工程帧数据 CRC32 不一致。");
        const QString missing = QStringLiteral("/nonexistent/x.vqx");
        try {
            FrameFileStore::openContainer(missing, good, std::make_shared<FrameReadCache>());
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法读取工程：")));
            // The fixed prefix is 7 characters long, so some text naming the cause or the file has
            // to follow it.
            QVERIFY(QString::fromUtf8(e.what()).size() > 7);
        }
    }
};

// As in the other test program, the .moc include has to follow the class it belongs to.
ORVANE_TEST_GUILESS_MAIN(TestFrameFileStore)
#include "tst_framefilestore.moc"
