// The animation editor's composition edits: the revision and locked-layer rules of layer edits,
// composition creation, the rebuilt lists and fields, and the composition settings controls.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "i18n/UiLanguage.h"
#include "model/AnimationCanvasMapping.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/ModalDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <limits>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Names a layer edit as a plain value, so a data row can carry the edit itself and changed() can
// turn it into a concrete layer inside the test body.
enum class Change {
    Rename,
    Lock,
    Unlock,
    AspectLock,
    AudioVolume,
    AudioSwitch,
    Move,
    MoveBeyond,
    Opacity,
    Colour,
    Visible,
    Solo,
    UnlockAndOpacity
};

// Takes the layer by value and returns the edited copy, so the session's stored layer stays as it
// was until the test passes the result to editLayer(). Some cases toggle a flag and others set a
// fixed value; a fixed value only counts as an edit if the layer did not already hold it, which is
// why Unlock is used on a layer that was locked first.
AnimationLayer changed(AnimationLayer layer, Change change)
{
    switch (change) {
    case Change::Rename:
        layer.name = "renamed";
        break;
    case Change::Lock:
        layer.locked = true;
        break;
    case Change::Unlock:
        layer.locked = false;
        break;
    case Change::AspectLock:
        layer.lockAspect = !layer.lockAspect;
        break;
    case Change::AudioVolume:
        layer.audioVolume = 0.5;
        break;
    case Change::AudioSwitch:
        layer.audioEnabled = !layer.audioEnabled;
        break;
    // Start and duration shift by the same amount in opposite directions, so the end stays put:
    // the box goes from 0-10 s to 1-10 s, and the sound from 0-5 s to 1-5 s. No row using this can
    // therefore lengthen the composition.
    case Change::Move: // a second later, ending where it ended
        layer.startUs += 1'000'000;
        layer.durationUs -= 1'000'000;
        break;
    // Only the start changes. The 5 s sound then runs from 8 s to 13 s, past the end of the 10 s
    // composition.
    case Change::MoveBeyond:
        layer.startUs = 8'000'000;
        break;
    case Change::Opacity:
        layer.property(AnimationPropertyIndex::Opacity).value = 0.5;
        break;
    case Change::Colour:
        layer.rgba = 0x11223344;
        break;
    case Change::Visible:
        layer.visible = !layer.visible;
        break;
    case Change::Solo:
        layer.solo = !layer.solo;
        break;
    // Both fields change in one edit, which lets the locked-layer test tell this apart from an
    // opacity change on a layer that stays locked.
    case Change::UnlockAndOpacity:
        layer.locked = false;
        layer.property(AnimationPropertyIndex::Opacity).value = 0.5;
        break;
    }
    return layer;
}

// The id "song" is the one the sound layer in boxAndMusic() refers to, so the two must be renamed
// together. Its 20 s length also shows up in the texts that assetRows() expects.
AnimationAsset songAsset()
{
    AnimationAsset asset = audioAsset("song", 20'000'000);
    asset.width = 1;
    asset.height = 1;
    return asset;
}

// A 10 s composition "comp" at 25 fps with a rectangle "a" over the whole time and a muted sound layer
// "music" for its first 5 s, on a 320 x 240 canvas.
ProjectDocument boxAndMusic()
{
    // The box is layer 0 and the sound layer 1; tests reach into layers[0] and layers[1] by
    // position, so the order matters as much as the ids.
    ProjectDocument document = canvasDocument(
        compositionOf({boxLayer("a", 10, 10, 50, 40), audioLayer("music", "song", 0, 5'000'000)}), 320, 240);
    document.mutableAnimationAuthoring().assets.push_back(songAsset());
    // The song's file does not exist: muted, so the preview sound has nothing to report.
    document.mutableAnimationAuthoring().compositions[0].layers[1].audioEnabled = false;
    return document;
}

// Reads through the session on each call, so a check made after an edit sees the new state. Tests
// call it again instead of keeping the reference across edits. The document must already hold
// animation data, because the pointer-like member is dereferenced without a test.
const AnimationComposition& storedComposition(const ProjectSession& session, std::size_t index = 0)
{
    return session.document().animationAuthoring->compositions.at(index);
}

// Searches the first composition only, which is where boxAndMusic() puts its layers. The result is
// a reference into the session's document, so tests copy it before they build an edited layer from
// it.
const AnimationLayer& storedLayer(const ProjectSession& session, const std::string& id)
{
    for (const AnimationLayer& layer : storedComposition(session).layers)
        if (layer.id == id)
            return layer;
    // qFatal() ends the whole program and does not return, so the function needs no value for a
    // missing id. A wrong id in a test is a mistake in the test itself, not a result to compare.
    qFatal("no layer %s", id.c_str());
}

// Finds a child widget by its object name. The names are part of what these tests rely on:
// renaming a control in the editor means changing the string here too.
template<typename T>
T* find(const QWidget& editor, const char* name)
{
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

// Changes the document through the session instead of through the editor, to check that the editor
// follows edits it did not start. The callback returns no error text, so the edit is not refused
// from here, and callers look only at the returned bool.
bool editDocument(ProjectSession& session, const std::function<void(ProjectDocument&)>& edit)
{
    QString error;
    return session.editDocument(
        QStringLiteral("测试"),
        [&edit](ProjectDocument& document) -> std::optional<std::string> {
            edit(document);
            return std::nullopt;
        },
        &error);
}

} // namespace

// Lets Qt Test keep a Change in its data table and hand it back through QFETCH. The macro has to
// stand at global scope, hence its place after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Change)

class TestAnimationEditorCompositions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    // Qt Test pairs slots by name: the one ending in _data fills a table, and the slot without the
    // suffix then runs once for each row. Renaming one of a pair without the other breaks the
    // link.
    void revisionRules_data();
    void revisionRules();
    void lockedLayerRule_data();
    void lockedLayerRule();
    void layerEndingLaterGrowsComposition();
    void exhaustedRevisionDiscardsTheEdit();
    void editWithoutCompositionDoesNothing();
    void emptyLayerSelectionKeepsThePage();

    void newComposition_data();
    void newComposition();
    void undoingCreationFallsBack();

    void compositionRows_data();
    void compositionRows();
    void assetRows_data();
    void assetRows();
    void unlistedFrameRateAppendedOnce();
    void shorteningClampsPlayhead();
    void captureStatusLine();
    void nestedRefreshDoesNothing();

    void fitDurationToLayers();
    void unchangedValuesStillEdit();
    void zoomAndTrackHeight();
    void trackHeightAfterRestart();
    void viewSettings();

private:
    // Builds an editor without its four optional collaborators and gives it a recording state of 0
    // and a preview requester that does nothing. The editor gets a plain pointer to the session,
    // so tests declare the session first; locals are destroyed in reverse order, and the session
    // then outlives the editor.
    std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session)
    {
        auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
        editor->setRecordingStateSource([] { return 0; });
        editor->setPreviewRequester([](ProjectDocument, std::string, std::int64_t, std::int64_t, bool) {});
        return editor;
    }
    // An empty string means that the editor has nothing to report, which is how the tests
    // recognise an edit that was accepted.
    QString message(const AnimationEditorWidget& editor) { return find<QLabel>(editor, "AnimationMessage")->text(); }

    // Held as a member so that the folder lasts for the whole run; QTemporaryDir deletes it when
    // the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

// Runs once before the first test. The settings location is set up here, ahead of init(), because
// init() clears QSettings and must not touch the settings of the person running the tests.
void TestAnimationEditorCompositions::initTestCase()
{
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    useTestSettings(m_settingsFolder->path(), QStringLiteral("tst_animationeditorcompositions"));
}

// Runs before each test and before each data row. It restores Chinese texts and empties the
// settings, so that an English row or a stored track height of 64 cannot leak into the next test.
void TestAnimationEditorCompositions::init()
{
    setUiLanguage(false);
    QSettings().clear();
}

// revisionStep is how much the edit adds to the starting revision of 1. For the box, edits to
// name, locks and audio add 0, while time, opacity, colour and visibility add 1. For the sound
// layer, opacity and a move inside the composition add 0 as well.
void TestAnimationEditorCompositions::revisionRules_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("revisionStep");
    QTest::addColumn<qint64>("durationUs");
    const qint64 ten = 10'000'000;
    QTest::newRow("rename") << "a" << Change::Rename << 0 << ten;
    QTest::newRow("lock") << "a" << Change::Lock << 0 << ten;
    QTest::newRow("aspect lock") << "a" << Change::AspectLock << 0 << ten;
    QTest::newRow("audio volume") << "a" << Change::AudioVolume << 0 << ten;
    QTest::newRow("audio switch") << "a" << Change::AudioSwitch << 0 << ten;
    QTest::newRow("move") << "a" << Change::Move << 1 << ten;
    QTest::newRow("opacity") << "a" << Change::Opacity << 1 << ten;
    QTest::newRow("colour") << "a" << Change::Colour << 1 << ten;
    QTest::newRow("visibility") << "a" << Change::Visible << 1 << ten;
    QTest::newRow("sound opacity") << "music" << Change::Opacity << 0 << ten;
    QTest::newRow("sound volume") << "music" << Change::AudioVolume << 0 << ten;
    QTest::newRow("sound moved inside") << "music" << Change::Move << 0 << ten;
    // The sound ends at 8 s + 5 s = 13 s, so the composition grows from 10 s to 13 s. That growth
    // is what separates this row from the one above, where the same layer moves without raising
    // the revision.
    QTest::newRow("sound moved beyond") << "music" << Change::MoveBeyond << 1 << qint64(13'000'000);
}

// Even a row with revisionStep 0 must store the layer and add exactly one undo step; keeping the
// revision does not mean that the edit is ignored.
void TestAnimationEditorCompositions::revisionRules()
{
    QFETCH(QString, layer);
    QFETCH(Change, change);
    QFETCH(int, revisionStep);
    QFETCH(qint64, durationUs);
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    editor->selectLayer(layer);
    // Counted after the selection, so that the comparison below measures the edit alone.
    const std::size_t steps = session->undoStack().size();
    const AnimationLayer wanted = changed(storedLayer(*session, layer.toStdString()), change);
    editor->editLayer(wanted, QStringLiteral("图层"));
    QCOMPARE(message(*editor), QString());
    QCOMPARE(session->undoStack().size(), steps + 1);
    // Compares the whole layer, so a field that the editor altered beyond the requested change
    // fails the test too.
    QVERIFY(storedLayer(*session, layer.toStdString()) == wanted);
    QCOMPARE(storedComposition(*session).revision, std::uint64_t(1 + revisionStep));
    QCOMPARE(storedComposition(*session).durationUs, durationUs);
}

// Opacity, time and colour are refused on a locked layer. Visibility, solo, name, aspect lock,
// audio volume and the lock itself can still be changed.
void TestAnimationEditorCompositions::lockedLayerRule_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("opacity") << Change::Opacity << false << false;
    QTest::newRow("opacity, English") << Change::Opacity << true << false;
    QTest::newRow("move") << Change::Move << false << false;
    QTest::newRow("colour") << Change::Colour << false << false;
    QTest::newRow("visibility") << Change::Visible << false << true;
    QTest::newRow("solo") << Change::Solo << false << true;
    QTest::newRow("rename") << Change::Rename << false << true;
    QTest::newRow("unlock") << Change::Unlock << false << true;
    // The same opacity change that the first row refuses is accepted here, because the edit also
    // unlocks the layer. The rule therefore depends on the layer being asked for, not only on the
    // stored one.
    QTest::newRow("unlock with opacity") << Change::UnlockAndOpacity << false << true;
    QTest::newRow("aspect lock") << Change::AspectLock << false << true;
    QTest::newRow("audio volume") << Change::AudioVolume << false << true;
}

void TestAnimationEditorCompositions::lockedLayerRule()
{
    QFETCH(Change, change);
    QFETCH(bool, english);
    QFETCH(bool, accepted);
    setUiLanguage(english);
    ProjectDocument document = boxAndMusic();
    // The lock is set in the document before the session exists, so it is no undo step and does
    // not pass through the rule being tested.
    document.mutableAnimationAuthoring().compositions[0].layers[0].locked = true;
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    const std::size_t steps = session->undoStack().size();
    const AnimationLayer wanted = changed(storedLayer(*session, "a"), change);
    auto* nameField = find<QLineEdit>(*editor, "AnimationLayerName");
    // setText() does not emit editingFinished, so this only puts a stale text in the field. If
    // editLayer() did not refill the inspector, the text would still be there at the check below.
    nameField->setText(QStringLiteral("typed, not stored"));
    editor->editLayer(wanted, QStringLiteral("图层"));
    // Refused or not, the inspector shows what the layer holds.
    QCOMPARE(nameField->text(), QString::fromStdString(storedLayer(*session, "a").name));
    QCOMPARE(session->undoStack().size(), steps + (accepted ? 1 : 0));
    // Each change gives a layer that differs from the stored locked one, so equality with the
    // wanted layer means that the edit was stored, and inequality that it was refused. One
    // comparison covers both outcomes.
    QCOMPARE(storedLayer(*session, "a") == wanted, accepted);
    const QString refused = english ? QStringLiteral("This layer is locked.") : QStringLiteral("此图层已锁定。");
    QCOMPARE(message(*editor), accepted ? QString() : refused);
}

// Covers both directions of the growth rule: a layer that ends later lengthens the composition and
// stops playback, while moving it back does not shorten the composition again.
void TestAnimationEditorCompositions::layerEndingLaterGrowsComposition()
{
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    editor->selectLayer(QStringLiteral("a"));
    editor->play();
    AnimationLayer layer = storedLayer(*session, "a");
    layer.startUs = 2'000'000; // now ends at 12 s
    editor->editLayer(layer, QStringLiteral("图层时间轴"));
    QVERIFY(!editor->isPlaying());
    QCOMPARE(storedComposition(*session).durationUs, 12'000'000);
    // Moving the layer and growing the composition from 10 s to 12 s are one edit, so the revision
    // rises once, from 1 to 2.
    QCOMPARE(storedComposition(*session).revision, std::uint64_t(2));

    // Back to the start: the composition keeps its length, and playback is left alone.
    editor->play();
    // Reuses the local layer, which still has its 10 s duration. It now ends at 10 s, inside the
    // 12 s composition, so nothing has to grow.
    layer.startUs = 0;
    editor->editLayer(layer, QStringLiteral("图层时间轴"));
    QVERIFY(editor->isPlaying());
    QCOMPARE(storedComposition(*session).durationUs, 12'000'000);
    QCOMPARE(storedLayer(*session, "a").startUs, 0);
    editor->pause();
}

// At the largest 64-bit value the revision cannot rise, since adding one would wrap around to 0.
// An edit that needs a new revision is then dropped as a whole, with a message and without an undo
// step.
void TestAnimationEditorCompositions::exhaustedRevisionDiscardsTheEdit()
{
    ProjectDocument document = boxAndMusic();
    document.mutableAnimationAuthoring().compositions[0].revision = std::numeric_limits<std::uint64_t>::max();
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    const std::size_t steps = session->undoStack().size();
    // The last argument says whether the edit must raise the revision. It is true here, so the 4 s
    // duration may not remain in the document; the checks below still expect 10 s.
    editor->editComposition(
        QStringLiteral("动画时长"), [](AnimationComposition& composition) { composition.durationUs = 4'000'000; },
        true);
    QCOMPARE(message(*editor), QStringLiteral("动画修订号已用尽。"));
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(storedComposition(*session).durationUs, 10'000'000);
    QCOMPARE(storedComposition(*session).revision, std::numeric_limits<std::uint64_t>::max());

    // An edit that keeps the revision still works.
    editor->editComposition(
        QStringLiteral("动画名称"), [](AnimationComposition& composition) { composition.name = "Outro"; }, false);
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(storedComposition(*session).name, std::string("Outro"));
}

// In an empty session the edit callback is not even called, so callbacks may rely on getting a
// real composition. The call leaves no message and no undo step.
void TestAnimationEditorCompositions::editWithoutCompositionDoesNothing()
{
    ProjectSession session;
    auto editor = editorOn(session);
    bool called = false;
    editor->editComposition(
        QStringLiteral("动画时长"), [&called](AnimationComposition&) { called = true; }, true);
    QVERIFY(!called);
    QCOMPARE(message(*editor), QString());
    QVERIFY(session.undoStack().empty());
}

void TestAnimationEditorCompositions::emptyLayerSelectionKeepsThePage()
{
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    auto* pages = editor->findChild<QStackedWidget*>();
    editor->selectLayer(QStringLiteral("a"));
    QCOMPARE(pages->currentIndex(), 1);
    // Moves away from page 1, the page that selecting a layer opens. If clearing the selection
    // also switched pages, the index would no longer be 0 at the check below.
    pages->setCurrentIndex(0);
    editor->selectLayer(QString());
    QCOMPARE(editor->selectedLayerId(), std::string());
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(editor->findChild<AnimationCanvasWidget*>()->selectedLayerId(), std::string());
}

// An empty "created" means that no composition may come into being. In "seen", the proposed name
// ends in 3 because the test document already holds two compositions.
void TestAnimationEditorCompositions::newComposition_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("seen"); // title, label, proposal
    QTest::addColumn<QString>("created");
    const QStringList chinese{QStringLiteral("新建动画"), QStringLiteral("名称"), QStringLiteral("动画 3")};
    // The spaces around the name are typed on purpose: the composition must be stored with the
    // trimmed name.
    QTest::newRow("Chinese") << false << QStringLiteral("  开场  ") << true << chinese << QStringLiteral("开场");
    // A null answer tells the test to leave the proposed name alone, which checks that accepting
    // the dialog unchanged uses the proposal. This differs from the blank row, which types three
    // spaces and creates nothing.
    QTest::newRow("English") << true << QString() << true
                             << QStringList{QStringLiteral("New animation"), QStringLiteral("Name"),
                                            QStringLiteral("Animation 3")}
                             << QStringLiteral("Animation 3");
    QTest::newRow("blank name") << false << QStringLiteral("   ") << true << chinese << QString();
    QTest::newRow("cancelled") << false << QStringLiteral("开场") << false << chinese << QString();
}

void TestAnimationEditorCompositions::newComposition()
{
    QFETCH(bool, english);
    QFETCH(QString, answer);
    QFETCH(bool, accept);
    QFETCH(QStringList, seen);
    QFETCH(QString, created);
    ProjectDocument document = boxAndMusic();
    document.mutableAnimationAuthoring().compositions.push_back(compositionOf({}, "second"));
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    // Puts the playhead at 3 s, so that the final check for time 0 proves that creating a
    // composition resets it.
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(3);
    const std::size_t steps = session->undoStack().size();

    QStringList shown;
    // Must exist before newComposition() is called, because that call opens a modal dialog and the
    // answer has to be given while it is open.
    ModalDialogDriver driver([&](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        // On failure QVERIFY returns from this lambda only, not from the test, so the texts stay
        // uncollected and the comparison of "shown" with "seen" fails as well.
        QVERIFY(input);
        // The texts are recorded before the answer is typed; otherwise the proposal would be
        // overwritten.
        shown << input->windowTitle() << input->labelText() << input->textValue();
        if (!answer.isNull())
            input->setTextValue(answer);
        if (accept)
            input->accept();
        else
            input->reject();
    });
    editor->newComposition();
    QCOMPARE(driver.handled, 1);
    QCOMPARE(shown, seen);
    if (created.isEmpty()) {
        QCOMPARE(session->undoStack().size(), steps);
        QCOMPARE(editor->currentCompositionId(), std::string("comp"));
        return;
    }
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, seen.front());
    // The document had two compositions, so the new one is appended at index 2.
    const AnimationComposition& made = storedComposition(*session, 2);
    QCOMPARE(QString::fromStdString(made.name), created);
    QCOMPARE(made.revision, std::uint64_t(1));
    QCOMPARE(made.durationUs, 10'000'000);
    QCOMPARE(made.fps, 25);
    QVERIFY(made.layers.empty() && made.markers.empty());
    // A fresh random id: lower-case UUID text of version 4 without braces.
    const QString id = QString::fromStdString(made.id);
    QCOMPARE(id.size(), 36);
    QCOMPARE(id, id.toLower());
    // The version digit opens the third group: 8 digits, a hyphen, 4 digits and another hyphen
    // take up indexes 0 to 13. The full text is 32 digits and 4 hyphens, which gives the 36 above.
    QCOMPARE(id.at(14), QLatin1Char('4'));
    QVERIFY(!QUuid::fromString(id).isNull());
    QCOMPARE(editor->currentCompositionId(), made.id);
    QCOMPARE(editor->currentTimeUs(), 0);
}

// Undoing the creation removes the composition that the editor is showing. The editor must move to
// one that still exists, or to none, and must not keep the old id, selection or time.
void TestAnimationEditorCompositions::undoingCreationFallsBack()
{
    // Accepts the dialog without typing, so the compositions get their proposed names.
    const auto answer = [](QDialog* dialog) { dialog->accept(); };
    {
        auto session = sessionHolding(boxAndMusic());
        auto editor = editorOn(*session);
        ModalDialogDriver driver(answer);
        editor->newComposition();
        QVERIFY(editor->currentCompositionId() != "comp");
        editor->play();
        find<QToolButton>(*editor, "AnimationUndo")->click();
        QCOMPARE(editor->currentCompositionId(), std::string("comp"));
        QCOMPARE(editor->selectedLayerId(), std::string());
        QCOMPARE(editor->currentTimeUs(), 0);
    }
    // With no composition left the canvas asks for one and playback stops.
    setUiLanguage(true);
    // This session starts empty, so undoing the creation leaves no composition to fall back on,
    // unlike the block above.
    ProjectSession session;
    auto editor = editorOn(session);
    editor->applyLanguage(true);
    ModalDialogDriver driver(answer);
    editor->newComposition();
    QVERIFY(!editor->currentCompositionId().empty());
    editor->play();
    QVERIFY(editor->isPlaying());
    find<QToolButton>(*editor, "AnimationUndo")->click();
    QCOMPARE(editor->currentCompositionId(), std::string());
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->findChild<AnimationCanvasWidget*>()->message(),
             QStringLiteral("Create an animation or drop media to start."));
}

// Seconds are shown with at most two decimals and without padding zeros: 123.456 becomes 123.46,
// while 12.5 and 10 stay short.
void TestAnimationEditorCompositions::compositionRows_data()
{
    QTest::addColumn<qint64>("durationUs");
    QTest::addColumn<int>("fps");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5 s") << qint64(12'500'000) << 30 << false << QStringLiteral("Intro\n12.5 秒 · 30 帧/秒");
    QTest::newRow("12.5 s, English") << qint64(12'500'000) << 30 << true << QStringLiteral("Intro\n12.5 s · 30 FPS");
    QTest::newRow("123.456 s") << qint64(123'456'000) << 25 << false << QStringLiteral("Intro\n123.46 秒 · 25 帧/秒");
    QTest::newRow("10 s") << qint64(10'000'000) << 24 << true << QStringLiteral("Intro\n10 s · 24 FPS");
}

void TestAnimationEditorCompositions::compositionRows()
{
    QFETCH(qint64, durationUs);
    QFETCH(int, fps);
    QFETCH(bool, english);
    QFETCH(QString, text);
    AnimationComposition composition = compositionOf({}, "intro", durationUs);
    composition.name = "Intro";
    composition.fps = fps;
    // "other" comes first, so "intro" sits in row 1. A list or choice that merely stayed on its
    // first entry would fail the checks below.
    ProjectDocument document = canvasDocument(compositionOf({}, "other"));
    document.mutableAnimationAuthoring().compositions.push_back(composition);
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    editor->selectComposition("intro");
    auto* list = find<QListWidget>(*editor, "AnimationCompositionList");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), text);
    QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("intro"));
    QCOMPARE(list->item(1)->sizeHint().height(), 48);
    QCOMPARE(list->currentRow(), 1);
    auto* choice = find<QComboBox>(*editor, "AnimationCompositionChoice");
    QCOMPARE(choice->currentText(), QStringLiteral("Intro"));
    QCOMPARE(choice->currentData().toString(), QStringLiteral("intro"));
}

// The texts follow the order in which the test stores the assets. Only the photo is marked as
// offline, because its file is the one that is not created.
void TestAnimationEditorCompositions::assetRows_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Chinese") << false
                             << QStringList{QStringLiteral("离线 · photo\n图片 · 800 × 600"),
                                            QStringLiteral("clip\n视频 · 95.25 秒"),
                                            QStringLiteral("song\n音频 · 20 秒")};
    QTest::newRow("English") << true
                             << QStringList{QStringLiteral("Offline · photo\nImage · 800 × 600"),
                                            QStringLiteral("clip\nVideo · 95.25 s"),
                                            QStringLiteral("song\nAudio · 20 s")};
}

void TestAnimationEditorCompositions::assetRows()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QTemporaryDir folder;
    const QString clipPath = folder.filePath(QStringLiteral("clip.mp4"));
    const QString songPath = folder.filePath(QStringLiteral("song.wav"));
    QVERIFY(writeSilentWav(songPath, 10) && writeSilentWav(clipPath, 10)); // contents do not matter here
    AnimationAsset photo;
    photo.id = "photo";
    photo.name = "photo";
    photo.path = folder.filePath(QStringLiteral("gone.png")).toStdString();
    photo.kind = AnimationLayerKind::Image;
    photo.width = 800;
    photo.height = 600;
    // The clip starts as a copy of the photo and keeps its 800 × 600 size. Its row must still show
    // the duration, so the text has to follow the kind and not whichever fields are filled in.
    AnimationAsset clip = photo;
    clip.id = clip.name = "clip";
    clip.path = clipPath.toStdString();
    clip.kind = AnimationLayerKind::Video;
    clip.durationUs = 95'250'000;
    AnimationAsset song = songAsset();
    song.path = songPath.toStdString();

    ProjectDocument document = canvasDocument(compositionOf({}));
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    auto* hint = find<QLabel>(*editor, "AnimationEmptyLibrary");
    auto* library = find<AssetList>(*editor, "AnimationAssetLibrary");
    QCOMPARE(library->count(), 0);
    // Uses isHidden() because the editor window is never shown here: isVisible() would be false
    // for the label either way.
    QVERIFY(!hint->isHidden());
    // Nothing calls refresh() afterwards; the editor has to notice the session's change by itself.
    QVERIFY(editDocument(*session, [&](ProjectDocument& target) {
        target.mutableAnimationAuthoring().assets = {photo, clip, song};
    }));
    QCOMPARE(library->count(), 3);
    QVERIFY(hint->isHidden());
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(library->item(row)->text(), texts.at(row));
        QCOMPARE(library->item(row)->sizeHint().height(), 52);
    }
    QCOMPARE(library->item(1)->data(Qt::UserRole).toString(), QStringLiteral("clip"));
    QCOMPARE(library->item(1)->data(Qt::UserRole + 1).toString(), clipPath);
    QCOMPARE(library->item(1)->toolTip(), clipPath);

    // The current row follows its asset when the list is rebuilt in another order.
    library->setCurrentRow(1);
    // The clip moves from row 1 to row 0. Keeping the row number would leave the song selected, so
    // the selection has to be restored by asset id.
    QVERIFY(editDocument(*session, [&](ProjectDocument& target) {
        target.mutableAnimationAuthoring().assets = {clip, song, photo};
    }));
    QCOMPARE(library->currentRow(), 0);
    QCOMPARE(library->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("clip"));
}

void TestAnimationEditorCompositions::unlistedFrameRateAppendedOnce()
{
    AnimationComposition composition = compositionOf({});
    composition.fps = 15;
    auto session = sessionHolding(canvasDocument(composition));
    auto editor = editorOn(*session);
    auto* rates = find<QComboBox>(*editor, "AnimationFps");
    // The ten entries include the added 15. The later counts stay at ten, which shows that neither
    // an edit nor selecting the composition again adds it a second time.
    QCOMPARE(rates->count(), 10);
    QCOMPARE(rates->currentText(), QStringLiteral("15 帧/秒"));
    editor->editComposition(
        QStringLiteral("动画名称"), [](AnimationComposition& c) { c.name = "again"; }, false);
    QCOMPARE(rates->count(), 10);
    QCOMPARE(rates->currentText(), QStringLiteral("15 帧/秒"));
    editor->selectComposition("comp");
    QCOMPARE(rates->count(), 10);
}

void TestAnimationEditorCompositions::shorteningClampsPlayhead()
{
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(8);
    QCOMPARE(editor->currentTimeUs(), 8'000'000);
    auto* duration = find<QDoubleSpinBox>(*editor, "AnimationDuration");
    duration->setValue(5);
    // setValue() does not emit editingFinished, the signal a user's confirmed entry sends, so the
    // test emits it by hand to trigger the edit.
    Q_EMIT duration->editingFinished();
    QCOMPARE(storedComposition(*session).durationUs, 5'000'000);
    // The last valid time lies one microsecond before the end: a playhead at 8 s in a composition
    // cut to 5 s lands on 5,000,000 - 1.
    QCOMPARE(editor->currentTimeUs(), 4'999'999);
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->value(), 5.0); // 4.999999 shown with 3 decimals
}

// The status line must list only effects captured from the current composition, in document order,
// and must keep those whose source has changed since.
void TestAnimationEditorCompositions::captureStatusLine()
{
    ProjectDocument document = boxAndMusic();
    document.mutableAnimationAuthoring().compositions.push_back(compositionOf({}, "other"));
    document.mutableGraphs() = {numberedLine(1, 1)};
    // Taken after the graphs are set, because the mapping is computed from the document; the
    // captures below must carry the signature that belongs to this canvas.
    const std::string signature = computeAnimationCanvasMapping(document).signature;
    const auto captured = [&](std::uint64_t id, std::string name, std::string composition, std::uint64_t revision) {
        EffectRecord effect;
        effect.id = id;
        effect.name = std::move(name);
        effect.frames = {residentFrame()};
        effect.frames[0].id = id;
        AnimationCaptureSource source;
        source.compositionId = std::move(composition);
        source.mappingSignature = signature;
        source.revision = revision;
        // The captured range is 40,000 µs, which is one frame at 25 fps and matches the single
        // frame given to the effect.
        source.endUs = 40'000;
        source.fps = 25;
        effect.animationSource = source;
        return effect;
    };
    EffectRecord plain;
    plain.id = 9;
    plain.name = "plain";
    plain.frames = {residentFrame()};
    plain.frames[0].id = 9;
    // "first" matches revision 1 of "comp", "plain" has no animation source, "elsewhere" belongs
    // to "other", and "stale" names revision 7 while the composition is at 1. So "comp" lists
    // effects 0 and 3, and "other" lists effect 2.
    document.effects = {captured(1, "first", "comp", 1), plain, captured(2, "elsewhere", "other", 1),
                        captured(3, "stale", "comp", 7)};
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    const ProjectDocument& stored = session->document();
    const QString expected = QStringLiteral("first · %1    stale · %2")
                                 .arg(QString::fromStdString(animationCaptureStatus(stored, stored.effects[0], false)),
                                      QString::fromStdString(animationCaptureStatus(stored, stored.effects[3], false)));
    QCOMPARE(find<QLabel>(*editor, "AnimationStatus")->text(), expected);
    // The expected text comes from the same function that gives the statuses, so this fixed phrase
    // makes sure that the stale capture really is reported as changed.
    QVERIFY(expected.contains(QStringLiteral("来源已修改")));
    editor->selectComposition("other");
    QCOMPARE(find<QLabel>(*editor, "AnimationStatus")->text(),
             QStringLiteral("elsewhere · %1")
                 .arg(QString::fromStdString(animationCaptureStatus(stored, stored.effects[2], false))));
}

// A signal fired while the lists are rebuilt must not start a second rebuild inside the first.
void TestAnimationEditorCompositions::nestedRefreshDoesNothing()
{
    ProjectDocument document = boxAndMusic();
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    auto* library = find<AssetList>(*editor, "AnimationAssetLibrary");
    // Gives the list a current item, so that rebuilding it makes currentItemChanged fire.
    library->setCurrentRow(0);
    int nested = 0;
    connect(library, &QListWidget::currentItemChanged, editor.get(), [&] {
        ++nested;
        editor->refresh();
    });
    editor->refresh();
    // Shows that the signal did arrive and refresh() was called again from the handler; without
    // this the row counts below would prove nothing.
    QVERIFY(nested > 0);
    QCOMPARE(library->count(), 1);
    QCOMPARE(library->currentRow(), 0);
    QCOMPARE(find<QListWidget>(*editor, "AnimationCompositionList")->count(), 1);
}

void TestAnimationEditorCompositions::fitDurationToLayers()
{
    ProjectDocument document = boxAndMusic();
    // The box now ends at 7.5 s and the sound at 5 s, so the later end, 7.5 s, is the length to
    // fit.
    document.mutableAnimationAuthoring().compositions[0].layers[0].durationUs = 7'500'000;
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    auto* fit = find<QToolButton>(*editor, "AnimationFitDuration");
    editor->play();
    fit->click();
    QVERIFY(!editor->isPlaying());
    QCOMPARE(storedComposition(*session).durationUs, 7'500'000);
    QCOMPARE(storedComposition(*session).revision, std::uint64_t(2));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("匹配图层时长"));

    // Layers ending exactly at the end: nothing at all, not even a pause.
    const std::size_t steps = session->undoStack().size();
    editor->play();
    fit->click();
    QVERIFY(editor->isPlaying());
    QCOMPARE(session->undoStack().size(), steps);
    editor->pause();
}

// Confirming an unchanged duration or choosing the current rate again is still an undoable edit.
void TestAnimationEditorCompositions::unchangedValuesStillEdit()
{
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    editor->applyLanguage(true);
    const std::size_t steps = session->undoStack().size();
    Q_EMIT find<QDoubleSpinBox>(*editor, "AnimationDuration")->editingFinished();
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("Animation duration"));
    QCOMPARE(storedComposition(*session).revision, std::uint64_t(2));
    auto* rates = find<QComboBox>(*editor, "AnimationFps");
    // activated is also sent when a user picks the entry that is already current, which a signal
    // for a changed index would not report. Each confirmation adds an undo step and raises the
    // revision, here from 2 to 3.
    Q_EMIT rates->activated(rates->currentIndex());
    QCOMPARE(session->undoStack().size(), steps + 2);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("Animation FPS"));
    QCOMPARE(storedComposition(*session).fps, 25);
    QCOMPARE(storedComposition(*session).revision, std::uint64_t(3));
}

void TestAnimationEditorCompositions::zoomAndTrackHeight()
{
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // Close enough to the upper limit that one zoom step would pass it; the result must stop at
    // 5000 pixels per second.
    timeline->setPixelsPerSecond(4500);
    find<QToolButton>(*editor, "AnimationZoomIn")->click();
    QCOMPARE(timeline->pixelsPerSecond(), 5000.0);

    QToolButton* lower = nullptr;
    QToolButton* higher = nullptr;
    // The two height buttons are found by their arrow texts, so the check after the loop fails if
    // either text changes.
    for (QToolButton* button : editor->findChildren<QToolButton*>()) {
        lower = button->text() == QStringLiteral("↓") ? button : lower;
        higher = button->text() == QStringLiteral("↑") ? button : higher;
    }
    QVERIFY(lower && higher);
    auto* heights = find<QComboBox>(*editor, "AnimationTrackHeight");
    QCOMPARE(heights->currentText(), QStringLiteral("标准"));
    higher->click();
    QCOMPARE(timeline->rowHeight(), 64);
    // A height of 64 matches none of the four presets, so the choice gains a fifth entry that
    // shows the number itself.
    QCOMPARE(heights->count(), 5);
    QCOMPARE(heights->currentText(), QStringLiteral("64"));
    QCOMPARE(QSettings().value(QStringLiteral("animation/trackHeight")).toInt(), 64);

    // At the limits the buttons change nothing and store nothing.
    Q_EMIT heights->activated(3);
    QCOMPARE(timeline->rowHeight(), 112);
    // Removes the key first, so that finding it after the click could only mean that the button
    // had stored a height.
    QSettings().remove(QStringLiteral("animation/trackHeight"));
    higher->click();
    QCOMPARE(timeline->rowHeight(), 112);
    QVERIFY(!QSettings().contains(QStringLiteral("animation/trackHeight")));
    Q_EMIT heights->activated(0);
    QSettings().remove(QStringLiteral("animation/trackHeight"));
    lower->click();
    QCOMPARE(timeline->rowHeight(), 32);
    QVERIFY(!QSettings().contains(QStringLiteral("animation/trackHeight")));
    QCOMPARE(heights->count(), 5);
}

// The stored height is written before the editor is built and reaches the timeline at once. The
// choice still starts on its standard entry with four presets; the extra "64" entry seen in
// zoomAndTrackHeight() comes from pressing the button.
void TestAnimationEditorCompositions::trackHeightAfterRestart()
{
    QSettings().setValue(QStringLiteral("animation/trackHeight"), 64);
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    QCOMPARE(editor->findChild<AnimationTimelineWidget*>()->rowHeight(), 64);
    auto* heights = find<QComboBox>(*editor, "AnimationTrackHeight");
    QCOMPARE(heights->currentText(), QStringLiteral("标准"));
    QCOMPARE(heights->count(), 4);
}

// Both settings are written before the editor is built, since the first checks look at what it
// reads on creation. The later steps test the other direction, from the controls back to the
// settings.
void TestAnimationEditorCompositions::viewSettings()
{
    QSettings().setValue(QStringLiteral("animation/snapMarkers"), false);
    QSettings().setValue(QStringLiteral("animation/audioSampleRate"), 22050);
    auto session = sessionHolding(boxAndMusic());
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* snap = find<QCheckBox>(*editor, "AnimationSnapMarkers");
    QVERIFY(!snap->isChecked());
    QVERIFY(!timeline->snapEnabled());
    snap->setChecked(true);
    QVERIFY(timeline->snapEnabled());
    QCOMPARE(QSettings().value(QStringLiteral("animation/snapMarkers")).toBool(), true);

    auto* rate = find<QComboBox>(*editor, "AnimationAudioSampleRate");
    QCOMPARE(rate->currentData().toInt(), 48000); // anything but 44100 shows as 48 kHz
    // Changing the index from code does not emit activated, so the signal is sent separately.
    // Entry 0 stands for 44100.
    rate->setCurrentIndex(0);
    Q_EMIT rate->activated(0);
    QCOMPARE(QSettings().value(QStringLiteral("animation/audioSampleRate")).toInt(), 44100);
}

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
ORVANE_TEST_MAIN(TestAnimationEditorCompositions)
#include "tst_animationeditorcompositions.moc"
