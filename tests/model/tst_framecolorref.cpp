// Frame colour references: the three states, reading, detaching and remapping.
#include "model/FrameColorRef.h"
#include "model/MappedSource.h"

#include <QtTest>

#include <atomic>

using namespace orvane;

namespace {

// The last two fields are 255 and 0, the same values the remap tests expect in a hole. A hole
// therefore equals rgb(0, 0, 0), and the colours used in those tests keep a non-zero red so that a
// real lamp can't pass for a hole.
Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return Color{r, g, b, 255, 0};
}

// The vector is moved, so its buffer and any reserved capacity carry over into the shared list.
std::shared_ptr<const std::vector<Color>> list(std::vector<Color> colors)
{
    return std::make_shared<const std::vector<Color>>(std::move(colors));
}

// The position in the list is the output lamp and the entry is the source lamp it reads, with -1
// for a hole.
std::shared_ptr<const std::vector<std::int64_t>> slotList(std::vector<std::int64_t> entries)
{
    return std::make_shared<const std::vector<std::int64_t>>(std::move(entries));
}

// A source that returns fixed colours and counts its reads.
class CountingSource : public FrameSource {
public:
    explicit CountingSource(std::vector<Color> colors)
        : m_colors(list(std::move(colors)))
    {}
    // The frame number is ignored and the same shared list comes back each time, so its length is
    // set only by what the constructor was given.
    ColorRead read(std::uint64_t) const override
    {
        // Reading is const, so the counter has to be mutable.
        ++reads;
        return m_colors;
    }
    // These sizes are not derived from the colours. A reported total of 1000 can only have been
    // passed on from here, not computed from the list.
    void visitStoredBytes(const ByteVisitor& visitor) const override { visitor(this, 1000); }
    void visitResidentBytes(const ByteVisitor& visitor) const override { visitor(this, 7); }
    mutable std::atomic<int> reads{0};

private:
    ColorRead m_colors;
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the test of the same name, so the two must be renamed together.
class TestFrameColorRef : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyReferenceSharesOneEmptyList()
    {
        const FrameColorRef empty;
        QVERIFY(empty.isEmpty());
        const ColorRead first = empty.colors();
        QVERIFY(first);
        QVERIFY(first->empty());
        // The first list is still held here, so its address can't have been freed and given out
        // again. Equal pointers do mean one shared list.
        QCOMPARE(FrameColorRef().colors().get(), first.get());
    }

    void residentReadSharesTheList()
    {
        const auto colors = list({rgb(1, 2, 3), rgb(4, 5, 6)});
        const FrameColorRef ref(colors);
        QVERIFY(ref.isResident());
        // Addresses are compared because a copy with equal colours would pass a comparison by
        // value.
        QCOMPARE(ref.colors().get(), colors.get());
        QCOMPARE(ref.colorCount(), 2u);
    }

    void sourceBackedReadChecksLength_data()
    {
        QTest::addColumn<int>("sourceLength");
        QTest::addColumn<int>("lampCount");
        QTest::addColumn<bool>("throws");
        QTest::newRow("matching") << 100 << 100 << false;
        QTest::newRow("one short") << 99 << 100 << true;
        QTest::newRow("one long") << 101 << 100 << true;
    }

    void sourceBackedReadChecksLength()
    {
        QFETCH(int, sourceLength);
        QFETCH(int, lampCount);
        QFETCH(bool, throws);
        // The parentheses pick the constructor that takes a count and a colour, giving
        // sourceLength equal entries.
        const auto source = std::make_shared<CountingSource>(std::vector<Color>(sourceLength, rgb(9, 9, 9)));
        const FrameColorRef ref(source, 3, lampCount);
        QVERIFY(ref.isSourceBacked());
        // The count comes from the declared lamp count. It is 100 even in the rows whose source
        // holds 99 or 101 colours, and the mismatch only surfaces on reading.
        QCOMPARE(ref.colorCount(), std::uint64_t(lampCount));
        if (throws) {
            try {
                ref.colors();
                QFAIL("a length mismatch must throw");
            } catch (const std::runtime_error& error) {
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("帧数据长度与灯点布局不一致。"));
            }
        } else {
            QCOMPARE(ref.colors()->size(), std::size_t(lampCount));
        }
    }

    void nullSourceIsRefused()
    {
        try {
            // A null source is refused when the reference is built, before anything is read.
            FrameColorRef ref(std::shared_ptr<FrameSource>(), 0, 1);
            QFAIL("a null source must throw");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Missing frame source"));
        }
    }

    void detachCopiesOnlyWhenShared()
    {
        FrameColorRef a(list({rgb(1, 1, 1), rgb(2, 2, 2)}));
        // The copy shares the list with a, so there are two holders and the detach below has to
        // copy before it hands out a writable list.
        const FrameColorRef b = a;
        std::vector<Color>& writable = a.detach();
        writable[0] = rgb(200, 0, 0);
        QCOMPARE(b.colors()->at(0), rgb(1, 1, 1));
        QCOMPARE(a.colors()->at(0), rgb(200, 0, 0));

        // Sole holder now: a second detach hands out the same list.
        const auto* before = a.resident.get();
        // b kept the old list, so a is alone on its copy. Detaching again must return that very
        // vector, not a third one.
        QCOMPARE(&a.detach(), before);
    }

    void detachTurnsSourceIntoResident()
    {
        const auto source = std::make_shared<CountingSource>(std::vector<Color>{rgb(5, 6, 7)});
        FrameColorRef ref(source, 4, 1);
        std::vector<Color>& colors = ref.detach();
        QCOMPARE(colors.size(), std::size_t(1));
        QCOMPARE(colors[0], rgb(5, 6, 7));
        // Detaching drops the source and sets the fields that went with it, frame 4 and one lamp,
        // back to zero.
        QVERIFY(!ref.source);
        QCOMPARE(ref.frameIndex, 0u);
        QCOMPARE(ref.lampCount, 0u);
        QVERIFY(ref.isResident());

        FrameColorRef empty;
        // An empty reference has nothing to read, yet detaching still gives it a writable list of
        // its own, and from then on it counts as resident.
        QVERIFY(empty.detach().empty());
        QVERIFY(empty.isResident());
    }

    void remapIdentityReturnsSameReference()
    {
        const FrameColorRef ref(list({rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0)}));
        const FrameColorRef same = ref.remapSlots(slotList({0, 1, 2}));
        // Mapping 0, 1, 2 over three lamps changes nothing, so the list itself is shared and no
        // mapping layer is added.
        QCOMPARE(same.resident.get(), ref.resident.get());
        QVERIFY(!same.source);

        const FrameColorRef shorter = ref.remapSlots(slotList({0, 1}));
        // Each entry still maps to itself, but two entries over three lamps cut the frame. Being
        // an identity needs the full length as well.
        QVERIFY(shorter.isSourceBacked());
        QVERIFY(dynamic_cast<MappedSource*>(shorter.source.get()));
        QCOMPARE(shorter.lampCount, 2u);
        QCOMPARE(shorter.frameIndex, 0u);

        const FrameColorRef empty;
        // Zero entries over zero lamps is an identity too, so the result stays empty.
        QVERIFY(empty.remapSlots(slotList({})).isEmpty());
    }

    void remapReads_data()
    {
        QTest::addColumn<QList<qint64>>("map");
        QTest::addColumn<QList<int>>("expectedReds"); // -1: black with alpha 255
        // The source reds are 1, 2, 3. Slot 2 gives 3, -1 gives a hole and slot 0 gives 1.
        QTest::newRow("reorder with hole") << QList<qint64>{2, -1, 0} << QList<int>{3, -1, 1};
        QTest::newRow("repeat") << QList<qint64>{1, 1, 1, 1} << QList<int>{2, 2, 2, 2};
        QTest::newRow("all holes") << QList<qint64>{-1, -1} << QList<int>{-1, -1};
    }

    void remapReads()
    {
        QFETCH(QList<qint64>, map);
        QFETCH(QList<int>, expectedReds);
        // Green and blue are ten times red, so a mixed-up channel shows as well as a wrong lamp.
        const FrameColorRef ref(list({rgb(1, 10, 10), rgb(2, 20, 20), rgb(3, 30, 30)}));
        const FrameColorRef mapped = ref.remapSlots(slotList(std::vector<std::int64_t>(map.begin(), map.end())));
        const ColorRead colors = mapped.colors();
        QCOMPARE(colors->size(), std::size_t(expectedReds.size()));
        for (qsizetype i = 0; i < expectedReds.size(); ++i) {
            const Color expected = expectedReds[i] < 0
                                       ? Color{0, 0, 0, 255, 0}
                                       : rgb(expectedReds[i], expectedReds[i] * 10, expectedReds[i] * 10);
            QCOMPARE(colors->at(i), expected);
        }
    }

    void remapOnEmptyWithHolesReadsBlack()
    {
        // Holes need no source lamp, so a frame without lamps accepts this map and reads as two
        // black lamps.
        const FrameColorRef mapped = FrameColorRef().remapSlots(slotList({-1, -1}));
        const std::vector<Color> expected(2, Color{0, 0, 0, 255, 0});
        QCOMPARE(*mapped.colors(), expected);
    }

    void remapRefusesBadMaps_data()
    {
        QTest::addColumn<QList<qint64>>("map");
        // Three lamps allow slots 0 to 2, so 3 is the first one past the end. The valid 0 before
        // it doesn't save the map.
        QTest::newRow("index equal to lamp count") << QList<qint64>{0, 3};
        // Only -1 marks a hole; other negative values are errors.
        QTest::newRow("minus two") << QList<qint64>{-2};
        // Cut to 32 bits this value would become 0, a valid slot, so the check has to see the full
        // 64 bits.
        QTest::newRow("huge negative") << QList<qint64>{std::numeric_limits<qint64>::min()};
    }

    void remapRefusesBadMaps()
    {
        QFETCH(QList<qint64>, map);
        const FrameColorRef ref(list({rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0)}));
        try {
            // The result is never read: the map is checked when it is applied, not on the first
            // read.
            ref.remapSlots(slotList(std::vector<std::int64_t>(map.begin(), map.end())));
            QFAIL("a bad slot must throw");
        } catch (const std::out_of_range& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Lamp slot mapping exceeds source frame"));
        }
    }

    void remapRefusesNullMap()
    {
        try {
            FrameColorRef().remapSlots(nullptr);
            QFAIL("a null map must throw");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Missing lamp slot mapping"));
        }
    }

    void remapChainCollapsesToOneRead()
    {
        const auto source = std::make_shared<CountingSource>(std::vector<Color>{rgb(1, 0, 0), rgb(2, 0, 0)});
        const FrameColorRef base(source, 0, 2);
        // Swapping two lamps twice restores their order, so the second mapping must read 1, 2
        // again.
        const auto swap = slotList({1, 0});
        const FrameColorRef once = base.remapSlots(swap);
        const FrameColorRef twice = once.remapSlots(swap);
        const ColorRead colors = twice.colors();
        QCOMPARE(*colors, (std::vector<Color>{rgb(1, 0, 0), rgb(2, 0, 0)}));
        // Neither remapping step reads the source, and reading through both costs one read. The
        // check has to come before the next read raises the count.
        QCOMPARE(source->reads.load(), 1);

        // A hole upstream stays a hole however deep the chain.
        const FrameColorRef holed = base.remapSlots(slotList({-1, 0})).remapSlots(slotList({0, 1, 0}));
        // The first map gives hole, 1. The second picks its entries 0, 1, 0, which gives hole, 1,
        // hole.
        QCOMPARE(*holed.colors(), (std::vector<Color>{Color{0, 0, 0, 255, 0}, rgb(1, 0, 0), Color{0, 0, 0, 255, 0}}));
    }

    void mappedSourceReportsItsUpstreamBytes()
    {
        std::vector<Color> colors{rgb(1, 0, 0), rgb(2, 0, 0), rgb(3, 0, 0)};
        // The spare capacity separates the two reports: three colours of 5 bytes make 15 stored
        // bytes, while the resident figure counts at least ten colours.
        colors.reserve(10);
        auto resident = std::make_shared<const std::vector<Color>>(std::move(colors));
        // The map keeps one lamp of three, but the bytes reported are those of the whole list
        // behind it.
        const FrameColorRef mapped = FrameColorRef(resident).remapSlots(slotList({0}));
        std::vector<std::pair<const void*, std::uint64_t>> stored;
        std::vector<std::pair<const void*, std::uint64_t>> held;
        mapped.source->visitStoredBytes(
            [&](const void* owner, std::uint64_t bytes) { stored.emplace_back(owner, bytes); });
        mapped.source->visitResidentBytes(
            [&](const void* owner, std::uint64_t bytes) { held.emplace_back(owner, bytes); });
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0].first, static_cast<const void*>(resident.get()));
        QCOMPARE(stored[0].second, 15u);
        QCOMPARE(held.size(), std::size_t(1));
        QCOMPARE(held[0].second, resident->capacity() * 5);

        const auto source = std::make_shared<CountingSource>(std::vector<Color>{rgb(1, 0, 0)});
        const FrameColorRef forwarded = FrameColorRef(source, 0, 1).remapSlots(slotList({0, 0}));
        std::uint64_t total = 0;
        forwarded.source->visitStoredBytes([&](const void*, std::uint64_t bytes) { total += bytes; });
        // The map uses the one source lamp twice, yet the source's figure arrives once and
        // unscaled.
        QCOMPARE(total, 1000u);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFrameColorRef)
#include "tst_framecolorref.moc"
