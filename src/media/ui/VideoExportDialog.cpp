// Effect MP4 export dialog.
#include "media/ui/VideoExportDialog.h"

#include "i18n/UiText.h"
#include "jobs/ui/StaleCaptureWarning.h"
#include "media/EffectVideo.h"
#include "media/MediaTools.h"
#include "media/VideoEncoderProbe.h"
#include "media/VideoExporter.h"
#include "media/ui/ExportTask.h"
#include "media/ui/VideoLogoRows.h"
#include "platform/ProjectFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>

namespace orvane {

namespace {

// Collects the settings for an MP4 export of one effect, previews a single frame and runs the
// export behind a progress dialog. showVideoExportDialog turns away a known encoder problem or a
// project without effects before the dialog is built. Changes to the picture settings restart a
// timer whose timeout renders the preview. Preview and export both read the widgets through
// collectVideoExportOptions, so they work from the same values; startExport then checks them and
// gives the exporter a snapshot of the project.
QString translated(const QString& text)
{
    return translateUiText(text, uiLanguageIsEnglish());
}

QCheckBox* checkBox(const char* objectName, const QString& text, bool checked)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setChecked(checked);
    return box;
}

// A document without layer settings counts as having no reference image. The constructor relies on
// this: a true answer implies that layerSettings may be dereferenced.
bool hasVisibleReferenceImage(const ProjectDocument& document)
{
    if (!document.layerSettings)
        return false;
    return std::any_of(
        document.layerSettings->layers.begin(), document.layerSettings->layers.end(),
        [](const DesignLayer& layer) { return layer.kind == DesignLayer::ReferenceImageKind && layer.visible; });
}

} // namespace

// Builds a path field with a browse button and returns the row that owns both. The two output
// pointers may be null; when given, they receive widgets that live only as long as the row.
QWidget* makeFilePickerRow(QWidget* parent, QLineEdit** lineEdit, const QString& title, const QString& filter,
                           bool saveMode, QPushButton** browseButton)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit;
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QObject::tr("浏览…"));
    layout->addWidget(browse);
    // The row is the context object, so the connection ends with it, and the captured field is its
    // child and lives as long.
    QObject::connect(browse, &QPushButton::clicked, row, [row, edit, title, filter, saveMode] {
        QString chosen = saveMode ? projectFileDialogs().saveFileName(row, title, edit->text(), filter)
                                  : projectFileDialogs().openFileName(row, title, edit->text(), filter);
        if (chosen.isEmpty())
            return;
        // Only a path to be written gets the suffix; a file picked for reading has to keep its
        // real name.
        if (saveMode)
            chosen = ensureMp4Suffix(chosen);
        edit->setText(chosen);
    });
    if (lineEdit)
        *lineEdit = edit;
    if (browseButton)
        *browseButton = browse;
    return row;
}

// Opens the dialog modally and returns what exported() says afterwards, not the dialog's result
// code. A refusal before opening returns false.
bool showVideoExportDialog(QWidget* parent, const ProjectDocument& document, int effectIndex, CloudClient*)
{
    // Only an answer known already keeps the dialog closed; one still being learnt is followed by the open
    // dialog, so the window never waits for ffmpeg.
    const QString ffmpeg = bundledFfmpegPath();
    // Three answers are possible: no value while the check is still open, an empty text when
    // encoding works, and otherwise the problem to show.
    const std::optional<QString> encoderProblem = knownVideoEncoderProblem(ffmpeg, false);
    if (encoderProblem && !encoderProblem->isEmpty()) {
        QMessageBox::information(parent, VideoExportDialog::tr("视频导出不可用"), translated(*encoderProblem));
        return false;
    }
    if (document.effects.empty()) {
        QMessageBox::information(parent, VideoExportDialog::tr("导出视频"),
                                 VideoExportDialog::tr("工程没有花样，请先采集或生成动画帧。"));
        return false;
    }
    VideoExportDialog dialog(document, effectIndex, parent);
    // Comes before exec, so the dialog first appears with its export button already waiting for
    // the answer.
    if (!encoderProblem)
        dialog.followVideoEncoders(ffmpeg);
    dialog.exec();
    return dialog.exported();
}

// Builds the widgets, connects them, and selects the effect last, which also schedules the first
// preview. The parameter has the member's name, hence `this->document` throughout.
VideoExportDialog::VideoExportDialog(const ProjectDocument& document, int effectIndex, QWidget* parent)
    : QDialog(parent)
    , document(document)
{
    setObjectName(QStringLiteral("LightVideoExportDialog"));
    setWindowTitle(tr("导出 MP4 视频"));
    setMinimumWidth(680);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);

    effectBox = new QComboBox;
    effectBox->setObjectName(QStringLiteral("VideoExportEffect"));
    // One entry per effect in document order, so the box's index serves directly as the effect
    // index everywhere else.
    for (const EffectRecord& effect : this->document.effects)
        effectBox->addItem(
            tr("%1（%2 帧）").arg(QString::fromStdString(effect.name), QString::number(effect.frames.size())));
    form->addRow(tr("花样"), effectBox);

    form->addRow(tr("输出文件"), makeFilePickerRow(this, &outputPath, tr("保存 MP4"), tr("MP4 视频 (*.mp4)"), true));
    // outputPath is filled in by makeFilePickerRow through its pointer, so it can be named only
    // after that call.
    outputPath->setObjectName(QStringLiteral("VideoExportPath"));
    outputPath->setText(settings.value(QStringLiteral("paths/lastVideoOutput")).toString());

    resolution = new QComboBox;
    resolution->setObjectName(QStringLiteral("VideoExportResolution"));
    resolution->addItems({QStringLiteral("1280 × 720"), QStringLiteral("1920 × 1080")});
    form->addRow(tr("分辨率"), resolution);
    fps = makeDecimalField(nullptr, "VideoExportFps", 1, 120, 2, 25, QStringLiteral(" FPS"));
    form->addRow(tr("播放速度"), fps);
    highQuality = checkBox("VideoExportHighQuality", tr("高画质"), true);
    form->addRow(QString(), highQuality);
    const bool referenceImages = hasVisibleReferenceImage(this->document);
    // referenceImages comes first in the condition to guard layerSettings, which may be absent.
    baseImages = checkBox("VideoExportBaseImages", tr("视频包含可见底图"),
                          referenceImages && this->document.layerSettings->includeImagesInVideo);
    baseImages->setEnabled(referenceImages);
    form->addRow(QString(), baseImages);

    musicEnabled = checkBox("VideoExportMusicEnabled", tr("加入背景音乐"), false);
    form->addRow(QString(), musicEnabled);
    form->addRow(tr("音乐文件"),
                 makeFilePickerRow(this, &musicPath, tr("选择背景音乐"),
                                   tr("音频文件 (*.mp3 *.wav *.m4a *.aac *.flac);;所有文件 (*.*)"), false));
    musicPath->setObjectName(QStringLiteral("VideoExportMusicPath"));
    loopMusic = checkBox("VideoExportLoopMusic", tr("循环音乐至视频结束"), false);
    form->addRow(QString(), loopMusic);
    musicVolume = makeDecimalField(nullptr, "VideoExportMusicVolume", 0, 2, 2, 1);
    form->addRow(tr("音乐音量"), musicVolume);
    musicDelay = makeDecimalField(nullptr, "VideoExportMusicDelay", 0, 86400, 2, 0, tr(" 秒"));
    form->addRow(tr("音乐延迟"), musicDelay);
    // The music box starts unchecked and is not connected yet, so its dependent fields are
    // switched off by hand.
    updateAudioControls(false);

    logoRows = new VideoLogoRows(this, {tr("视频叠加 Logo"),
                                        tr("Orvane 软件 Logo"),
                                        tr("选择 Logo…"),
                                        tr("恢复软件 Logo"),
                                        tr("Logo 图片"),
                                        tr("Logo 宽度"),
                                        tr("Logo 不透明度"),
                                        tr("Logo 位置"),
                                        {tr("左上"), tr("右上"), tr("左下"), tr("右下")}});
    logoStatus = new QLabel;
    logoStatus->setObjectName(QStringLiteral("VideoExportLogoStatus"));
    logoStatus->setWordWrap(true);
    logoRows->addTo(form, logoStatus);

    preview = new QLabel;
    preview->setObjectName(QStringLiteral("VideoExportPreview"));
    preview->setFixedSize(480, 270);
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("background:#111;"));
    layout->addWidget(preview, 0, Qt::AlignHCenter);
    frameSlider = new QSlider(Qt::Horizontal);
    frameSlider->setObjectName(QStringLiteral("VideoExportFrame"));
    frameSlider->setRange(0, 0);
    layout->addWidget(frameSlider);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* start = new QPushButton(tr("导出视频"));
    start->setObjectName(QStringLiteral("VideoExportStart"));
    startButton = start;
    auto* close = new QPushButton(tr("关闭"));
    close->setObjectName(QStringLiteral("VideoExportClose"));
    buttons->addWidget(start);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    previewTimer = new QTimer(this);
    previewTimer->setObjectName(QStringLiteral("VideoExportPreviewTimer"));
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(80);
    // Starting a running timer restarts it, so a burst of changes gives one rendering: changes at
    // 0, 50 and 100 ms lead to a single preview at about 180 ms.
    const auto schedulePreview = [this] { previewTimer->start(); };
    connect(musicEnabled, &QCheckBox::toggled, this, &VideoExportDialog::updateAudioControls);
    connect(effectBox, &QComboBox::currentIndexChanged, this, &VideoExportDialog::selectEffect);
    connect(frameSlider, &QSlider::valueChanged, this, schedulePreview);
    connect(resolution, &QComboBox::currentIndexChanged, this, schedulePreview);
    connect(baseImages, &QCheckBox::toggled, this, schedulePreview);
    connect(logoRows->enabled, &QCheckBox::toggled, this, schedulePreview);
    connect(logoRows->width, &QDoubleSpinBox::valueChanged, this, schedulePreview);
    connect(logoRows->opacity, &QDoubleSpinBox::valueChanged, this, schedulePreview);
    connect(logoRows->corner, &QComboBox::currentIndexChanged, this, schedulePreview);
    connect(logoRows->restore, &QPushButton::clicked, this, schedulePreview);
    // Not tied to schedulePreview, because chooseCustomLogo starts the timer itself and only for
    // an accepted image.
    connect(logoRows->picker, &QPushButton::clicked, this, &VideoExportDialog::chooseCustomLogo);
    connect(previewTimer, &QTimer::timeout, this, &VideoExportDialog::renderPreview);
    connect(start, &QPushButton::clicked, this, &VideoExportDialog::startExport);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    const int count = effectBox->count();
    {
        // Blocks the index signal, since selectEffect is called explicitly below. That call is
        // needed in any case: the first added entry already made index 0 current, so choosing 0
        // would emit nothing.
        const QSignalBlocker blocker(effectBox);
        // With three effects, an index of 7 becomes 2 and -1 becomes 0; an empty box gets -1, no
        // selection.
        effectBox->setCurrentIndex(count > 0 ? std::clamp(effectIndex, 0, count - 1) : -1);
    }
    selectEffect(effectBox->currentIndex());
}

VideoExportDialog::~VideoExportDialog() = default;

// Keeps export disabled until the encoder check answers. An empty problem enables the button; any
// other text is shown and the dialog closes, which ends the exec in showVideoExportDialog.
void VideoExportDialog::followVideoEncoders(const QString& ffmpeg)
{
    startButton->setEnabled(false);
    whenVideoEncodersChecked(ffmpeg, false, this, [this](const QString& problem) {
        if (problem.isEmpty()) {
            startButton->setEnabled(true);
            return;
        }
        QMessageBox::information(this, tr("视频导出不可用"), translated(problem));
        reject();
    });
}

// Fits the frame slider to the chosen effect: 24 frames give 0 to 23. No selection or an effect
// without frames gives 0 to 0.
void VideoExportDialog::selectEffect(int index)
{
    int frames = 0;
    // The sign is tested before the cast, because -1 as std::size_t would be a huge index.
    if (index >= 0 && std::size_t(index) < document.effects.size())
        frames = int(document.effects[std::size_t(index)].frames.size());
    frameSlider->setRange(0, std::max(frames - 1, 0));
    // Started explicitly because two effects may leave the slider at the same value, and then
    // valueChanged stays silent.
    previewTimer->start();
}

// Only switches the fields on or off. Their values stay, so turning music off and on again brings
// back the earlier choices.
void VideoExportDialog::updateAudioControls(bool enabled)
{
    musicPath->setEnabled(enabled);
    loopMusic->setEnabled(enabled);
    musicVolume->setEnabled(enabled);
    musicDelay->setEnabled(enabled);
}

// Reads the widgets as they stand and validates nothing; startExport passes the result to
// checkVideoExportOptions.
VideoExportOptions VideoExportDialog::collectVideoExportOptions() const
{
    VideoExportOptions options;
    options.outputPath = outputPath->text().trimmed();
    // The first entry sets no size, so the defaults of VideoExportOptions must agree with its 1280
    // × 720.
    if (resolution->currentIndex() == 1) {
        options.width = 1920;
        options.height = 1080;
    }
    options.fps = fps->value();
    options.highQuality = highQuality->isChecked();
    options.includeBaseImages = baseImages->isChecked();
    // With music off these options keep their defaults, even if the disabled fields still hold a
    // file and a volume.
    if (musicEnabled->isChecked()) {
        options.musicFile = musicPath->text().trimmed();
        options.loopMusic = loopMusic->isChecked();
        options.musicVolume = musicVolume->value();
        options.musicDelay = musicDelay->value();
    }
    logoRows->applyTo(options);
    return options;
}

// Renders the selected frame with the current options. When no image comes back, the label shows
// the translated reason in place of the picture.
void VideoExportDialog::renderPreview()
{
    QString error;
    // No selection is -1 and would wrap to an enormous unsigned number, so it is raised to 0
    // first.
    const QImage image =
        renderEffectVideoPreview(document, std::uint64_t(std::max(effectBox->currentIndex(), 0)),
                                 std::uint64_t(frameSlider->value()), collectVideoExportOptions(), &error);
    if (image.isNull()) {
        preview->setPixmap(QPixmap());
        preview->setText(translated(error));
        return;
    }
    // The picture keeps its proportions inside the 480 × 270 label; a 1920 × 1080 picture shrinks
    // to a quarter in each direction and fills it.
    preview->setPixmap(
        QPixmap::fromImage(image.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Offers the chosen file to the logo rows. A refused image leaves a message and schedules no
// preview; an accepted one clears any earlier message and does.
void VideoExportDialog::chooseCustomLogo()
{
    const QString path = projectFileDialogs().openFileName(this, tr("选择自定义视频 Logo"), QString(),
                                                           tr("Logo 图片 (*.png *.jpg *.jpeg *.webp)"));
    if (path.isEmpty())
        return;
    if (!logoRows->useCustomLogo(path)) {
        logoStatus->setText(tr("Logo 图片无效，限制 16 MiB / 1600 万像素。"));
        return;
    }
    logoStatus->clear();
    previewTimer->start();
}

// Checks the input step by step, then encodes. Each early return leaves the dialog open with its
// values, so the user can correct them and start again.
void VideoExportDialog::startExport()
{
    const QString path = ensureMp4Suffix(outputPath->text().trimmed());
    // Written back before the options are collected, because they read this field; otherwise the
    // export would use the path without its suffix.
    outputPath->setText(path);
    const VideoExportOptions options = collectVideoExportOptions();
    const int effectIndex = effectBox->currentIndex();
    // Tested before the stale capture question, so the user is not asked to confirm an export that
    // cannot start.
    if (musicEnabled->isChecked() && options.musicFile.isEmpty()) {
        QMessageBox::warning(this, tr("视频参数无效"), tr("已启用背景音乐，请选择音乐文件。"));
        return;
    }
    if (!confirmStaleCapturesForExport(this, document, effectIndex))
        return;
    const QString problem = checkVideoExportOptions(document, std::uint64_t(std::max(effectIndex, 0)), options);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, tr("视频参数无效"), translated(problem));
        return;
    }
    // Asked last, once everything else has passed. No is the default, and any answer but Yes stops
    // the export.
    if (QFileInfo::exists(options.outputPath) &&
        QMessageBox::question(this, tr("覆盖视频"), tr("目标 MP4 已存在。导出成功后替换它？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // The index is used unchecked here. It holds because showVideoExportDialog opens no dialog for
    // a project without effects, and the constructor selects one whenever there is any.
    const int frameCount = int(document.effects[std::size_t(effectIndex)].frames.size());
    QProgressDialog progress(tr("正在编码视频…"), tr("取消"), 0, frameCount, this);
    progress.setObjectName(QStringLiteral("VideoExportProgress"));
    progress.setWindowTitle(tr("导出视频"));
    // The worker reads its own snapshot, never the dialog's document.
    auto snapshot = std::make_shared<const ProjectDocument>(document);
    // The task holds copies and the shared snapshot, nothing of the dialog. A cancel reaches the
    // exporter through the atomic flag, progress comes back through `report` and a failure text
    // through `error`.
    const ExportTaskResult outcome = runExportTask(
        progress, [snapshot, effectIndex, options](std::atomic<bool>& cancel,
                                                   const std::function<void(int, int)>& report, QString* error) {
            return VideoExporter::exportMp4(*snapshot, static_cast<unsigned long>(effectIndex), options, &cancel,
                                            report, error);
        });
    const bool succeeded = outcome.succeeded;

    if (succeeded) {
        // Remembered after success only, so a path that failed is not offered the next time the
        // dialog opens.
        settings.setValue(QStringLiteral("paths/lastVideoOutput"), options.outputPath);
        // Set before accept ends the event loop, so the flag is in place when
        // showVideoExportDialog continues.
        exportSucceeded = true;
        QMessageBox::information(this, tr("导出完成"), tr("MP4 已保存：%1").arg(options.outputPath));
        accept();
        return;
    }
    // A cancel was the user's own choice and gets no message. In both cases the dialog stays open
    // for another try.
    if (!outcome.canceled)
        QMessageBox::critical(this, tr("视频导出失败"), translated(outcome.error));
}

} // namespace orvane
