// Heap memory touched ahead of need: every page of every block is resident once the worker is
// done, and a prefault given up early stops its worker before the memory goes back.
#include "app/HeapPrefault.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace orvane;

namespace {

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

} // namespace

class TestHeapPrefault : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void touchesEveryPage_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QList<qulonglong>>("blockSizes");
        QTest::newRow("nothing asked") << 0ull << QList<qulonglong>{};
        QTest::newRow("one block, not whole pages") << 3000005ull << QList<qulonglong>{3000005};
        QTest::newRow("several blocks") << 73400320ull << QList<qulonglong>{31457280, 31457280, 10485760};
    }
    void touchesEveryPage()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(QList<qulonglong>, blockSizes);
        QObject receiver;
        HeapPrefault prefault(bytes, &receiver);
        prefault.waitUntilTouched();
        QList<qulonglong> sizes;
        for (const HeapPrefault::Block& block : prefault.blocks()) {
            sizes << block.size;
            const Pages pages = pagesOf(block.bytes, block.size);
            QCOMPARE(pages.resident, pages.all);
        }
        QCOMPARE(sizes, blockSizes);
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
        bool toldNothing = false;
        HeapPrefault::touchAhead(0, &receiver, [&] { toldNothing = true; });
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!toldGone);
        QVERIFY(!toldNothing);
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
};

ORVANE_TEST_GUILESS_MAIN(TestHeapPrefault)
#include "tst_heapprefault.moc"
