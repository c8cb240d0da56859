// Heap memory touched ahead of need: every page of every block is resident once the worker is
// done, and a prefault given up early stops its worker before the memory goes back.
#include "app/HeapPrefault.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

using namespace orvane;

namespace {

// How many pages of [bytes, bytes + size) are in memory.
std::size_t residentPages(const char* bytes, std::size_t size)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size + page - 1) / page * page;
    std::vector<unsigned char> flags((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, flags.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

std::size_t pagesOf(const char* bytes, std::size_t size)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size + page - 1) / page * page;
    return (end - start) / page;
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
            QCOMPARE(residentPages(block.bytes, block.size), pagesOf(block.bytes, block.size));
        }
        QCOMPARE(sizes, blockSizes);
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
