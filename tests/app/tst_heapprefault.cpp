// Heap memory touched ahead of need: every page of every block is resident once the worker is
// done, the heap's holes are taken first and stay resident while freed memory is given back, a
// large free area is taken without writing all through it, memory touched ahead for what comes next
// is taken in turns, nothing is touched where it is not worth it, and a prefault given up early stops
// its worker before the memory goes back, without waiting for it.
#include "app/HeapPrefault.h"
#include "support/ReplacedAllocator.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <atomic>
#include <cstddef>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define HELD_BYTES_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELD_BYTES_FROM_SANITIZER 1
#endif
#endif
#ifdef HELD_BYTES_FROM_SANITIZER
// The sanitizer's runtime tells it (its headers are not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace orvane;

namespace {

using testing::ReplacedAllocator;

// The pages that [bytes, bytes + size) lies on, and how many of them are in memory.
struct Pages {
    std::size_t all = 0;
    std::size_t resident = 0;
};
Pages pagesOf(const char* bytes, std::size_t size)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size + page - 1) / page * page;
    Pages pages;
    pages.all = (end - start) / page;
    std::vector<unsigned char> flags(pages.all);
    if (mincore(reinterpret_cast<void*>(start), end - start, flags.data()) != 0)
        return pages;
    for (unsigned char flag : flags)
        pages.resident += flag & 1;
    return pages;
}

// The bytes the program's blocks hold now (0 where the allocator cannot tell).
std::size_t heldBytes()
{
#if defined(HELD_BYTES_FROM_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    return ReplacedAllocator ? 0 : mallinfo2().uordblks;
#else
    return 0;
#endif
}

} // namespace

class TestHeapPrefault : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Memory is touched ahead only for a software driver, which this process without a display has
    // none of: the decision is made here instead, before anything asks for it.
    void initTestCase() { qputenv("ORVANE_DRIVER_TUNING", "1"); }

    void touchesEveryPage_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::newRow("nothing asked") << 0ull;
        QTest::newRow("one block, not whole pages") << 3000005ull;
        QTest::newRow("several blocks") << 73400320ull;
    }
    void touchesEveryPage()
    {
        QFETCH(qulonglong, bytes);
        QObject receiver;
        HeapPrefault prefault(bytes, &receiver);
        prefault.waitUntilTouched();
        qulonglong taken = 0;
        for (const HeapPrefault::Block& block : prefault.blocks()) {
            taken += block.size;
            const Pages pages = pagesOf(block.bytes, block.size);
            QCOMPARE(pages.resident, pages.all);
        }
        QCOMPARE(taken, bytes);
    }

    // After a file is read, freed memory is given back to the system, the holes freed memory left in
    // the heap included: the first blocks the thread takes next land there and fault their pages in
    // again (a first picture's lists, after an open). Memory taken ahead takes those holes, and they
    // keep their pages through that.
    void keepsTheHeapsHolesResident()
    {
#ifndef __GLIBC__
        QSKIP("the holes are those of glibc's heap");
#else
        if (ReplacedAllocator)
            QSKIP("a sanitizer's allocator keeps freed memory aside instead of reusing it");
        // As in the program: blocks of a few megabytes come from the heap, not a mapping of their own.
        QVERIFY(mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1);
        const std::size_t holeBytes = std::size_t(3) << 20;
        auto* hole = static_cast<char*>(std::malloc(holeBytes));
        void* after = std::malloc(4096); // keeps the hole from joining the heap's free top
        QVERIFY(hole != nullptr && after != nullptr);
        std::memset(hole, 1, holeBytes);
        std::free(hole);
        malloc_trim(0);
        // The hole, less the pages the heap's bookkeeping lies on at its start and what is left when
        // blocks no smaller than the first take it.
        const char* inner = hole + 8192;
        const std::size_t innerBytes = holeBytes - 8192 - (std::size_t(128) << 10);
        QCOMPARE(pagesOf(inner, innerBytes).resident, std::size_t(0));
        {
            QObject receiver;
            HeapPrefault prefault(std::size_t(30) << 20, &receiver);
            prefault.waitUntilTouched();
            malloc_trim(0);
            const Pages pages = pagesOf(inner, innerBytes);
            QCOMPARE(pages.resident, pages.all);
        }
        std::free(after);
#endif
    }

    // Each block the thread takes writes the heap's bookkeeping where it ends, and in a free area whose
    // pages were given back that write faults a page in on the thread itself: in the heap's reserve a
    // whole huge page, cleared first. Blocks doubling all through a large area made the GUI thread
    // clear one for every doubling past 2 MB at the start of an open; a large area's rest is taken in
    // one block instead.
    void writesToFewLargePagesOfALargeArea()
    {
#ifndef __GLIBC__
        QSKIP("the free areas are those of glibc's heap");
#else
        if (ReplacedAllocator)
            QSKIP("a sanitizer's allocator keeps freed memory aside instead of reusing it");
        QVERIFY(mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1);
        constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
        const std::size_t areaBytes = std::size_t(24) << 20;
        auto* area = static_cast<char*>(std::malloc(areaBytes));
        void* after = std::malloc(4096); // keeps the area from joining the heap's free top
        QVERIFY(area != nullptr && after != nullptr);
        std::memset(area, 1, areaBytes);
        const auto areaStart = reinterpret_cast<std::uintptr_t>(area);
        std::free(area);
        malloc_trim(0);
        {
            QObject receiver;
            const std::size_t asked = std::size_t(20) << 20;
            HeapPrefault prefault(asked, &receiver);
            std::size_t taken = 0;
            std::set<std::uintptr_t> largePages; // where blocks in the area end
            for (const HeapPrefault::Block& block : prefault.blocks()) {
                taken += block.size;
                const auto start = reinterpret_cast<std::uintptr_t>(block.bytes);
                if (start >= areaStart && start < areaStart + areaBytes)
                    largePages.insert((start + block.size) / LargePage);
            }
            QCOMPARE(taken, asked);
            QVERIFY2(!largePages.empty() && largePages.size() <= 3,
                     qPrintable(QStringLiteral("blocks end in %1 large pages of the area").arg(largePages.size())));
        }
        std::free(after);
#endif
    }

    // Taken in turns, nothing is taken in the turn that asks, every block is taken and touched in the
    // turns that follow, and a prefault given up part-way stops taking and gives back what it took.
    void takenInTurns()
    {
        QObject receiver;
        const std::size_t asked = std::size_t(48) << 20;
        {
            HeapPrefault prefault(asked, &receiver, HeapPrefault::TakenInTurns{});
            QVERIFY(prefault.blocks().empty());
            QVERIFY(!prefault.allTaken());
            QTRY_VERIFY(prefault.allTaken());
            prefault.waitUntilTouched();
            std::size_t taken = 0;
            for (const HeapPrefault::Block& block : prefault.blocks()) {
                taken += block.size;
                const Pages pages = pagesOf(block.bytes, block.size);
                QCOMPARE(pages.resident, pages.all);
            }
            QCOMPARE(taken, asked);
        }
        {
            HeapPrefault givenUp(asked, &receiver, HeapPrefault::TakenInTurns{});
            QCoreApplication::processEvents();
        }
        {
            HeapPrefault nothing(0, &receiver, HeapPrefault::TakenInTurns{});
            QVERIFY(nothing.allTaken());
        }
        // The receiver gone, no more blocks are taken.
        auto gone = std::make_unique<QObject>();
        HeapPrefault orphan(asked, gone.get(), HeapPrefault::TakenInTurns{});
        gone.reset();
        QTRY_VERIFY(orphan.allTaken());
        QVERIFY(orphan.blocks().empty());
    }

    // Memory touched for something the thread makes right after: the worker gives it back and the
    // thread is told then, unless its receiver is gone; nothing asked, nothing told.
    void touchedAhead()
    {
        QObject receiver;
        bool told = false;
        HeapPrefault::touchAhead(std::size_t(40) << 20, &receiver, [&] {
            QCOMPARE(QThread::currentThread(), receiver.thread());
            told = true;
        });
        QTRY_VERIFY(told);

        bool toldGone = false;
        auto gone = std::make_unique<QObject>();
        HeapPrefault::touchAhead(std::size_t(40) << 20, gone.get(), [&] { toldGone = true; });
        gone.reset();
        // Gone while its blocks are taken in turns and touched.
        bool toldMidway = false;
        auto midway = std::make_unique<QObject>();
        HeapPrefault::touchAhead(std::size_t(40) << 20, midway.get(), [&] { toldMidway = true; });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        midway.reset();
        bool toldNothing = false;
        HeapPrefault::touchAhead(0, &receiver, [&] { toldNothing = true; });
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!toldGone);
        QVERIFY(!toldMidway);
        QVERIFY(!toldNothing);
    }

    // Memory touched ahead while a file dialog shows: taking tens of megabytes in one turn made the GUI
    // thread fault in a huge page for each large block, so the blocks are taken in the turns that
    // follow, and they are back in the heap when the receiver is told.
    void touchedAheadIsTakenInTurns()
    {
        if (heldBytes() == 0)
            QSKIP("this allocator does not tell how much its blocks hold");
        QObject receiver;
        const std::size_t asked = std::size_t(40) << 20;
        const std::size_t before = heldBytes();
        bool told = false;
        std::size_t heldWhenTold = 0;
        HeapPrefault::touchAhead(asked, &receiver, [&] {
            told = true;
            heldWhenTold = heldBytes();
        });
        const std::size_t heldAfterAsking = heldBytes();
        QVERIFY2(heldAfterAsking < before + (std::size_t(1) << 20),
                 qPrintable(QStringLiteral("%1 bytes taken in the turn that asked").arg(heldAfterAsking - before)));
        QTRY_VERIFY(told);
        QVERIFY2(heldWhenTold < before + (std::size_t(1) << 20),
                 qPrintable(QStringLiteral("%1 bytes still held when told").arg(heldWhenTold - before)));
    }

    // Asked first, on the worker: memory a GPU's driver never needs is taken (a few pages of the heap's
    // bookkeeping) but not touched.
    void touchesOnlyWhenWorthIt_data()
    {
        QTest::addColumn<bool>("worthIt");
        QTest::newRow("worth it") << true;
        QTest::newRow("not worth it") << false;
    }
    void touchesOnlyWhenWorthIt()
    {
        QFETCH(bool, worthIt);
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        QObject receiver;
        HeapPrefault prefault(std::size_t(16) << 20, &receiver, [worthIt](const TaskContext&) { return worthIt; });
        prefault.waitUntilTouched();
        std::size_t resident = 0;
        std::size_t all = 0;
        for (const HeapPrefault::Block& block : prefault.blocks()) {
            const Pages pages = pagesOf(block.bytes, block.size);
            resident += pages.resident;
            all += pages.all;
        }
        QVERIFY(all > 0);
        if (worthIt)
            QCOMPARE(resident, all);
        else
            QVERIFY2(resident <= 2 * prefault.blocks().size(),
                     qPrintable(QStringLiteral("%1 of %2 pages resident").arg(resident).arg(all)));
    }

    // The worker may still be writing when the owner gives up (an open canceled at once): the
    // memory goes back only after it stopped, which the address sanitizer would catch otherwise.
    void givenUpAtOnce()
    {
        QObject receiver;
        for (int round = 0; round < 4; ++round) {
            HeapPrefault prefault(std::size_t(96) << 20, &receiver);
            QVERIFY(!prefault.blocks().empty());
        }
    }

    // Giving up never waits for the worker: one kept from the processor (a busy machine, a worker
    // below the GUI thread's priority) held the GUI thread as long. The memory goes once it stops.
    void givenUpWithoutWaitingForTheWorker()
    {
        QObject receiver;
        auto held = std::make_shared<std::atomic_bool>(true);
        auto heldAtTheEnd = std::make_shared<std::atomic_bool>(false);
        auto stopped = std::make_shared<std::atomic_bool>(false);
        {
            // The worker waits here until let go; a bound keeps a prefault that does wait from
            // hanging the test, and tells it.
            HeapPrefault prefault(std::size_t(8) << 20, &receiver, [held, stopped](const TaskContext&) {
                for (int i = 0; i < 10000 && held->load(); ++i)
                    QThread::msleep(1);
                stopped->store(true);
                return false;
            });
            QVERIFY(!prefault.blocks().empty());
        }
        heldAtTheEnd->store(!stopped->load());
        held->store(false);
        QVERIFY2(heldAtTheEnd->load(), "giving up waited for the worker");
        QTRY_VERIFY(stopped->load());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestHeapPrefault)
#include "tst_heapprefault.moc"
