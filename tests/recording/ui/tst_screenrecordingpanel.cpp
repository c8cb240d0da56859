// The recording panel in a window beside a widget named "AnimationCanvas": the start checks (region,
// the preview inside it, microphone permission), settings, the state display and marker, the progress
// line, the window watch (close and move during a recording) and the language switch.
#include "../RecordingFakes.h"
#include "../RecordingTestSupport.h"
#include "i18n/UiLanguage.h"
#include "recording/ui/RecordingRegionIndicator.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "support/ModalDialogs.h"
#include "support/SettingsSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::recordingtest;

namespace {

using State = ScreenRecordingService::State;

// A plain frame of 64 × 48, the same size as the region most of the tests below choose.
QImage filled(QColor colour)
{
    QImage image(QSize(64, 48), QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Each test gets a fresh window holding the panel and, as its sibling, the canvas that stands for
// the animation preview. The window owns both; the plain pointers are valid from init to cleanup.
// The service is fed by the fake sources and a fake ffmpeg, so a whole recording can run without
// capturing the screen.
class TestScreenRecordingPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared before the window, like the temporary folder, so both are still there when the
    // window and its panel are destroyed.
    FakeSources sources;
    std::unique_ptr<QWidget> window;
    ScreenRecordingPanel* panel = nullptr;
    QWidget* canvas = nullptr;

    // The "app" folder is the one init installs the fake ffmpeg in.
    ScreenRecordingService::Seams seams() { return fakeSeams(sources, dir->filePath(QStringLiteral("app"))); }

    // Returns null for an unknown name, and the callers use the result directly, so a renamed
    // control crashes the test.
    template<typename T>
    T* child(const char* name) const
    {
        return panel->findChild<T*>(QLatin1String(name));
    }
    QLabel* hint() const
    {
        // The last label of the panel doubles as its status line.
        return panel->findChildren<QLabel*>().last();
    }
    ScreenRecordingService* service() const { return panel->recordingService(); }
    // Worked out anew on each call, because tests move the window and the canvas with it.
    QRect canvasGlobal() const { return QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()); }

    // Frames `global` (global logical coordinates on the primary display) through the selector.
    void chooseRegion(const QRect& global)
    {
        // The selector and the panel's region both count from the display's own top-left corner,
        // not from that of the whole desktop.
        const QRect local = global.translated(-QGuiApplication::primaryScreen()->geometry().topLeft());
        // The driver must exist before chooseRegion() is called: the selector is modal, so the
        // call returns only once the driver has answered the dialog.
        testing::ModalDialogDriver driver([local](QDialog* dialog) {
            // Both end points count in a drawn selection, and bottomRight() is the last pixel
            // inside the rectangle, so this drag gives exactly the rectangle asked for.
            QTest::mousePress(dialog, Qt::LeftButton, Qt::NoModifier, local.topLeft());
            QTest::mouseMove(dialog, local.bottomRight());
            QTest::mouseRelease(dialog, Qt::LeftButton, Qt::NoModifier, local.bottomRight());
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        panel->chooseRegion();
        // Exactly one dialog was opened and answered; without this check a region left from before
        // could pass for the new one.
        QCOMPARE(driver.handled, 1);
        QCOMPARE(panel->region(), local);
    }

    // Needs a region clear of the preview, or the start is refused and the wait below runs out. It
    // works in either language, since the progress line is accepted in both.
    void bringToRecording()
    {
        // Leaves the screen as the recording's one source; the microphone box is off by default.
        child<QCheckBox>("RecordingSystemAudio")->setChecked(false);
        // Hands over a frame before the start, so that the recording has a picture to begin with.
        sources.frames->capture(filled(Qt::red));
        QTest::mouseClick(child<QPushButton>("RecordingStart"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(service()->state(), State::Recording, 60000);
        // The clock runs once ffmpeg reads: the first progress. A Stop before it saves nothing.
        QTRY_VERIFY_WITH_TIMEOUT(hint()->text().contains(QStringLiteral("● 录制中")) ||
                                     hint()->text().contains(QStringLiteral("● Recording")),
                                 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The microphone paths (a granted permission reaching the service's "no microphone" refusal, the
        // microphone box without inputs) need a machine without audio inputs, while scripts/test and many
        // desktops offer one: this process never reaches a sound server. Qt's audio back end connects on
        // first use, after this.
        qputenv("PULSE_SERVER", "unix:/nonexistent/orvane-no-sound-server/native");
        // Shows that the variable took effect. It is also a first use of Qt's audio back end, so
        // it must not move above qputenv.
        QVERIFY(QMediaDevices::audioInputs().isEmpty());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Comes before any QSettings use, so that clear() empties the test's own settings and not
        // the user's.
        testing::useSettingsFolder(dir->filePath(QStringLiteral("settings")));
        QSettings().clear();
        // Recordings go into the temporary folder instead of the default place in the user's home.
        QSettings().setValue(QStringLiteral("recording/outputDirectory"), dir->filePath(QStringLiteral("out")));
        // false means Chinese, the language most of the expected texts are in.
        setUiLanguage(false);
        // Renews the sources before the panel is built on them; frames and counters of the test
        // before are gone.
        sources = FakeSources{};
        QVERIFY(!installFakeFfmpeg(dir->filePath(QStringLiteral("app")), X264Line + AacLine).isEmpty());

        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        // The canvas does not exist yet when the panel is constructed, so the panel has to look
        // for it later.
        panel = new ScreenRecordingPanel(window.get(), seams());
        canvas = new QWidget(window.get());
        canvas->setObjectName(QStringLiteral("AnimationCanvas"));
        // The refusal texts name this size, 200 × 150, and the tests compare it literally.
        canvas->setFixedSize(200, 150);
        layout->addWidget(panel);
        layout->addWidget(canvas);
        // The offset leaves space around the window, so that a region can reach 20 px beyond the
        // canvas on each side and still lie on the display.
        window->move(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(100, 100));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(20); // the panel watches its window from the next event-loop turn
    }

    void cleanup()
    {
        // A failed test may leave a recording running. It has to come to its end before the window
        // is destroyed and the next init replaces the folder and the sources. The panel is null if
        // init failed early.
        if (panel && service()->state() != State::Idle) {
            service()->stop();
            QTRY_COMPARE_WITH_TIMEOUT(service()->state(), State::Idle, 60000);
        }
        // Deletes the panel and the canvas too, hence the two resets after it.
        window.reset();
        panel = nullptr;
        canvas = nullptr;
    }

    void controlsAndSettingsAtStart_data()
    {
        QTest::addColumn<QVariant>("storedRate");
        QTest::addColumn<int>("rate");
        // An invalid QVariant means that the test stores nothing, so the row shows the default.
        QTest::newRow("none stored") << QVariant() << 48000;
        QTest::newRow("44100") << QVariant(44100) << 44100;
        // The chooser has only 44.1 and 48 kHz; a stored rate that it doesn't offer falls back to
        // 48000 instead of leaving nothing selected.
        QTest::newRow("22050 selects 48 kHz") << QVariant(22050) << 48000;
    }
    void controlsAndSettingsAtStart()
    {
        QFETCH(QVariant, storedRate);
        QFETCH(int, rate);
        // init stored a folder for the other tests; without it the field shows the default.
        QSettings().remove(QStringLiteral("recording/outputDirectory"));
        if (storedRate.isValid())
            QSettings().setValue(QStringLiteral("recording/audioSampleRate"), storedRate);
        // The panel from init was built before these settings were written, so the test needs a
        // second one. Without a parent it is destroyed at the end of this function.
        ScreenRecordingPanel fresh(nullptr, seams());
        QCOMPARE(fresh.objectName(), QStringLiteral("ScreenRecordingPanel"));
        auto* sampleRate = fresh.findChild<QComboBox*>(QStringLiteral("RecordingAudioSampleRate"));
        QCOMPARE(sampleRate->currentData().toInt(), rate);
        QVERIFY(fresh.findChild<QLineEdit*>()->text().endsWith(QStringLiteral("Orvane/Recordings")));
        QCOMPARE(fresh.findChild<QComboBox*>(QStringLiteral("RecordingScreen"))->count(),
                 QGuiApplication::screens().size());
        QVERIFY(fresh.findChild<QCheckBox*>(QStringLiteral("RecordingSystemAudio"))->isChecked());
        QVERIFY(!fresh.findChild<QCheckBox*>(QStringLiteral("RecordingMicrophone"))->isChecked());
        QVERIFY(!fresh.findChild<QPushButton*>(QStringLiteral("RecordingStop"))->isEnabled());
        QVERIFY(fresh.findChild<QPushButton*>(QStringLiteral("RecordingStart"))->isEnabled());
    }

    void startNeedsARegionWithoutThePreview()
    {
        QTest::mouseClick(child<QPushButton>("RecordingStart"), Qt::LeftButton);
        QCOMPARE(hint()->text(), QStringLiteral("请先框选录制区域。"));
        QCOMPARE(service()->state(), State::Idle);

        // 20 px more on each side makes a 240 × 190 region with the whole preview inside.
        chooseRegion(canvasGlobal().adjusted(-20, -20, 20, 20));
        QTest::mouseClick(child<QPushButton>("RecordingStart"), Qt::LeftButton);
        // The refusal says where the preview is, in the display's own coordinates.
        const QPoint place = canvasGlobal().topLeft() - QGuiApplication::primaryScreen()->geometry().topLeft();
        QCOMPARE(hint()->text(),
                 QStringLiteral("录制区域包含动画预览，会产生画面递归。请移动Orvane窗口，或选择另一个屏幕上的区域。\n"
                                "动画预览在该显示器上位于 (%1, %2)，大小 200 × 150。")
                     .arg(place.x())
                     .arg(place.y()));
        QCOMPARE(service()->state(), State::Idle);
        // The refusal is already on display when the language changes. The panel must render it
        // again with the same coordinates, so it can't keep the finished text alone.
        setUiLanguage(true);
        panel->applyLanguage(true);
        QCOMPARE(hint()->text(),
                 QStringLiteral("The recording region contains the animation preview and would capture "
                                "itself. Move Orvane or select a region on another screen.\n"
                                "On that display the animation preview is at (%1, %2), 200 × 150 in size.")
                     .arg(place.x())
                     .arg(place.y()));
        setUiLanguage(false);
        panel->applyLanguage(false);

        // A hidden preview can't record itself, so the region refused above is now accepted
        // unchanged.
        canvas->hide();
        QSignalSpy recording(panel, &ScreenRecordingPanel::recordingChanged);
        QTest::mouseClick(child<QPushButton>("RecordingStart"), Qt::LeftButton);
        // Read right after the click, with no event loop in between: the start is synchronous up
        // to this state.
        QCOMPARE(service()->state(), State::Starting);
        QCOMPARE(hint()->text(), QStringLiteral("正在启动录屏，请允许系统的屏幕与录音权限提示…"));
        // The panel announces the recording as soon as it is starting, once, and doesn't wait for
        // the first frame.
        QCOMPARE(recording.size(), 1);
        QCOMPARE(recording.at(0).at(0).toBool(), true);
        QVERIFY(!child<QPushButton>("RecordingStart")->isEnabled());
        QVERIFY(child<QPushButton>("RecordingStop")->isEnabled());
        // The values used are remembered.
        QCOMPARE(QSettings().value(QStringLiteral("recording/audioSampleRate")).toInt(), 48000);
        QCOMPARE(QSettings().value(QStringLiteral("recording/outputDirectory")).toString(),
                 QDir::cleanPath(dir->filePath(QStringLiteral("out"))));
        auto* marker = panel->findChild<RecordingRegionIndicator*>();
        QVERIFY(marker->isVisible());
        // The marker already shows its active look while the service is starting.
        QVERIFY(marker->active());
    }

    void microphonePermission_data()
    {
        QTest::addColumn<int>("status");   // MicrophonePermission
        QTest::addColumn<int>("answer");   // -1 never asked, 0 refused, 1 granted
        QTest::addColumn<QString>("text"); // the hint afterwards
        const QString denied = QStringLiteral("麦克风权限未允许，可在系统设置中开启。");
        // Granted, the service itself refuses: this test runs without a microphone.
        const QString started = QStringLiteral("没有可用的麦克风。");
        QTest::newRow("granted") << int(MicrophonePermission::Granted) << -1 << started;
        QTest::newRow("denied") << int(MicrophonePermission::Denied) << -1 << denied;
        QTest::newRow("asked and granted") << int(MicrophonePermission::Undetermined) << 1 << started;
        QTest::newRow("asked and refused") << int(MicrophonePermission::Undetermined) << 0 << denied;
    }
    void microphonePermission()
    {
        QFETCH(int, status);
        QFETCH(int, answer);
        QFETCH(QString, text);
        int asked = 0;
        MicrophonePermissionProvider provider;
        provider.status = [status] { return MicrophonePermission(status); };
        // Counts the calls and answers from a later turn of the event loop, as a system prompt
        // would. The panel has to go on after requestStart() has returned.
        provider.request = [&asked, answer](std::function<void(bool)> reply) {
            ++asked;
            QTimer::singleShot(0, [reply, answer] { reply(answer == 1); });
        };
        panel->setMicrophonePermissionProvider(provider);
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        // The box is disabled on a machine without inputs; setChecked() works all the same, where
        // a click would do nothing.
        child<QCheckBox>("RecordingMicrophone")->setChecked(true);
        panel->requestStart();
        QTRY_COMPARE(hint()->text(), text);
        // Only an undetermined permission may lead to a question. One already granted or denied is
        // used as it stands.
        QCOMPARE(asked, answer < 0 ? 0 : 1);
        // No row gets to record: either the panel stops at the permission or the service finds no
        // microphone.
        QCOMPARE(service()->state(), State::Idle);
    }

    void theStartChecksTheRegionAgainAfterThePermission_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        QTest::newRow("another display selected") << "display" << QStringLiteral("请重新框选录制区域。");
        QTest::newRow("the preview moved into the region")
            << "move" << QStringLiteral("录制区域包含动画预览，请重新框选。");
    }
    void theStartChecksTheRegionAgainAfterThePermission()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        // The permission's answer arrives later; meanwhile the region is lost or the preview moves into it.
        std::function<void(bool)> answer;
        MicrophonePermissionProvider provider;
        provider.status = [] { return MicrophonePermission::Undetermined; };
        // Keeps the reply instead of calling it, so the test decides when the answer comes and can
        // change things before it does.
        provider.request = [&answer](std::function<void(bool)> reply) { answer = std::move(reply); };
        panel->setMicrophonePermissionProvider(provider);
        // 30 px right of the canvas: moving the window 40 px brings the canvas into it.
        const QRect beside(canvasGlobal().topRight() + QPoint(30, 0), QSize(100, 100));
        chooseRegion(beside);
        child<QCheckBox>("RecordingMicrophone")->setChecked(true);
        panel->requestStart();
        // The panel has asked by now; calling an empty std::function further down would throw.
        QVERIFY(answer);
        if (change == QStringLiteral("display")) {
            auto* screens = child<QComboBox>("RecordingScreen");
            // The null screen pointer stands for a display that is not there. Choosing the entry
            // makes the panel drop its region, so the check after the answer finds none.
            screens->addItem(QStringLiteral("another"), QVariant::fromValue<QObject*>(nullptr));
            screens->setCurrentIndex(screens->count() - 1);
        } else {
            window->move(window->pos() + QPoint(40, 0));
            // The window system may carry out a move later, so the test waits until the canvas
            // really overlaps before it answers.
            QTRY_VERIFY(canvasGlobal().intersects(beside));
        }
        answer(true);
        QString expected = text;
        if (change == QStringLiteral("move")) {
            // Read after the move, since the message names the place where the preview is now, not
            // where it was when the region was chosen.
            const QPoint place = canvasGlobal().topLeft() - QGuiApplication::primaryScreen()->geometry().topLeft();
            expected +=
                QStringLiteral("\n动画预览在该显示器上位于 (%1, %2)，大小 200 × 150。").arg(place.x()).arg(place.y());
        }
        QCOMPARE(hint()->text(), expected);
        QCOMPARE(service()->state(), State::Idle);
        // The sum is zero only if neither the screen nor an audio source was started.
        QCOMPARE(sources.screenStarts + sources.audioStarts, 0);
        // Nothing was started, so nothing was remembered.
        QVERIFY(!QSettings().contains(QStringLiteral("recording/audioSampleRate")));
    }

    // The choosers keep no width of the language they were first shown in: after a switch from Chinese the
    // microphone chooser's placeholder and the rate's items fit whole.
    void theChoosersFitTheirTextsAfterASwitch()
    {
        setUiLanguage(false);
        panel->applyLanguage(false);
        // A failed QVERIFY leaves the function at once; the guard still puts the language back,
        // which is a setting of the whole process.
        const auto restoreLanguage = qScopeGuard([this] {
            setUiLanguage(false);
            panel->applyLanguage(false);
        });
        // Lets the panel settle with its Chinese texts first, so that a width kept from them would
        // show after the switch.
        QCoreApplication::processEvents();
        // The microphone chooser is reached by position, third among the combo boxes; a new
        // chooser placed before it would shift this index.
        auto* microphones = panel->findChildren<QComboBox*>().at(2);
        auto* rates = child<QComboBox>("RecordingAudioSampleRate");
        const int chineseWidth = microphones->sizeHint().width();
        setUiLanguage(true);
        panel->applyLanguage(true);
        QCOMPARE(microphones->placeholderText(), QStringLiteral("No microphone detected"));
        // Strictly wider than the text alone, because the chooser also has to fit its frame and
        // arrow.
        QVERIFY2(microphones->sizeHint().width() >
                     microphones->fontMetrics().horizontalAdvance(microphones->placeholderText()),
                 qPrintable(QStringLiteral("%1 px wide, was %2 px in Chinese")
                                .arg(microphones->sizeHint().width())
                                .arg(chineseWidth)));
        for (int row = 0; row < rates->count(); ++row)
            QVERIFY(rates->sizeHint().width() > rates->fontMetrics().horizontalAdvance(rates->itemText(row)));
    }

    void withoutInputsTheMicrophoneIsOff_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("中文") << false << QStringLiteral("未检测到麦克风，请连接录音输入设备。")
                              << QStringLiteral("未检测到麦克风");
        QTest::newRow("English") << true << QStringLiteral("No microphone detected. Connect an audio input device.")
                                 << QStringLiteral("No microphone detected");
    }
    void withoutInputsTheMicrophoneIsOff()
    {
        QFETCH(bool, english);
        QFETCH(QString, tip);
        QFETCH(QString, placeholder);
        setUiLanguage(english);
        panel->applyLanguage(english);
        auto* box = child<QCheckBox>("RecordingMicrophone");
        auto* list = panel->findChildren<QComboBox*>().at(2);
        // Run after each event that refreshes the list. An empty list shows its reason twice:
        // briefly as the placeholder and in full as the box's tool tip.
        const auto checkOff = [&] {
            QVERIFY(!box->isEnabled());
            QVERIFY(!box->isChecked());
            QCOMPARE(box->toolTip(), tip);
            QCOMPARE(list->count(), 0);
            QVERIFY(!list->isEnabled());
            QCOMPARE(list->placeholderText(), placeholder);
        };
        checkOff();
        // A refresh (the device list changed) unchecks a checked box again.
        box->setChecked(true);
        panel->refreshMicrophones();
        checkOff();
        // And so does the refresh after a recording.
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        bringToRecording();
        QVERIFY(!box->isEnabled());
        // Checked in the middle of the recording, so that it is the refresh on the way back to
        // idle that must clear it.
        box->setChecked(true);
        service()->stop();
        QTRY_COMPARE_WITH_TIMEOUT(service()->state(), State::Idle, 60000);
        checkOff();
        setUiLanguage(false);
    }

    void progressShowsWholeMinutes_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<quint64>("repeated");
        QTest::addColumn<quint64>("dropped");
        QTest::addColumn<QString>("text");
        // 3725000 ms are 3725 s, or 62 × 60 + 5. The minutes run on past 59 and no hours appear.
        QTest::newRow("an hour") << false << qint64(3725000) << quint64(7) << quint64(0)
                                 << QStringLiteral("● 录制中 62:05 · 补帧 7 · 停止后保存到素材库");
        QTest::newRow("seconds") << false << qint64(5000) << quint64(0) << quint64(0)
                                 << QStringLiteral("● 录制中 00:05 · 补帧 0 · 停止后保存到素材库");
        // Frames the encoder could not take are named once there are any.
        QTest::newRow("dropped frames") << false << qint64(65000) << quint64(3) << quint64(29)
                                        << QStringLiteral("● 录制中 01:05 · 补帧 3 · 丢帧 29 · 停止后保存到素材库");
        QTest::newRow("dropped frames, English")
            << true << qint64(65000) << quint64(3) << quint64(29)
            << QStringLiteral("● Recording 01:05 · Repeated frames 3 · Dropped frames 29 · Stop to save to the "
                              "media library");
    }
    void progressShowsWholeMinutes()
    {
        QFETCH(bool, english);
        QFETCH(qint64, durationMs);
        QFETCH(quint64, repeated);
        QFETCH(quint64, dropped);
        QFETCH(QString, text);
        setUiLanguage(english);
        // This test changes only the global language and doesn't call applyLanguage: the line is
        // composed when the signal arrives, in the language then in force.
        const auto restoreLanguage = qScopeGuard([] { setUiLanguage(false); });
        // Emitted on the service's behalf, so the figures are exact and no recording has to run
        // for an hour.
        Q_EMIT service()->progress(durationMs, repeated, dropped);
        QCOMPARE(hint()->text(), text);
    }

    // A recording that stopped by itself says why, then where it was saved; a language switch
    // afterwards tells both in the other language.
    void aRecordingStoppedBeforeTheUserSaysWhy_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("writtenMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("switched");
        // These figures are the same in all rows: 12400 ms are shown as 00:12, cut to whole
        // seconds.
        const QString chineseFigures = QStringLiteral("视频时长 00:12 · 补帧 3 · 丢帧 34");
        const QString englishFigures = QStringLiteral("Video length 00:12 · Repeated frames 3 · Dropped frames 34");
        const QString chineseDiskFull = QStringLiteral("磁盘空间不足，录制已停止。\n已保存：/v/a.mp4\n") +
                                        chineseFigures +
                                        QStringLiteral("\n已录制 00:14，文件只保留了 00:12，其后的画面和声音已丢失。");
        const QString englishDiskFull =
            QStringLiteral("Recording stopped because the disk is full.\nSaved: /v/a.mp4\n") + englishFigures +
            QStringLiteral("\nRecorded 00:14; the file keeps only 00:12, the picture and sound after that are lost.");
        // Here 12400 ms were written and 12400 ms are in the file, so neither a reason nor a line
        // about a loss appears.
        QTest::newRow("stopped by the user")
            << false << QString() << 12400 << QStringLiteral("已保存：/v/a.mp4\n") + chineseFigures
            << QStringLiteral("Saved: /v/a.mp4\n") + englishFigures;
        // 14200 ms were recorded but the file holds 12400, so the text names 00:14 and 00:12 and
        // says that the rest is lost.
        QTest::newRow("disk full") << false << QStringLiteral("磁盘空间不足，录制已停止。") << 14200 << chineseDiskFull
                                   << englishDiskFull;
        // The service gives its reason in Chinese whatever the language; the panel has to
        // translate it for display.
        QTest::newRow("disk full, English")
            << true << QStringLiteral("磁盘空间不足，录制已停止。") << 14200 << englishDiskFull << chineseDiskFull;
    }
    // After the recording the panel tells where it went and what the file holds, with the final figures: the
    // frames dropped while Stop wrote out the waiting ones count too, though the last progress showed fewer.
    // What its end lost is named; a language switch renders all of it again.
    void aRecordingStoppedBeforeTheUserSaysWhy()
    {
        QFETCH(bool, english);
        QFETCH(QString, reason);
        QFETCH(int, writtenMs);
        QFETCH(QString, text);
        QFETCH(QString, switched);
        setUiLanguage(english);
        panel->applyLanguage(english);
        const auto restoreLanguage = qScopeGuard([this] {
            setUiLanguage(false);
            panel->applyLanguage(false);
        });
        QSignalSpy saved(panel, &ScreenRecordingPanel::saved);
        // An earlier progress with 19 dropped frames. The text must show the 34 of the summary, so
        // the figures can't come from the last progress.
        Q_EMIT service()->progress(11000, 3, 19);
        RecordingSummary summary;
        summary.durationMs = 12400;
        summary.frames = 310;
        summary.writtenMs = writtenMs;
        summary.repeatedFrames = 3;
        summary.droppedFrames = 34;
        // The path is a mere text here: the panel shows it and passes it on without needing a file
        // there.
        Q_EMIT service()->saved(QStringLiteral("/v/a.mp4"), reason, summary);
        QCOMPARE(hint()->text(), text);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QStringLiteral("/v/a.mp4"));
        setUiLanguage(!english);
        panel->applyLanguage(!english);
        QCOMPARE(hint()->text(), switched);
    }

    void aRecordingIsSavedAndAnnounced()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        QSignalSpy saved(panel, &ScreenRecordingPanel::saved);
        QSignalSpy preview(panel, &ScreenRecordingPanel::previewReady);
        bringToRecording();
        // Frames reach the preview while the recording is still running.
        QTRY_VERIFY(!preview.isEmpty());
        // Its own close button does nothing while recording.
        QSignalSpy closing(panel, &ScreenRecordingPanel::closeRequested);
        QVERIFY(!child<QPushButton>("RecordingStop")->isHidden());
        QTest::mouseClick(child<QPushButton>("RecordingStop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
        // Only the first line is compared, as the figures below it depend on how long this run
        // took.
        QCOMPARE(hint()->text().section(u'\n', 0, 0), QStringLiteral("已保存：%1").arg(saved.at(0).at(0).toString()));
        // Stopping and saving must not ask for the panel to be closed.
        QCOMPARE(closing.size(), 0);
        QVERIFY(child<QPushButton>("RecordingStart")->isEnabled());
    }

    void theCloseButtonWorksOnlyWhileIdle()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        QSignalSpy closing(panel, &ScreenRecordingPanel::closeRequested);
        bringToRecording();
        // The close button has no object name here and is taken by position; the caption check
        // after it catches a changed order.
        auto* close = panel->findChildren<QPushButton*>().at(3);
        QCOMPARE(close->property("recordingCaption").toString(), QStringLiteral("关闭"));
        close->setEnabled(true); // disabled while recording; even a click that gets through is ignored
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(closing.size(), 0);
        service()->stop();
        QTRY_COMPARE_WITH_TIMEOUT(service()->state(), State::Idle, 60000);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(closing.size(), 1);
        // The marker must not outlast the request to close the panel.
        QVERIFY(!panel->findChild<RecordingRegionIndicator*>()->isVisible());
    }

    void closingTheWindowStopsTheRecording()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        QSignalSpy saved(panel, &ScreenRecordingPanel::saved);
        bringToRecording();
        QTest::qWait(100);
        // close() returns false when the close event was refused: the panel starts the stop and
        // keeps the window open so that the file can be finished.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(service()->state(), State::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
        // The refused close is not made up for after saving; the window stays until it is closed
        // again.
        QVERIFY(window->isVisible());
    }

    void movingThePreviewIntoTheRegionStops()
    {
        // A region 30 px right of the canvas; moving the window that far brings the canvas into it.
        const QRect beside(canvasGlobal().topRight() + QPoint(30, 0), QSize(100, 100));
        chooseRegion(beside);
        QSignalSpy saved(panel, &ScreenRecordingPanel::saved);
        bringToRecording();
        // The region starts 30 px right of the canvas's last column, so after 20 px there are
        // still 9 free columns between them.
        window->move(window->pos() + QPoint(20, 0)); // not yet
        // Gives the move time to be delivered and checked, so that "still recording" is a real
        // result.
        QTest::qWait(200);
        QCOMPARE(service()->state(), State::Recording);
        // 40 px in all takes the canvas 11 columns into the region. The panel stops by itself, and
        // what was recorded so far is saved.
        window->move(window->pos() + QPoint(20, 0));
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
    }

    void theMarkerFollowsPanelAndState()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        auto* marker = panel->findChild<RecordingRegionIndicator*>();
        QVERIFY(marker->isVisible());
        QVERIFY(!marker->active());
        // The region at (900, 500) with the 6 px ring around it: 64 + 12 = 76 and 48 + 12 = 60.
        QCOMPARE(marker->geometry(),
                 QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(894, 494), QSize(76, 60)));
        // While idle the marker shows only together with its panel.
        panel->hide();
        QVERIFY(!marker->isVisible());
        panel->show();
        QVERIFY(marker->isVisible());
        bringToRecording();
        QVERIFY(marker->active());
        panel->hide();
        QVERIFY(marker->isVisible()); // a running recording keeps it
        // The marker goes in the same call that begins the stop, before the file has been written.
        service()->stop();
        QVERIFY(!marker->isVisible()); // saving
        QTRY_COMPARE_WITH_TIMEOUT(service()->state(), State::Idle, 60000);
        QVERIFY(!marker->isVisible()); // idle and the panel hidden
    }

    void anotherDisplayClearsTheRegion()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        // The panel's first label describes the region; it starts with the size and later gives
        // the reason why the region was dropped.
        QVERIFY(panel->findChildren<QLabel*>().first()->text().startsWith(QStringLiteral("64 × 48")));
        auto* screens = child<QComboBox>("RecordingScreen");
        // An entry without a screen is enough to act as another display, so the test doesn't need
        // a second one.
        screens->addItem(QStringLiteral("another"), QVariant::fromValue<QObject*>(nullptr));
        screens->setCurrentIndex(screens->count() - 1);
        // A region counts from its own display's corner and would mean a different place on
        // another one, so it is not carried over.
        QCOMPARE(panel->region(), QRect());
        QCOMPARE(panel->findChildren<QLabel*>().first()->text(), QStringLiteral("请重新框选区域"));
        QVERIFY(!panel->findChild<RecordingRegionIndicator*>()->isVisible());
    }

    void aDisplayChangeStopsAndClearsTheRegion()
    {
        chooseRegion(QRect(QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(900, 500), QSize(64, 48)));
        QSignalSpy saved(panel, &ScreenRecordingPanel::saved);
        bringToRecording();
        QTest::qWait(100);
        QScreen* screen = QGuiApplication::primaryScreen();
        // The geometry sent is the one the display already has. Unlike the selector, which ignores
        // an equal rectangle, the panel treats any such signal as a change.
        QVERIFY(QMetaObject::invokeMethod(screen, "geometryChanged", Q_ARG(QRect, screen->geometry())));
        // Both the stop and the loss of the region happen within the signal, so they are checked
        // without waiting.
        QCOMPARE(service()->state(), State::Stopping);
        QCOMPARE(panel->region(), QRect());
        QCOMPARE(panel->findChildren<QLabel*>().first()->text(), QStringLiteral("显示器发生变化，请重新框选区域"));
        // Losing the region doesn't cost the recording: the part made before the change is still
        // saved.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
        QVERIFY(!panel->findChild<RecordingRegionIndicator*>()->isVisible());
    }

    void theSaveLocationIsChosen()
    {
        QStringList asked;
        // Replaces the system's folder dialog and notes the title and the starting folder that it
        // was given.
        panel->setFolderChooser([&asked](QWidget*, const QString& title, const QString& start) {
            asked << title << start;
            return QStringLiteral("/chosen/folder");
        });
        const QString before = panel->findChild<QLineEdit*>()->text();
        // The folder has to exist for the picker to start in it; otherwise it would open in the
        // nearest one above that does.
        QVERIFY(QDir().mkpath(before));
        QTest::mouseClick(panel->findChildren<QPushButton*>().last(), Qt::LeftButton);
        QCOMPARE(asked, (QStringList{QStringLiteral("录屏保存位置"), before}));
        QCOMPARE(panel->findChild<QLineEdit*>()->text(), QStringLiteral("/chosen/folder"));
    }

    // The folder picker never opens in a typed folder it cannot list safely; one not made yet opens above.
    void theSaveLocationPickerStartsInAUsableFolder_data()
    {
        QTest::addColumn<QString>("typed"); // "@" stands for a temporary folder
        QTest::addColumn<QString>("start"); // "~" stands for the home folder
        QTest::newRow("usable") << "@"
                                << "@";
        // Neither of the two levels exists, so the picker climbs to the temporary folder, the
        // first one that does.
        QTest::newRow("not made yet") << "@/Orvane/Recordings"
                                      << "@";
        // This folder exists, but the picker must not list it; the rule then is the home folder,
        // not the parent "/".
        QTest::newRow("kernel folder") << "/proc"
                                       << "~";
        QTest::newRow("process folder") << "/proc/self/fd"
                                        << "~";
        // A path that exists but is not a folder also leads to the home folder, not to "/dev".
        QTest::newRow("device") << "/dev/null"
                                << "~";
    }

    void theSaveLocationPickerStartsInAUsableFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, start);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto resolved = [&folder](QString path) {
            return path.replace(QStringLiteral("@"), folder.path()).replace(QStringLiteral("~"), QDir::homePath());
        };
        QStringList asked;
        panel->setFolderChooser([&asked](QWidget*, const QString&, const QString& start) {
            asked << start;
            // An empty answer stands for a cancelled dialog.
            return QString();
        });
        panel->findChild<QLineEdit*>()->setText(resolved(typed));
        QTest::mouseClick(panel->findChildren<QPushButton*>().last(), Qt::LeftButton);
        QCOMPARE(asked, QStringList{resolved(start)});
        // Cancelling leaves the typed text as it was, even where the picker had to start somewhere
        // else.
        QCOMPARE(panel->findChild<QLineEdit*>()->text(), resolved(typed));
    }

    void theLanguageSwitchRendersEveryText()
    {
        // The two calls belong together: the first sets the language for the process, the second
        // makes this panel render its texts again.
        setUiLanguage(true);
        panel->applyLanguage(true);
        QCOMPARE(child<QPushButton>("RecordingStart")->text(), QStringLiteral("● Start recording"));
        QCOMPARE(child<QCheckBox>("RecordingSystemAudio")->text(), QStringLiteral("System audio"));
        QCOMPARE(child<QComboBox>("RecordingAudioSampleRate")->itemText(0), QStringLiteral("44.1 kHz · 44,100 Hz"));
        QCOMPARE(
            child<QComboBox>("RecordingAudioSampleRate")->toolTip(),
            QStringLiteral("System audio and microphone are mixed at this sample rate, independently of video FPS."));
        // The second combo box holds the frame rates; 25 is its second entry.
        QCOMPARE(panel->findChildren<QComboBox*>().at(1)->itemText(1), QStringLiteral("25 FPS"));
        QCOMPARE(panel->findChildren<QLabel*>().first()->text(), QStringLiteral("No region selected"));
        QCOMPARE(hint()->text(), QStringLiteral("Preview the recording on the animation canvas. Stop to save it to the "
                                                "media library. Preview audio is not played back."));
        // Back again, because a text that is translated once but keeps no way back would pass the
        // first half.
        setUiLanguage(false);
        panel->applyLanguage(false);
        QCOMPARE(child<QPushButton>("RecordingStart")->text(), QStringLiteral("● 开始录制"));
        QCOMPARE(child<QComboBox>("RecordingAudioSampleRate")->itemText(1), QStringLiteral("48 千赫 · 48,000 赫"));
        QCOMPARE(panel->findChildren<QComboBox*>().at(1)->itemText(1), QStringLiteral("25 帧/秒"));
        QCOMPARE(panel->findChildren<QLabel*>().first()->text(), QStringLiteral("尚未选择区域"));
    }
};

ORVANE_TEST_MAIN(TestScreenRecordingPanel)
#include "tst_screenrecordingpanel.moc"
