// The animation editor's property and keyframe operations: material properties at the playhead,
// adding and deleting keys, and turning a property's animation on and off.
#include "AnimationEditorFixtures.h"
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiLanguage.h"
#include "session/ProjectSession.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace orvane;
using namespace orvane::animationtest;
using namespace orvane::testing;

// Drives the animation editor widget over a one-layer document and checks what its property and
// keyframe operations leave in the layer and on the undo stack. A test builds the session first,
// then an idle editor on it, and selects "box" before calling an operation, with the playhead
// moved where the result depends on it. Properties are passed as plain ints: 0 is X, 2 width, 3
// height, 4 rotation and 5 opacity. The playhead runs in composition time while keys are stored in
// the layer's local time, so a layer's start separates the two. UI language and settings outlive a
// single test and are reset before each one.
class TestAnimationEditorKeyframes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void materialProperty_data();
    void materialProperty();
    void unknownPropertyThrows();
    void addKeyframe_data();
    void addKeyframe();
    void deleteKeyframe();
    void togglePropertyAnimation();

private:
    // Owned for the whole run: QTemporaryDir deletes its directory when destroyed, so it has to
    // outlive the last test that touches the settings.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorKeyframes::initTestCase()
{
    // QtTest calls this once, ahead of the first init(), so the settings location is in place
    // before init() clears it.
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorkeyframes"));
}

void TestAnimationEditorKeyframes::init()
{
    // The expected undo labels are Chinese unless a test asks for English, and
    // togglePropertyAnimation() does switch to English, so the language is put back each time.
    setUiLanguage(false);
    QSettings().clear();
}

void TestAnimationEditorKeyframes::materialProperty_data()
{
    QTest::addColumn<int>("property");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("lockAspect");
    QTest::addColumn<bool>("animatedWidth");
    QTest::addColumn<double>("width");  // at the playhead
    QTest::addColumn<double>("height"); // at the playhead
    // Zero means the height stays unkeyed; a positive count also turns on the checks of the first
    // and last key.
    QTest::addColumn<int>("heightKeys");

    // A 400 x 200 box, the playhead 2 s into it; an animated width runs 400 -> 800 over 4 s.
    QTest::newRow("aspect locked") << 2 << 600.0 << true << false << 600.0 << 300.0 << 0;
    // The lock works from either side: halving the height from 200 to 100 halves the width from
    // 400 to 200.
    QTest::newRow("height with aspect locked") << 3 << 100.0 << true << false << 200.0 << 100.0 << 0;
    // Without the lock the height keeps its 200 while the width goes to 600.
    QTest::newRow("aspect free") << 2 << 600.0 << false << false << 600.0 << 200.0 << 0;
    // The ratio is taken from the width at the playhead, 400 + 400 * 2/4 = 600, not from the first
    // key. Setting 1200 doubles that, so the height goes from 200 to 400 and gains keys of its
    // own.
    QTest::newRow("animated width") << 2 << 1200.0 << true << true << 1200.0 << 400.0 << 2;
    // The lock is on here too, but opacity is no dimension, so the size stays 400 x 200.
    QTest::newRow("opacity in per cent") << 5 << 50.0 << true << false << 400.0 << 200.0 << 0;
}

void TestAnimationEditorKeyframes::materialProperty()
{
    QFETCH(int, property);
    QFETCH(double, value);
    QFETCH(bool, lockAspect);
    QFETCH(bool, animatedWidth);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, heightKeys);

    // The layer is finished before it goes into the composition, since later changes to this local
    // would not reach the session's document.
    AnimationLayer box = boxLayer("box", 0, 0, 400, 200);
    box.lockAspect = lockAspect;
    if (animatedWidth)
        box.property(AnimationPropertyIndex::Width).keys = {{0, 400, AnimationInterpolation::Linear},
                                                            {4'000'000, 800, AnimationInterpolation::Linear}};
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, 2'000'000);
    // Counted after selecting and seeking, so the difference is the edit alone. A locked edit
    // changes width and height but must still be a single undo step.
    const std::size_t steps = session->undoStack().size();

    editor->setMaterialProperty(property, value);

    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("素材属性"));
    const AnimationLayer& edited = *layerNamed(*session, "box");
    QCOMPARE(edited.property(AnimationPropertyIndex::Width).valueAt(2'000'000), width);
    QCOMPARE(edited.property(AnimationPropertyIndex::Height).valueAt(2'000'000), height);
    const auto& keys = edited.property(AnimationPropertyIndex::Height).keys;
    QCOMPARE(int(keys.size()), heightKeys);
    if (heightKeys > 0) {
        // The height first holds its old value at the layer's start, then scales with the width.
        QCOMPARE(keys.front().timeUs, 0);
        QCOMPARE(keys.front().value, 200.0);
        QCOMPARE(keys.back().timeUs, 2'000'000);
    }
    // The width and height columns cannot show an opacity edit. The editor takes per cent and the
    // layer stores a fraction, so 50 becomes 0.5.
    if (property == 5)
        QCOMPARE(edited.property(AnimationPropertyIndex::Opacity).value, 0.5);
}

void TestAnimationEditorKeyframes::unknownPropertyThrows()
{
    auto session = sessionHolding(documentWith(compositionOf({boxLayer("box", 0, 0, 10, 10)})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    // A layer is selected, so the index itself is what gets rejected. 6 is the first value past
    // opacity, and a negative index is refused as well.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, editor->setMaterialProperty(6, 1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, editor->addKeyframe(-1));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, editor->deleteKeyframe(7, 0));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, editor->togglePropertyAnimation(6));
}

void TestAnimationEditorKeyframes::addKeyframe_data()
{
    QTest::addColumn<qint64>("playhead");
    // Used both as the chooser's row and as the number compared with the key's enum value, so the
    // rows and the enum have to keep the same order.
    QTest::addColumn<int>("interpolation");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<qint64>("keyTime");
    QTest::addColumn<double>("keyValue");
    QTest::addColumn<int>("keyCount");

    // The layer starts at 1 s with X at 300, or keyed 100 at 0 s and 500 at 4 s (local times).
    QTest::newRow("constant") << 3'000'000LL << 0 << false << 2'000'000LL << 300.0 << 1;
    // The playhead is 1 s before the layer, which would be local time -1 s; the key lands at 0
    // instead.
    QTest::newRow("before the layer") << 0LL << 2 << false << 0LL << 300.0 << 1;
    // Local time is 2 - 1 = 1 s, a quarter of the way from 100 to 500, so the new third key holds
    // 200.
    QTest::newRow("between keys") << 2'000'000LL << 1 << true << 1'000'000LL << 200.0 << 3;
    // Local time 5 - 1 = 4 s already has a key: the count stays 2 and that key takes the chosen
    // interpolation in place of Linear.
    QTest::newRow("on a key") << 5'000'000LL << 2 << true << 4'000'000LL << 500.0 << 2;
}

void TestAnimationEditorKeyframes::addKeyframe()
{
    QFETCH(qint64, playhead);
    QFETCH(int, interpolation);
    QFETCH(bool, keyed);
    QFETCH(qint64, keyTime);
    QFETCH(double, keyValue);
    QFETCH(int, keyCount);

    AnimationLayer box = boxLayer("box", 300, 0, 10, 10);
    box.startUs = 1'000'000;
    // The layer spans 1 s to 9 s, so the latest playhead used, 5 s, still falls inside it.
    box.durationUs = 8'000'000;
    if (keyed)
        box.property(AnimationPropertyIndex::X).keys = {{0, 100, AnimationInterpolation::Linear},
                                                        {4'000'000, 500, AnimationInterpolation::Linear}};
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, playhead);
    // The new key takes its interpolation from this chooser, so the row has to be set before
    // addKeyframe() runs.
    editor->findChild<QComboBox*>(QStringLiteral("AnimationInterpolation"))->setCurrentIndex(interpolation);

    editor->addKeyframe(0);

    QCOMPARE(lastLabel(*session), QStringLiteral("添加关键帧"));
    const auto& keys = layerNamed(*session, "box")->property(AnimationPropertyIndex::X).keys;
    QCOMPARE(int(keys.size()), keyCount);
    // Looked up by time because the key's position differs by row: it may be alone, in the middle
    // or last.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const AnimationKey& k) { return k.timeUs == keyTime; });
    QVERIFY(key != keys.end());
    QCOMPARE(key->value, keyValue);
    QCOMPARE(int(key->interpolation), interpolation);
}

void TestAnimationEditorKeyframes::deleteKeyframe()
{
    AnimationLayer box = keyed(boxLayer("box", 0, 0, 10, 10), AnimationPropertyIndex::Rotation,
                               {{1'000'000, 45, AnimationInterpolation::Hold}});
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    const std::size_t steps = session->undoStack().size();

    // One microsecond off the key: times must match exactly, and a miss leaves no undo step
    // behind.
    editor->deleteKeyframe(4, 999'999);
    QCOMPARE(session->undoStack().size(), steps);

    editor->deleteKeyframe(4, 1'000'000);
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(lastLabel(*session), QStringLiteral("删除关键帧"));
    const AnimatedProperty& rotation = layerNamed(*session, "box")->property(AnimationPropertyIndex::Rotation);
    QVERIFY(rotation.keys.empty());
    // Deleting the last key leaves its value, 45, as the property's constant value.
    QCOMPARE(rotation.value, 45.0);
}

void TestAnimationEditorKeyframes::togglePropertyAnimation()
{
    AnimationLayer box = boxLayer("box", 300, 0, 10, 10);
    box.startUs = 1'000'000;
    box.durationUs = 8'000'000;
    auto session = sessionHolding(documentWith(compositionOf({box})));
    auto editor = idleEditorOn(*session);
    useEnglish(*editor);
    editor->selectLayer(QStringLiteral("box"));
    seekEditor(*editor, 3'000'000);

    // Turning animation on asks nothing. It writes one Linear key at local time 3 - 1 = 2 s with
    // the constant value 300.
    editor->togglePropertyAnimation(0);
    QCOMPARE(lastLabel(*session), QStringLiteral("Toggle property animation"));
    const auto& keys = layerNamed(*session, "box")->property(AnimationPropertyIndex::X).keys;
    QCOMPARE(keys.size(), std::size_t(1));
    QCOMPARE(keys.front(), (AnimationKey{2'000'000, 300, AnimationInterpolation::Linear}));

    // Another key, so that the value at the playhead is interpolated: 300 at 2 s, 540 at 4 s.
    seekEditor(*editor, 5'000'000);
    // On an animated property this sets a key at the playhead, local time 5 - 1 = 4 s.
    editor->setMaterialProperty(0, 540);
    // Local time 3 s is halfway between the keys, so X reads 300 + 240 / 2 = 420 there.
    seekEditor(*editor, 4'000'000);
    const std::size_t steps = session->undoStack().size();
    {
        // Declining must leave the undo stack, the keys and the checked toggle button as they
        // were.
        MessageBoxAnswers answers({QMessageBox::No});
        editor->togglePropertyAnimation(0);
        QCOMPARE(answers.titles(), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(answers.texts(), QStringList{QStringLiteral(
                                      "Disable this property animation and remove its keys? This can be undone.")});
    }
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(childNamed<QToolButton>(editor.get(), QStringLiteral("AnimationToggleKey0"))->isChecked());
    {
        MessageBoxAnswers answers({QMessageBox::Yes});
        editor->togglePropertyAnimation(0);
    }
    QCOMPARE(session->undoStack().size(), steps + 1);
    const AnimatedProperty& x = layerNamed(*session, "box")->property(AnimationPropertyIndex::X);
    QVERIFY(x.keys.empty());
    // Turning animation off freezes the value at the playhead, 420, which is neither key's value.
    QCOMPARE(x.value, 420.0);
}

ORVANE_TEST_MAIN(TestAnimationEditorKeyframes)
#include "tst_animationeditorkeyframes.moc"
