// The heap reserve: blocks below the threshold land in memory marked for huge pages, also after
// freed memory was given back, and an allocator that is not glibc's own is left alone; pages made
// resident without being written.
#include "platform/LargePageHeap.h"
#include "support/ReplacedAllocator.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace orvane;

namespace {

using testing::ReplacedAllocator;

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
QByteArray mappingFlags(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    // A file of /proc has no size: read it whole rather than until atEnd(), which says so at once.
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.at(0) != 'V') {
            bool ok1 = false;
            bool ok2 = false;
            const auto low = line.left(dash).toULongLong(&ok1, 16);
            const auto high = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = at >= low && at < high;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.trimmed();
    }
    return {};
}

} // namespace

class TestLargePageHeap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocksBelowTheThresholdUseMarkedMemory()
    {
#ifndef __linux__
        QSKIP("huge pages are a Linux facility");
#endif
        const bool marked = reserveLargePageHeap(std::size_t(64) << 20, std::size_t(16) << 20);
        if (ReplacedAllocator) {
            // A sanitizer's allocator never grows glibc's heap: nothing may be marked.
            QVERIFY(!marked);
            return;
        }
        if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
            QSKIP("this kernel has no transparent huge pages");
        QVERIFY(marked);
        // Giving freed memory back (as an open does after reading a file) once shrank the heap
        // by the whole unused reserve, and the heap then grew again unmarked.
        malloc_trim(0);
        // A block of a few megabytes would have had a mapping of its own, with small pages.
        const std::size_t bytes = std::size_t(8) << 20;
        void* block = std::malloc(bytes);
        QVERIFY(block != nullptr);
        std::memset(block, 1, bytes);
        const QByteArray flags = mappingFlags(static_cast<char*>(block) + bytes - 1);
        std::free(block);
        QVERIFY2(flags.split(' ').contains("hg"), flags.constData());
    }

    // Pages made resident for a thread that writes into them later: each is in memory afterwards,
    // what the written ones held is kept (another thread may be using them), and a range that is
    // not the process's writable memory is refused without harm. A long range is filled a span at
    // a time: every span of it, the last one's end too.
    void pagesMadeResidentKeepWhatTheyHold_data()
    {
        QTest::addColumn<std::size_t>("pages");
        QTest::newRow("a few pages") << std::size_t(16);
        QTest::newRow("several huge pages' span") << std::size_t(1300);
    }

    void pagesMadeResidentKeepWhatTheyHold()
    {
#ifndef __linux__
        QSKIP("made resident through Linux's madvise()");
#else
        QFETCH(std::size_t, pages);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(mapped);
        bytes[0] = 7;
        bytes[5 * page + 3] = 9;
        // From the middle of the first page to the middle of the last: every page the range touches.
        if (!makePagesResident(bytes + page / 2, (pages - 1) * page))
            QSKIP("this kernel cannot make pages resident without writing them");
        std::vector<unsigned char> resident(pages);
        QCOMPARE(mincore(mapped, pages * page, resident.data()), 0);
        for (std::size_t i = 0; i < pages; ++i)
            QVERIFY2(resident[i] & 1, qPrintable(QStringLiteral("page %1 not resident").arg(i)));
        QCOMPARE(int(bytes[0]), 7);
        QCOMPARE(int(bytes[5 * page + 3]), 9);
        QCOMPARE(int(bytes[6 * page]), 0);
        QVERIFY(mprotect(mapped, page, PROT_READ) == 0);
        QVERIFY(!makePagesResident(bytes, page));
        QCOMPARE(int(bytes[0]), 7);
        munmap(mapped, pages * page);
#endif
    }

    // Every page the range reaches is written (first byte and last page included, nothing past it),
    // and a stop asked for before the first page writes nothing.
    void eachPageWrittenUntilStopped()
    {
#ifndef __linux__
        QSKIP("residency read through Linux's mincore()");
#else
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t pages = 200;
        void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(mapped);
        // Kept to single pages, so that residency is told page by page.
        madvise(mapped, pages * page, MADV_NOHUGEPAGE);
        std::vector<unsigned char> resident(pages);

        QVERIFY(!writeEachPage(bytes + page / 2, page * 10, [] { return true; }));
        QCOMPARE(mincore(mapped, pages * page, resident.data()), 0);
        QVERIFY(std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));

        // From the middle of page 1 to the middle of page 150.
        int asked = 0;
        QVERIFY(writeEachPage(bytes + page + page / 2, 149 * page, [&asked] { return ++asked < 0; }));
        QCOMPARE(asked, 3); // every 64 pages
        QCOMPARE(mincore(mapped, pages * page, resident.data()), 0);
        for (std::size_t i = 0; i < pages; ++i)
            QVERIFY2(bool(resident[i] & 1) == (i >= 1 && i <= 150), qPrintable(QStringLiteral("page %1").arg(i)));
        munmap(mapped, pages * page);
#endif
    }
};

ORVANE_TEST_APPLESS_MAIN(TestLargePageHeap)
#include "tst_largepageheap.moc"
