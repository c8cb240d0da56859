// Tests of the music analysis panel: settings, the status line, the grid controls, selection changes and Apply.
#include "animation/MusicAnalysisPanel.h"

#include "../media/MediaTestSupport.h"
#include "support/SettingsSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;

namespace {

// Upper limit for one wait, not a delay: the QTRY macros poll and go on as soon as their condition
// holds, so a quick analysis never costs the full two minutes.
constexpr int TaskWaitMs = 120000;

// Searches all levels below the panel for a widget with this type and object name. The callers use
// the result without a null check, so renaming a widget in the panel or changing its class ends
// the test run in a crash rather than a failed comparison.
template<typename T>
T* child(QWidget& panel, const char* name)
{
    return panel.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// Drives a real panel and controller through the panel's own widgets, which are looked up by
// object name. Two sound files are generated once for the whole run; each test copies one of them,
// describes the copy as an asset, cuts a layer out of it and hands both to the panel. Results are
// read back from the widgets, the status line and the spied signals. Since init() renews the work
// and settings folders, tests and data rows do not see each other's files or stored values.
class TestMusicAnalysisPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_fixtures;
    QString m_click;   // 8 s at 120 beats per minute
    QString m_silence; // 5 s
    // Holds the copies made by assetOf(). Replacing it deletes the previous test's copies, so a
    // test may touch or remove its file without harming the shared fixtures.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_settings;

    // Copies the fixture into the work folder and describes that copy as an imported audio asset.
    // The duration is taken on trust from the caller, so it has to match the length the fixture
    // was generated with. QFile::copy does not overwrite, so a second call with the same fixture
    // in one test would describe the copy already there.
    AnimationAsset assetOf(const QString& fixture, std::string id, std::int64_t durationUs)
    {
        const QString path = m_work->filePath(QFileInfo(fixture).fileName());
        QFile::copy(fixture, path);
        // Read after the copy, because size and modification time must be those of the copied
        // file. The panel refuses to apply once the file no longer matches them, as
        // applyIsRefused() shows.
        const QFileInfo info(path);
        AnimationAsset asset;
        asset.id = std::move(id);
        asset.name = "Song";
        asset.path = info.absoluteFilePath().toStdString();
        asset.kind = AnimationLayerKind::Audio;
        asset.durationUs = durationUs;
        asset.sourceBytes = info.size();
        asset.sourceModifiedMs = info.lastModified().toMSecsSinceEpoch();
        asset.hasAudio = true;
        return asset;
    }

    // Builds a layer that plays a cut of the asset: offset 2'000'000 with duration 3'000'000
    // covers second 2 to second 5 of the source. The position on the timeline keeps its default.
    // The fixed id "music" is what previewChanged reports as its first argument.
    static AnimationLayer layerOf(const AnimationAsset& asset, std::int64_t offsetUs, std::int64_t durationUs)
    {
        AnimationLayer layer;
        layer.id = "music";
        layer.assetId = asset.id;
        layer.kind = AnimationLayerKind::Audio;
        layer.sourceOffsetUs = offsetUs;
        layer.durationUs = durationUs;
        return layer;
    }

    // Starts an analysis and waits for its result.
    static void analyze(MusicAnalysisPanel& panel, MusicAnalysisController& controller)
    {
        // Created before the click, so that a result cannot arrive unnoticed. A check that fails
        // in this helper only leaves the helper; the calling test continues.
        QSignalSpy ready(&controller, &MusicAnalysisController::analysisReady);
        // Handing a layer to the panel can already occupy the controller, so the helper lets that
        // work finish before it expects Start to be enabled.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled());
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisStart"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, TaskWaitMs);
        // The result signal alone does not prove that the controller is idle. Waiting for that too
        // lets the caller check buttons or start a second analysis from a settled state.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
    }

    // The text depends on the panel's language, so tests that compare English wording call
    // applyLanguage(true) first.
    static QString status(QWidget& panel) { return child<QLabel>(panel, "MusicAnalysisStatus")->text(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_click = m_fixtures.filePath(QStringLiteral("click.wav"));
        m_silence = m_fixtures.filePath(QStringLiteral("silence.wav"));
        // The expression sounds a 1000 Hz tone for the first 0.01 s of each half second and is
        // silent otherwise. Over 8 s that gives 16 bursts, at 0, 0.5 and so on up to 7.5, which is
        // 120 per minute. The commas inside the expression are escaped because a plain comma
        // separates filters in an ffmpeg filter graph.
        QCOMPARE(mediatest::runFfmpeg({"-f", "lavfi", "-i",
                                       "aevalsrc='if(lt(mod(t\\,0.5)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)':s=24000:d=8",
                                       "-ac", "2", m_click}),
                 QString());
        // anullsrc has no end of its own; "-t 5" is what limits the file to five seconds.
        QCOMPARE(mediatest::runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=24000:cl=stereo", "-t", "5", m_silence}),
                 QString());
    }

    // Qt Test calls this before each test function and again before each data row. The settings
    // folder is chosen before the clear, so that the clear and the panels created later work on
    // the same store.
    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<QTemporaryDir>();
        testing::useSettingsFolder(m_settings->path());
        QSettings().clear();
    }

    void startsHiddenWithSettingsAndTexts()
    {
        // Written before the panel exists, because the panel is expected to pick up stored values
        // when it is constructed. The interval is deliberately not stored, so the 200 checked
        // below is the panel's own default.
        QSettings().setValue(QStringLiteral("music/sensitivity"), 70);
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        QCOMPARE(panel.objectName(), QStringLiteral("MusicAnalysisPanel"));
        QVERIFY(panel.isHidden());
        QCOMPARE(child<QSlider>(panel, "MusicAnalysisSensitivity")->value(), 70);
        QCOMPARE(child<QSpinBox>(panel, "MusicAnalysisInterval")->value(), 200);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisCancel")->isEnabled());
        QVERIFY(!child<QDoubleSpinBox>(panel, "MusicAnalysisBpm")->isEnabled());
        QVERIFY(child<QCheckBox>(panel, "MusicAnalysisOnsets")->isChecked());
        QVERIFY(!child<QCheckBox>(panel, "MusicAnalysisUseGrid")->isChecked());
        // Without a call to applyLanguage() the texts are Chinese, which is why tests that skip
        // that call compare Chinese wording.
        QCOMPARE(child<QPushButton>(panel, "MusicAnalysisStart")->text(), QStringLiteral("分析预览"));
        panel.applyLanguage(true);
        QCOMPARE(child<QPushButton>(panel, "MusicAnalysisStart")->text(), QStringLiteral("Analyze and preview"));
        QCOMPARE(status(panel),
                 QStringLiteral("Preview suggestions before applying. Existing effects keep their positions."));
    }

    // Two rows would leave the permitted tempo range and must stop at its edge: 30 halved is 15
    // but 20 is expected, and 300 doubled is 600 but 400 is expected. The other two rows stay
    // inside and show plain halving and doubling.
    void halfAndDoubleStayWithinLimits_data()
    {
        QTest::addColumn<double>("tempo");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("expected");
        QTest::newRow("half of 30") << 30.0 << QStringLiteral("减半") << 20.0;
        QTest::newRow("half of 120") << 120.0 << QStringLiteral("减半") << 60.0;
        QTest::newRow("double of 300") << 300.0 << QStringLiteral("加倍") << 400.0;
        QTest::newRow("double of 90") << 90.0 << QStringLiteral("加倍") << 180.0;
    }
    void halfAndDoubleStayWithinLimits()
    {
        QFETCH(double, tempo);
        QFETCH(QString, button);
        QFETCH(double, expected);
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        // The tempo buttons work on an analysed grid.
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        const AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        analyze(panel, controller);
        auto* bpm = child<QDoubleSpinBox>(panel, "MusicAnalysisBpm");
        // Set after the analysis, which fills this box with the detected tempo and would replace
        // an earlier value.
        bpm->setValue(tempo);
        // The buttons are found by their Chinese caption, since the panel stays in its starting
        // language. If no caption matched, the tempo would stay as set and the comparison below
        // would fail, because no row expects its starting tempo.
        for (QPushButton* candidate : panel.findChildren<QPushButton*>())
            if (candidate->text() == button)
                candidate->click();
        QCOMPARE(bpm->value(), expected);
    }

    void analysisPreviewsAndApplies()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        panel.applyLanguage(true);
        // Both signals carry the choice as their second argument, hence the index 1 wherever a spy
        // is read.
        QSignalSpy previews(&panel, &MusicAnalysisPanel::previewChanged);
        QSignalSpy applied(&panel, &MusicAnalysisPanel::applyRequested);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        const AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        child<QSlider>(panel, "MusicAnalysisSensitivity")->setValue(60);
        analyze(panel, controller);
        // Running an analysis has stored the settings by now. The interval is stored as well,
        // although the test never changed it.
        QCOMPARE(QSettings().value(QStringLiteral("music/sensitivity")).toInt(), 60);
        QCOMPARE(QSettings().value(QStringLiteral("music/minimumInterval")).toInt(), 200);
        QVERIFY(child<QCheckBox>(panel, "MusicAnalysisUseGrid")->isChecked());
        QVERIFY(std::abs(child<QDoubleSpinBox>(panel, "MusicAnalysisBpm")->value() - 120) < 1);
        // Only the end of the line is compared, because the number of markers in front of it
        // depends on the detection. The full text is printed on failure.
        QVERIFY2(status(panel).endsWith(
                     QStringLiteral(" candidate markers. The grid can be corrected manually. Applying can be undone.")),
                 qPrintable(status(panel)));
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        const auto preview = previews.last()[1].value<MusicAnalysisChoice>();
        QCOMPARE(previews.last()[0].toString(), QStringLiteral("music"));
        // The file holds 16 bursts. Asking for half of them leaves the detector some freedom while
        // still proving that it found the clicks.
        QVERIFY(preview.onsets.size() >= 8);
        QVERIFY(preview.beatGrid.has_value());
        QVERIFY(!preview.beatGrid->edited);

        // Correcting the grid marks it edited; the onsets can be left out.
        child<QSpinBox>(panel, "MusicAnalysisBeatsPerBar")->setValue(3);
        child<QCheckBox>(panel, "MusicAnalysisOnsets")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisApply"), Qt::LeftButton);
        QCOMPARE(applied.count(), 1);
        const auto choice = applied[0][1].value<MusicAnalysisChoice>();
        // Clearing the onset box empties the onset list but leaves the grid in the choice.
        QVERIFY(choice.onsets.empty());
        QCOMPARE(choice.beatGrid->beatsPerBar, 3);
        QVERIFY(choice.beatGrid->edited);
        QCOMPARE(choice.rangeStartUs, std::int64_t(0));
        QCOMPARE(choice.rangeEndUs, std::int64_t(8'000'000));
        QCOMPARE(choice.beatGrid->endUs, std::int64_t(8'000'000));
    }

    void trimChangeClearsTheResultButMovingKeepsIt()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        QSignalSpy previews(&panel, &MusicAnalysisPanel::previewChanged);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        analyze(panel, controller);
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());

        // Only the place on the timeline differs. The layer still plays the same part of the
        // source, so the result remains valid.
        AnimationLayer moved = layer;
        moved.startUs = 2'000'000;
        panel.setAudioLayer(&asset, &moved);
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());

        // Now covers second 1 to second 8 of the source. The end is where it was, so a changed
        // start of the cut is enough to drop the result.
        AnimationLayer trimmed = moved;
        trimmed.sourceOffsetUs = 1'000'000;
        trimmed.durationUs = 7'000'000;
        panel.setAudioLayer(&asset, &trimmed);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        // Dropping the result is announced through previewChanged with an empty choice, so a
        // listener can remove the markers it shows.
        QVERIFY(previews.last()[1].value<MusicAnalysisChoice>().isEmpty());

        // No audio layer at all disables Start.
        panel.setAudioLayer(nullptr, nullptr);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled());
    }

    void gridTurnedOnWithoutDetectedGridCountsAsEdited()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        panel.applyLanguage(true);
        QSignalSpy previews(&panel, &MusicAnalysisPanel::previewChanged);
        const AnimationAsset asset = assetOf(m_silence, "quiet", 5'000'000);
        const AnimationLayer layer = layerOf(asset, 0, 5'000'000);
        panel.setAudioLayer(&asset, &layer);
        analyze(panel, controller);
        QVERIFY(status(panel).endsWith(QStringLiteral("No stable beat detected. You may set the grid manually.")));
        QVERIFY(!child<QCheckBox>(panel, "MusicAnalysisUseGrid")->isChecked());
        QVERIFY(!child<QDoubleSpinBox>(panel, "MusicAnalysisBpm")->isEnabled());
        // Switching the grid on by hand is itself a correction: the choice is marked edited
        // although no grid value was typed. The preview is read right after this call, so the
        // panel has to emit it while handling the change.
        child<QCheckBox>(panel, "MusicAnalysisUseGrid")->setChecked(true);
        QVERIFY(child<QDoubleSpinBox>(panel, "MusicAnalysisBpm")->isEnabled());
        const auto choice = previews.last()[1].value<MusicAnalysisChoice>();
        QVERIFY(choice.beatGrid.has_value());
        QVERIFY(choice.beatGrid->edited);
        QCOMPARE(choice.beatGrid->originUs, std::int64_t(0));
    }

    // Both rows start from a successful analysis and break one condition for applying, each with
    // its own message.
    void applyIsRefused_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("file touched") << QStringLiteral("touched")
                                      << QStringLiteral("The music file changed. Reimport and analyze it again.");
        QTest::newRow("origin past the end")
            << QStringLiteral("origin")
            << QStringLiteral("The grid origin or analysis range exceeds the audio duration.");
    }
    void applyIsRefused()
    {
        QFETCH(QString, problem);
        QFETCH(QString, message);
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        panel.applyLanguage(true);
        QSignalSpy applied(&panel, &MusicAnalysisPanel::applyRequested);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        const AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        analyze(panel, controller);
        // Only the modification time moves, by ten seconds; content and size stay the same. The
        // refusal therefore rests on the time alone. QFile can set a file time only while the file
        // is open.
        if (problem == QLatin1String("touched")) {
            QFile file(QString::fromStdString(asset.path));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(10),
                                     QFileDevice::FileModificationTime));
        } else {
            // The box counts in seconds, so 9 lies beyond the 8 s of audio.
            child<QDoubleSpinBox>(panel, "MusicAnalysisGridOrigin")->setValue(9);
        }
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisApply"), Qt::LeftButton);
        QCOMPARE(applied.count(), 0);
        QCOMPARE(status(panel), message);
    }

    void fullSourceAnalysesTheWholeFile()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        QSignalSpy previews(&panel, &MusicAnalysisPanel::previewChanged);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        // The layer plays second 2 to second 5, so the two range settings give different results:
        // index 1 must report 0 to 8 s, index 0 the cut of the layer.
        const AnimationLayer layer = layerOf(asset, 2'000'000, 3'000'000);
        panel.setAudioLayer(&asset, &layer);
        child<QComboBox>(panel, "MusicAnalysisRange")->setCurrentIndex(1);
        analyze(panel, controller);
        auto choice = previews.last()[1].value<MusicAnalysisChoice>();
        QCOMPARE(choice.rangeStartUs, std::int64_t(0));
        QCOMPARE(choice.rangeEndUs, std::int64_t(8'000'000));

        child<QComboBox>(panel, "MusicAnalysisRange")->setCurrentIndex(0);
        analyze(panel, controller);
        choice = previews.last()[1].value<MusicAnalysisChoice>();
        QCOMPARE(choice.rangeStartUs, std::int64_t(2'000'000));
        QCOMPARE(choice.rangeEndUs, std::int64_t(5'000'000));
        // Onset times count from the start of the source, not of the cut. The range is half open,
        // so a click exactly at 5 s does not belong to it.
        for (const MusicOnset& onset : choice.onsets)
            QVERIFY(onset.timeUs >= 2'000'000 && onset.timeUs < 5'000'000);
    }

    // Only the words before the colon are translated. The reason comes through in English in both
    // languages.
    void aFailedAnalysisShowsItsReason_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::newRow("中文") << false
                              << QStringLiteral("音乐分析失败：Music source changed. Relocate or reimport it.");
        QTest::newRow("English") << true
                                 << QStringLiteral(
                                        "Music analysis failed: Music source changed. Relocate or reimport it.");
    }
    void aFailedAnalysisShowsItsReason()
    {
        QFETCH(bool, english);
        QFETCH(QString, text);
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        panel.applyLanguage(english);
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        QSignalSpy previews(&panel, &MusicAnalysisPanel::previewChanged);
        // The file was removed after its import.
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        // Removed only after assetOf() has recorded size and time, so the asset looks like a valid
        // import whose file is gone.
        QVERIFY(QFile::remove(QString::fromStdString(asset.path)));
        const AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        // Handing over the layer may already have caused failures, for example from the waveform.
        // They are counted once the controller is idle, so that the wait below sees exactly the
        // failure of the analysis.
        const int waveformFailures = int(failures.count());
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled());
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisStart"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), waveformFailures + 1, TaskWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QCOMPARE(status(panel), text);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisCancel")->isEnabled());
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled()); // it may be tried again
        QVERIFY(panel.findChild<QProgressBar*>()->isHidden());
        // Previews may be sent along the way, but none may offer markers or a grid from a failed
        // analysis.
        for (const QList<QVariant>& preview : previews)
            QVERIFY(preview[1].value<MusicAnalysisChoice>().isEmpty());
    }

    void aLockedLayerCanBeNeitherAnalysedNorApplied()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        QSignalSpy applied(&panel, &MusicAnalysisPanel::applyRequested);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        AnimationLayer locked = layerOf(asset, 0, 8'000'000);
        locked.locked = true;
        panel.setAudioLayer(&asset, &locked);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());

        // Unlocked (the same selection, a new copy of the layer): analysed as usual.
        const AnimationLayer unlocked = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &unlocked);
        analyze(panel, controller);
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());

        // Locked again: the result stays on show, but neither Start nor Apply is possible.
        AnimationLayer lockedAgain = unlocked;
        lockedAgain.locked = true;
        panel.setAudioLayer(&asset, &lockedAgain);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisStart")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        QVERIFY2(status(panel).contains(QStringLiteral(" 个候选标记。")), qPrintable(status(panel)));
        // A click on a disabled button has no effect, so this confirms that a locked layer cannot
        // be changed by way of Apply.
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisApply"), Qt::LeftButton);
        QCOMPARE(applied.count(), 0);
    }

    void cancelShowsItsOwnLine()
    {
        MusicAnalysisController controller;
        MusicAnalysisPanel panel(&controller);
        QSignalSpy failures(&controller, &MusicAnalysisController::failed);
        const AnimationAsset asset = assetOf(m_click, "click", 8'000'000);
        const AnimationLayer layer = layerOf(asset, 0, 8'000'000);
        panel.setAudioLayer(&asset, &layer);
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisStart"), Qt::LeftButton);
        QVERIFY(child<QPushButton>(panel, "MusicAnalysisCancel")->isEnabled());
        QTest::mouseClick(child<QPushButton>(panel, "MusicAnalysisCancel"), Qt::LeftButton);
        // Checked before the controller is idle: the cancel line must appear at once, not when the
        // background work has ended.
        QCOMPARE(status(panel), QStringLiteral("分析已取消，工程未改变。"));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), TaskWaitMs);
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisCancel")->isEnabled());
        QVERIFY(!child<QPushButton>(panel, "MusicAnalysisApply")->isEnabled());
        // Checked after the work has wound down, when a late failure would have been counted.
        // Cancelling must not be reported as a failed analysis.
        QCOMPARE(failures.count(), 0);
    }
};

// The moc file is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header.
ORVANE_TEST_MAIN(TestMusicAnalysisPanel)
#include "tst_musicanalysispanel.moc"
