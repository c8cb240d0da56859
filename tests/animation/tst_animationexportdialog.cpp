// The animation MP4 export dialog: refusals before it opens, its sizes and texts, the sample-rate setting,
// the custom logo limits, the target checks, and real exports with cancel and a second attempt; the editor's
// toolbar command that opens it.
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationExportDialog.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "jobs/GenerationControl.h"
#include "media/EncoderCapabilities.h"
#include "media/MediaTestSupport.h"
#include "media/MediaTools.h"
#include "media/VideoProbe.h"
#include "session/ProjectSession.h"
#include "support/ImageBytes.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A 64 x 48 canvas holding "comp", a red solid of `durationUs` at `fps`.
ProjectDocument exportDocument(std::int64_t durationUs = 1'000'000, std::int32_t fps = 10)
{
    // The defaults give 1,000,000 µs at 10 fps, which is 10 frames; exportsAnMp4 counts on that
    // number both in the progress maximum and in the written file.
    return capturableDocument({solidComposition("comp", durationUs, fps)});
}

// Callers dereference the result straight away, so the object names used in these tests are part
// of the dialog's contract: renaming a widget there means renaming it here.
template<typename T>
T* find(const QWidget& root, const char* name)
{
    return childNamed<T>(&root, QString::fromLatin1(name));
}

// Lists the row texts from top to bottom, so comparing with a QStringList checks the number and
// order of the rows as well as their wording.
QStringList rowTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int row = 0; row < combo->count(); ++row)
        texts << combo->itemText(row);
    return texts;
}

// With `padTo` above 0 the file is resized to exactly that many bytes after the write, so a small
// valid image can be given a large file size. A failing QVERIFY in here returns from this helper,
// not from the calling test. The file is closed on return, so the code under test sees the
// complete content.
void writeFile(const QString& path, const QByteArray& bytes, qint64 padTo = 0)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    if (padTo > 0)
        QVERIFY(file.resize(padTo));
}

// Records the progress dialogs of exports as they are shown, cancels them when asked, and hands every other
// modal dialog to `other`.
class ProgressWatch {
public:
    // Read when the progress dialog is handled, so set it before the export starts.
    bool cancel = false;
    // Stays -1 until a progress dialog has been shown; afterwards it holds that dialog's maximum,
    // which the tests compare with the number of frames.
    int maximum = -1;
    std::function<void(QDialog*)> other = [](QDialog*) {};

    // The two watchers below capture `this` and use the fields above. Keep them declared last:
    // members are built in order and destroyed in reverse, so the fields exist for as long as a
    // callback can run.
    ShowWatch<QProgressDialog> shown{[this](QProgressDialog* progress) { maximum = progress->maximum(); }};
    // Sorts modal dialogs by type. A progress dialog has its button clicked when `cancel` is set
    // and is otherwise left to finish by itself; whatever is not a progress dialog goes to
    // `other`, which does nothing unless a test replaces it.
    ModalDialogDriver driver{[this](QDialog* dialog) {
        auto* progress = qobject_cast<QProgressDialog*>(dialog);
        if (!progress)
            other(dialog);
        else if (cancel)
            progress->findChild<QPushButton*>()->click();
    }};
};

} // namespace

// Exercises the export dialog through its named widgets, its result and the files it writes. The
// tests share no dialog; what they could pass on to one another is the interface language, the
// stored settings and the temporary folder, and init() resets those three.
class TestAnimationExportDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_folder;
    // Held for the life of the test object, because a QTemporaryDir deletes its folder when it is
    // destroyed and the settings are used by the tests until the end.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first use of QSettings, since init() clears whatever store is
        // then current.
        m_settingsFolder = isolatedSettings("tst_animationexportdialog");
        // The program learns what its ffmpeg can encode when it starts, so its export dialog opens ready to
        // export; the tests that export do so too.
        QCOMPARE(EncoderCapabilities::wait(bundledFfmpegPath()).outcome, EncoderListing::Outcome::Listed);
    }

    // Qt Test calls this before each test function and again before each data row, so rows of the
    // same test are independent too.
    void init()
    {
        // failedExportWarnsAndKeepsTheDialog switches the language to English for one of its rows;
        // without this reset the Chinese texts expected elsewhere would depend on the order of the
        // tests.
        setUiLanguage(false);
        // sampleRateIsRemembered and toolbarOpensTheDialog leave 44100 stored. Clearing it brings
        // back the 48000 default that other tests expect.
        QSettings().clear();
        // Replacing the pointer destroys the previous folder with its files, so a test starts in
        // an empty one. The directory listing in failedExportWarnsAndKeepsTheDialog relies on
        // this.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("canvas");
        // A default QSize() stands for no box: the canvas keeps its own size apart from being made
        // even.
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        // The smaller of the two ratios decides: 1920/2048 = 0.9375 against 1080/1024 = 1.05, so
        // the height becomes 1024 × 0.9375 = 960 and the box is not filled.
        QTest::newRow("2048 x 1024 in 1080p") << QSize(2048, 1024) << QSize(1920, 1080) << QSize(1920, 960);
        QTest::newRow("2048 x 1024 in 720p") << QSize(2048, 1024) << QSize(1280, 720) << QSize(1280, 640);
        // Odd sides go up to the next even number, 1365 to 1366 and 767 to 768, not down.
        QTest::newRow("odd canvas made even") << QSize(1365, 767) << QSize() << QSize(1366, 768);
        // The width ratio 1280/1365 is the smaller one and gives a height of about 719.2, which
        // has to end up as the even 720 and still fit the box.
        QTest::newRow("odd canvas in 720p") << QSize(1365, 767) << QSize(1280, 720) << QSize(1280, 720);
        // A box enlarges as well as shrinks: 1080/48 = 22.5 and 64 × 22.5 = 1440.
        QTest::newRow("small canvas scaled up") << QSize(64, 48) << QSize(1920, 1080) << QSize(1440, 1080);
        // The smallest canvas must not round down to an empty picture.
        QTest::newRow("one pixel") << QSize(1, 1) << QSize() << QSize(2, 2);
    }

    void sizes()
    {
        QFETCH(QSize, canvas);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QCOMPARE(animationExportSize(canvas, box), expected);
    }

    // The dialog opens while ffmpeg's encoder listing is still being asked (a fake that answers only once the
    // test lets it): export waits for the answer, which enables it or is shown in its own words and closes
    // the dialog.
    void exportFollowsTheEncoderListing_data()
    {
        // `answer` is the shell command that the fake ffmpeg runs to print its listing; an empty
        // `problem` marks the row in which export becomes available.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("H.264 listed")
            << QByteArray("printf ' V....D libx264  libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\\n'") << QString();
        // The listing itself is well formed but holds just an audio encoder, so the refusal comes
        // from the missing H.264 entry and not from a failed query.
        QTest::newRow("no H.264") << QByteArray("printf ' A....D aac  AAC (Advanced Audio Coding)\\n'")
                                  << QStringLiteral("当前视频组件不支持 H.264 编码。");
    }

    void exportFollowsTheEncoderListing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, problem);
        const QString release = m_folder->filePath(QStringLiteral("release"));
        const QString ffmpeg = mediatest::heldTool(m_folder->path(), QStringLiteral("ffmpeg"), release, answer);
        QVERIFY(!ffmpeg.isEmpty());
        MessageBoxAnswers boxes;
        AnimationExportDialog dialog(exportDocument(), "comp", QSize(64, 48), false);
        // Started before the dialog is shown, and the fake is still holding its answer, so the
        // disabled start button below is a stable state and not a race.
        dialog.followVideoEncoders(ffmpeg);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* start = find<QPushButton>(dialog, "AnimationExportStart");
        QVERIFY(!start->isEnabled());

        // The appearance of this file is what lets the fake tool answer.
        writeFile(release, "go");
        // Waits for either outcome, so a wrong one ends the wait at once and fails in the checks
        // below instead of using up the 60 seconds.
        QVERIFY(QTest::qWaitFor([&] { return start->isEnabled() || !boxes.seen.isEmpty(); }, 60000));
        if (problem.isEmpty()) {
            QVERIFY(dialog.isVisible());
            QVERIFY(boxes.seen.isEmpty());
            return;
        }
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出动画")});
        QCOMPARE(boxes.texts(), QStringList{problem});
        // The box is recorded before the dialog has closed, so the closing needs a wait of its
        // own.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 60000));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // The size rows, their item data, the timing line and the captions in both languages.
    void rowsAndTexts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QString>("timing");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("source");
        QTest::newRow("chinese") << false << QStringLiteral("导出动画 MP4")
                                 << QStringList{QStringLiteral("原画布 · 2048 × 1024"),
                                                QStringLiteral("1080p · 1920 × 960"),
                                                QStringLiteral("720p · 1280 × 640")}
                                 << QStringLiteral("25 帧/秒 · 10 秒") << QStringLiteral("视频叠加 标志")
                                 << QStringLiteral("Orvane 软件 标志");
        QTest::newRow("english") << true << QStringLiteral("Export animation MP4")
                                 << QStringList{QStringLiteral("Canvas size · 2048 × 1024"),
                                                QStringLiteral("1080p · 1920 × 960"),
                                                QStringLiteral("720p · 1280 × 640")}
                                 << QStringLiteral("25 FPS · 10 s") << QStringLiteral("Overlay Logo")
                                 << QStringLiteral("Orvane software Logo");
    }

    void rowsAndTexts()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QStringList, sizes);
        QFETCH(QString, timing);
        QFETCH(QString, overlay);
        QFETCH(QString, source);
        // 10,000,000 µs at 25 fps is what the timing line has to show as 10 seconds and 25 frames
        // per second. The language comes from the last argument here, as the global one stays
        // Chinese.
        AnimationExportDialog dialog(exportDocument(10'000'000, 25), "comp", QSize(2048, 1024), english);
        QCOMPARE(dialog.objectName(), QStringLiteral("AnimationVideoExportDialog"));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.minimumWidth(), 480);
        auto* resolution = find<QComboBox>(dialog, "AnimationExportResolution");
        QCOMPARE(rowTexts(resolution), sizes);
        QCOMPARE(resolution->currentIndex(), 0);
        // The item data holds the fitted size, 1920 × 960, and not the 1920 × 1080 box that the
        // row is named after.
        QCOMPARE(resolution->itemData(1).toSize(), QSize(1920, 960));
        QCOMPARE(find<QLabel>(dialog, "AnimationExportTiming")->text(), timing);
        QCOMPARE(find<QLabel>(dialog, "AnimationExportName")->text(), QStringLiteral("Animation comp"));
        QCOMPARE(find<QCheckBox>(dialog, "VideoExportLogoEnabled")->text(), overlay);
        QCOMPARE(find<QLineEdit>(dialog, "VideoExportLogoSource")->text(), source);
        QVERIFY(find<QCheckBox>(dialog, "AnimationExportHighQuality")->isChecked());

        // Moves off the canvas row, so the options below must follow the current row and not the
        // initial one.
        resolution->setCurrentIndex(2);
        const VideoExportOptions options = dialog.exportOptions();
        QCOMPARE(QSize(options.width, options.height), QSize(1280, 640));
        QCOMPARE(options.fps, 25.0);
        QCOMPARE(options.audioSampleRate, 48000);
        QCOMPARE(options.logoFile, QStringLiteral(":/orvane/OrvaneLogoWhite.png"));
        // The path is a Qt resource, so this also proves that the logo is linked into the test
        // program.
        QVERIFY(QFile::exists(options.logoFile));
        QVERIFY(options.musicFile.isEmpty());
    }

    // The pick is stored at once and the next dialog opens on it.
    void sampleRateIsRemembered()
    {
        {
            AnimationExportDialog dialog(exportDocument(), "comp", QSize(64, 48), false);
            auto* rate = find<QComboBox>(dialog, "AnimationExportAudioSampleRate");
            // The extra parentheses keep the preprocessor from splitting the braced list at its
            // comma into further macro arguments.
            QCOMPARE(rowTexts(rate),
                     (QStringList{QStringLiteral("44.1 千赫 · 44,100 赫"), QStringLiteral("48 千赫 · 48,000 赫")}));
            QCOMPARE(rate->toolTip(), QStringLiteral("素材音频按所选采样率混音，与视频帧率独立。"));
            QCOMPARE(rate->currentIndex(), 1);
            // A key press goes through the combo box as a user's pick does; setCurrentIndex would
            // not emit `activated`.
            QTest::keyClick(rate, Qt::Key_Up);
            QCOMPARE(rate->currentIndex(), 0);
            // Checked while the dialog is still open and has not been accepted, so storing cannot
            // depend on closing or exporting.
            QCOMPARE(QSettings().value(QStringLiteral("animation/audioSampleRate")).toInt(), 44100);
            QCOMPARE(dialog.exportOptions().audioSampleRate, 44100);
        }
        AnimationExportDialog next(exportDocument(), "comp", QSize(64, 48), false);
        QCOMPARE(find<QComboBox>(next, "AnimationExportAudioSampleRate")->currentIndex(), 0);
    }

    // Switching the logo off disables its rows and leaves the record's logo defaults.
    void logoOffExportsWithoutLogo()
    {
        AnimationExportDialog dialog(exportDocument(), "comp", QSize(64, 48), false);
        // Width and corner are moved off their defaults first; otherwise the 14.0 and 3 expected
        // after switching off would prove nothing.
        find<QDoubleSpinBox>(dialog, "VideoExportLogoWidth")->setValue(30);
        find<QComboBox>(dialog, "VideoExportLogoCorner")->setCurrentIndex(0);
        QCOMPARE(dialog.exportOptions().logoWidthPercent, 30.0);
        find<QCheckBox>(dialog, "VideoExportLogoEnabled")->click();
        for (const char* name : {"VideoExportLogoPicker", "VideoExportDefaultLogo", "VideoExportLogoSource",
                                 "VideoExportLogoWidth", "VideoExportLogoOpacity", "VideoExportLogoCorner"})
            QVERIFY2(!find<QWidget>(dialog, name)->isEnabled(), name);
        // The width field still belongs to a disabled row that was set to 30, yet the record must
        // report its own 14.0: with the logo off, the fields are not read into it.
        const VideoExportOptions options = dialog.exportOptions();
        QVERIFY(options.logoFile.isEmpty());
        QCOMPARE(options.logoWidthPercent, 14.0);
        QCOMPARE(options.logoOpacity, 0.8);
        QCOMPARE(options.logoCorner, 3);
        find<QCheckBox>(dialog, "VideoExportLogoEnabled")->click();
        QVERIFY(find<QWidget>(dialog, "VideoExportLogoWidth")->isEnabled());
    }

    // A refused logo warns and keeps the previous choice; restoring goes back to the built-in logo.
    void customLogo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("padTo");
        // 16 MiB is 16 × 1024 × 1024 = 16,777,216 bytes, so this is one too many. The content
        // starts as a small encoded PNG, which leaves the file size as the thing to refuse.
        QTest::newRow("one byte over 16 MiB") << encodedImage(16, 8, "png") << qint64(16'777'217);
        // 5000 × 4000 is 20,000,000 pixels, above the limit of 16,000,000, while the file itself
        // is far below the size limit.
        QTest::newRow("5000 x 4000 pixels") << headerOnlyPng(5000, 4000) << qint64(0);
        QTest::newRow("not an image") << QByteArray("text") << qint64(0);
    }

    void customLogo()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, padTo);
        const QString good = m_folder->filePath(QStringLiteral("good.png"));
        const QString bad = m_folder->filePath(QStringLiteral("bad.png"));
        writeFile(good, encodedImage(40, 20, "png"));
        writeFile(bad, bytes, padTo);
        ScriptedFileDialogsScope files;
        // Answers are used up in order: the first click gets the good file, the second the bad
        // one, and the third finds none left, which counts as a cancelled dialog.
        files.dialogs->answers = {good, bad};
        AnimationExportDialog dialog(exportDocument(), "comp", QSize(64, 48), false);
        auto* picker = find<QPushButton>(dialog, "VideoExportLogoPicker");
        auto* source = find<QLineEdit>(dialog, "VideoExportLogoSource");

        MessageBoxAnswers boxes;
        picker->click();
        QCOMPARE(files.dialogs->requests.front().title, QStringLiteral("选择自定义视频 标志"));
        QCOMPARE(files.dialogs->requests.front().filter, QStringLiteral("Logo (*.png *.jpg *.jpeg *.webp)"));
        QCOMPARE(source->text(), good);
        QCOMPARE(dialog.exportOptions().logoFile, good);
        QVERIFY(boxes.seen.isEmpty());

        picker->click();
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        // The three rows share one message, so the wording does not tell which limit was broken.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("标志 图片无效，限制 16 MiB / 1600 万像素。")});
        QCOMPARE(source->text(), good);
        QCOMPARE(dialog.exportOptions().logoFile, good);

        picker->click(); // cancelled: nothing changes
        QCOMPARE(dialog.exportOptions().logoFile, good);
        find<QPushButton>(dialog, "VideoExportDefaultLogo")->click();
        QCOMPARE(source->text(), QStringLiteral("Orvane 软件 标志"));
        QCOMPARE(dialog.exportOptions().logoFile, QStringLiteral(":/orvane/OrvaneLogoWhite.png"));
    }

    // Checks before any export: an empty field asks for a file, a bad target warns, an existing file asks.
    void targetChecks()
    {
        ScriptedFileDialogsScope files;
        AnimationExportDialog dialog(exportDocument(), "comp", QSize(64, 48), false);
        auto* path = find<QLineEdit>(dialog, "AnimationExportPath");
        // Watches the whole test, so the zero at the end covers all three startExport() calls.
        ProgressWatch progress;

        // A field of blanks counts as empty.
        path->setText(QStringLiteral("   "));
        files.dialogs->answers = {m_folder->filePath(QStringLiteral("chosen"))};
        dialog.startExport();
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests.front().title, QStringLiteral("保存动画"));
        QCOMPARE(files.dialogs->requests.front().filter, QStringLiteral("MP4 (*.mp4)"));
        // The chosen name had no suffix, so `.mp4` was added before it went into the field. This
        // call stops there: no progress dialog is counted for it.
        QCOMPARE(path->text(), m_folder->filePath(QStringLiteral("chosen.mp4")));

        {
            MessageBoxAnswers boxes;
            path->setText(m_folder->path());
            dialog.startExport();
            QCOMPARE(boxes.titles(), QStringList{QStringLiteral("导出动画")});
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("保存目标是文件夹，请指定 MP4 文件名。")});
        }
        {
            const QString existing = m_folder->filePath(QStringLiteral("existing.mp4"));
            writeFile(existing, "keep");
            // Answering No must end the attempt before the target is opened for writing, which the
            // content check below confirms.
            MessageBoxAnswers boxes({QMessageBox::No});
            path->setText(existing);
            dialog.startExport();
            QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("替换已有视频？")});
            QFile file(existing);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep"));
        }
        QCOMPARE(progress.shown.count, 0);
        QVERIFY(!dialog.exported());
    }

    // A real export of a tiny composition: the name gets its suffix, the MP4 has the chosen size and every
    // frame, and the function reports success.
    void exportsAnMp4()
    {
        const QString typed = m_folder->filePath(QStringLiteral("clip"));
        const QString written = typed + QStringLiteral(".mp4");
        ProgressWatch progress;
        QString shownPath;
        QString dialogName;
        progress.other = [&](QDialog* dialog) {
            dialogName = dialog->objectName();
            // The blanks around the name and the missing suffix must both be dealt with before the
            // file is written to `written`.
            find<QLineEdit>(*dialog, "AnimationExportPath")->setText(QStringLiteral("  %1  ").arg(typed));
            // Row 2 is the 720p size: 64 × 48 scaled by 720/48 = 15 gives the 960 × 720 checked at
            // the end.
            find<QComboBox>(*dialog, "AnimationExportResolution")->setCurrentIndex(2);
            // Clicked once this driver has returned, so that it can watch the export's progress dialog.
            QTimer::singleShot(0, find<QPushButton>(*dialog, "AnimationExportStart"), &QPushButton::click);
        };
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        // The field is read while the success box is up, because the dialog that owns it is
        // created inside showAnimationExportDialog and cannot be reached after that returns.
        boxes.onShown = [&](QMessageBox* box) {
            shownPath = box->parentWidget()->findChild<QLineEdit*>(QStringLiteral("AnimationExportPath"))->text();
        };
        // Blocks until the dialog closes; the callbacks above do all the work in the meantime.
        QVERIFY(showAnimationExportDialog(nullptr, exportDocument(), "comp", false));
        QCOMPARE(dialogName, QStringLiteral("AnimationVideoExportDialog"));
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("动画已导出。")});
        QCOMPARE(shownPath, written);
        QCOMPARE(progress.shown.count, 1);
        QCOMPARE(progress.maximum, 10);

        GenerationControl control;
        // Probes the finished file with ffprobe, so size, rate and frame count are those of the
        // MP4 and not the values the dialog asked for.
        const VideoInfo info = readInfo(findBundledTool(QStringLiteral("ffprobe")), written, control);
        QCOMPARE(QSize(info.width, info.height), QSize(960, 720));
        QCOMPARE(info.frameRate, 10.0);
        QCOMPARE(info.frameCount, 10);
    }

    // Cancelling is silent and keeps the dialog for a second attempt, which works.
    void cancelThenExportAgain()
    {
        const QString target = m_folder->filePath(QStringLiteral("again.mp4"));
        AnimationExportDialog dialog(exportDocument(10'000'000, 25), "comp", QSize(64, 48), false);
        // Shown explicitly because startExport() is called directly here; the isVisible() check
        // after the cancel needs a dialog that was visible before.
        dialog.show();
        find<QLineEdit>(dialog, "AnimationExportPath")->setText(target);
        MessageBoxAnswers boxes({}, QMessageBox::Ok);
        {
            // Scoped so that this cancelling watch is gone before the second one is created and
            // cannot cancel the second attempt.
            ProgressWatch progress;
            progress.cancel = true;
            dialog.startExport();
            QCOMPARE(progress.shown.count, 1);
            // 10 seconds at 25 fps make 250 frames.
            QCOMPARE(progress.maximum, 250);
        }
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.exported());
        // Also matters for the second attempt: a leftover file would bring up the question about
        // replacing it, and the single success text expected below would no longer match.
        QVERIFY(!QFile::exists(target));
        QVERIFY(find<QPushButton>(dialog, "AnimationExportStart")->isEnabled());
        QVERIFY(find<QPushButton>(dialog, "AnimationExportClose")->isEnabled());

        ProgressWatch progress;
        dialog.startExport();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("动画已导出。")});
        QVERIFY(dialog.exported());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(target));
    }

    // A layer whose media has gone makes the encode fail half way: a warning with the translated reason, the
    // dialog stays with its buttons usable, the earlier target is untouched and no partial file is left.
    void failedExportWarnsAndKeepsTheDialog_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("reason");
        QTest::newRow("chinese") << false
                                 << QStringLiteral(
                                        "素材缺失或已在 Orvane 之外被替换。请先重新定位，再预览或采集：still");
        QTest::newRow("english") << true
                                 << QStringLiteral("Media is missing or was replaced outside Orvane. Relocate it "
                                                   "before previewing or capturing: still");
    }

    void failedExportWarnsAndKeepsTheDialog()
    {
        QFETCH(bool, english);
        QFETCH(QString, reason);
        setUiLanguage(english);
        ProjectDocument document = exportDocument();
        AnimationAsset still = mediaAsset("still", AnimationLayerKind::Image, 16, 16, 0);
        // No file is ever created under this name in the fresh folder, so the asset is missing
        // from the start.
        still.path = m_folder->filePath(QStringLiteral("gone.png")).toStdString();
        // The layer covers the second half of the one-second composition. At 10 fps frames 0 to 4
        // come before it, so the encode is already under way when the missing picture is first
        // needed.
        AnimationLayer layer = animationLayer("picture", AnimationLayerKind::Image, 500'000, 500'000);
        layer.assetId = still.id;
        AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
        authoring.assets.push_back(still);
        authoring.compositions.front().layers.push_back(layer);

        const QString target = m_folder->filePath(QStringLiteral("earlier.mp4"));
        // Gives the failure something to damage; it also means that the export first asks about
        // replacing the file.
        writeFile(target, "the earlier video");
        AnimationExportDialog dialog(document, "comp", QSize(64, 48), english);
        dialog.show();
        find<QLineEdit>(dialog, "AnimationExportPath")->setText(target);
        // Yes answers the question about replacing the file, and Ok closes the warning that
        // follows.
        MessageBoxAnswers boxes({QMessageBox::Yes}, QMessageBox::Ok);
        ProgressWatch progress;
        dialog.startExport();

        QCOMPARE(progress.shown.count, 1);
        QCOMPARE(boxes.titles(), (QStringList{QStringLiteral("Orvane"), QStringLiteral("Orvane")}));
        // value(1) yields a default entry when there is no second box, so a missing warning fails
        // the comparison instead of reading past the end.
        QCOMPARE(boxes.seen.value(1).icon, QMessageBox::Warning);
        QCOMPARE(boxes.texts().value(1), reason);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.exported());
        QVERIFY(find<QPushButton>(dialog, "AnimationExportStart")->isEnabled());
        QVERIFY(find<QPushButton>(dialog, "AnimationExportClose")->isEnabled());
        // QDir::Hidden is included so that a partial file with a dot name would show up as well.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("earlier.mp4")});
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the earlier video"));
    }

    // Without the composition nothing shows; a document without a canvas warns before the dialog.
    void refusedBeforeTheDialog()
    {
        ProgressWatch dialogs;
        MessageBoxAnswers boxes;
        QVERIFY(!showAnimationExportDialog(nullptr, exportDocument(), "missing", false));
        QVERIFY(boxes.seen.isEmpty());

        ProjectDocument unmapped = exportDocument();
        // A width of zero is enough to make the canvas unusable, while the composition itself is
        // still found.
        unmapped.samplingProfile.width = 0;
        QVERIFY(!showAnimationExportDialog(nullptr, unmapped, "comp", false));
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        // The expected text is taken from the translation function, so this checks which message
        // is shown and not its Chinese wording.
        QCOMPARE(boxes.texts(),
                 QStringList{translateUiText(QStringLiteral("Invalid animation canvas mapping."), false)});
        // The warning box above did not count here, so zero means that the export dialog itself
        // was not run.
        QCOMPARE(dialogs.driver.handled, 0);
    }

    // The toolbar command opens the dialog on the current composition and reads the sample rate back.
    void toolbarOpensTheDialog()
    {
        ProjectSession session;
        const ProjectDocument document = exportDocument();
        // Returning nullopt reports no error, so the edit is accepted and the session holds the
        // copied document before the editor is built on it.
        QVERIFY(session.editDocument(
            QStringLiteral("准备"),
            [&document](ProjectDocument& target) -> std::optional<std::string> {
                target = document;
                return std::nullopt;
            },
            nullptr));
        AnimationEditorWidget editor(&session, nullptr, nullptr, nullptr, nullptr);
        auto* editorRate = find<QComboBox>(editor, "AnimationAudioSampleRate");
        // The editor starts on 48000, so the change to row 0 below must come from the dialog.
        QCOMPARE(editorRate->currentIndex(), 1);
        QString parentName;
        // Runs while the dialog is modal. It changes the rate and then leaves through the close
        // button, so the new rate must reach the editor without an export.
        ModalDialogDriver driver([&](QDialog* dialog) {
            parentName = dialog->parentWidget() ? dialog->parentWidget()->objectName() : QString();
            auto* rate = find<QComboBox>(*dialog, "AnimationExportAudioSampleRate");
            QTest::keyClick(rate, Qt::Key_Up);
            find<QPushButton>(*dialog, "AnimationExportClose")->click();
        });
        // Returns after the dialog has closed, so the checks below see the editor after it has
        // read the rate back.
        find<QToolButton>(editor, "AnimationExportVideo")->click();
        QCOMPARE(driver.handled, 1);
        QCOMPARE(parentName, QStringLiteral("AnimationEditor"));
        QCOMPARE(editorRate->currentIndex(), 0);
        QVERIFY(find<QLabel>(editor, "AnimationMessage")->text().isEmpty());
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
ORVANE_TEST_MAIN(TestAnimationExportDialog)
#include "tst_animationexportdialog.moc"
