// Read-ahead choice: following frames in play order, never colour data already being read.
#include "app/FramePrefetch.h"

#include <QTest>
#include <map>

using namespace orvane;

namespace {

// Checks which colour references prefetchReferences() picks for read-ahead, and when
// sameColorData() takes two references for the same data. framesOf() turns a short pattern into
// frames, so that equal characters share their data, and choice() compares the picks with the
// frames at the expected positions. The tests compare references and not colours, so the source
// can return the same one-colour list for any index.
class CountingSource : public FrameSource {
public:
    ColorRead read(std::uint64_t) const override { return std::make_shared<const std::vector<Color>>(1); }
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}
};

// Builds frames from a pattern: a letter is a resident list (equal letters share one list),
// a digit is frame <digit> of one shared source.
std::vector<AnimationFrame> framesOf(const QString& pattern, const std::shared_ptr<FrameSource>& source)
{
    // Lives for one call, so equal letters share a list within a pattern but not between patterns.
    std::map<QChar, std::shared_ptr<const std::vector<Color>>> lists;
    std::vector<AnimationFrame> frames;
    for (QChar c : pattern) {
        AnimationFrame frame;
        if (c.isDigit()) {
            frame.colors = FrameColorRef(source, std::uint64_t(c.digitValue()), 1);
        } else {
            // A new letter gets a null entry here, which is filled once; later uses of the letter
            // find the same pointer.
            auto& list = lists[c];
            if (!list)
                list = std::make_shared<const std::vector<Color>>(1);
            frame.colors = FrameColorRef(list);
        }
        frames.push_back(frame);
    }
    return frames;
}

} // namespace

class TestFramePrefetch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QList<int>>("expected"); // frame positions whose references are read ahead
        QTest::newRow("next two") << "ABCD" << 0 << QList<int>{1, 2};
        // From frame 3 of 4 the search goes on at 0, then 1.
        QTest::newRow("wraps around") << "ABCD" << 3 << QList<int>{0, 1};
        // Frame 1 shares list A with the shown frame, so the picks move on to B at 2 and C at 3.
        QTest::newRow("skips the shown frame's list") << "AABC" << 0 << QList<int>{2, 3};
        // Frame 2 repeats the list picked at frame 1, so the second pick is C at 3.
        QTest::newRow("skips a list already picked") << "ABBC" << 0 << QList<int>{1, 3};
        QTest::newRow("same source frame") << "0112" << 0 << QList<int>{1, 3};
        QTest::newRow("all the same") << "AAAA" << 1 << QList<int>{};
        // The search ends when it is back at the shown frame, so one pick is left.
        QTest::newRow("two frames") << "AB" << 1 << QList<int>{0};
        QTest::newRow("one frame") << "A" << 0 << QList<int>{};
        // Position 3 is one past the end of three frames; the result is empty, as it is for a
        // negative position.
        QTest::newRow("out of range") << "ABC" << 3 << QList<int>{};
        QTest::newRow("negative") << "ABC" << -1 << QList<int>{};
    }

    void choice()
    {
        QFETCH(QString, pattern);
        QFETCH(int, frame);
        QFETCH(QList<int>, expected);
        const auto source = std::make_shared<CountingSource>();
        const std::vector<AnimationFrame> frames = framesOf(pattern, source);
        const std::vector<FrameColorRef> picked = prefetchReferences(frames, frame);
        // Must come before the loop: a mismatch returns here, so picked[i] stays in range.
        QCOMPARE(int(picked.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const FrameColorRef& want = frames[expected[i]].colors;
            // A resident list is identified by its pointer, a stored frame by source and index, so
            // the three fields together tell which data was picked.
            QCOMPARE(picked[i].resident, want.resident);
            QCOMPARE(picked[i].source, want.source);
            QCOMPARE(picked[i].frameIndex, want.frameIndex);
        }
    }

    void sameData()
    {
        const auto source = std::make_shared<CountingSource>();
        const auto other = std::make_shared<CountingSource>();
        const auto list = std::make_shared<const std::vector<Color>>(2);
        QVERIFY(sameColorData(FrameColorRef(list), FrameColorRef(list)));
        // Same size and same contents but separate lists: what counts is identity, not equal
        // values.
        QVERIFY(!sameColorData(FrameColorRef(list), FrameColorRef(std::make_shared<const std::vector<Color>>(2))));
        QVERIFY(sameColorData(FrameColorRef(source, 4, 1), FrameColorRef(source, 4, 1)));
        QVERIFY(!sameColorData(FrameColorRef(source, 4, 1), FrameColorRef(source, 5, 1)));
        // The same frame index in another source is other data.
        QVERIFY(!sameColorData(FrameColorRef(source, 4, 1), FrameColorRef(other, 4, 1)));
        QVERIFY(!sameColorData(FrameColorRef(list), FrameColorRef(source, 0, 2)));
    }
};

ORVANE_TEST_APPLESS_MAIN(TestFramePrefetch)
#include "tst_frameprefetch.moc"
