// Property evaluation, key editing, property access and key-time shifting of animation layers.
#include "model/AnimationLayer.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvane;

// Registers the vector with Qt's meta-type system, through which QTest stores the "keys" column
// and QFETCH reads it back. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<orvane::AnimationKey>)

namespace {

// One segment from 0 to 1,000,000 us with values 0 to 10. The first key's interpolation shapes the
// whole segment, so the second key can stay Linear in every case.
std::vector<AnimationKey> twoKeys(AnimationInterpolation first)
{
    return {{0, 0.0, first}, {1'000'000, 10.0, AnimationInterpolation::Linear}};
}

// Turns a throwing call into a comparable string. An empty result means that nothing was thrown;
// exceptions other than std::invalid_argument pass through and fail the test.
template<typename F>
QString invalidArgumentText(F&& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestAnimationProperty : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valueAt_data()
    {
        QTest::addColumn<std::vector<AnimationKey>>("keys");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<double>("expected");

        const auto smooth = twoKeys(AnimationInterpolation::Smooth);
        const auto linear = twoKeys(AnimationInterpolation::Linear);
        const auto hold = twoKeys(AnimationInterpolation::Hold);
        QTest::newRow("no keys: base value") << std::vector<AnimationKey>{} << qint64(123) << 7.5;
        QTest::newRow("no keys: negative time") << std::vector<AnimationKey>{} << qint64(-5) << 7.5;
        QTest::newRow("smooth: middle") << smooth << qint64(500'000) << 5.0;
        // Smooth follows 3t² - 2t³: at t = 0.25 that is 0.1875 - 0.03125 = 0.15625, and times 10
        // gives 1.5625. The middle row alone could not tell it from linear, as both give 5.
        QTest::newRow("smooth: quarter") << smooth << qint64(250'000) << 1.5625;
        // Outside the keys there is no extrapolation: the nearest end key's value holds.
        QTest::newRow("smooth: before first key") << smooth << qint64(-1) << 0.0;
        QTest::newRow("smooth: at last key") << smooth << qint64(1'000'000) << 10.0;
        QTest::newRow("smooth: after last key") << smooth << qint64(5'000'000) << 10.0;
        QTest::newRow("linear: quarter") << linear << qint64(250'000) << 2.5;
        QTest::newRow("linear: at first key") << linear << qint64(0) << 0.0;
        // Hold keeps the left key's value up to the last microsecond and jumps exactly at the next
        // key's time.
        QTest::newRow("hold: just before next") << hold << qint64(999'999) << 0.0;
        QTest::newRow("hold: at next key") << hold << qint64(1'000'000) << 10.0;
        QTest::newRow("unknown interpolation is linear")
            << twoKeys(static_cast<AnimationInterpolation>(7)) << qint64(250'000) << 2.5;
        // 150 is halfway between the keys at 100 and 200, so the result is 1 + 0.5 * (3 - 1) = 2.
        // Using the first segment by mistake would give another value.
        QTest::newRow("three keys: second segment")
            << std::vector<AnimationKey>{{0, 0.0, AnimationInterpolation::Linear},
                                         {100, 1.0, AnimationInterpolation::Linear},
                                         {200, 3.0, AnimationInterpolation::Linear}}
            << qint64(150) << 2.0;
        QTest::newRow("single key everywhere")
            << std::vector<AnimationKey>{{100, 4.0, AnimationInterpolation::Smooth}} << qint64(-100) << 4.0;
        // Negative key times are valid input for evaluation, and offsetKeyTimes can produce them.
        // Here -150 is midway between 2 and 4.
        QTest::newRow("negative key times") << std::vector<AnimationKey>{{-200, 2.0, AnimationInterpolation::Linear},
                                                                         {-100, 4.0, AnimationInterpolation::Linear}}
                                            << qint64(-150) << 3.0;
    }

    void valueAt()
    {
        QFETCH(std::vector<AnimationKey>, keys);
        QFETCH(qint64, time);
        QFETCH(double, expected);
        // The base value 7.5 is not the expected result of any row with keys, so a wrong fallback
        // to it would show.
        AnimatedProperty prop{7.5, keys};
        // QCOMPARE allows a small relative error for doubles, but an expected 0.0 matches only an
        // exact zero.
        QCOMPARE(prop.valueAt(time), expected);
    }

    void setValueAtWithoutKeysChangesBaseValue()
    {
        AnimatedProperty prop{1.0, {}};
        // Without keys the time 500 plays no part: the base value changes for all times and no key
        // is created.
        prop.setValueAt(500, 3.0);
        QCOMPARE(prop.value, 3.0);
        QVERIFY(prop.keys.empty());
        QCOMPARE(prop.valueAt(0), 3.0);
    }

    void setValueAtReplacesOrInserts()
    {
        AnimatedProperty prop{0.0, twoKeys(AnimationInterpolation::Smooth)};
        prop.setValueAt(0, 2.0); // existing key: value replaced, interpolation kept
        QCOMPARE(prop.keys.size(), std::size_t(2));
        QCOMPARE(prop.keys[0].value, 2.0);
        QCOMPARE(prop.keys[0].interpolation, AnimationInterpolation::Smooth);

        // The new key lands at index 1, between 0 and 1,000,000. It is Linear even though the key
        // before it is Smooth, so an insertion does not copy its neighbour's interpolation.
        prop.setValueAt(400, 6.0); // new time: Linear key inserted in order
        QCOMPARE(prop.keys.size(), std::size_t(3));
        QCOMPARE(prop.keys[1], (AnimationKey{400, 6.0, AnimationInterpolation::Linear}));
        QCOMPARE(prop.keys[2].timeUs, qint64(1'000'000));

        prop.setValueAt(2'000'000, 1.0); // after the last key
        QCOMPARE(prop.keys.back(), (AnimationKey{2'000'000, 1.0, AnimationInterpolation::Linear}));
    }

    void setValueAtRefusesBadKeys_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<double>("value");
        // setValueAt refuses negative times although valueAt evaluates them and offsetKeyTimes may
        // leave keys there.
        QTest::newRow("negative time") << qint64(-1) << 1.0;
        QTest::newRow("NaN") << qint64(0) << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << qint64(0) << std::numeric_limits<double>::infinity();
        QTest::newRow("-infinity") << qint64(10) << -std::numeric_limits<double>::infinity();
    }

    void setValueAtRefusesBadKeys()
    {
        QFETCH(qint64, time);
        QFETCH(double, value);
        // Both paths of setValueAt must validate. Even without keys, where the time would not be
        // stored, a negative time is refused.
        for (const bool withKeys : {false, true}) {
            AnimatedProperty prop{1.0,
                                  withKeys ? twoKeys(AnimationInterpolation::Linear) : std::vector<AnimationKey>{}};
            const AnimatedProperty before = prop;
            QCOMPARE(invalidArgumentText([&] { prop.setValueAt(time, value); }), QString("Invalid animation key."));
            // A refused call must leave the property as it was, so the checks have to come before
            // any change. A stored NaN would also be caught here, because NaN never equals itself.
            QCOMPARE(prop, before);
        }
    }

    void layerDefaults()
    {
        const AnimationLayer layer;
        // Listed in property index order, starting with X and Y and ending with Opacity. The loop
        // runs to kAnimationPropertyCount, so a new property needs an entry here, or the read runs
        // past the array.
        const double bases[] = {512, 384, 256, 256, 0, 1};
        for (std::uint32_t i = 0; i < kAnimationPropertyCount; ++i)
            QCOMPARE(layer.property(i).value, bases[i]);
        QCOMPARE(layer.kind, AnimationLayerKind::Rectangle);
        QCOMPARE(layer.rgba, 0x00B7FFFFu);
        QCOMPARE(layer.text, std::string("Orvane"));
        QCOMPARE(layer.durationUs, qint64(10'000'000));
    }

    void propertyIndex()
    {
        AnimationLayer layer;
        layer.property(AnimationPropertyIndex::Opacity).value = 0.25;
        // Access by name and the raw properties array reach the same storage; Opacity is index 5,
        // the last valid one.
        QCOMPARE(layer.properties[5].value, 0.25);
        const AnimationLayer& constLayer = layer;
        // 6 is the first index past the end. The const overload has its own check, tried below
        // with the largest 32-bit index.
        QCOMPARE(invalidArgumentText([&] { layer.property(6); }), QString("Unknown animation property."));
        QCOMPARE(invalidArgumentText([&] { constLayer.property(0xFFFFFFFFu); }),
                 QString("Unknown animation property."));
    }

    void offsetKeyTimes_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<qint64>>("timesAfter"); // X keys, then Y keys

        // The offset is subtracted: with 500, the keys at 0, 1,000 and 100 move to -500, 500 and
        // -400. A negative offset therefore moves keys later.
        QTest::newRow("forward trim") << qint64(500) << QString() << QList<qint64>{-500, 500, -400};
        QTest::newRow("backward") << qint64(-500) << QString() << QList<qint64>{500, 1'500, 600};
        // The limit of 3,600,000,000 us (one hour) is inclusive, both for the offset and for the
        // resulting key times: the first key lands exactly on -3,600,000,000.
        QTest::newRow("largest offset") << qint64(3'600'000'000) << QString()
                                        << QList<qint64>{-3'600'000'000, -3'599'999'000, -3'599'999'900};
        // The offset itself is checked before any key moves, so all times stay as they were.
        QTest::newRow("offset too large")
            << qint64(3'600'000'001) << QString("Invalid animation trim offset.") << QList<qint64>{0, 1'000, 100};
        QTest::newRow("offset too small")
            << qint64(-3'600'000'001) << QString("Invalid animation trim offset.") << QList<qint64>{0, 1'000, 100};
        // X's first key moves to 3,599,999,950; its second would pass the limit and stops the run.
        QTest::newRow("partial move, no roll back")
            << qint64(-3'599'999'950) << QString("Trimmed keyframe exceeds the supported time range.")
            << QList<qint64>{3'599'999'950, 1'000, 100};
    }

    void offsetKeyTimes()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, error);
        QFETCH(QList<qint64>, timesAfter);
        AnimationLayer layer;
        layer.property(AnimationPropertyIndex::X).keys = {{0, 1.0, AnimationInterpolation::Linear},
                                                          {1'000, 2.0, AnimationInterpolation::Hold}};
        layer.property(AnimationPropertyIndex::Y).keys = {{100, 3.0, AnimationInterpolation::Smooth}};
        // Rows without an error expect an empty string, which is what the helper returns when
        // nothing is thrown.
        QCOMPARE(invalidArgumentText([&] { layer.offsetKeyTimes(offset); }), error);
        const QList<qint64> times{layer.properties[0].keys[0].timeUs, layer.properties[0].keys[1].timeUs,
                                  layer.properties[1].keys[0].timeUs};
        QCOMPARE(times, timesAfter);
        QCOMPARE(layer.properties[0].keys[1].interpolation, AnimationInterpolation::Hold);
    }

    void offsetKeyTimesOfExtremeKeysDoesNotOverflow()
    {
        AnimationLayer layer;
        // Subtracting 1 from the lowest 64-bit value would overflow, which is undefined for signed
        // integers. The range check must therefore work without first computing the plain
        // difference.
        layer.property(AnimationPropertyIndex::Rotation).keys = {
            {std::numeric_limits<std::int64_t>::min(), 0.0, AnimationInterpolation::Linear}};
        QCOMPARE(invalidArgumentText([&] { layer.offsetKeyTimes(1); }),
                 QString("Trimmed keyframe exceeds the supported time range."));
    }

    void layerEquality()
    {
        AnimationLayer a;
        AnimationLayer b = a;
        QVERIFY(a == b);
        // A layer without a beat grid differs from one with a default grid: the presence of the
        // grid counts, not just its contents.
        b.beatGrid = BeatGrid{};
        QVERIFY(a != b);
        a.beatGrid = BeatGrid{};
        QVERIFY(a == b);
        b.property(AnimationPropertyIndex::Width).keys.push_back({5, 1.0, AnimationInterpolation::Hold});
        QVERIFY(a != b);
        a.property(AnimationPropertyIndex::Width).keys.push_back({5, 1.0, AnimationInterpolation::Linear});
        QVERIFY(a != b); // interpolation differs
        // Index 2 is Width, the property given a key above; with the interpolation matched, the
        // layers are equal again.
        a.properties[2].keys[0].interpolation = AnimationInterpolation::Hold;
        QVERIFY(a == b);
        b.excludedOnsets.push_back(3);
        QVERIFY(a != b);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestAnimationProperty)
#include "tst_animationproperty.moc"
