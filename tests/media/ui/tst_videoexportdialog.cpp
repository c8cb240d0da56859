// The effect MP4 export dialog driven through its controls: refusals before the dialog, the effect choice and
// frame slider, reference images, music and logo options, the preview timer, and real exports with the
// bundled encoder (a completed bare name, a cancelled export over an existing file).
#include "media/ui/VideoExportDialog.h"

#include "FrameGenerationTestSupport.h"
#include "media/MediaTestSupport.h"
#include "i18n/UiLanguage.h"
#include "jobs/FrameJobFailure.h"
#include "media/ui/ExportTask.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace orvane;
using namespace orvane::framegentest;
using orvane::testing::MessageBoxAnswers;
using orvane::testing::ModalDialogDriver;
using orvane::testing::ScriptedFileDialogsScope;

namespace {

// A path that begins with ":/" names a resource built into the program, so no file of that name is
// needed on disk.
const QString DefaultLogo = QStringLiteral(":/orvane/OrvaneLogoWhite.png");

// What a fake ffmpeg prints for an H.264 encoder.
const QByteArray X264Listing = "printf ' V....D libx264  libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\\n'";

// lampDocument with one effect per entry of `frameCounts`, named "E0", "E1", ...
ProjectDocument effectsDocument(const std::vector<std::size_t>& frameCounts)
{
    // Takes one frame count per effect: {5, 1, 12} gives "E0" with 5 frames, "E1" with 1 and "E2"
    // with 12. The frames within an effect are identical, as the tests care about their number and
    // not about their content.
    ProjectDocument document = lampDocument();
    for (std::size_t i = 0; i < frameCounts.size(); ++i) {
        EffectRecord effect;
        effect.name = "E" + std::to_string(i);
        effect.frames.assign(frameCounts[i], testing::frameOf(std::vector<Color>(128, Color{200, 100, 0, 255, 0})));
        document.effects.push_back(std::move(effect));
    }
    return document;
}

// Works on its own copy of the document and returns it. The image layer's visibility and the
// project's setting for images in videos are separate switches, so that the tests can combine them
// freely.
ProjectDocument withReferenceImage(ProjectDocument document, bool visible, bool includeInVideo)
{
    DesignLayer image;
    image.id = "image-1";
    image.name = "image";
    image.kind = DesignLayer::ReferenceImageKind;
    image.visible = visible;
    LayerSettings& layers = document.mutableLayerSettings();
    layers.layers.push_back(image);
    layers.includeImagesInVideo = includeInVideo;
    return document;
}

// A short write counts as a failure too, so a target that is later compared byte for byte is known
// to have been complete.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable or absent file gives empty bytes, which differ from the non-empty content that the
// tests expect to find again.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share one temporary folder, so each uses file names of its own. Whether a target
// already exists decides if the dialog asks about replacing it, and a leftover from another test
// would change that.
class TestVideoExportDialog : public QObject {
    Q_OBJECT
    QTemporaryDir folder;

    // Writes a small, partly transparent PNG and returns its path, or an empty string on failure.
    // Padding makes the file heavier without changing the picture, so the limit on file size can
    // be tested apart from the limit on pixels.
    QString writeLogo(const QString& name, qint64 padding = 0)
    {
        const QString path = folder.filePath(name);
        QImage logo(64, 32, QImage::Format_ARGB32);
        logo.fill(QColor(255, 255, 255, 200));
        if (!logo.save(path, "PNG"))
            return {};
        if (padding > 0) { // a reader ignores what follows the image's end
            QFile file(path);
            if (!file.open(QIODevice::Append))
                return {};
            file.write(QByteArray(padding, '\0'));
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A QSettings object made without arguments finds its storage through these two names.
        // Setting them first keeps the remembered path of the tests apart from the settings of the
        // real program.
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneMediaUiTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_videoexportdialog"));
        QVERIFY(folder.isValid());
    }

    void init()
    {
        setUiLanguage(false);
        // The settings outlive a single test. Without this, the checks that a failed export
        // remembers nothing could find the path left by an earlier successful one.
        QSettings().remove(QStringLiteral("paths/lastVideoOutput"));
    }

    void projectWithoutEffectsGetsNoDialog()
    {
        MessageBoxAnswers boxes;
        // Would close an export dialog if one came up, so a mistake shows in the count below and
        // not as a test that hangs.
        ModalDialogDriver dialogs([](QDialog* shown) { shown->reject(); });
        QVERIFY(!showVideoExportDialog(nullptr, lampDocument(), 0, nullptr));
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出视频")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("工程没有花样，请先采集或生成动画帧。")});
        // The refusal comes before the dialog is built: there is one message box and no dialog at
        // all.
        QCOMPARE(dialogs.handled, 0);
    }

    void dialogOpensWithTheRememberedTarget()
    {
        // Must be stored before the call, since the dialog fills in its path while it is being set
        // up.
        QSettings().setValue(QStringLiteral("paths/lastVideoOutput"), QStringLiteral("/tmp/earlier.mp4"));
        QString seenName;
        QString seenPath;
        ModalDialogDriver dialogs([&](QDialog* shown) {
            seenName = shown->objectName();
            seenPath = find<QLineEdit>(*shown, "VideoExportPath")->text();
            // Closing by reject makes the function return false. The values were copied before
            // this because the dialog is not available after the call.
            shown->reject();
        });
        QVERIFY(!showVideoExportDialog(nullptr, effectsDocument({3}), 0, nullptr));
        QCOMPARE(seenName, QStringLiteral("LightVideoExportDialog"));
        QCOMPARE(seenPath, QStringLiteral("/tmp/earlier.mp4"));
    }

    // The dialog opens while ffmpeg's encoder listing is still being asked (a fake that answers only once
    // the test lets it): export waits for the answer, which enables it or is shown in its own words and
    // closes the dialog.
    void exportFollowsTheEncoderListing_data()
    {
        // The answer is the shell command with which the fake ffmpeg replies. An empty problem
        // means that the listing is accepted and export becomes possible.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("H.264 listed") << X264Listing << QString();
        QTest::newRow("no H.264") << QByteArray("printf ' A....D aac  AAC (Advanced Audio Coding)\\n'")
                                  << QStringLiteral("当前视频组件不支持 H.264 编码。");
        QTest::newRow("listing failed") << QByteArray("exit 1") << QStringLiteral("无法查询视频编码器。");
    }

    void exportFollowsTheEncoderListing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, problem);
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        const QString release = tools.filePath(QStringLiteral("release"));
        // The fake tool holds back its answer until the release file exists. That makes the
        // waiting state certain and does not depend on how fast a process starts.
        const QString ffmpeg = mediatest::heldTool(tools.path(), QStringLiteral("ffmpeg"), release, answer);
        QVERIFY(!ffmpeg.isEmpty());
        MessageBoxAnswers boxes;
        // Built directly and not through showVideoExportDialog, which would block until the dialog
        // closes and leave no chance to watch the button.
        VideoExportDialog dialog(effectsDocument({2}), 0);
        dialog.followVideoEncoders(ffmpeg);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* start = find<QPushButton>(dialog, "VideoExportStart");
        // The dialog is already on screen, but the fake has not answered, so export must still be
        // locked.
        QVERIFY(!start->isEnabled());

        QVERIFY(writeFile(release, "go"));
        // Waits for either outcome, an enabled button or a recorded box, so that a wrong one shows
        // up in the checks below and not as a long timeout.
        QVERIFY(QTest::qWaitFor([&] { return start->isEnabled() || !boxes.seen.isEmpty(); }, 60000));
        if (problem.isEmpty()) {
            QVERIFY(dialog.isVisible());
            QVERIFY(boxes.seen.isEmpty());
            return;
        }
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("视频导出不可用")});
        QCOMPARE(boxes.texts(), QStringList{problem});
        // The box is recorded while it is open and the dialog closes only afterwards, so the
        // closing needs a wait of its own.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!start->isEnabled());
    }

    // An index below zero falls back to the first effect, and one past the end to the last: 7
    // becomes 2 with three effects. The slider's maximum is the frame count minus one, so effects
    // of 5, 1 and 12 frames give 4, 0 and 11.
    void initialEffectIsClamped_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("sliderMaximum");
        QTest::newRow("none") << -1 << 0 << 4;
        QTest::newRow("second") << 1 << 1 << 0;
        QTest::newRow("beyond") << 7 << 2 << 11;
    }

    void initialEffectIsClamped()
    {
        QFETCH(int, requested);
        QFETCH(int, selected);
        QFETCH(int, sliderMaximum);
        VideoExportDialog dialog(effectsDocument({5, 1, 12}), requested);
        const QComboBox* effects = find<QComboBox>(dialog, "VideoExportEffect");
        QCOMPARE(effects->count(), 3);
        // The entry shows the effect's name together with its frame count.
        QCOMPARE(effects->itemText(1), QStringLiteral("E1（1 帧）"));
        QCOMPARE(effects->currentIndex(), selected);
        QCOMPARE(find<QSlider>(dialog, "VideoExportFrame")->minimum(), 0);
        QCOMPARE(find<QSlider>(dialog, "VideoExportFrame")->maximum(), sliderMaximum);
    }

    // A visible image enables the box, and the project's setting then decides whether it starts
    // ticked. Without a visible image the box is neither enabled nor ticked, even if the project
    // includes images.
    void referenceImagesDecideTheBaseImageBox_data()
    {
        QTest::addColumn<int>("layer"); // 0 none, 1 hidden, 2 visible
        QTest::addColumn<bool>("included");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::newRow("no image") << 0 << true << false << false;
        QTest::newRow("hidden image, included") << 1 << true << false << false;
        QTest::newRow("visible image, included") << 2 << true << true << true;
        QTest::newRow("visible image, not included") << 2 << false << true << false;
    }

    void referenceImagesDecideTheBaseImageBox()
    {
        QFETCH(int, layer);
        QFETCH(bool, included);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        ProjectDocument document = effectsDocument({2});
        if (layer)
            document = withReferenceImage(document, layer == 2, included);
        VideoExportDialog dialog(document, 0);
        const QCheckBox* box = find<QCheckBox>(dialog, "VideoExportBaseImages");
        QCOMPARE(box->isEnabled(), enabled);
        QCOMPARE(box->isChecked(), checked);
        // The options must agree with the box, so a disabled box also means that no base images
        // are exported.
        QCOMPARE(dialog.collectVideoExportOptions().includeBaseImages, checked);
    }

    void optionsFollowTheControls()
    {
        VideoExportDialog dialog(effectsDocument({2}), 0);
        // The spaces around the path must not reach the options, where they would become part of
        // the file name.
        find<QLineEdit>(dialog, "VideoExportPath")->setText(QStringLiteral("  /tmp/out.mp4 "));
        // Index 1 stands for 1920 by 1080.
        find<QComboBox>(dialog, "VideoExportResolution")->setCurrentIndex(1);
        find<QDoubleSpinBox>(dialog, "VideoExportFps")->setValue(12.5);
        VideoExportOptions options = dialog.collectVideoExportOptions();
        QCOMPARE(options.outputPath, QStringLiteral("/tmp/out.mp4"));
        QCOMPARE(QSize(options.width, options.height), QSize(1920, 1080));
        QCOMPARE(options.fps, 12.5);
        // Nothing has been chosen for the logo, so the options name the built-in one; corner and
        // sample rate are likewise the dialog's defaults.
        QCOMPARE(options.logoFile, DefaultLogo);
        QCOMPARE(options.logoCorner, 3);
        QCOMPARE(options.audioSampleRate, 48000);
        QVERIFY(options.musicFile.isEmpty());
        QVERIFY(QFile::exists(DefaultLogo));

        // The audio controls follow their check box; unchecked, nothing of them is used.
        QLineEdit* music = find<QLineEdit>(dialog, "VideoExportMusicPath");
        QVERIFY(!music->isEnabled());
        // Setting text from code works on a disabled field too. The path is there but must not get
        // into the options while the music box is unticked.
        music->setText(QStringLiteral("/tmp/song.wav"));
        QVERIFY(dialog.collectVideoExportOptions().musicFile.isEmpty());
        find<QCheckBox>(dialog, "VideoExportMusicEnabled")->setChecked(true);
        QVERIFY(music->isEnabled());
        QVERIFY(find<QDoubleSpinBox>(dialog, "VideoExportMusicDelay")->isEnabled());
        // Changed after the first collection, so the options have to be collected anew: they are a
        // snapshot and do not follow the controls.
        find<QDoubleSpinBox>(dialog, "VideoExportMusicVolume")->setValue(0.5);
        options = dialog.collectVideoExportOptions();
        QCOMPARE(options.musicFile, QStringLiteral("/tmp/song.wav"));
        QCOMPARE(options.musicVolume, 0.5);
        QCOMPARE(options.audioSampleRate, 48000);
    }

    void previewFollowsOnlyThePictureSettings()
    {
        VideoExportDialog dialog(effectsDocument({3}), 0);
        QLabel* preview = find<QLabel>(dialog, "VideoExportPreview");
        QCOMPARE(preview->size(), QSize(480, 270));
        QTimer* timer = find<QTimer>(dialog, "VideoExportPreviewTimer");
        // Building the dialog already schedules the first preview, before any control is touched.
        QVERIFY(timer->isActive());
        // This check keeps the event loop running while it waits, which the timer needs in order
        // to fire and draw the picture.
        QTRY_VERIFY(!preview->pixmap().isNull());
        QVERIFY(!timer->isActive());
        find<QDoubleSpinBox>(dialog, "VideoExportFps")->setValue(50);
        find<QCheckBox>(dialog, "VideoExportHighQuality")->setChecked(false);
        find<QCheckBox>(dialog, "VideoExportMusicEnabled")->setChecked(true);
        // Frame rate, quality and music do not change a still picture, so they must not start the
        // timer. No events are handled between these lines, so a started timer could not have run
        // out unnoticed.
        QVERIFY(!timer->isActive());
        find<QDoubleSpinBox>(dialog, "VideoExportLogoWidth")->setValue(20);
        // The logo width does alter the picture, so the preview is scheduled again.
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 80);
    }

    void customLogoIsCheckedAndKept()
    {
        const QString good = writeLogo(QStringLiteral("logo.png"));
        // A valid picture made heavier by 20,000,000 bytes. 16 MiB are 16,777,216 bytes, so it has
        // to be refused for its file size although its 64 by 32 pixels are far below the pixel
        // limit.
        const QString huge = writeLogo(QStringLiteral("huge.png"), 20 * 1000 * 1000);
        const QString text = folder.filePath(QStringLiteral("notes.png"));
        // Named like a PNG but without any image data, so it must be refused for its content.
        QVERIFY(writeFile(text, "no picture here"));
        VideoExportDialog dialog(effectsDocument({2}), 0);
        ScriptedFileDialogsScope files;
        // The answers are used in this order, one for each click on the picker: first the accepted
        // logo, then the two that are refused.
        files.dialogs->answers = {good, huge, text};
        QLineEdit* source = find<QLineEdit>(dialog, "VideoExportLogoSource");
        QLabel* status = find<QLabel>(dialog, "VideoExportLogoStatus");
        QCOMPARE(source->text(), QStringLiteral("Orvane 软件 Logo"));
        QPushButton* picker = find<QPushButton>(dialog, "VideoExportLogoPicker");
        picker->click();
        QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("选择自定义视频 Logo"));
        QCOMPARE(source->text(), good);
        QCOMPARE(dialog.collectVideoExportOptions().logoFile, good);
        // A refused file is reported in the status label only. The logo chosen before stays in the
        // field as well as in the options.
        for (int refused = 0; refused < 2; ++refused) {
            picker->click();
            QCOMPARE(status->text(), QStringLiteral("Logo 图片无效，限制 16 MiB / 1600 万像素。"));
            QCOMPARE(source->text(), good);
            QCOMPARE(dialog.collectVideoExportOptions().logoFile, good);
        }
        // Switching the logo off drops it from the options only.
        QCheckBox* enabled = find<QCheckBox>(dialog, "VideoExportLogoEnabled");
        enabled->setChecked(false);
        QVERIFY(dialog.collectVideoExportOptions().logoFile.isEmpty());
        enabled->setChecked(true);
        // The chosen file was remembered while the logo was off, so the user does not have to pick
        // it again.
        QCOMPARE(dialog.collectVideoExportOptions().logoFile, good);
        find<QPushButton>(dialog, "VideoExportDefaultLogo")->click();
        QCOMPARE(source->text(), QStringLiteral("Orvane 软件 Logo"));
        QCOMPARE(dialog.collectVideoExportOptions().logoFile, DefaultLogo);
    }

    void webpLogoIsAccepted()
    {
        const QString webp = folder.filePath(QStringLiteral("logo.webp"));
        QImage logo(40, 20, QImage::Format_ARGB32);
        logo.fill(QColor(0, 128, 255, 180));
        // Qt writes WebP through a separate plugin. The message names the package, so that a
        // machine without it does not look like a fault in the dialog.
        QVERIFY2(logo.save(webp, "WEBP"), "WebP needs qt6-image-formats-plugins");
        VideoExportDialog dialog(effectsDocument({2}), 0);
        ScriptedFileDialogsScope files;
        files.dialogs->answers = {webp};
        find<QPushButton>(dialog, "VideoExportLogoPicker")->click();
        QCOMPARE(dialog.collectVideoExportOptions().logoFile, webp);
        QVERIFY(find<QLabel>(dialog, "VideoExportLogoStatus")->text().isEmpty());
        // Being accepted as a logo is not enough: the preview also has to be drawn with it.
        QTRY_VERIFY(!find<QLabel>(dialog, "VideoExportPreview")->pixmap().isNull());
    }

    void refusalsBeforeTheExport()
    {
        VideoExportDialog dialog(effectsDocument({2}), 0);
        find<QLineEdit>(dialog, "VideoExportPath")->setText(folder.filePath(QStringLiteral("refused")));
        // Music is switched on without a file, which is the first thing to be refused. The path
        // has no suffix on purpose, for the check further down.
        find<QCheckBox>(dialog, "VideoExportMusicEnabled")->setChecked(true);
        MessageBoxAnswers boxes;
        find<QPushButton>(dialog, "VideoExportStart")->click();
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("视频参数无效")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已启用背景音乐，请选择音乐文件。")});
        // The suffix is completed before anything is checked.
        QCOMPARE(find<QLineEdit>(dialog, "VideoExportPath")->text(), folder.filePath(QStringLiteral("refused.mp4")));
        find<QCheckBox>(dialog, "VideoExportMusicEnabled")->setChecked(false);
        // The folder "missing" was never created, so now the target itself is the reason for the
        // refusal.
        find<QLineEdit>(dialog, "VideoExportPath")->setText(folder.filePath(QStringLiteral("missing/clip.mp4")));
        find<QPushButton>(dialog, "VideoExportStart")->click();
        // The second recorded box. value(1) gives an empty string if there is none, so the
        // comparison fails cleanly and does not read past the list.
        QCOMPARE(boxes.titles().value(1), QStringLiteral("视频参数无效"));
        QVERIFY(!boxes.texts().value(1).isEmpty());
        QVERIFY(!dialog.exported());
        // Only a finished export may store its path; a refused one must not be offered again the
        // next time.
        QVERIFY(!QSettings().contains(QStringLiteral("paths/lastVideoOutput")));
    }

    void bareNameIsExportedAsMp4()
    {
        VideoExportDialog dialog(effectsDocument({5}), 0);
        const QString bare = folder.filePath(QStringLiteral("bare"));
        find<QLineEdit>(dialog, "VideoExportPath")->setText(bare);
        // Answers the one box expected, the message at the end. The target is new, so there is no
        // question about replacing a file.
        MessageBoxAnswers boxes({QMessageBox::Ok});
        find<QPushButton>(dialog, "VideoExportStart")->click();
        const QString written = bare + QStringLiteral(".mp4");
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出完成")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("MP4 已保存：%1").arg(written)});
        QCOMPARE(find<QLineEdit>(dialog, "VideoExportPath")->text(), written);
        QVERIFY(QFileInfo(written).size() > 1024);
        // Nothing may be left under the bare name, since the suffix has to be added before the
        // writing starts.
        QVERIFY(!QFile::exists(bare));
        QVERIFY(dialog.exported());
        // A finished export closes the dialog as accepted, and the next line shows that the
        // completed path, not the typed one, is remembered.
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Accepted));
        QCOMPARE(QSettings().value(QStringLiteral("paths/lastVideoOutput")).toString(), written);
    }

    void exportReadsTheDialogsOwnCopy()
    {
        // Kept on the heap so that the project can be destroyed while the dialog still exists.
        auto project = std::make_unique<ProjectDocument>(effectsDocument({4}));
        VideoExportDialog dialog(*project, 0);
        // Emptied first and then destroyed. If the dialog held a mere reference, the export would
        // find no effect or read freed memory.
        project->effects.clear();
        project.reset();
        const QString target = folder.filePath(QStringLiteral("copy.mp4"));
        find<QLineEdit>(dialog, "VideoExportPath")->setText(target);
        MessageBoxAnswers boxes({QMessageBox::Ok});
        find<QPushButton>(dialog, "VideoExportStart")->click();
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出完成")});
        QVERIFY(QFileInfo(target).size() > 1024);
    }

    void cancelledExportKeepsTheTarget()
    {
        const QString target = folder.filePath(QStringLiteral("kept.mp4"));
        QVERIFY(writeFile(target, "the earlier video"));
        // 3000 frames keep the encoder busy long enough for the timer, which fires every 10 ms, to
        // catch the export while it is running.
        VideoExportDialog dialog(effectsDocument({3000}), 0);
        find<QLineEdit>(dialog, "VideoExportPath")->setText(target);
        // Agrees to replace the existing file, so that the cancel happens after permission to
        // overwrite has been given.
        MessageBoxAnswers boxes({QMessageBox::Yes});
        QTimer canceller;
        int progressSeen = 0;
        // The click on the start button returns only when the export is over, so the cancel has to
        // come from a timer that runs in the event loop meanwhile.
        QObject::connect(&canceller, &QTimer::timeout, &dialog, [&] {
            auto* progress = dialog.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress"));
            // A value above 0 means that progress has been reported, so the work is really under
            // way. Checking wasCanceled keeps later ticks from pressing the button again.
            if (progress && progress->isVisible() && progress->value() > 0 && !progress->wasCanceled()) {
                ++progressSeen;
                // As the user does: the cancel button.
                for (QPushButton* button : progress->findChildren<QPushButton*>())
                    button->click();
            }
        });
        canceller.start(10);
        find<QPushButton>(dialog, "VideoExportStart")->click();
        QCOMPARE(progressSeen, 1);
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("覆盖视频")}); // a cancel says nothing
        // No is the default answer, so pressing Return without reading does not replace a file.
        QCOMPARE(boxes.seen[0].defaultButton, QMessageBox::No);
        // The old content must survive although replacing it was agreed to: a cancelled export may
        // not touch the target.
        QCOMPARE(readAll(target), QByteArray("the earlier video"));
        QVERIFY(!dialog.exported());
        QVERIFY(!QSettings().contains(QStringLiteral("paths/lastVideoOutput")));
    }

    void escapeOnTheProgressCancelsToo()
    {
        VideoExportDialog dialog(effectsDocument({3000}), 0);
        const QString target = folder.filePath(QStringLiteral("escaped.mp4"));
        find<QLineEdit>(dialog, "VideoExportPath")->setText(target);
        // The target does not exist, so there is no replace question. Any box recorded here would
        // be one too many.
        MessageBoxAnswers boxes;
        QTimer escaper;
        bool pressed = false;
        QObject::connect(&escaper, &QTimer::timeout, &dialog, [&] {
            auto* progress = dialog.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress"));
            // The flag limits this to one key press and also proves at the end that the progress
            // dialog was seen while the work was running.
            if (progress && progress->isVisible() && progress->value() > 0 && !pressed) {
                pressed = true;
                // Sent to the progress dialog and not to the export dialog, since Escape there
                // should stop the export and leave the dialog behind it open.
                QTest::keyClick(progress, Qt::Key_Escape);
            }
        });
        escaper.start(10);
        find<QPushButton>(dialog, "VideoExportStart")->click();
        QVERIFY(pressed);
        QVERIFY(boxes.seen.isEmpty());
        // No partly written video may be left behind under the target's name.
        QVERIFY(!QFile::exists(target));
        QVERIFY(!dialog.exported());
    }

    // The target folder goes away after the dialog's checks (while the replace question is open): the export
    // fails with a critical box and the translated reason, the dialog stays open and usable, nothing is written.
    void targetFolderGoneFailsTheExport_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("reason");
        QTest::newRow("chinese") << false << QStringLiteral("保存文件夹不存在或无法访问，请重新选择。");
        QTest::newRow("english") << true
                                 << QStringLiteral(
                                        "The save folder does not exist or cannot be accessed. Choose again.");
    }

    void targetFolderGoneFailsTheExport()
    {
        QFETCH(bool, english);
        QFETCH(QString, reason);
        setUiLanguage(english);
        // Created anew for each data row, because the row before has removed it.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("vanishing")));
        const QString subfolder = folder.filePath(QStringLiteral("vanishing"));
        const QString target = subfolder + QStringLiteral("/clip.mp4");
        // The file has to exist, as it brings up the replace question, and the folder is removed
        // while that question is open.
        QVERIFY(writeFile(target, "the earlier video"));
        VideoExportDialog dialog(effectsDocument({4}), 0);
        dialog.show();
        find<QLineEdit>(dialog, "VideoExportPath")->setText(target);
        // The replace question gets Yes, and the error box that follows is closed with Ok.
        MessageBoxAnswers boxes({QMessageBox::Yes}, QMessageBox::Ok);
        int progressShown = 0;
        // Called while a box is open. The question is the moment after the dialog's checks and
        // before the export, so the folder is removed there. At the error box the progress dialogs
        // are counted instead.
        boxes.onShown = [&](QMessageBox* box) {
            if (box->icon() == QMessageBox::Question)
                QVERIFY(QDir(subfolder).removeRecursively());
            else
                progressShown = dialog.findChildren<QProgressDialog*>().size();
        };
        find<QPushButton>(dialog, "VideoExportStart")->click();

        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
        QCOMPARE(boxes.seen[1].title, english ? QStringLiteral("Video export failed") : QStringLiteral("视频导出失败"));
        QCOMPARE(boxes.seen[1].text, reason);
        // The progress dialog still exists when the error appears, so the failure came from the
        // running export and not from an earlier check.
        QCOMPARE(progressShown, 1);
        // A failure must not close the dialog. With the start button enabled, the user can pick
        // another folder and try again.
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.exported());
        QVERIFY(find<QPushButton>(dialog, "VideoExportStart")->isEnabled());
        // The export must not bring the folder back on its own in order to write there.
        QVERIFY(!QFileInfo::exists(subfolder));
        QVERIFY(!QSettings().contains(QStringLiteral("paths/lastVideoOutput")));
    }

    // Whatever escapes the export's work on the worker thread becomes its error text; the task's own failure
    // text is kept as it is.
    void exportTaskTurnsFailuresIntoTexts_data()
    {
        // Selects how the work fails: 0 returns false with a text, 1 throws a standard exception,
        // and 2 throws a plain int.
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("returned failure") << 0 << QStringLiteral("encoder said no");
        QTest::newRow("standard exception") << 1 << QStringLiteral("frame source broke");
        QTest::newRow("anything else") << 2 << unknownFrameJobErrorText();
    }

    void exportTaskTurnsFailuresIntoTexts()
    {
        QFETCH(int, failure);
        QFETCH(QString, expected);
        QProgressDialog progress(QStringLiteral("working"), QStringLiteral("cancel"), 0, 3);
        // The work receives a cancel flag, a function to report progress and a place for its error
        // text. The call returns when the work has ended, so the result can be checked at once.
        const ExportTaskResult result = runExportTask(
            progress, [failure](std::atomic<bool>&, const std::function<void(int, int)>& report, QString* error) {
                report(1, 3);
                if (failure == 1)
                    throw std::runtime_error("frame source broke");
                // An int has no what() and is not caught by a handler for std::exception. It needs
                // a catch-all, which can offer only the general text for unknown errors.
                if (failure == 2)
                    throw 42;
                *error = QStringLiteral("encoder said no");
                return false;
            });
        QVERIFY(!result.succeeded);
        // Failure and cancel must stay distinct, because a cancel is passed over in silence while
        // a failure is shown to the user.
        QVERIFY(!result.canceled);
        QCOMPARE(result.error, expected);
        // The progress dialog must be gone after a failure too, or it would stay on the screen
        // with nothing left to wait for.
        QVERIFY(!progress.isVisible());
    }

    void replacingTheTargetCanBeDeclined()
    {
        const QString target = folder.filePath(QStringLiteral("declined.mp4"));
        QVERIFY(writeFile(target, "keep me"));
        VideoExportDialog dialog(effectsDocument({2}), 0);
        find<QLineEdit>(dialog, "VideoExportPath")->setText(target);
        MessageBoxAnswers boxes; // Escape: not Yes
        find<QPushButton>(dialog, "VideoExportStart")->click();
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("覆盖视频")});
        QCOMPARE(readAll(target), QByteArray("keep me"));
        // The dialog is the parent of its progress dialog, so finding none there shows that the
        // export was never started.
        QVERIFY(!dialog.findChild<QProgressDialog*>(QStringLiteral("VideoExportProgress")));
    }
};

ORVANE_TEST_MAIN(TestVideoExportDialog)
#include "tst_videoexportdialog.moc"
