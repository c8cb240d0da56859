// The animation editor's markers: adding, editing and deleting them on compositions and audio layers, merging a
// music analysis into an audio layer, the marker editor panel, and the music analysis panel's wiring.
#include "../media/MediaTestSupport.h"
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"
#include "support/SessionFixtures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <set>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Upper limit for a single QTRY wait while real audio is decoded and analysed. These waits poll
// and end as soon as their condition holds, so the two minutes are spent in full only when a test
// fails.
constexpr int AnalysisWaitMs = 120000;

// Composition "comp" (10 s at 25 fps, 320 x 240) with the rectangle "box" and the audio layer "music" of the
// 30 s asset "song": it starts at 2 s and plays 6 s of the source from 1 s on. `adjust` changes the
// composition before it is stored.
ProjectDocument markerDocument(const std::function<void(AnimationComposition&)>& adjust = {})
{
    // On the composition the clip covers 2 s up to, but not including, 8 s. With the 1 s source
    // offset that is source time 1 s to 7 s, so a playhead at 5 s maps to 5 − 2 + 1 = 4 s of the
    // song.
    AnimationLayer music = audioLayer("music", "song", 2'000'000, 6'000'000);
    music.sourceOffsetUs = 1'000'000;
    // The order of the layers is relied on: the tests reach the audio layer as `layers[1]`, and
    // one of them removes it with `pop_back()`.
    AnimationComposition composition = compositionOf({boxLayer("box", 10, 10, 50, 40), music});
    // The default argument is an empty `std::function`, and calling that would throw
    // `std::bad_function_call`.
    if (adjust)
        adjust(composition);
    ProjectDocument document = canvasDocument(std::move(composition), 320, 240);
    AnimationAsset song = audioAsset("song", 30'000'000);
    song.width = 1;
    song.height = 1;
    // Tests that reshape the asset reach it through `assets.front()`, so nothing may be stored
    // ahead of it.
    document.mutableAnimationAuthoring().assets.push_back(song);
    return document;
}

std::unique_ptr<ProjectSession> sessionOn(const ProjectDocument& document)
{
    auto session = std::make_unique<ProjectSession>();
    // The whole document is put in through an ordinary change. Tests therefore take the size of
    // the undo stack after this call and compare later sizes with that, not with zero.
    commitChange(*session, [&document](ProjectDocument& target) { target = document; });
    return session;
}

// The editor gets the session as a raw pointer and follows its changes, so the session has to
// outlive it. The tests declare the session first, which makes the editor the first of the two to
// be destroyed.
std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session)
{
    auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
    // A constant state keeps the editor's behaviour independent of any recorder.
    editor->setRecordingStateSource([] { return 0; });
    return editor;
}

const AnimationComposition& compositionIn(const ProjectSession& session)
{
    // Needs a document with animation authoring and at least one composition. The result refers
    // into the session's document, so the tests fetch it again after a change and copy what has to
    // survive one.
    return session.document().animationAuthoring->compositions.front();
}

const AnimationLayer& layerIn(const ProjectSession& session, const std::string& id)
{
    for (const AnimationLayer& layer : compositionIn(session).layers)
        if (layer.id == id)
            return layer;
    // `qFatal` ends the run, so a mistyped layer id can't turn into a dangling reference, and no
    // return value is needed here.
    qFatal("no layer %s", id.c_str());
}

// The markers of the composition (empty owner) or of a layer.
const std::vector<AnimationMarker>& markersOf(const ProjectSession& session, const std::string& owner)
{
    return owner.empty() ? compositionIn(session).markers : layerIn(session, owner).markers;
}

// Builds a marker as a previous analysis would have left it. The fixed analysis id differs in
// length from the 36-character ids of a new pass, and `edited` marks it as corrected by hand,
// which decides whether a later analysis may replace it.
AnimationMarker automaticMarker(std::string id, std::int64_t timeUs, bool edited = false)
{
    AnimationMarker m = marker(std::move(id), timeUs, AnimationMarkerType::Onset);
    m.source = AnimationMarkerSource::Analysis;
    m.analysisId = "earlier-analysis";
    m.strength = 0.5;
    m.edited = edited;
    return m;
}

// Matches the time to the microsecond and returns null when there is no such marker, which the
// tests use to show that an onset was skipped. The pointer leads into the vector passed in, so it
// is valid no longer than that vector's contents.
const AnimationMarker* markerAt(const std::vector<AnimationMarker>& markers, std::int64_t timeUs)
{
    for (const AnimationMarker& m : markers)
        if (m.timeUs == timeUs)
            return &m;
    return nullptr;
}

// Finds a button of the marker panel by its visible text, so the result depends on the interface
// language. The callers pass Chinese labels and use the pointer unchecked, which works because
// `init()` sets that language before the test.
QToolButton* editorButton(const AnimationEditorWidget& editor, const QString& text)
{
    for (QToolButton* button :
         childNamed<QWidget>(&editor, QStringLiteral("AnimationMarkerEditor"))->findChildren<QToolButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Looks a widget up by its object name, which, unlike the text used by `editorButton`, stays the
// same in both languages.
template<typename T>
T* find(const QWidget& editor, const char* name)
{
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

QString message(const AnimationEditorWidget& editor)
{
    return find<QLabel>(editor, "AnimationMessage")->text();
}

// Keeps the timeline's order and any repeated ids, so comparing with a `QStringList` checks count
// and order as well as content.
QStringList timelineSelection(const AnimationTimelineWidget& timeline)
{
    QStringList ids;
    for (const std::string& id : timeline.selectedMarkerIds())
        ids << QString::fromStdString(id);
    return ids;
}

MusicOnset onset(std::int64_t timeUs, double strength)
{
    return MusicOnset{timeUs, strength};
}

// The range of 1 s to 7 s is the part of the song that the default clip plays. Callers vary the
// tempo to tell two grids apart, and the corrected form carries an analysis id of its own so that
// a test can see whether applying it overwrites that id.
BeatGrid grid(double bpm, bool edited)
{
    BeatGrid g;
    g.bpm = bpm;
    g.originUs = 500'000;
    g.firstUs = 1'000'000;
    g.endUs = 7'000'000;
    g.edited = edited;
    g.analysisId = edited ? "corrected" : "";
    return g;
}

} // namespace

// Each slot builds its own session and editor, so the test functions share just the redirected
// settings and the generated click file. A slot ending in `_data` supplies the rows for the slot
// of the same name, which Qt Test runs once per row.
class TestAnimationEditorMarkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void addMarker_data();
    void addMarker();
    void addMarkerRefused_data();
    void addMarkerRefused();
    void addMarkerAtExistingTimeOnlySelects_data();
    void addMarkerAtExistingTimeOnlySelects();
    void movedAutomaticMarkersAreExcluded();
    void deleteMarkersExcludesAutomaticOnes();
    void lockedOrMissingTargetsAreIgnored_data();
    void lockedOrMissingTargetsAreIgnored();

    void analysisMergeKeepsCorrections();
    void beatGridKeptOrReplaced_data();
    void beatGridKeptOrReplaced();
    void refusedAnalysisKeepsPanel();

    void editorPrunesVanishedSelection();
    void editorOnLockedLayerIsReadOnly();
    void applyEditsOneMarker();
    void renamingMarkerBeyondTheEndKeepsItsTime();
    void locate_data();
    void locate();
    void locateUsesFirstSelectedMarker();
    void hideClearsBothSelections();

    void musicPreview_data();
    void musicPreview();
    void analyzeButtonFollowsSelectedLayer();
    void analysisRunsThroughTheEditor();

private:
    // Kept as a member because a `QTemporaryDir` deletes its folder when destroyed, and the
    // settings have to stay there until the last test is done.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
    QTemporaryDir m_fixtures;
    QString m_click; // 8 s of clicks every half second
};

// Runs once before the other slots. The settings are redirected first, because `init()` clears
// them before each test and must hit the temporary folder.
void TestAnimationEditorMarkers::initTestCase()
{
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    useTestSettings(m_settingsFolder->path(), QStringLiteral("tst_animationeditormarkers"));
    m_click = m_fixtures.filePath(QStringLiteral("click.wav"));
    // The expression is non-zero for the first 10 ms of each half second: a 1 kHz tone at
    // amplitude 0.8. At 24,000 samples per second that is 240 samples per click, and 8 s hold 16
    // clicks, at 0, 0.5 … 7.5 s. The commas are escaped because ffmpeg would otherwise read them
    // as separators between filters.
    const QString clicks =
        QStringLiteral("aevalsrc='if(lt(mod(t\\,0.5)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)':s=24000:d=8");
    // An empty string stands for success here. Anything else is printed by `QCOMPARE`, so a failed
    // ffmpeg run shows its text at once instead of surfacing in the analysis test.
    QCOMPARE(mediatest::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), clicks,
                                   QStringLiteral("-ac"), QStringLiteral("2"), m_click}),
             QString());
}

// Qt Test calls this before each test function and again before each data row. Switching back to
// Chinese matters because some tests leave the interface in English, and the expected texts
// elsewhere are Chinese.
void TestAnimationEditorMarkers::init()
{
    setUiLanguage(false);
    QSettings().clear();
    // Drops whatever an earlier test left on disk, so that a decoded waveform can't come from a
    // previous run.
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
}

void TestAnimationEditorMarkers::addMarker_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<int>("media"); // the kind of "song": 6 audio, 0 video, 1 image
    QTest::addColumn<bool>("sound");
    QTest::addColumn<qint64>("playhead");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<qint64>("markerTime");
    QTest::addColumn<QString>("title");

    // Layer markers carry source time: playhead − start + source offset.
    const QString source = QStringLiteral("1 个标记 · 原始音频时间");
    const QString composition = QStringLiteral("1 个标记 · 工程时间");
    // 5 s − 2 s + 1 s gives source time 4 s. The next row is the clip's first instant, where the
    // marker gets exactly the source offset.
    QTest::newRow("music clip") << "music" << 6 << true << qint64(5'000'000) << "music" << qint64(4'000'000) << source;
    QTest::newRow("clip start") << "music" << 6 << true << qint64(2'000'000) << "music" << qint64(1'000'000) << source;
    // The end of the clip is exclusive, so 7'999'999 µs is the last playhead position that is
    // accepted; 8'000'000 µs is among the refused rows.
    QTest::newRow("last µs of the clip") << "music" << 6 << true << qint64(7'999'999) << "music" << qint64(6'999'999)
                                         << source;
    QTest::newRow("video with sound") << "music" << 0 << true << qint64(5'000'000) << "music" << qint64(4'000'000)
                                      << source;
    // Without sound the layer has no audio time to mark, so the marker goes to the composition and
    // keeps the playhead's time unchanged.
    QTest::newRow("silent video") << "music" << 0 << false << qint64(5'000'000) << "" << qint64(5'000'000)
                                  << composition;
    // The playhead at 1 s lies before the clip's start at 2 s. That would be refused for an audio
    // layer, but the clip's limits don't apply once the marker belongs to the composition.
    QTest::newRow("image layer") << "music" << 1 << false << qint64(1'000'000) << "" << qint64(1'000'000)
                                 << composition;
    QTest::newRow("rectangle layer") << "box" << 6 << true << qint64(5'000'000) << "" << qint64(5'000'000)
                                     << composition;
    QTest::newRow("no layer") << "" << 6 << true << qint64(3'000'000) << "" << qint64(3'000'000) << composition;
}

void TestAnimationEditorMarkers::addMarker()
{
    QFETCH(QString, layer);
    QFETCH(int, media);
    QFETCH(bool, sound);
    QFETCH(qint64, playhead);
    QFETCH(QString, owner);
    QFETCH(qint64, markerTime);
    QFETCH(QString, title);
    const auto kind = static_cast<AnimationLayerKind>(media);
    // Layer and asset get the same kind, so the document stays consistent when the song is turned
    // into a video or an image.
    ProjectDocument document = markerDocument([kind](AnimationComposition& c) { c.layers[1].kind = kind; });
    AnimationAsset& song = document.mutableAnimationAuthoring().assets.front();
    song.kind = kind;
    song.hasAudio = sound;
    // The session receives a copy of the document, so the changes to the asset have to be made
    // before this call.
    auto session = sessionOn(document);
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // Moves the playhead the way the timeline does when the user picks a time; the button reads
    // its position from there.
    Q_EMIT timeline->timeRequested(playhead);
    editor->selectLayer(layer);
    const std::size_t steps = session->undoStack().size();

    find<QToolButton>(*editor, "AnimationAddMarker")->click();

    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("编辑标记"));
    const std::vector<AnimationMarker>& markers = markersOf(*session, owner.toStdString());
    QCOMPARE(markers.size(), std::size_t(1));
    const AnimationMarker& added = markers.front();
    // 36 characters is the length of a UUID written with hyphens and without braces.
    QCOMPARE(added.id.size(), std::size_t(36));
    QCOMPARE(added.timeUs, markerTime);
    // Starting from a default marker and filling in just id and time makes the comparison cover
    // the remaining fields too, so any of them set by accident fails the test.
    AnimationMarker expected;
    expected.id = added.id;
    expected.timeUs = markerTime;
    QCOMPARE(added, expected); // empty name and analysis id, a hand-set point marker, unedited, no strength
    QCOMPARE(added.strength, -1.0);
    // Only the owner is changed: the other list stays empty.
    QVERIFY(markersOf(*session, owner.isEmpty() ? "music" : "").empty());

    QCOMPARE(QString::fromStdString(timeline->markerSelectionOwner()), owner);
    QCOMPARE(timelineSelection(*timeline), QStringList{QString::fromStdString(added.id)});
    QVERIFY(!find<QWidget>(*editor, "AnimationMarkerEditor")->isHidden());
    // The row at 6'999'999 µs needs a spin box with six decimals; with fewer it would round to 7.
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationMarkerTime")->value(), markerTime / 1e6);
    QCOMPARE(editor->findChild<QWidget*>(QStringLiteral("AnimationMarkerEditor"))->findChild<QLabel*>()->text(), title);
}

void TestAnimationEditorMarkers::addMarkerRefused_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("expected");

    // The first three rows use times outside the clip's range of 2 s to 8 s. The locked rows use 5
    // s, a time that is otherwise accepted, so the lock alone explains their refusal.
    QTest::newRow("before the clip") << false << qint64(1'500'000) << false << "播放头必须位于音乐片段内部。";
    QTest::newRow("at the clip end") << false << qint64(8'000'000) << false << "播放头必须位于音乐片段内部。";
    QTest::newRow("English") << false << qint64(1'500'000) << true << "The playhead must be inside the music clip.";
    QTest::newRow("locked clip") << true << qint64(5'000'000) << false << "此图层已锁定。";
    QTest::newRow("locked clip, English") << true << qint64(5'000'000) << true << "This layer is locked.";
}

void TestAnimationEditorMarkers::addMarkerRefused()
{
    QFETCH(bool, locked);
    QFETCH(qint64, time);
    QFETCH(bool, english);
    QFETCH(QString, expected);
    auto session = sessionOn(markerDocument([locked](AnimationComposition& c) { c.layers[1].locked = locked; }));
    auto editor = editorOn(*session);
    // The language changes after the editor was built, so the English rows pass only if the
    // message is worded at the moment of the refusal.
    setUiLanguage(english);
    const std::size_t steps = session->undoStack().size();

    // The signal carries its own layer and time, so neither the selected layer nor the playhead
    // plays a part here.
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->markerAdditionRequested(QStringLiteral("music"), time);

    QCOMPARE(message(*editor), expected);
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(compositionIn(*session).markers.empty());
    QVERIFY(find<QWidget>(*editor, "AnimationMarkerEditor")->isHidden());
}

void TestAnimationEditorMarkers::addMarkerAtExistingTimeOnlySelects_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("owner");
    QTest::newRow("layer marker") << "music"
                                  << "music";
    QTest::newRow("composition marker") << ""
                                        << "";
}

void TestAnimationEditorMarkers::addMarkerAtExistingTimeOnlySelects()
{
    QFETCH(QString, layer);
    QFETCH(QString, owner);
    // Source 4 s on the layer is composition time 5 s; the composition's own marker is at 5 s.
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        // Both lists hold a marker with the id "here". The ids alone can't show which one was
        // selected, so the check of the selection's owner is what tells them apart.
        c.layers[1].markers = {marker("other", 2'000'000), marker("here", 4'000'000)};
        c.markers = {marker("here", 5'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    const std::size_t steps = session->undoStack().size();

    Q_EMIT timeline->markerAdditionRequested(layer, 5'000'000);

    // An unchanged undo stack shows that the existing marker was selected and no second one was
    // stored at the same time.
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(QString::fromStdString(timeline->markerSelectionOwner()), owner);
    QCOMPARE(timelineSelection(*timeline), QStringList{QStringLiteral("here")});
    QVERIFY(!find<QWidget>(*editor, "AnimationMarkerEditor")->isHidden());
}

void TestAnimationEditorMarkers::movedAutomaticMarkersAreExcluded()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        c.layers[1].markers = {automaticMarker("a", 3'000'000), automaticMarker("b", 5'000'000),
                               marker("hand", 6'000'000)};
        // 3 s is already excluded, so moving marker "a" away from 3 s has to leave a single entry
        // for that time.
        c.layers[1].excludedOnsets = {1'000'000, 3'000'000};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();

    // The onset is dragged from 3.000 s to 3.200 s and the hand-set marker from 6 s to 6.5 s.
    std::vector<AnimationMarker> moved = markersOf(*session, "music");
    moved[0].timeUs = 3'200'000;
    moved[2].timeUs = 6'500'000;
    // The signal carries the owner's complete new marker list, not just the moved ones. The editor
    // has to compare it with the stored list to find out which automatic markers changed their
    // time.
    Q_EMIT timeline->markersEdited(QStringLiteral("music"), moved);

    QCOMPARE(session->undoStack().back().label, QStringLiteral("编辑标记"));
    QCOMPARE(markersOf(*session, "music"), moved);
    // Only the automatic marker's old time is remembered, once, in order.
    QCOMPARE(layerIn(*session, "music").excludedOnsets, (std::vector<std::int64_t>{1'000'000, 3'000'000}));
    // "b" moves from 5 s to 2.5 s, so 5 s joins the exclusions. "a" and "hand" are missing from
    // the new list, yet the 3.2 s where "a" stood isn't added: this path remembers moved markers,
    // not dropped ones.
    Q_EMIT timeline->markersEdited(QStringLiteral("music"), {automaticMarker("b", 2'500'000)});
    QCOMPARE(layerIn(*session, "music").excludedOnsets, (std::vector<std::int64_t>{1'000'000, 3'000'000, 5'000'000}));

    // A new analysis proposes nothing within 20 ms of the excluded 3.000 s, both ends included.
    Q_EMIT editor->findChild<MusicAnalysisPanel*>()->applyRequested(
        QStringLiteral("music"),
        MusicAnalysisChoice{{onset(2'979'999, 0.9), onset(2'980'000, 0.9), onset(3'000'000, 0.9), onset(3'020'000, 0.9),
                             onset(3'020'001, 0.9)},
                            std::nullopt,
                            2'900'000,
                            3'100'000});
    const std::vector<AnimationMarker>& markers = markersOf(*session, "music");
    // 2'979'999 is 20'001 µs from the excluded time and so just outside the tolerance, as is
    // 3'020'001 on the other side. They are 40'002 µs apart, so they don't suppress each other
    // either.
    QVERIFY(markerAt(markers, 2'979'999));
    QVERIFY(markerAt(markers, 3'020'001));
    for (std::int64_t skipped : {2'980'000, 3'000'000, 3'020'000})
        QVERIFY2(!markerAt(markers, skipped), qPrintable(QString::number(skipped)));
    // The message counts the markers that were added, two here, not the five that were proposed.
    QCOMPARE(message(*editor), QStringLiteral("2 个自动标记已应用；人工修正已保留，可撤销。"));
}

void TestAnimationEditorMarkers::deleteMarkersExcludesAutomaticOnes()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        // "b" is an automatic marker that was corrected by hand, and "c" lies at source 8 s, past
        // the clip's played part, which ends at 7 s. Both are still deleted and remembered like
        // "a".
        c.layers[1].markers = {automaticMarker("a", 3'000'000), automaticMarker("b", 5'000'000, true),
                               marker("hand", 6'000'000), marker("keep", 7'000'000), automaticMarker("c", 8'000'000)};
        c.markers = {marker("x", 1'000'000), marker("y", 2'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* markerEditor = find<QWidget>(*editor, "AnimationMarkerEditor");
    // The selection is deliberately not in order of time. The exclusions are expected in ascending
    // order all the same, so they can't simply follow the selection.
    const QStringList chosen{QStringLiteral("hand"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    timeline->setMarkerSelection(QStringLiteral("music"), chosen);
    // Timeline and editor each hold a selection. The call above sets the timeline's, and the
    // signal hands the same one to the editor, as a click on the markers would.
    Q_EMIT timeline->markerSelectionChanged(QStringLiteral("music"), chosen);
    QVERIFY(!markerEditor->isHidden());

    find<QToolButton>(*editor, "AnimationDeleteMarkers")->click();

    QCOMPARE(session->undoStack().back().label, QStringLiteral("删除标记"));
    QCOMPARE(markersOf(*session, "music"), (std::vector<AnimationMarker>{marker("keep", 7'000'000)}));
    // Automatic markers are remembered, corrected or not; hand-set ones are not.
    QCOMPARE(layerIn(*session, "music").excludedOnsets, (std::vector<std::int64_t>{3'000'000, 5'000'000, 8'000'000}));
    QVERIFY(markerEditor->isHidden());
    QVERIFY(timeline->selectedMarkerIds().empty());
    QVERIFY(timeline->markerSelectionOwner().empty());

    // Composition markers: ids compare exactly.
    Q_EMIT timeline->markerDeletionRequested(QString(), {QStringLiteral("X"), QStringLiteral("y")});
    QCOMPARE(markersOf(*session, ""), (std::vector<AnimationMarker>{marker("x", 1'000'000)}));
    const std::size_t steps = session->undoStack().size();
    // Deleting with an empty list of ids must not leave an empty step on the undo stack.
    Q_EMIT timeline->markerDeletionRequested(QString(), {});
    QCOMPARE(session->undoStack().size(), steps);
}

void TestAnimationEditorMarkers::lockedOrMissingTargetsAreIgnored_data()
{
    QTest::addColumn<int>("operation"); // 0 edit, 1 delete, 2 apply an analysis
    QTest::addColumn<QString>("layer");
    for (int operation : {0, 1, 2}) {
        const char* name = operation == 0 ? "edit" : operation == 1 ? "delete" : "apply";
        // `addRow` builds the row name from a printf-style format, which gives two rows for each
        // of the three operations.
        QTest::addRow("%s on a locked layer", name) << operation << "music";
        QTest::addRow("%s on a missing layer", name) << operation << "gone";
    }
}

void TestAnimationEditorMarkers::lockedOrMissingTargetsAreIgnored()
{
    QFETCH(int, operation);
    QFETCH(QString, layer);
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        c.layers[1].locked = true;
        c.layers[1].markers = {automaticMarker("a", 3'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* panel = editor->findChild<MusicAnalysisPanel*>();
    // A successful apply hides the panel, so it has to be visible beforehand for the last check to
    // mean anything.
    panel->show();
    // A copy, not a reference, because it is compared with the document after the operation.
    const AnimationAuthoring before = *session->document().animationAuthoring;
    const std::size_t steps = session->undoStack().size();

    // On an unlocked layer these would be ordinary changes: a move to 4 s, a deletion by a valid
    // id, and an onset at 5 s of a 30 s source. Only the lock or the missing layer stands in the
    // way.
    if (operation == 0)
        Q_EMIT timeline->markersEdited(layer, {automaticMarker("a", 4'000'000)});
    else if (operation == 1)
        Q_EMIT timeline->markerDeletionRequested(layer, {QStringLiteral("a")});
    else
        Q_EMIT panel->applyRequested(layer, MusicAnalysisChoice{{onset(5'000'000, 1)}, std::nullopt, 0, 30'000'000});

    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(*session->document().animationAuthoring == before);
    // These requests are dropped without a word, unlike adding a marker to a locked layer, which
    // shows a message.
    QVERIFY(message(*editor).isEmpty());
    QVERIFY(!panel->isHidden());
}

void TestAnimationEditorMarkers::analysisMergeKeepsCorrections()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        // One marker for each rule of the merge: "outside" stays because it is out of the analysed
        // range, "inside" is replaced as an uncorrected result, "corrected" stays because a user
        // changed it, and "hand" because no analysis made it.
        c.layers[1].markers = {automaticMarker("outside", 5'000'000), automaticMarker("inside", 12'000'000),
                               automaticMarker("corrected", 14'000'000, true), marker("hand", 16'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* panel = editor->findChild<MusicAnalysisPanel*>();
    editor->selectLayer(QStringLiteral("music"));
    find<QToolButton>(*editor, "AnimationAnalyzeMusic")->click();
    QVERIFY(!panel->isHidden());
    // Puts a preview on the timeline, so that the check for an empty preview at the end shows it
    // was really cleared.
    timeline->setMusicPreview(QStringLiteral("music"), {automaticMarker("", 9'000'000)}, std::nullopt);
    const std::size_t steps = session->undoStack().size();

    // The range is 10 s to 20 s of the source.
    Q_EMIT panel->applyRequested(
        QStringLiteral("music"),
        MusicAnalysisChoice{{onset(12'000'000, 0.9), onset(14'010'000, 0.8), onset(16'020'000, 0.7),
                             onset(16'020'001, 0.6), onset(18'000'000, 0.5), onset(18'015'000, 0.4)},
                            std::nullopt,
                            10'000'000,
                            20'000'000});

    // Removing the old markers and adding the new ones form a single undo step, so one undo brings
    // back the state before the analysis.
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("应用音乐分析"));
    const std::vector<AnimationMarker>& markers = markersOf(*session, "music");
    std::set<std::string> ids;
    for (const AnimationMarker& m : markers)
        ids.insert(m.id);
    // The set drops repeated ids, so equal sizes mean that the ids are unique across kept and new
    // markers.
    QCOMPARE(ids.size(), markers.size());
    QVERIFY(ids.count("outside") && ids.count("corrected") && ids.count("hand"));
    QVERIFY(!ids.count("inside"));
    // 14.010 s is 10 ms from a correction, 16.020 s exactly 20 ms from a hand-set marker, 18.015 s 15 ms after an
    // onset of this pass: none is added. 16.020001 s is 20.001 ms away.
    QCOMPARE(markers.size(), std::size_t(6));
    std::string analysisId;
    // These are the onsets that survive: three new markers, which together with the three kept
    // ones make the six counted above.
    for (const auto& [time, strength] : {std::pair{12'000'000, 0.9}, {16'020'001, 0.6}, {18'000'000, 0.5}}) {
        const AnimationMarker* added = markerAt(markers, time);
        QVERIFY2(added, qPrintable(QString::number(time)));
        QCOMPARE(added->id.size(), std::size_t(36));
        QVERIFY(added->name.empty());
        QCOMPARE(added->type, AnimationMarkerType::Onset);
        QCOMPARE(added->source, AnimationMarkerSource::Analysis);
        QVERIFY(!added->edited);
        QCOMPARE(added->strength, strength);
        QCOMPARE(added->analysisId.size(), std::size_t(36));
        // The first marker sets the reference and the others must match it: a pass gives its
        // markers one common analysis id.
        if (analysisId.empty())
            analysisId = added->analysisId;
        QCOMPARE(added->analysisId, analysisId);
    }
    QCOMPARE(message(*editor), QStringLiteral("3 个自动标记已应用；人工修正已保留，可撤销。"));
    // The panel's result is gone with its preview, and the panel is hidden.
    QVERIFY(panel->isHidden());
    QVERIFY(timeline->musicPreviewMarkers().empty());

    setUiLanguage(true);
    editor->applyLanguage(true);
    QVERIFY(session->undo(nullptr));
    // The four original markers are back, including "inside", which the merge had removed.
    QCOMPARE(markersOf(*session, "music").size(), std::size_t(4));
    panel->show();
    // The onset sits exactly on the end of the range and is still applied, so the upper limit is
    // inclusive.
    Q_EMIT panel->applyRequested(QStringLiteral("music"),
                                 MusicAnalysisChoice{{onset(20'000'000, 1.0)}, std::nullopt, 10'000'000, 20'000'000});
    QCOMPARE(message(*editor),
             QStringLiteral("1 automatic markers applied. Manual corrections were preserved; you can undo."));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("Apply music analysis"));
}

void TestAnimationEditorMarkers::beatGridKeptOrReplaced_data()
{
    QTest::addColumn<int>("layerGrid");  // 0 none, 1 from an analysis, 2 corrected by the user
    QTest::addColumn<int>("choiceGrid"); // 0 none, 1 as proposed, 2 corrected in the panel
    QTest::addColumn<bool>("replaced");
    // A grid corrected by the user gives way only to one that was itself corrected in the panel.
    // An uncorrected or missing grid takes any proposal, and a choice without a grid leaves the
    // layer's grid as it is.
    QTest::newRow("corrected grid, proposal") << 2 << 1 << false;
    QTest::newRow("corrected grid, corrected proposal") << 2 << 2 << true;
    QTest::newRow("analysed grid, proposal") << 1 << 1 << true;
    QTest::newRow("no grid, proposal") << 0 << 1 << true;
    QTest::newRow("corrected grid, no proposal") << 2 << 0 << false;
    QTest::newRow("no grid, no proposal") << 0 << 0 << false;
}

void TestAnimationEditorMarkers::beatGridKeptOrReplaced()
{
    QFETCH(int, layerGrid);
    QFETCH(int, choiceGrid);
    QFETCH(bool, replaced);
    std::optional<BeatGrid> before;
    if (layerGrid)
        before = grid(100, layerGrid == 2);
    // Capturing `before` by reference is fine because `markerDocument` calls the function before
    // it returns.
    auto session = sessionOn(markerDocument([&before](AnimationComposition& c) { c.layers[1].beatGrid = before; }));
    auto editor = editorOn(*session);
    MusicAnalysisChoice choice{{onset(3'000'000, 0.5)}, std::nullopt, 1'000'000, 7'000'000};
    // The tempo of 128 against the layer's 100 makes it visible which of the two grids ended up on
    // the layer.
    if (choiceGrid)
        choice.beatGrid = grid(128, choiceGrid == 2);

    Q_EMIT editor->findChild<MusicAnalysisPanel*>()->applyRequested(QStringLiteral("music"), choice);

    const std::optional<BeatGrid>& after = layerIn(*session, "music").beatGrid;
    // Comparing the optionals covers two cases at once: an existing grid that must stay untouched
    // and an absent one that must stay absent.
    if (!replaced) {
        QCOMPARE(after, before);
        return;
    }
    QVERIFY(after);
    // The grid is taken over as chosen except for its analysis id, which becomes that of the
    // markers added in the same pass. This holds for the corrected proposal too, whose own id
    // "corrected" is overwritten.
    BeatGrid expected = *choice.beatGrid;
    expected.analysisId = markerAt(layerIn(*session, "music").markers, 3'000'000)->analysisId;
    QCOMPARE(*after, expected);
}

void TestAnimationEditorMarkers::refusedAnalysisKeepsPanel()
{
    auto session = sessionOn(markerDocument());
    auto editor = editorOn(*session);
    auto* panel = editor->findChild<MusicAnalysisPanel*>();
    panel->show();
    const std::size_t steps = session->undoStack().size();

    // An onset beyond the 30 s source fails the document's check.
    Q_EMIT panel->applyRequested(QStringLiteral("music"),
                                 MusicAnalysisChoice{{onset(31'000'000, 0.5)}, std::nullopt, 0, 40'000'000});

    // 31 s lies inside the chosen range of 0 to 40 s, so it is the asset's length of 30 s that
    // makes the onset invalid. The change is then refused as a whole, without an undo step.
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(message(*editor), translateUiText(QStringLiteral("Invalid animation marker."), false));
    // Hiding the panel is reserved for a successful apply; after a refusal it stays open.
    QVERIFY(!panel->isHidden());
}

void TestAnimationEditorMarkers::editorPrunesVanishedSelection()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        c.markers = {marker("m1", 1'000'000), marker("m2", 2'000'000)};
    }));
    // "m3" is added in a change of its own, so that a single undo removes just this marker and
    // leaves "m1" and "m2".
    QVERIFY(commitChange(*session, [](ProjectDocument& document) {
        document.mutableAnimationAuthoring().compositions.front().markers.push_back(marker("m3", 3'000'000));
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // The marker about to vanish comes first in the selection, so the fields have to move on to
    // another one when it goes.
    const QStringList three{QStringLiteral("m3"), QStringLiteral("m1"), QStringLiteral("m2")};
    Q_EMIT timeline->markerSelectionChanged(QString(), three);
    QCOMPARE(find<QLineEdit>(*editor, "AnimationMarkerName")->isEnabled(), false);

    // No refresh is called here: the editor has to notice the undo through the session and drop
    // the id that no longer exists.
    QVERIFY(session->undo(nullptr));

    auto* markerEditor = find<QWidget>(*editor, "AnimationMarkerEditor");
    QVERIFY(!markerEditor->isHidden());
    QCOMPARE(markerEditor->findChild<QLabel*>()->text(), QStringLiteral("2 个标记 · 工程时间"));
    for (const char* name :
         {"AnimationMarkerName", "AnimationMarkerTime", "AnimationMarkerType", "AnimationApplyMarker"})
        QVERIFY2(!find<QWidget>(*editor, name)->isEnabled(), name);
    // Editing needs exactly one marker, but deleting works on several, so this button stays
    // enabled while the fields are disabled.
    QVERIFY(find<QWidget>(*editor, "AnimationDeleteMarkers")->isEnabled());
    // The fields show the first remaining selected marker; "删除标记" deletes only what remains.
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationMarkerTime")->value(), 1.0);
    find<QToolButton>(*editor, "AnimationDeleteMarkers")->click();
    QVERIFY(markersOf(*session, "").empty());
    QVERIFY(markerEditor->isHidden());
}

void TestAnimationEditorMarkers::editorOnLockedLayerIsReadOnly()
{
    // 12.345678 s uses all six decimals of the time field. It also lies past the clip's played
    // part and past the 10 s composition, so a field limited to either would show another value.
    AnimationMarker named = automaticMarker("a", 12'345'678);
    named.name = "鼓点";
    auto session = sessionOn(markerDocument([&named](AnimationComposition& c) {
        c.layers[1].locked = true;
        c.layers[1].markers = {named};
    }));
    auto editor = editorOn(*session);
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->markerSelectionChanged(QStringLiteral("music"),
                                                                                 {QStringLiteral("a")});

    auto* markerEditor = find<QWidget>(*editor, "AnimationMarkerEditor");
    QVERIFY(!markerEditor->isHidden());
    QCOMPARE(markerEditor->findChild<QLabel*>()->text(), QStringLiteral("1 个标记 · 原始音频时间"));
    // On a locked layer deleting is disabled as well, unlike with a selection of several markers.
    // The fields still show the marker's values, so it can be inspected.
    for (const char* name : {"AnimationMarkerName", "AnimationMarkerTime", "AnimationMarkerType",
                             "AnimationApplyMarker", "AnimationDeleteMarkers"})
        QVERIFY2(!find<QWidget>(*editor, name)->isEnabled(), name);
    QCOMPARE(find<QLineEdit>(*editor, "AnimationMarkerName")->text(), QStringLiteral("鼓点"));
    auto* time = find<QDoubleSpinBox>(*editor, "AnimationMarkerTime");
    QCOMPARE(time->value(), 12.345678);
    QCOMPARE(time->maximum(), 30.0); // the audio source's length, not the composition's
    QCOMPARE(time->suffix(), QStringLiteral(" 秒"));
    // The list's index 1 stands for the onset type; `applyEditsOneMarker` uses index 2 for a
    // section.
    QCOMPARE(find<QComboBox>(*editor, "AnimationMarkerType")->currentIndex(), 1);
    // The title and the unit must change in place, with the selection and the shown marker kept.
    editor->applyLanguage(true);
    QCOMPARE(markerEditor->findChild<QLabel*>()->text(), QStringLiteral("1 marker(s) · Source audio time"));
    QCOMPARE(time->suffix(), QStringLiteral(" s"));
}

void TestAnimationEditorMarkers::applyEditsOneMarker()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        c.layers[1].markers = {automaticMarker("a", 4'000'000), marker("b", 9'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    auto* apply = find<QToolButton>(*editor, "AnimationApplyMarker");
    Q_EMIT timeline->markerSelectionChanged(QStringLiteral("music"), {QStringLiteral("a")});
    // The surrounding blanks have to be gone once the name is stored.
    find<QLineEdit>(*editor, "AnimationMarkerName")->setText(QStringLiteral("  Drop  "));
    find<QDoubleSpinBox>(*editor, "AnimationMarkerTime")->setValue(4.35); // 4.35e6 is 4349999.99… in binary
    find<QComboBox>(*editor, "AnimationMarkerType")->setCurrentIndex(2);

    apply->click();

    QCOMPARE(session->undoStack().back().label, QStringLiteral("编辑标记"));
    const AnimationMarker& edited = markersOf(*session, "music").front();
    QCOMPARE(edited.name, std::string("Drop"));
    // Cutting the value off instead of rounding it would store 4'349'999.
    QCOMPARE(edited.timeUs, 4'350'000);
    QCOMPARE(edited.type, AnimationMarkerType::Section);
    // Correcting an automatic marker keeps its source and sets this flag; the flag is what
    // protects it when a later analysis is merged.
    QVERIFY(edited.edited);
    QCOMPARE(edited.source, AnimationMarkerSource::Analysis);
    QCOMPARE(markersOf(*session, "music").back(), marker("b", 9'000'000));
    // Since the time changed, the old 4 s is excluded, just as after a drag on the timeline.
    // Otherwise the next analysis could propose the onset there again.
    QCOMPARE(layerIn(*session, "music").excludedOnsets, std::vector<std::int64_t>{4'000'000});

    // Two markers selected, or a locked layer: nothing is applied.
    const std::size_t steps = session->undoStack().size();
    Q_EMIT timeline->markerSelectionChanged(QStringLiteral("music"), {QStringLiteral("a"), QStringLiteral("b")});
    // A disabled button ignores `click()`. Enabling it by force reaches the handler, which has to
    // check the selection and the lock for itself.
    apply->setEnabled(true);
    apply->click();
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(commitChange(*session, [](ProjectDocument& document) {
        document.mutableAnimationAuthoring().compositions.front().layers[1].locked = true;
    }));
    Q_EMIT timeline->markerSelectionChanged(QStringLiteral("music"), {QStringLiteral("b")});
    apply->setEnabled(true);
    apply->click();
    // The one extra step is the change that locked the layer; the click on the button added none.
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(markersOf(*session, "music").back(), marker("b", 9'000'000));
}

void TestAnimationEditorMarkers::renamingMarkerBeyondTheEndKeepsItsTime()
{
    // The composition was shortened to 10 s after a marker was set at 12.5 s.
    auto session = sessionOn(markerDocument([](AnimationComposition& c) { c.markers = {marker("late", 12'500'000)}; }));
    auto editor = editorOn(*session);
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->markerSelectionChanged(QString(), {QStringLiteral("late")});
    auto* time = find<QDoubleSpinBox>(*editor, "AnimationMarkerTime");
    QCOMPARE(time->value(), 12.5);
    // The limit is stretched to the marker's own time. With the composition's 10 s as the maximum,
    // the spin box would clamp 12.5 to 10, and applying a new name would silently move the marker.
    QCOMPARE(time->maximum(), 12.5);

    find<QLineEdit>(*editor, "AnimationMarkerName")->setText(QStringLiteral("尾声"));
    find<QToolButton>(*editor, "AnimationApplyMarker")->click();

    const AnimationMarker& renamed = markersOf(*session, "").front();
    QCOMPARE(renamed.name, std::string("尾声"));
    QCOMPARE(renamed.timeUs, 12'500'000);
}

void TestAnimationEditorMarkers::locate_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<qint64>("markerTime");
    QTest::addColumn<qint64>("playhead");

    // The playhead is marker time − source offset + layer start: 2 − 1 + 5 = 6 s. The locked row
    // expects the same, because locating doesn't change the document.
    QTest::newRow("layer marker") << "music" << qint64(5'000'000) << qint64(1'000'000) << false << qint64(2'000'000)
                                  << qint64(6'000'000);
    QTest::newRow("locked layer") << "music" << qint64(5'000'000) << qint64(1'000'000) << true << qint64(2'000'000)
                                  << qint64(6'000'000);
    // 1 − 3 + 0 gives −2 s, which is limited to the start of the composition.
    QTest::newRow("before the composition")
        << "music" << qint64(0) << qint64(3'000'000) << false << qint64(1'000'000) << qint64(0);
    // 5 − 0 + 8 gives 13 s, which is limited to the last microsecond before the 10 s end, because
    // the end itself no longer belongs to the composition. The marker also lies beyond the 2 s the
    // clip plays and can still be located.
    QTest::newRow("after the composition")
        << "music" << qint64(8'000'000) << qint64(0) << false << qint64(5'000'000) << qint64(9'999'999);
    QTest::newRow("composition marker") << "" << qint64(0) << qint64(0) << false << qint64(2'500'000)
                                        << qint64(2'500'000);
}

void TestAnimationEditorMarkers::locate()
{
    QFETCH(QString, owner);
    QFETCH(qint64, start);
    QFETCH(qint64, offset);
    QFETCH(bool, locked);
    QFETCH(qint64, markerTime);
    QFETCH(qint64, playhead);
    auto session = sessionOn(markerDocument([owner, start, offset, locked, markerTime](AnimationComposition& c) {
        AnimationLayer& music = c.layers[1];
        music.startUs = start;
        music.sourceOffsetUs = offset;
        // With 2 s the clip fits into the 10 s composition even in the row that starts it at 8 s.
        music.durationUs = 2'000'000;
        music.locked = locked;
        std::vector<AnimationMarker>& markers = owner.isEmpty() ? c.markers : music.markers;
        markers.push_back(marker("m", markerTime));
    }));
    auto editor = editorOn(*session);
    // Playback is started so that the check below can show that locating a marker stops it.
    editor->play();
    QVERIFY(editor->isPlaying());
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->markerSelectionChanged(owner, {QStringLiteral("m")});

    editorButton(*editor, QStringLiteral("定位"))->click();

    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), playhead);
    // The playhead field shows whole milliseconds. For 9'999'999 µs that is 9'999.999 ms, rounded
    // to 10'000, so the field reads 10 although the exact time is one microsecond less.
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->value(), std::round(playhead / 1e3) / 1e3);
}

void TestAnimationEditorMarkers::locateUsesFirstSelectedMarker()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        c.markers = {marker("early", 1'000'000), marker("late", 4'000'000)};
    }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // "late" is selected first although it comes second in time and in the list, so the result
    // shows that the order of selection decides.
    Q_EMIT timeline->markerSelectionChanged(QString(), {QStringLiteral("late"), QStringLiteral("early")});
    editorButton(*editor, QStringLiteral("定位"))->click();
    QCOMPARE(editor->currentTimeUs(), 4'000'000);

    // A marker that vanished leaves the playhead where it is.
    QVERIFY(commitChange(*session, [](ProjectDocument& document) {
        // Removes the last layer, which is "music".
        document.mutableAnimationAuthoring().compositions.front().layers.pop_back();
    }));
    // The owner "music" is gone, but the composition still has a marker with the id "late". The
    // lookup must not fall back to that one.
    Q_EMIT timeline->markerSelectionChanged(QStringLiteral("music"), {QStringLiteral("late")});
    editorButton(*editor, QStringLiteral("定位"))->click();
    QCOMPARE(editor->currentTimeUs(), 4'000'000);
}

void TestAnimationEditorMarkers::hideClearsBothSelections()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) { c.markers = {marker("m", 1'000'000)}; }));
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // Both selections are set, the timeline's by the call and the editor's by the signal, because
    // the button has to clear the two of them.
    timeline->setMarkerSelection(QString(), {QStringLiteral("m")});
    Q_EMIT timeline->markerSelectionChanged(QString(), {QStringLiteral("m")});
    auto* markerEditor = find<QWidget>(*editor, "AnimationMarkerEditor");
    QVERIFY(!markerEditor->isHidden());

    editorButton(*editor, QStringLiteral("收起"))->click();

    QVERIFY(markerEditor->isHidden());
    QVERIFY(timeline->selectedMarkerIds().empty());
    // A later refresh keeps it hidden: the editor's own selection is empty as well.
    editor->refresh();
    QVERIFY(markerEditor->isHidden());
}

void TestAnimationEditorMarkers::musicPreview_data()
{
    QTest::addColumn<MusicAnalysisChoice>("choice");
    // The onsets are given out of order, as the preview isn't required to receive them sorted.
    QTest::newRow("onsets and grid") << MusicAnalysisChoice{
        {onset(3'000'000, 0.25), onset(1'000'000, 0.75)}, grid(90, false), 1'000'000, 7'000'000};
    QTest::newRow("onsets only") << MusicAnalysisChoice{{onset(2'000'000, 1.0)}, std::nullopt, 0, 30'000'000};
    // An empty choice has to clear the markers and the grid of the earlier preview.
    QTest::newRow("empty choice") << MusicAnalysisChoice{};
}

void TestAnimationEditorMarkers::musicPreview()
{
    QFETCH(MusicAnalysisChoice, choice);
    auto session = sessionOn(markerDocument());
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    // Leaves an older preview with a marker and a grid on another layer. The new one must replace
    // layer, markers and grid, also where the choice offers nothing for them.
    timeline->setMusicPreview(QStringLiteral("box"), {automaticMarker("", 1)}, grid(60, false));
    const AnimationAuthoring before = *session->document().animationAuthoring;

    Q_EMIT editor->findChild<MusicAnalysisPanel*>()->previewChanged(QStringLiteral("music"), choice);

    QCOMPARE(timeline->musicPreviewLayerId(), std::string("music"));
    QCOMPARE(timeline->musicPreviewBeatGrid(), choice.beatGrid);
    // One unnamed automatic onset marker without id per proposed onset, with its time and strength.
    const std::vector<AnimationMarker>& shown = timeline->musicPreviewMarkers();
    QCOMPARE(shown.size(), choice.onsets.size());
    for (const AnimationMarker& m : shown) {
        QVERIFY(m.id.empty() && m.name.empty() && m.analysisId.empty() && !m.edited);
        QCOMPARE(m.type, AnimationMarkerType::Onset);
        QCOMPARE(m.source, AnimationMarkerSource::Analysis);
        // With equal sizes and distinct onsets, exactly one match per marker pairs them off one to
        // one, whatever order the timeline keeps them in.
        QCOMPARE(std::count(choice.onsets.begin(), choice.onsets.end(), onset(m.timeUs, m.strength)), 1);
    }
    // A preview lives in the timeline alone; the document changes when the choice is applied.
    QVERIFY(*session->document().animationAuthoring == before);
}

void TestAnimationEditorMarkers::analyzeButtonFollowsSelectedLayer()
{
    auto session = sessionOn(markerDocument([](AnimationComposition& c) {
        // A copy of the audio layer that differs in id and lock, so the lock alone explains why
        // the buttons are disabled for it.
        AnimationLayer locked = c.layers[1];
        locked.id = "locked";
        locked.locked = true;
        c.layers.push_back(locked);
    }));
    auto editor = editorOn(*session);
    auto* analyze = find<QToolButton>(*editor, "AnimationAnalyzeMusic");
    auto* panel = editor->findChild<MusicAnalysisPanel*>();
    auto* start = find<QPushButton>(*editor, "MusicAnalysisStart");
    QVERIFY(panel->isHidden());
    QVERIFY(!analyze->isEnabled());

    editor->selectLayer(QStringLiteral("music"));
    QVERIFY(analyze->isEnabled());
    QVERIFY(start->isEnabled());
    // The button works as a toggle: the first click shows the panel and the second hides it.
    analyze->click();
    QVERIFY(!panel->isHidden());
    analyze->click();
    QVERIFY(panel->isHidden());

    editor->selectLayer(QStringLiteral("locked"));
    QVERIFY(!analyze->isEnabled());
    QVERIFY(!start->isEnabled());
    // The rectangle is unlocked but has no sound, the other reason for the buttons to be disabled.
    editor->selectLayer(QStringLiteral("box"));
    QVERIFY(!analyze->isEnabled());
    QVERIFY(!start->isEnabled());
}

void TestAnimationEditorMarkers::analysisRunsThroughTheEditor()
{
    const QFileInfo file(m_click);
    ProjectDocument document = markerDocument([](AnimationComposition& c) {
        // The clip plays the whole file from the start, so source time and composition time are
        // equal and no click is cut off.
        c.layers[1].startUs = 0;
        c.layers[1].sourceOffsetUs = 0;
        c.layers[1].durationUs = 8'000'000;
    });
    AnimationAsset& song = document.mutableAnimationAuthoring().assets.front();
    // Path, length, size and modification time are set to those of the generated file, so that the
    // asset describes what is really on disk.
    song.path = m_click.toStdString();
    song.durationUs = 8'000'000;
    song.sourceBytes = file.size();
    song.sourceModifiedMs = file.lastModified().toMSecsSinceEpoch();
    auto session = sessionOn(document);
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();

    // Selecting the audio layer decodes its waveform for the timeline.
    editor->selectLayer(QStringLiteral("music"));
    // The macro keeps the event loop running while it waits, so results that arrive through it can
    // be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(timeline->cachedWaveform("song"), AnalysisWaitMs);

    find<QToolButton>(*editor, "AnimationAnalyzeMusic")->click();
    find<QPushButton>(*editor, "MusicAnalysisStart")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!timeline->musicPreviewMarkers().empty(), AnalysisWaitMs);
    QCOMPARE(timeline->musicPreviewLayerId(), std::string("music"));
    // Read before applying, because a successful apply clears the preview.
    const std::size_t proposed = timeline->musicPreviewMarkers().size();
    auto* apply = find<QPushButton>(*editor, "MusicAnalysisApply");
    // The preview's arrival isn't taken as a sign that the result can be applied, so the button
    // gets a wait of its own. A click while it is disabled would do nothing.
    QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), AnalysisWaitMs);

    apply->click();

    // The layer had no markers or exclusions before, so nothing is skipped and the number stored
    // equals the number previewed.
    QCOMPARE(markersOf(*session, "music").size(), proposed);
    QCOMPARE(message(*editor),
             QString::number(proposed) + QStringLiteral(" 个自动标记已应用；人工修正已保留，可撤销。"));
    QVERIFY(editor->findChild<MusicAnalysisPanel*>()->isHidden());
    QVERIFY(timeline->musicPreviewMarkers().empty());
}

// The `Q_OBJECT` class is defined in this source file, so moc's output for it has to be included
// below; without it the class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestAnimationEditorMarkers)
#include "tst_animationeditormarkers.moc"
