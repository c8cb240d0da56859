// The animation editor's transport: playback on the clock, frame steps, scrubbing, undo and redo,
// preview refreshes that rebuild only what changed, the recording lock and the preview sound.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "i18n/UiLanguage.h"
#include "media/AnimationAudioController.h"
#include "media/AnimationPreviewController.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A 320 x 240 composition "comp" with two rectangles "a" and "b".
ProjectDocument twoBoxes(std::int64_t durationUs = 10'000'000, int fps = 25)
{
    // compositionOf() takes no frame rate, so it is set afterwards, before the document is built
    // from the composition.
    AnimationComposition composition =
        compositionOf({boxLayer("a", 10, 10, 50, 40), boxLayer("b", 100, 80, 60, 50)}, "comp", durationUs);
    // Both rectangles are stretched to the composition's full length, so they are present at every
    // playhead position a test chooses.
    for (AnimationLayer& layer : composition.layers)
        layer.durationUs = durationUs;
    composition.fps = fps;
    return canvasDocument(composition, 320, 240);
}

// Searches by object name, which stays the same in both languages, unlike the captions
// transportButton() compares.
template<typename T>
T* find(const QWidget& editor, const char* name)
{
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

// The transport button whose tooltip (or text) is `caption`.
QToolButton* transportButton(const QWidget& editor, const QString& caption)
{
    // The first button that matches wins. The captions given by the tests are Chinese, which fits
    // the language init() sets.
    for (QToolButton* button : editor.findChildren<QToolButton*>())
        if (button->toolTip() == caption || button->text() == caption)
            return button;
    // Names the caption in the log, so a tooltip that was changed or translated is quickly
    // recognised as the cause.
    qWarning("missing button %s", qPrintable(caption));
    return nullptr;
}

// Finds the timer that drives playback, or null while nothing plays. Direct children only, so
// timers inside child widgets do not count, and precise ones only, because QTimer is coarse unless
// told otherwise.
QTimer* activePlaybackTimer(const QWidget& editor)
{
    for (QTimer* timer : editor.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->isActive() && timer->timerType() == Qt::PreciseTimer)
            return timer;
    return nullptr;
}

// Sends a wheel event straight to the canvas; sendEvent() returns after it is handled, so the new
// zoom can be read at once. A delta of 240 is two notches of an ordinary wheel, at 120 each.
void zoomCanvas(AnimationCanvasWidget& canvas)
{
    const QPointF at(40, 30);
    QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
}

} // namespace

// Tests the transport without real time, recording or rendering. editorOn() connects the editor to
// a stepped clock, a recording state held in a member and a requester that merely notes each
// preview request; tests then move the clock and call playbackTick() themselves. Init() resets all
// three, so an editor must be built inside the test that uses it.
class TestAnimationEditorTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void playbackFollowsTheClock_data();
    void playbackFollowsTheClock();
    void playRunsAFrameTimer_data();
    void playRunsAFrameTimer();
    void playIsRefused();
    void frameSteps_data();
    void frameSteps();
    void stopKeepsThePlayhead();
    void playheadBox_data();
    void playheadBox();
    void sliderKeysPauseAndScrubResumesFromTheFrame();
    void undoRedoErrors_data();
    void undoRedoErrors();
    void selectCompositionResetsTheView();
    void fitBoundsResetsOnlyTheView();

    void playheadChangeMovesOnlyTheCursor();
    void recordingLocksThePreview();
    void cacheReleasedMessage_data();
    void cacheReleasedMessage();
    void soundFollowsPlaybackAndPauses();
    void soundErrorsShowOnTheMessageLine();

private:
    // Builds an editor on the session with its outside sources replaced. The callbacks capture
    // this test object, so the editor must not outlive it; every test keeps it in a local
    // variable.
    std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session)
    {
        auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
        // The state is read through a callback each time the editor asks, so setting
        // m_recordingState takes effect without any signal.
        editor->setRecordingStateSource([this] { return m_recordingState; });
        editor->setPlaybackClock(m_clock.source());
        // Notes the request and drops the document. No picture comes back, so a frame reaches the
        // canvas only if a test supplies one.
        editor->setPreviewRequester(
            [this](ProjectDocument, std::string compositionId, std::int64_t timeUs, std::int64_t key, bool playing) {
                m_requests.push_back({std::move(compositionId), timeUs, key, playing});
            });
        return editor;
    }

    // 0 means no recording. Tests use 1 for one that is starting and 2 for one that is running.
    int m_recordingState = 0;
    SteppedClock m_clock;
    // Requests in the order they were made. Tests that count them clear the list first, because
    // building and setting up an editor may add some.
    std::vector<PreviewRequest> m_requests;
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorTransport::initTestCase()
{
    // Comes before any editor is built, so nothing reads or writes the user's own settings. The
    // folder is a member because it is deleted with its QTemporaryDir.
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    useTestSettings(m_settingsFolder->path(), QStringLiteral("tst_animationeditortransport"));
}

void TestAnimationEditorTransport::init()
{
    // Chinese is the default here; transportButton() depends on it, since it looks buttons up by
    // their Chinese captions.
    setUiLanguage(false);
    QSettings().clear();
    m_recordingState = 0;
    m_clock = SteppedClock();
    m_requests.clear();
}

void TestAnimationEditorTransport::playbackFollowsTheClock_data()
{
    QTest::addColumn<qint64>("durationUs");
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("startSeconds");
    QTest::addColumn<qint64>("elapsedUs");
    QTest::addColumn<qint64>("playheadUs");
    // 2.03 s wraps to 0.03 s. A frame at 25 fps lasts 40'000 us, so 30'000 us is still inside
    // frame 0.
    QTest::newRow("2.03 s into a 2 s loop") << qint64(2'000'000) << 25 << 0.0 << qint64(2'030'000) << qint64(0);
    // 2.05 s wraps to 50'000 us, which lies in frame 1 and snaps down to 40'000.
    QTest::newRow("2.05 s into a 2 s loop") << qint64(2'000'000) << 25 << 0.0 << qint64(2'050'000) << qint64(40'000);
    // 1.5 s plus 0.7 s is 2.2 s; wrapped at 2 s this leaves 200'000 us, exactly frame 5.
    QTest::newRow("from 1.5 s, 0.7 s later") << qint64(2'000'000) << 25 << 1.5 << qint64(700'000) << qint64(200'000);
    // 1.05 s at 24 fps is frame 25.2, so frame 25, which starts at 25 / 24 s: 1'041'666 us with
    // the fraction cut off.
    QTest::newRow("snapped to a 24 fps frame")
        << qint64(10'000'000) << 24 << 0.0 << qint64(1'050'000) << qint64(1'041'666);
}

void TestAnimationEditorTransport::playbackFollowsTheClock()
{
    QFETCH(qint64, durationUs);
    QFETCH(int, fps);
    QFETCH(double, startSeconds);
    QFETCH(qint64, elapsedUs);
    QFETCH(qint64, playheadUs);
    auto session = sessionHolding(twoBoxes(durationUs, fps));
    auto editor = editorOn(*session);
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(startSeconds);
    editor->play();
    m_clock.advanceUs(elapsedUs / 2);
    editor->playbackTick(); // a tick samples the clock; it never adds up intervals
    // The remainder makes both halves add up to the full time. Row two shows why two ticks are
    // used: the first, at 1'025'000 us, snaps to 1'000'000. Counting on from there would give
    // 2'025'000 and frame 0, while the clock gives 2'050'000 and frame 1.
    m_clock.advanceUs(elapsedUs - elapsedUs / 2);
    editor->playbackTick();
    QCOMPARE(editor->currentTimeUs(), playheadUs);
    QVERIFY(editor->isPlaying());
    // The preview is asked for the snapped time, not the raw clock time, and is told that playback
    // is running.
    QCOMPARE(m_requests.back().timeUs, playheadUs);
    QVERIFY(m_requests.back().playing);
    editor->pause();
}

void TestAnimationEditorTransport::playRunsAFrameTimer_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("10 fps") << 10 << false << 100;
    // Intervals are whole milliseconds, rounded down: 1000 / 24 is 41.67 and gives 41, 1000 / 60
    // gives 16 and 1000 / 120 gives 8. The lost fraction does not add up, because each tick reads
    // the clock.
    QTest::newRow("24 fps") << 24 << true << 41;
    QTest::newRow("60 fps") << 60 << false << 16;
    QTest::newRow("120 fps") << 120 << false << 8;
}

void TestAnimationEditorTransport::playRunsAFrameTimer()
{
    QFETCH(int, fps);
    QFETCH(bool, english);
    QFETCH(int, intervalMs);
    auto session = sessionHolding(twoBoxes(10'000'000, fps));
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    auto* button = find<QToolButton>(*editor, "AnimationPlayPause");
    // No playback timer may run before the first click, otherwise finding one after it would prove
    // nothing.
    QVERIFY(!activePlaybackTimer(*editor));
    button->click();
    QTimer* timer = activePlaybackTimer(*editor);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), intervalMs);
    QVERIFY(!timer->isSingleShot());
    // The tooltip names what the next click will do, so it reads "Pause" while playing.
    QCOMPARE(button->toolTip(), english ? QStringLiteral("Pause") : QStringLiteral("暂停"));
    button->click();
    QVERIFY(!editor->isPlaying());
    QCOMPARE(button->toolTip(), english ? QStringLiteral("Play") : QStringLiteral("播放"));
}

void TestAnimationEditorTransport::playIsRefused()
{
    // The recording state is still 0 here, so the refusal comes from the session, which was given
    // no document.
    ProjectSession empty;
    auto bare = editorOn(empty);
    bare->play();
    QVERIFY(!bare->isPlaying());

    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    // No recordingChanged signal is sent: play() has to ask for the state itself, and a recording
    // that is only starting already blocks it.
    m_recordingState = 1; // starting
    editor->play();
    QVERIFY(!editor->isPlaying());
}

void TestAnimationEditorTransport::frameSteps_data()
{
    QTest::addColumn<qint64>("durationUs");
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("startSeconds");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<qint64>>("playheads");
    // 10 s at 24 fps has frames 0 to 239, and frame 239 starts at 9'958'333 us. The next step
    // would reach 10'000'000, so it is held at the duration less 1 us, and a further step stays
    // there.
    QTest::newRow("last and beyond at 24 fps")
        << qint64(10'000'000) << 24 << 0.0 << QStringList{"末帧", "下一帧", "下一帧"}
        << QList<qint64>{9'958'333, 9'999'999, 9'999'999};
    // 0.01 s is less than one frame of 40'000 us, so a step back would go below zero and is held
    // at 0.
    QTest::newRow("previous stops at zero")
        << qint64(10'000'000) << 25 << 0.01 << QStringList{"上一帧"} << QList<qint64>{0};
    // The composition is shorter than a single frame, so its last frame is also its first.
    QTest::newRow("1 ms at 1 fps") << qint64(1000) << 1 << 0.0 << QStringList{"末帧"} << QList<qint64>{0};
    QTest::newRow("first frame") << qint64(10'000'000) << 25 << 3.0 << QStringList{"第一帧"} << QList<qint64>{0};
}

void TestAnimationEditorTransport::frameSteps()
{
    QFETCH(qint64, durationUs);
    QFETCH(int, fps);
    QFETCH(double, startSeconds);
    QFETCH(QStringList, steps);
    QFETCH(QList<qint64>, playheads);
    auto session = sessionHolding(twoBoxes(durationUs, fps));
    auto editor = editorOn(*session);
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(startSeconds);
    for (int i = 0; i < steps.size(); ++i) {
        // Playback is started again before every step, so each button is shown to pause it by
        // itself.
        editor->play();
        transportButton(*editor, steps[i])->click();
        QVERIFY(!editor->isPlaying());
        QCOMPARE(editor->currentTimeUs(), playheads[i]);
    }
    // The read-outs follow: the playhead box and the slider's frame.
    QCOMPARE(find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->value(),
             std::round(double(playheads.back()) / 1000.0) / 1000.0);
}

void TestAnimationEditorTransport::stopKeepsThePlayhead()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    editor->play();
    m_clock.advanceUs(1'230'000);
    editor->playbackTick();
    // 1'230'000 us is 30.75 frames of 40'000 us, so the playhead stands on frame 30. Stopping must
    // neither rewind it nor move it off that frame.
    QCOMPARE(editor->currentTimeUs(), 1'200'000);
    transportButton(*editor, QStringLiteral("停止"))->click();
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), 1'200'000);
}

void TestAnimationEditorTransport::playheadBox_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("playheadUs");
    QTest::newRow("inside") << 2.5 << qint64(2'500'000);
    // Values past the end are held at the duration less 1 us, so the playhead remains inside the
    // 10 s composition.
    QTest::newRow("past the end") << 3600.0 << qint64(9'999'999);
    // A typed time is not snapped: 1000 us stays as it is although a frame lasts 40'000 us.
    QTest::newRow("a thousandth") << 0.001 << qint64(1000);
}

void TestAnimationEditorTransport::playheadBox()
{
    QFETCH(double, seconds);
    QFETCH(qint64, playheadUs);
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    // Started first so that the test also shows that typing a time pauses playback.
    editor->play();
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(seconds);
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), playheadUs);
}

void TestAnimationEditorTransport::sliderKeysPauseAndScrubResumesFromTheFrame()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    auto* slider = find<QSlider>(*editor, "AnimationTimeSlider");
    editor->play();
    // The slider counts frames, so 10 means 10 x 40'000 us.
    slider->setValue(10); // arrow keys: not held down
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), 400'000);

    editor->play();
    // Pressing and releasing the handle frames the value change, which marks it as a drag. Unlike
    // the key press above, a drag begun during playback leaves the editor playing afterwards.
    slider->setSliderDown(true);
    slider->setValue(50);
    slider->setSliderDown(false);
    QVERIFY(editor->isPlaying());
    // Frame 50 is 2'000'000 us; 100'000 us later the clock stands at frame 52.5, which snaps to
    // frame 52, or 2'080'000. Time from before the drag must not count.
    m_clock.advanceUs(100'000);
    editor->playbackTick();
    QCOMPARE(editor->currentTimeUs(), 2'080'000); // played on from the dragged frame
    editor->pause();
}

void TestAnimationEditorTransport::undoRedoErrors_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("undo") << "AnimationUndo" << false << QStringLiteral("没有可撤销的操作。");
    QTest::newRow("undo, English") << "AnimationUndo" << true << QStringLiteral("Nothing to undo.");
    QTest::newRow("redo") << "AnimationRedo" << false << QStringLiteral("没有可重做的操作。");
}

void TestAnimationEditorTransport::undoRedoErrors()
{
    QFETCH(QString, button);
    QFETCH(bool, english);
    QFETCH(QString, text);
    // Set before the editor is built, and applyLanguage() is not called: the message line takes
    // its language from the global setting.
    setUiLanguage(english);
    ProjectSession session;
    auto editor = editorOn(session);
    // The converted name is a temporary that lives to the end of this statement, long enough for
    // the lookup; the pointer must not be stored.
    find<QToolButton>(*editor, button.toLatin1().constData())->click();
    QCOMPARE(find<QLabel>(*editor, "AnimationMessage")->text(), text);
}

void TestAnimationEditorTransport::selectCompositionResetsTheView()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    // The editor is never shown, so the canvas gets a size by hand that contains the point
    // zoomCanvas() uses.
    canvas->resize(400, 300);
    zoomCanvas(*canvas);
    // Confirms that the wheel changed the zoom; without this the later comparison with 1.0 could
    // pass with nothing reset.
    QVERIFY(canvas->zoom() != 1.0);
    editor->selectLayer(QStringLiteral("a"));
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(3);
    editor->play();
    // Choosing the current composition again is not skipped as a no-op: it pauses, rewinds, clears
    // the layer selection and restores the view.
    editor->selectComposition("comp"); // the same one again
    QVERIFY(!editor->isPlaying());
    QCOMPARE(editor->currentTimeUs(), 0);
    QCOMPARE(editor->selectedLayerId(), std::string());
    QCOMPARE(canvas->zoom(), 1.0);
    QCOMPARE(canvas->pan(), QPointF());
}

void TestAnimationEditorTransport::fitBoundsResetsOnlyTheView()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    canvas->resize(400, 300);
    // Layer and playhead are set to values other than their defaults, so it shows if the button
    // touches them. Selecting a composition would clear both.
    editor->selectLayer(QStringLiteral("a"));
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(3);
    zoomCanvas(*canvas);
    QVERIFY(canvas->zoom() != 1.0);
    transportButton(*editor, QStringLiteral("适应边界"))->click();
    QCOMPARE(canvas->zoom(), 1.0);
    QCOMPARE(canvas->pan(), QPointF());
    QCOMPARE(editor->currentTimeUs(), 3'000'000);
    QCOMPARE(editor->selectedLayerId(), std::string("a"));
}

// A playhead or selection change only moves the timeline's cursor; a new revision rebuilds its data.
// The timeline is first given a stand-in composition and asset list: a full rebuild would replace them.
void TestAnimationEditorTransport::playheadChangeMovesOnlyTheCursor()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    auto* timeline = editor->findChild<AnimationTimelineWidget*>();
    AnimationAsset standIn = audioAsset("standin", 2'000'000);
    timeline->setComposition(compositionOf({audioLayer("probe", "standin", 0, 1'000'000)}, "comp"), "", 0);
    timeline->setAssets({standIn});
    timeline->setWaveform(QStringLiteral("standin"), {0.5f, 0.25f});
    QVERIFY(timeline->cachedWaveform("standin"));
    // Drops the requests made during setup, so the two below belong to the frame step and the
    // layer selection.
    m_requests.clear();

    transportButton(*editor, QStringLiteral("下一帧"))->click();
    editor->selectLayer(QStringLiteral("b"));
    QCOMPARE(timeline->visibleRows().size(), std::size_t(1));
    QVERIFY(timeline->cachedWaveform("standin"));
    QCOMPARE(m_requests.size(), std::size_t(2));
    QCOMPARE(m_requests.back().compositionId, std::string("comp"));
    QCOMPARE(m_requests.back().timeUs, 40'000);
    // The key is twice the session's revision, so it changes when the project does and not when
    // the playhead or selection moves.
    QCOMPARE(m_requests.back().key, std::int64_t(session->revision() * 2));
    QVERIFY(!m_requests.back().playing);

    std::uint64_t revisionSeen = 0;
    // Notes the revision at the moment the change is announced, and the request's key is compared
    // with that value instead of one read after the edit returns.
    connect(session.get(), &ProjectSession::documentChanged, editor.get(), [&] { revisionSeen = session->revision(); });
    editor->editComposition(
        QStringLiteral("动画名称"), [](AnimationComposition& c) { c.name = "renamed"; }, false);
    QCOMPARE(timeline->visibleRows().size(), std::size_t(2));
    QVERIFY(!timeline->cachedWaveform("standin"));
    QCOMPARE(m_requests.back().key, std::int64_t(revisionSeen * 2));
}

void TestAnimationEditorTransport::recordingLocksThePreview()
{
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    canvas->setFramePicture(QImage(8, 8, QImage::Format_RGB32));
    editor->play();
    // The state is set before the signal goes out, because the editor reads the state from its
    // source when it reacts.
    m_recordingState = 2;
    Q_EMIT panel->recordingChanged(true);
    QVERIFY(!editor->isPlaying());
    QVERIFY(!canvas->isEnabled());

    // While recording neither the canvas nor the timeline follows the editor, and nothing is rendered.
    m_requests.clear();
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->timeRequested(40'000);
    editor->selectLayer(QStringLiteral("a"));
    // The editor itself still takes the new time and remembers the selection; the canvas is merely
    // not told, which the next check shows.
    QCOMPARE(editor->currentTimeUs(), 40'000);
    QCOMPARE(canvas->selectedLayerId(), std::string());
    QVERIFY(m_requests.empty());
    // A frame that arrives during recording, such as one requested earlier, must leave the canvas
    // alone, including its message.
    Q_EMIT editor->findChild<AnimationPreviewController*>()->frameReady(QImage(4, 4, QImage::Format_RGB32),
                                                                        QStringLiteral("预览失败"));
    QCOMPARE(canvas->message(), QString());

    m_recordingState = 0;
    Q_EMIT panel->recordingChanged(false);
    QVERIFY(canvas->isEnabled());
    // When the lock ends the canvas catches up with the selection made meanwhile, and a single
    // request at the current playhead covers all that was held back.
    QCOMPARE(canvas->selectedLayerId(), std::string("a"));
    QCOMPARE(m_requests.size(), std::size_t(1));
    QCOMPARE(m_requests.back().timeUs, 40'000);
}

void TestAnimationEditorTransport::cacheReleasedMessage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << false << QStringLiteral("预览缓存已释放，素材和综合结果保留。");
    QTest::newRow("English") << true
                             << QStringLiteral("Preview cache released. Media and captured results are retained.");
}

void TestAnimationEditorTransport::cacheReleasedMessage()
{
    QFETCH(bool, english);
    QFETCH(QString, text);
    // Both settings are switched, the global one and the editor's own, so the whole editor is in
    // the row's language.
    setUiLanguage(english);
    auto session = sessionHolding(twoBoxes());
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    m_requests.clear();
    Q_EMIT editor->findChild<AnimationPreviewController*>()->cacheCleared();
    QCOMPARE(find<QLabel>(*editor, "AnimationMessage")->text(), text);
    QCOMPARE(m_requests.size(), std::size_t(1)); // the picture is asked for again
}

// The preview sound gets every refresh and stops with every pause.
void TestAnimationEditorTransport::soundFollowsPlaybackAndPauses()
{
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    QVERIFY(writeSilentWav(tone, 2000));
    ProjectDocument document = twoBoxes();
    AnimationAsset asset = audioAsset("tone", 2'000'000);
    asset.path = tone.toStdString();
    asset.width = asset.height = 1;
    asset.sourceBytes = 0; // not compared with the file
    // Asset and layer go into the document before the session is made from it, so the editor knows
    // the sound from its first refresh.
    document.mutableAnimationAuthoring().assets.push_back(asset);
    document.mutableAnimationAuthoring().compositions[0].layers.push_back(audioLayer("music", "tone", 0, 2'000'000));
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    auto* sound = editor->findChild<AnimationAudioController*>();
    QVERIFY(sound);
    // Looked up anew on each call, because players are created and removed as the playhead moves
    // and a kept pointer could outlive its player.
    const auto players = [sound] { return sound->findChildren<QMediaPlayer*>(QStringLiteral("AnimationAudioPlayer")); };
    QCOMPARE(players().size(), 1); // the layer sounds at the playhead
    editor->play();
    // Starting playback keeps the one player for the layer and does not add a second.
    QCOMPARE(players().size(), 1);
    editor->pause();
    // The player is paused and kept, not removed, since the playhead still lies within the layer.
    QCOMPARE(players().front()->playbackState(), QMediaPlayer::PausedState);

    // Past the layer's end the voice goes.
    find<QDoubleSpinBox>(*editor, "AnimationPlayhead")->setValue(3);
    // The layer ends at 2 s and the composition at 10 s, so 3 s is a valid position at which
    // nothing sounds.
    QCOMPARE(players().size(), 0);
}

void TestAnimationEditorTransport::soundErrorsShowOnTheMessageLine()
{
    ProjectDocument document = twoBoxes();
    // No sound file is written for this asset, unlike in the test above, so the controller has
    // nothing to open.
    AnimationAsset asset = audioAsset("gone", 2'000'000);
    asset.width = asset.height = 1;
    document.mutableAnimationAuthoring().assets.push_back(asset);
    document.mutableAnimationAuthoring().compositions[0].layers.push_back(audioLayer("music", "gone", 0, 2'000'000));
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    // The error appears as soon as the editor is built, without playing, and names the asset
    // concerned.
    QCOMPARE(find<QLabel>(*editor, "AnimationMessage")->text(), QStringLiteral("音频素材缺失或已被替换：gone"));
}

ORVANE_TEST_MAIN(TestAnimationEditorTransport)
#include "tst_animationeditortransport.moc"
