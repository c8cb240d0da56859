// The video page of the frame generation dialog with real clips and the bundled tools: sources (local, cloud,
// network), inspection, the frame range, previews and captures.
#include "media/ui/FrameGenerationDialog.h"

#include "FrameGenerationTestSupport.h"
#include "i18n/UiLanguage.h"
#include "media/MediaTestSupport.h"
#include "media/ui/SamplingOverlay.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvane;
using namespace orvane::framegentest;
using orvane::testing::LoopbackHttpServer;
using orvane::testing::MessageBoxAnswers;
using orvane::testing::ModalDialogDriver;
using orvane::testing::ScriptedFileDialogsScope;

namespace {

using Kind = FrameGenerationDialog::Kind;

// This one label carries the inspection result, an error text, the changed-path notice and the
// preview note, so the tests tell these states apart by its wording.
QString info(const QWidget& dialog)
{
    return find<QLabel>(dialog, "videoSourceDescription")->text();
}

// Gives the data(0) name of each item in the scene. The names are sorted because items() follows
// the stacking order, which these tests don't care about. An item without a name adds an empty
// string, so a stray item breaks the comparison too.
QStringList sceneItems(const QWidget& dialog)
{
    QStringList names;
    for (QGraphicsItem* item : find<QGraphicsView>(dialog, "mediaSamplingView")->scene()->items())
        names << item->data(0).toString();
    names.sort();
    return names;
}

// A network capture shows two dialogs in turn, the address dialog and the job's progress dialog,
// and a modal driver is called for both. The object name tells which one has come up.
bool isSourceDialog(const QDialog* dialog)
{
    return dialog->objectName() == QStringLiteral("networkVideoSourceDialog");
}

// A file that can't be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFrameGenerationVideo : public QObject {
    Q_OBJECT
    QTemporaryDir fixtures;
    QString clip;    // 320 x 240, 25 fps, 2 s: 50 frames
    QString rotated; // the same turned by 270 degrees

    // Builds a video page on the lamp document. Without a picker the cloud button stays disabled,
    // so a test of the cloud source has to pass one.
    std::unique_ptr<FrameGenerationDialog> videoDialog(FrameGenerationDialog::CloudVideoPicker picker = {})
    {
        return std::make_unique<FrameGenerationDialog>(Kind::Video, lampDocument(), nullptr, -1, std::move(picker));
    }

    // Types the path and finishes editing, which inspects the video.
    static void openVideo(FrameGenerationDialog& dialog, const QString& path)
    {
        QLineEdit* edit = find<QLineEdit>(dialog, "mediaInputPath");
        // setText alone only reports a changed text. QLineEdit emits editingFinished on Return or
        // on losing focus, neither of which happens here, so the signal is emitted by hand to
        // start the inspection.
        edit->setText(path);
        Q_EMIT edit->editingFinished();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode sends the standard locations to separate test folders, so the dialog's cache
        // does not mix with the user's own files. It has to be set before a dialog asks for such a
        // path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(fixtures.isValid());
        clip = fixtures.filePath(QStringLiteral("clip.mp4"));
        rotated = fixtures.filePath(QStringLiteral("rotated.mp4"));
        // The helpers return an error text that is empty on success. Comparing with an empty
        // string, rather than testing a bool, puts that text in the test log when a clip can't be
        // made.
        QCOMPARE(mediatest::makeClip(clip, QStringLiteral("320x240"), 25, 2), QString());
        // The stream is copied, not encoded again: the coded picture stays 320 by 240 and only the
        // rotation is added as metadata. A preview of 240 by 320 therefore shows that the rotation
        // was applied.
        QCOMPARE(mediatest::runFfmpeg({QStringLiteral("-i"), clip, QStringLiteral("-c"), QStringLiteral("copy"),
                                       QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=270"), rotated}),
                 QString());
        // The same 50 frames go into two other forms. The inspection gives only an estimated count
        // for the .ts file and no count at all for the raw stream, which the rows of
        // localVideoIsInspected rely on.
        for (const QString& copy : {QStringLiteral("estimated.ts"), QStringLiteral("raw.h264")})
            QCOMPARE(mediatest::runFfmpeg({QStringLiteral("-i"), clip, QStringLiteral("-c"), QStringLiteral("copy"),
                                           fixtures.filePath(copy)}),
                     QString());
    }

    // Runs before each test and each data row. A failed check leaves its test early, so the
    // language is reset here and not left to the end of the tests that switch to English.
    void init() { setUiLanguage(false); }

    void startsReadyWithItsLabels()
    {
        auto dialog = videoDialog();
        QVERIFY(!find<QPushButton>(*dialog, "cloudVideoButton")->isEnabled());
        QVERIFY(find<QPushButton>(*dialog, "networkVideoButton")->isEnabled());
        QCOMPARE(find<QLabel>(*dialog, "bundledVideoEngineStatus")->text(),
                 QStringLiteral("内置视频引擎已就绪，无需另行安装或设置。"));
        QVERIFY(find<QLabel>(*dialog, "videoSamplingMethod")
                    ->text()
                    .contains(QStringLiteral("以全部灯点外框左上角为基准，映射到视频画面；")));
        QCOMPARE(find<QLabel>(*dialog, "videoFrameRange")->text(),
                 QStringLiteral("当前帧：0　开始帧：0　结束帧：视频结束（从0编号，包含两端）"));
        // -1 is a real position of the end slider and means "to the end of the video", which the
        // range label spells out. The start and current sliders have no such value.
        QCOMPARE(find<QSlider>(*dialog, "videoEndFrame")->minimum(), -1);
        QCOMPARE(find<QSlider>(*dialog, "videoEndFrame")->maximum(), 99999);
        QCOMPARE(find<QSlider>(*dialog, "videoCurrentFrame")->maximum(), 99999);
    }

    void englishTextsComeFromTheCatalogue()
    {
        setUiLanguage(true);
        auto dialog = videoDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Video capture"));
        QCOMPARE(find<QLabel>(*dialog, "videoFrameRange")->text(),
                 QStringLiteral("Current frame: 0  Start frame: 0  End frame: End of video (counted from 0, both ends "
                                "included)"));
        QCOMPARE(find<QPushButton>(*dialog, "networkVideoButton")->text(), QStringLiteral("Network capture…"));
        setUiLanguage(false);
    }

    // Frames count from 0, so the last index is one below the count: 50 frames give 49, whether
    // the 50 is counted or estimated. With an unknown count the maximum stays at 99999 and the
    // label says that the count will be checked during capture.
    void localVideoIsInspected_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("last");
        QTest::newRow("counted") << "clip.mp4"
                                 << "50帧" << 49;
        QTest::newRow("estimated") << "estimated.ts"
                                   << "约50帧" << 49;
        QTest::newRow("unknown") << "raw.h264"
                                 << "帧数待采集时核实" << 99999;
    }

    void localVideoIsInspected()
    {
        QFETCH(QString, file);
        QFETCH(QString, count);
        QFETCH(int, last);
        auto dialog = videoDialog();
        ScriptedFileDialogsScope files;
        // The scripted dialog hands this path back in place of a user's choice, and it also
        // records the request so that its title can be checked below.
        files.dialogs->answers = {fixtures.filePath(file)};
        // Moves the end slider off its default first. Otherwise the last check, which expects -1,
        // would pass even if a newly chosen video did not reset the range.
        find<QSlider>(*dialog, "videoEndFrame")->setValue(12);
        find<QPushButton>(*dialog, "browseVideoButton")->click();
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("选择视频文件"));
        QCOMPARE(find<QLineEdit>(*dialog, "mediaInputPath")->text(), fixtures.filePath(file));
        // Size and rate are the same in the three rows because the files hold the same stream;
        // just the count part differs.
        QCOMPARE(
            info(*dialog),
            QStringLiteral("320×240；25.000 FPS；%1。\n采集时会逐帧核实总数，默认从第0帧直到视频结束。").arg(count));
        // Both sliders get the last frame as their maximum and start again at 0. The end slider is
        // checked apart from them, as its minimum and its reset value are -1.
        for (const char* name : {"videoCurrentFrame", "videoStartFrame"}) {
            QCOMPARE(find<QSlider>(*dialog, name)->maximum(), last);
            QCOMPARE(find<QSlider>(*dialog, name)->value(), 0);
        }
        QCOMPARE(find<QSlider>(*dialog, "videoEndFrame")->minimum(), -1);
        QCOMPARE(find<QSlider>(*dialog, "videoEndFrame")->maximum(), last);
        QCOMPARE(find<QSlider>(*dialog, "videoEndFrame")->value(), -1);
    }

    void inspectionErrorLeavesTheSliders()
    {
        auto dialog = videoDialog();
        const QString junk = fixtures.filePath(QStringLiteral("junk.mp4"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name ends in .mp4 but the content is plain text, so the error has to come from
        // reading the file and not from its suffix.
        file.write("not a video at all");
        file.close();
        openVideo(*dialog, junk);
        QVERIFY(!info(*dialog).isEmpty());
        // Setting the path can leave the changed-video notice in the label. This makes sure that
        // the text now standing there comes from the failed inspection.
        QVERIFY(info(*dialog) != QStringLiteral("视频已更改，请重新预览。"));
        // A failed inspection yields no frame count, so the maximum is still the one that the
        // dialog opened with.
        QCOMPARE(find<QSlider>(*dialog, "videoCurrentFrame")->maximum(), 99999);
    }

    void cloudVideoLandsInTheCacheFolder()
    {
        QString askedFolder;
        // The picker is given the folder to save into and returns the path of the saved file, or
        // an empty string on failure. QFile::copy does not overwrite, so a cloud.mp4 already in
        // that folder would count as a failure.
        auto dialog = videoDialog([&](const QString& folder) {
            askedFolder = folder;
            const QString target = QDir(folder).filePath(QStringLiteral("cloud.mp4"));
            return QFile::copy(clip, target) ? target : QString();
        });
        QPushButton* cloud = find<QPushButton>(*dialog, "cloudVideoButton");
        QVERIFY(cloud->isEnabled());
        cloud->click();
        // The folder offered to the picker must be the dialog's own cache. The next check then
        // shows that the returned path, which lies inside it, was taken over into the path field.
        QCOMPARE(askedFolder, dialog->videoCachePath());
        QVERIFY(find<QLineEdit>(*dialog, "mediaInputPath")->text().startsWith(dialog->videoCachePath()));
        // The size in the label shows that the picked file was inspected straight away, without
        // the user having to finish editing the path.
        QVERIFY(info(*dialog).startsWith(QStringLiteral("320×240；")));
    }

    void changedPathClearsThePreview()
    {
        auto dialog = videoDialog();
        openVideo(*dialog, clip);
        find<QPushButton>(*dialog, "previewGeneratedFrameButton")->click();
        // A preview consists of exactly two items, the video frame and the lamp overlay. This
        // check also makes sure that there is something to clear in the next step.
        QCOMPARE(sceneItems(*dialog), (QStringList{"sampledDxfOverlay", "sourceVideoFrame"}));
        // Only the text changes here, with no editingFinished, so the clearing has to follow the
        // change itself. Were it left to the inspection, the old frame would stay beside a path it
        // does not belong to.
        find<QLineEdit>(*dialog, "mediaInputPath")->setText(clip + QStringLiteral("x"));
        QVERIFY(sceneItems(*dialog).isEmpty());
        QCOMPARE(info(*dialog), QStringLiteral("视频已更改，请重新预览。"));
    }

    // Each row asks for frame 10. The turned clip swaps width and height to 240 by 320, and the
    // English row checks that both the size text and the frame note are translated.
    void previewShowsTheFrameUnderTheLamps_data()
    {
        QTest::addColumn<bool>("turned");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("infoStart");
        QTest::addColumn<QString>("frameNote");
        QTest::newRow("upright") << false << false << "原帧320×240像素；"
                                 << "；预览源帧10";
        QTest::newRow("turned 270") << true << false << "原帧240×320像素；"
                                    << "；预览源帧10";
        QTest::newRow("upright, English") << false << true << "Source frames 320×240 pixels; "
                                          << "; preview of source frame 10";
    }

    void previewShowsTheFrameUnderTheLamps()
    {
        QFETCH(bool, turned);
        QFETCH(bool, english);
        QFETCH(QString, infoStart);
        QFETCH(QString, frameNote);
        setUiLanguage(english);
        auto dialog = videoDialog();
        std::vector<std::size_t> previews;
        // Records how many colours each preview hands to the callback, so that both the number of
        // calls and the size of each can be checked.
        dialog->previewColors = [&](const std::vector<Color>& colors) { previews.push_back(colors.size()); };
        openVideo(*dialog, turned ? rotated : clip);
        QSlider* current = find<QSlider>(*dialog, "videoCurrentFrame");
        current->setValue(10);
        // Set up before the preview starts, so that an error box would be recorded and its text
        // could be printed by the check below.
        MessageBoxAnswers boxes;
        Q_EMIT current->sliderReleased(); // releasing the slider previews that frame
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        QCOMPARE(sceneItems(*dialog), (QStringList{"sampledDxfOverlay", "sourceVideoFrame"}));
        // The braces make a vector with one element of value 128, not one of 128 elements. It
        // means that exactly one preview was sent, with 128 colours.
        QCOMPARE(previews, std::vector<std::size_t>{128});
        QVERIFY2(info(*dialog).startsWith(infoStart), qPrintable(info(*dialog)));
        QVERIFY2(info(*dialog).contains(frameNote), qPrintable(info(*dialog)));
        // A preview must neither produce a result nor close the dialog. The dialog has a member
        // named result that hides QDialog::result(), which is why the next line names the base
        // class.
        QVERIFY(!dialog->result);
        QCOMPARE(dialog->QDialog::result(), 0);
    }

    void captureToTheEndAccepts()
    {
        auto dialog = videoDialog();
        openVideo(*dialog, clip);
        find<QSlider>(*dialog, "videoCurrentFrame")->setValue(40);
        // The start button takes over the position of the current slider, here 40, while the end
        // stays at "end of video".
        find<QPushButton>(*dialog, "videoStartButton")->click();
        QCOMPARE(find<QLabel>(*dialog, "videoFrameRange")->text(),
                 QStringLiteral("当前帧：40　开始帧：40　结束帧：视频结束（从0编号，包含两端）"));
        MessageBoxAnswers boxes;
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join('|')));
        QCOMPARE(dialog->QDialog::result(), int(QDialog::Accepted));
        QVERIFY(dialog->result);
        // Both ends are included: frames 40 to 49 of the 50-frame clip make 49 - 40 + 1 = 10.
        QCOMPARE(dialog->result->frames.size(), std::size_t(10));
        QCOMPARE(dialog->result->sourceFrameCount, 10);
    }

    void invalidRangeFailsAndStaysOpen()
    {
        auto dialog = videoDialog();
        openVideo(*dialog, clip);
        find<QSlider>(*dialog, "videoStartFrame")->setValue(30);
        find<QSlider>(*dialog, "videoCurrentFrame")->setValue(10);
        // Copies the current position, 10, into the end slider. With the start at 30 the range now
        // runs backwards, and the page allows that until the capture is started.
        find<QPushButton>(*dialog, "videoEndButton")->click();
        MessageBoxAnswers boxes;
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        // A reversed range is reported in a box. No result is stored, and the start slider keeps
        // its 30 so that the user can correct the range.
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("生成失败")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("视频采集帧范围无效。")});
        QVERIFY(!dialog->result);
        QCOMPARE(find<QSlider>(*dialog, "videoStartFrame")->value(), 30);
    }

    void liveItemEnablesTheDuration()
    {
        auto dialog = videoDialog();
        // Both flags start with the opposite of what is expected, so the checks at the end fail if
        // the driver never ran.
        bool enabledForFile = true;
        bool enabledForLive = false;
        // chooseNetworkVideo() returns only after its modal dialog has closed, so the dialog's
        // controls have to be examined from this callback while it is open.
        ModalDialogDriver driver([&](QDialog* shown) {
            QCOMPARE(shown->objectName(), QStringLiteral("networkVideoSourceDialog"));
            auto* mode = find<QComboBox>(*shown, "networkVideoMode");
            auto* seconds = find<QSpinBox>(*shown, "networkCaptureSeconds");
            QCOMPARE(seconds->value(), 30);
            QCOMPARE(seconds->minimum(), 1);
            QCOMPARE(seconds->maximum(), 600);
            QCOMPARE(find<QLineEdit>(*shown, "networkVideoUrl")->maxLength(), 8192);
            enabledForFile = seconds->isEnabled();
            // Index 1 is the live mode. The duration can be set only there, and the change must
            // take effect at once, before the dialog is accepted.
            mode->setCurrentIndex(1);
            enabledForLive = seconds->isEnabled();
            shown->reject();
        });
        dialog->chooseNetworkVideo();
        // One dialog in all: after the rejection no job starts, so no progress dialog follows and
        // the path field stays empty.
        QCOMPARE(driver.handled, 1);
        QVERIFY(!enabledForFile);
        QVERIFY(enabledForLive);
        QVERIFY(find<QLineEdit>(*dialog, "mediaInputPath")->text().isEmpty());
    }

    void networkVideosLandInFoldersOfTheirOwn()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listening());
        // The server hands out the bytes of the local clip, so the downloaded file can be compared
        // with it byte for byte.
        server.setReply(QStringLiteral("/clip.mp4"), LoopbackHttpServer::Reply{200, readAll(clip), {}, -1, -1, false});
        auto dialog = videoDialog();
        int asked = 0;
        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isSourceDialog(shown))
                return; // the job's progress dialog
            ++asked;
            // The address is entered with spaces around it, as can happen when pasting. The
            // download works only if they are trimmed.
            find<QLineEdit>(*shown, "networkVideoUrl")
                ->setText(QStringLiteral("  %1  ").arg(server.url("/clip.mp4").toString()));
            shown->accept();
        });
        QStringList paths;
        // The same address is fetched twice on purpose. Both downloads get the same file name, so
        // only separate folders keep the second from replacing the first.
        for (int i = 0; i < 2; ++i) {
            dialog->chooseNetworkVideo();
            paths << find<QLineEdit>(*dialog, "mediaInputPath")->text();
            QVERIFY2(info(*dialog).startsWith(QStringLiteral("320×240；")), qPrintable(info(*dialog)));
        }
        // Counts the address dialogs only. The driver also sees the progress dialogs, whose number
        // is of no interest here.
        QCOMPARE(asked, 2);
        const QDir cache(dialog->videoCachePath());
        for (const QString& path : paths) {
            const QFileInfo file(path);
            QCOMPARE(file.fileName(), QStringLiteral("网络视频"));
            // 32 hexadecimal digits and 4 hyphens make 36 characters.
            QCOMPARE(file.dir().dirName().size(), 36); // a UUID without braces
            // canonicalPath resolves the ".." and any symbolic links on both sides, so the
            // comparison is between the real folders and not between two spellings of a path.
            QCOMPARE(QDir(file.dir().absolutePath() + QStringLiteral("/..")).canonicalPath(), cache.canonicalPath());
            QCOMPARE(readAll(path), readAll(clip));
        }
        QVERIFY(paths[0] != paths[1]);
    }

    void failedDownloadShowsTheDecodersText()
    {
        LoopbackHttpServer server;
        // The server answers, but with status 404, so the failure arises in the job after the
        // address dialog has been accepted.
        server.setReply(QStringLiteral("/gone.mp4"), LoopbackHttpServer::Reply{404, "missing", {}, -1, -1, false});
        auto dialog = videoDialog();
        int asked = 0;
        ModalDialogDriver driver([&](QDialog* shown) {
            if (!isSourceDialog(shown))
                return; // the job's progress dialog
            ++asked;
            find<QLineEdit>(*shown, "networkVideoUrl")->setText(server.url("/gone.mp4").toString());
            shown->accept();
        });
        MessageBoxAnswers boxes;
        dialog->chooseNetworkVideo();
        QCOMPARE(asked, 1);
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("网络采集失败")});
        // The text comes from the decoder, so the test only asks that there is one. value(0) gives
        // an empty string, and not a crash, if no box was recorded.
        QVERIFY(!boxes.texts().value(0).isEmpty());
        // A failed download must not leave a path in the field, as no usable file stands behind
        // it.
        QVERIFY(find<QLineEdit>(*dialog, "mediaInputPath")->text().isEmpty());
    }
};

ORVANE_TEST_MAIN(TestFrameGenerationVideo)
#include "tst_framegenerationvideo.moc"
