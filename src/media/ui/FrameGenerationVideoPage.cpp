// Video page of the frame generation dialog: local, cloud and network videos, their inspection, the frame
// range, a one-frame preview with the lamps drawn over it, and the capture of the range.
#include "media/ui/FrameGenerationDialog.h"

#include "effects/DirectionalEffect.h"
#include "effects/FrameCapacity.h"
#include "i18n/UiText.h"
#include "jobs/ui/FrameJob.h"
#include "media/FfmpegFrameDecoder.h"
#include "media/MediaTools.h"
#include "media/ui/SamplingPreview.h"
#include "platform/ProjectFileDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace orvane {

namespace {

// Builds the video page of the dialog and carries a video from its path to a preview or a capture.
// The three choosers end by putting a path into mediaInputPath and calling inspectMedia, which
// probes the file and resets the ranges of the three frame sliders. generateVideo turns path and
// sliders into decode options, runs the decoder through runFrameJob and passes an accepted preview
// on to showVideoFramePreview. The widgets themselves are the shared state, so buildVideoPage has
// to run before the other methods here.
constexpr int MaximumSliderFrame = 99999;

QSlider* frameSlider(const char* objectName, int minimum, int value)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString::fromLatin1(objectName));
    // The range goes first because a slider clamps its value to the range it has: under Qt's
    // default of 0 to 99, the -1 of the end slider would become 0.
    slider->setRange(minimum, MaximumSliderFrame);
    slider->setValue(value);
    return slider;
}

// Words the sampling origin for the method label. templateMapping is tested before enabled, so a
// profile with both set gets the template sentence; with neither, the outer frame of all lamps is
// named as the origin.
QString mappingSentence(const ProjectDocument& document)
{
    if (document.samplingProfile.templateMapping)
        return FrameGenerationDialog::tr("以底图边框左上角为基准，按灯点位置取色；视频须保持底图比例与留白。");
    if (document.samplingProfile.enabled)
        return FrameGenerationDialog::tr("以已保存的映射边框左上角为基准，按灯点位置取色。");
    return FrameGenerationDialog::tr("以全部灯点外框左上角为基准，映射到视频画面；已有底图时请先载入配套映射配置。");
}

} // namespace

// Creates the widgets first and connects them last, so that setting initial values triggers no
// inspection or preview. Input rows go into the caller's form, while the view, sliders and buttons
// go below it into the dialog's own layout.
void FrameGenerationDialog::buildVideoPage(QFormLayout* form)
{
    // The cast is unchecked: the dialog must already have its top layout, and that layout must be
    // a QVBoxLayout.
    auto* mainLayout = static_cast<QVBoxLayout*>(layout());

    // Widgets are created without a parent here; the layout they are added to gives them one, and
    // with it an owner.
    mediaInputPath = new QLineEdit;
    mediaInputPath->setObjectName(QStringLiteral("mediaInputPath"));
    mediaInputPath->setPlaceholderText(tr("选择本地、云端或网络视频"));
    auto* sourceRow = new QWidget;
    auto* sourceLayout = new QHBoxLayout(sourceRow);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->addWidget(mediaInputPath, 1);
    auto* browse = new QPushButton(tr("本地视频…"));
    browse->setObjectName(QStringLiteral("browseVideoButton"));
    auto* cloud = new QPushButton(tr("云端视频…"));
    cloud->setObjectName(QStringLiteral("cloudVideoButton"));
    // Without a picker there is nothing to call, so the button is greyed out. The picker is looked
    // at once, at this point.
    cloud->setEnabled(static_cast<bool>(cloudVideoPicker));
    auto* network = new QPushButton(tr("网络采集…"));
    network->setObjectName(QStringLiteral("networkVideoButton"));
    for (QPushButton* button : {browse, cloud, network})
        sourceLayout->addWidget(button);
    form->addRow(tr("视频文件"), sourceRow);

    // Both tools must be found for the ready text. The result only chooses the wording and
    // disables no button.
    const bool toolsFound =
        !findBundledTool(QStringLiteral("ffmpeg")).isEmpty() && !findBundledTool(QStringLiteral("ffprobe")).isEmpty();
    auto* engineStatus = new QLabel(toolsFound ? tr("内置视频引擎已就绪，无需另行安装或设置。")
                                               : tr("内置视频组件缺失，请重新安装完整的 Orvane 软件包。"));
    engineStatus->setObjectName(QStringLiteral("bundledVideoEngineStatus"));
    engineStatus->setWordWrap(true);
    form->addRow(engineStatus);
    auto* method = new QLabel(tr("按原视频逐帧采集到结束，不重复、不丢帧。\n") + mappingSentence(document) +
                              tr("\n预览白圈为真实灯点；滚轮缩放、拖动平移仅改变视图，不改变取色。"));
    method->setObjectName(QStringLiteral("videoSamplingMethod"));
    method->setWordWrap(true);
    form->addRow(method);

    infoLabel = new QLabel(tr("选择视频后，点击“预览首帧”检查视频与DXF灯点是否对应。"));
    infoLabel->setObjectName(QStringLiteral("videoSourceDescription"));
    infoLabel->setWordWrap(true);
    mainLayout->addWidget(infoLabel);

    samplingView = new SamplingPreview;
    // The view is the scene's parent, so both go together. resetVideoPreview uses the scene
    // without a null check and depends on it being set here.
    samplingView->setScene(new QGraphicsScene(samplingView));
    samplingView->setObjectName(QStringLiteral("mediaSamplingView"));
    samplingView->setBackgroundBrush(QColor(20, 24, 30));
    samplingView->setDragMode(QGraphicsView::ScrollHandDrag);
    samplingView->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    samplingView->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    samplingView->setMinimumHeight(240);
    mainLayout->addWidget(samplingView, 1);

    auto* zoomRow = new QHBoxLayout;
    auto* zoomIn = new QPushButton(tr("放大"));
    zoomIn->setObjectName(QStringLiteral("videoZoomIn"));
    auto* zoomOut = new QPushButton(tr("缩小"));
    zoomOut->setObjectName(QStringLiteral("videoZoomOut"));
    auto* fit = new QPushButton(tr("适合窗口"));
    fit->setObjectName(QStringLiteral("videoZoomFit"));
    for (QPushButton* button : {zoomIn, zoomOut, fit})
        zoomRow->addWidget(button);
    zoomRow->addStretch(1);
    mainLayout->addLayout(zoomRow);

    videoCurrentFrame = frameSlider("videoCurrentFrame", 0, 0);
    videoStartFrame = frameSlider("videoStartFrame", 0, 0);
    // The end slider reaches one step below frame 0: -1 stands for "until the video ends" and is
    // its starting value.
    videoEndFrame = frameSlider("videoEndFrame", -1, -1);
    auto* startButton = new QPushButton(tr("开始"));
    startButton->setObjectName(QStringLiteral("videoStartButton"));
    auto* endButton = new QPushButton(tr("结束"));
    endButton->setObjectName(QStringLiteral("videoEndButton"));
    auto* rangeForm = new QFormLayout;
    rangeForm->addRow(tr("当前帧"), videoCurrentFrame);
    rangeForm->addRow(startButton, videoStartFrame);
    rangeForm->addRow(endButton, videoEndFrame);
    mainLayout->addLayout(rangeForm);
    frameRangeLabel = new QLabel;
    frameRangeLabel->setObjectName(QStringLiteral("videoFrameRange"));
    mainLayout->addWidget(frameRangeLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // The action role keeps the box from accepting or rejecting on a click, so preview and capture
    // leave the dialog open unless their own handlers close it. Cancel is the one button tied to
    // rejected.
    auto* previewButton = buttons->addButton(tr("预览当前帧"), QDialogButtonBox::ActionRole);
    previewButton->setObjectName(QStringLiteral("previewGeneratedFrameButton"));
    generateButton = buttons->addButton(tr("采集动画"), QDialogButtonBox::ActionRole);
    generateButton->setObjectName(QStringLiteral("generateEffectButton"));
    // Capturing needs room for frames, whereas a preview stays available at zero capacity.
    generateButton->setEnabled(m_capacity > 0);
    mainLayout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &FrameGenerationDialog::chooseLocalVideo);
    connect(cloud, &QPushButton::clicked, this, &FrameGenerationDialog::chooseCloudVideo);
    connect(network, &QPushButton::clicked, this, &FrameGenerationDialog::chooseNetworkVideo);
    // editingFinished comes from the user leaving the field or pressing Return, not from setText.
    // Typing is therefore inspected once at its end, and the choosers have to call inspectMedia
    // themselves.
    connect(mediaInputPath, &QLineEdit::editingFinished, this, &FrameGenerationDialog::inspectMedia);
    // Unlike the signal above, textChanged also follows setText, so a chosen file clears the old
    // picture too.
    connect(mediaInputPath, &QLineEdit::textChanged, this, &FrameGenerationDialog::resetVideoPreview);
    connect(zoomIn, &QPushButton::clicked, this, [this] { zoomView(samplingView, 1.5); });
    // The inverse of the 1.5 above: one step in and one step out return to the same scale, unless
    // a zoom limit was hit.
    connect(zoomOut, &QPushButton::clicked, this, [this] { zoomView(samplingView, 2.0 / 3.0); });
    connect(fit, &QPushButton::clicked, this,
            [this] { samplingView->fitInView(samplingView->sceneRect(), Qt::KeepAspectRatio); });
    connect(startButton, &QPushButton::clicked, this,
            [this] { videoStartFrame->setValue(videoCurrentFrame->value()); });
    connect(endButton, &QPushButton::clicked, this, [this] { videoEndFrame->setValue(videoCurrentFrame->value()); });
    for (QSlider* slider : {videoCurrentFrame, videoStartFrame, videoEndFrame})
        connect(slider, &QSlider::valueChanged, this, &FrameGenerationDialog::updateFrameRangeLabel);
    // A preview runs a decode job, so dragging only updates the label and the job starts when the
    // handle is let go. Moving the slider by keyboard sends no such signal; the preview button
    // serves that case.
    connect(videoCurrentFrame, &QSlider::sliderReleased, this, [this] { generate(true); });
    connect(previewButton, &QPushButton::clicked, this, [this] { generate(true); });
    connect(generateButton, &QPushButton::clicked, this, [this] { generate(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The sliders got their values before they were connected, so the label has to be filled once
    // by hand.
    updateFrameRangeLabel();
}

// Shows the three slider values, with a negative end written as the end of the video. Values 12, 3
// and -1 read as current 12, start 3 and end "视频结束".
void FrameGenerationDialog::updateFrameRangeLabel()
{
    const int end = videoEndFrame->value();
    frameRangeLabel->setText(tr("当前帧：%1　开始帧：%2　结束帧：%3（从0编号，包含两端）")
                                 .arg(QString::number(videoCurrentFrame->value()),
                                      QString::number(videoStartFrame->value()),
                                      end < 0 ? tr("视频结束") : QString::number(end)));
}

// Drops the picture and lamp markers of the previous path, since they no longer belong to the text
// in the field. Runs on every text change, so it stays cheap and starts no job; the sliders keep
// their old ranges until inspectMedia succeeds.
void FrameGenerationDialog::resetVideoPreview()
{
    samplingView->scene()->clear();
    infoLabel->setText(tr("视频已更改，请重新预览。"));
}

void FrameGenerationDialog::chooseLocalVideo()
{
    const QString path = projectFileDialogs().openFileName(
        this, tr("选择视频文件"), mediaInputPath->text(),
        tr("视频文件 (*.mp4 *.mov *.mkv *.avi *.webm *.m4v *.mpeg *.mpg *.ts *.mts *.m2ts *.wmv *.flv);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    mediaInputPath->setText(path);
    // Called directly because setText reports no change when the same path is picked again, and
    // never raises editingFinished.
    inspectMedia();
}

// Hands the cache directory to the picker and treats the path it returns like a local file. An
// empty path means there is nothing to load and leaves the page as it was.
void FrameGenerationDialog::chooseCloudVideo()
{
    if (!videoCache.isValid()) {
        QMessageBox::warning(this, tr("云端视频"), tr("无法建立视频缓存目录。"));
        return;
    }
    if (!cloudVideoPicker)
        return;
    const QString path = cloudVideoPicker(videoCache.path());
    if (path.isEmpty())
        return;
    mediaInputPath->setText(path);
    inspectMedia();
}

// Asks for an address in a small modal dialog, fetches the video into the cache as a job, then
// continues like a local choice. The path field is changed only after a successful fetch, so a
// cancel or failure keeps the previous video.
void FrameGenerationDialog::chooseNetworkVideo()
{
    QDialog source(this);
    source.setObjectName(QStringLiteral("networkVideoSourceDialog"));
    source.setWindowTitle(tr("网络视频采集"));
    source.setMinimumWidth(520);
    auto* layout = new QVBoxLayout(&source);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("networkVideoMode"));
    // The item data carries the live flag, which the duration box and the fetch below read, so
    // neither depends on item order or translated text.
    mode->addItem(tr("网络视频文件（HTTP / HTTPS）"), false);
    mode->addItem(tr("摄像头 / 直播流（RTSP / HLS）"), true);
    form->addRow(tr("来源类型"), mode);
    auto* url = new QLineEdit;
    url->setObjectName(QStringLiteral("networkVideoUrl"));
    url->setPlaceholderText(tr("输入视频直链或摄像头地址"));
    url->setMaxLength(8192);
    form->addRow(tr("视频地址"), url);
    auto* seconds = new QSpinBox;
    seconds->setObjectName(QStringLiteral("networkCaptureSeconds"));
    seconds->setRange(1, 600);
    seconds->setValue(30);
    seconds->setSuffix(tr(" 秒"));
    // Matches the file mode selected at first; the connection below reacts to later changes only.
    seconds->setEnabled(false);
    form->addRow(tr("录制时长"), seconds);
    connect(mode, &QComboBox::currentIndexChanged, seconds,
            [mode, seconds] { seconds->setEnabled(mode->currentData().toBool()); });
    auto* note = new QLabel(tr("文件下载完成或直播录制完成后，可预览并按灯点取帧。\nRTSP "
                               "摄像头按接收时间记录；需提供视频源地址，普通网页地址不适用。"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("读取视频"));
    connect(buttons, &QDialogButtonBox::accepted, &source, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &source, &QDialog::reject);
    layout->addWidget(buttons);
    if (source.exec() != QDialog::Accepted)
        return;

    // The widgets can still be read after exec, because `source` lives on the stack until this
    // method returns.
    const bool live = mode->currentData().toBool();
    // Each video gets a folder of its own, so that one download never meets another's file.
    const QString folder = videoCache.isValid()
                               ? QDir(videoCache.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces))
                               : QString();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        QMessageBox::warning(this, tr("网络采集"), tr("无法建立视频缓存目录。"));
        return;
    }
    const QString target = QDir(folder).filePath(live ? QStringLiteral("直播片段.mkv") : QStringLiteral("网络视频"));
    const QString address = url->text().trimmed();
    // File mode passes 0 whatever the disabled box shows, so its 30 seconds never reach a plain
    // download.
    const int duration = live ? seconds->value() : 0;
    const std::shared_ptr<GeneratedFrames> outcome =
        runFrameJob(this, live ? tr("录制网络视频") : tr("下载网络视频"), 0,
                    [address, target, duration](GenerationControl& control) {
                        GeneratedFrames cached;
                        // The fetch reports only an error text, which travels back in a
                        // GeneratedFrames that otherwise holds no frames.
                        cached.error = FfmpegFrameDecoder().cacheNetworkVideo(address, target, duration, control);
                        cached.canceled = control.canceled;
                        return cached;
                    });
    // Cancellation is tested before the error, so that a message left by an interrupted fetch is
    // not shown as a failure.
    if (!outcome || outcome->canceled)
        return;
    if (!outcome->error.isEmpty()) {
        QMessageBox::warning(this, tr("网络采集失败"), outcome->error);
        return;
    }
    mediaInputPath->setText(target);
    inspectMedia();
}

// Probes the path in the field and fits the sliders to the result. An empty path, a cancel or a
// failed probe returns early with the slider ranges untouched.
void FrameGenerationDialog::inspectMedia()
{
    const QString path = mediaInputPath->text().trimmed();
    if (path.isEmpty())
        return;
    // The job result has no room for size, rate and frame count, so they come back through this
    // object, which the job and this method own together.
    auto info = std::make_shared<MediaSourceInfo>();
    const std::shared_ptr<GeneratedFrames> outcome =
        runFrameJob(this, tr("读取视频"), 0, [info, path](GenerationControl& control) {
            *info = FfmpegFrameDecoder().inspect(path, control);
            GeneratedFrames inspected;
            inspected.error = info->error;
            inspected.canceled = control.canceled;
            return inspected;
        });
    if (!outcome || outcome->canceled)
        return;
    if (!info->error.isEmpty()) {
        infoLabel->setText(info->error); // as the inspector words it
        return;
    }
    // Frames count from 0, so 250 frames give a last index of 249. A count of 120000 is cut to
    // 99999, and an unknown count, below 1, leaves the full slider range open.
    const int last = info->frameCount >= 1 ? std::min(info->frameCount - 1, MaximumSliderFrame) : MaximumSliderFrame;
    // Each range is set before its value for the clamping reason given by frameSlider's order. The
    // resulting start of 0 and end of -1 select the whole video, replacing any range chosen for an
    // earlier one.
    videoCurrentFrame->setRange(0, last);
    videoCurrentFrame->setValue(0);
    videoStartFrame->setRange(0, last);
    videoStartFrame->setValue(0);
    videoEndFrame->setRange(-1, last);
    videoEndFrame->setValue(-1);
    const QString count = info->frameCount < 1 ? tr("帧数待采集时核实")
                                               : tr("%1%2帧").arg(info->frameCountEstimated ? tr("约") : QString(),
                                                                  QString::number(info->frameCount));
    // Numbers are formatted before insertion to fix the decimals: a rate of 29.97 appears as
    // 29.970.
    infoLabel->setText(tr("%1×%2；%3 FPS；%4。\n采集时会逐帧核实总数，默认从第0帧直到视频结束。")
                           .arg(QString::number(info->width), QString::number(info->height),
                                QString::number(info->frameRate, 'f', 3), count));
}

// Decodes either one frame for the preview or the chosen range, through the same job and decoder;
// the options alone tell the two apart.
void FrameGenerationDialog::generateVideo(bool preview)
{
    MediaDecodeOptions options;
    options.videoPath = mediaInputPath->text();
    options.ffmpegPath = findBundledTool(QStringLiteral("ffmpeg"));
    options.ffprobePath = findBundledTool(QStringLiteral("ffprobe"));
    options.preview = preview;
    if (preview) {
        // With the current slider at 42, the options hold first frame 42, an open end of -1 and a
        // limit of 1; the limit is what confines the preview to a single frame.
        options.firstFrame = videoCurrentFrame->value();
        options.lastFrame = -1;
        options.frameLimit = 1;
    } else {
        // Both ends belong to the range, so 10 to 19 means ten frames. An end of -1 is passed on
        // unchanged, and the limit comes from the target effect's remaining capacity.
        options.firstFrame = videoStartFrame->value();
        options.lastFrame = videoEndFrame->value();
        options.frameLimit = remainingFrameCapacity(document, effectIndex);
    }
    // The decoder needs the lamps and how they map, nothing else of the project.
    auto reduced = std::make_shared<ProjectDocument>();
    // Fields not copied here keep their defaults, so a decoder that came to need another part of
    // the project would find it empty until it is added to this list.
    reduced->canvas = document.canvas;
    reduced->samplingProfile = document.samplingProfile;
    reduced->graphs = document.graphs;
    const std::shared_ptr<GeneratedFrames> frames =
        runFrameJob(this, tr("采集完整视"), 0, [options, reduced](GenerationControl& control) {
            return FfmpegFrameDecoder().decode(options, *reduced, control);
        });
    // The result is dereferenced only after acceptJobResult says yes, so that answer must imply a
    // non-null pointer.
    if (acceptJobResult(frames, preview))
        showVideoFramePreview(*frames);
}

// Maps the lamps onto the decoded picture, draws both, then reports the summary and lamp colours.
// A failure in mapping or drawing ends in a warning, with label and colours left alone. The result
// must hold at least one frame, because front() is taken unchecked.
void FrameGenerationDialog::showVideoFramePreview(const GeneratedFrames& frames)
{
    try {
        QString error;
        const LampSamplingMap map =
            buildLampSamplingMap(document, frames.preview.size(), LampSamplingMode::DesignCoordinates, &error);
        // An empty map signals failure, with the reason in `error`. Throwing it sends it through
        // the same warning as the exceptions from showVideoPreview; toStdString and fromUtf8 both
        // use UTF-8, so the text survives the trip.
        if (map.samplePixels.empty())
            throw std::runtime_error(error.toStdString());
        showVideoPreview(samplingView, document, map, frames.preview);
    } catch (const std::exception& failure) {
        QMessageBox::warning(this, tr("预览失败"), translated(QString::fromUtf8(failure.what())));
        return;
    }
    // The summary is made of parts joined by "；"; each part is translated on its own.
    QStringList parts = frames.summary.split(QStringLiteral("；"));
    for (QString& part : parts)
        part = translated(part);
    infoLabel->setText(parts.join(uiLanguageIsEnglish() ? QStringLiteral("; ") : QStringLiteral("；")));
    // The callback is optional; when set, it receives the colours of the first decoded frame.
    if (previewColors)
        previewColors(copyFrameColors(frames.frames.front().colors));
}

} // namespace orvane
