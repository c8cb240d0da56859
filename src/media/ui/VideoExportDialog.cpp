// Effect MP4 export dialog.
#include "media/ui/VideoExportDialog.h"

#include "i18n/UiText.h"
#include "jobs/ui/StaleCaptureWarning.h"
#include "media/EffectVideo.h"
#include "media/VideoEncoderProbe.h"
#include "media/VideoExporter.h"
#include "platform/ProjectFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace orvane {

namespace {

const QString DefaultLogo = QStringLiteral(":/orvane/OrvaneLogoWhite.png");
constexpr qint64 MaximumLogoBytes = 16 * 1024 * 1024;
constexpr qint64 MaximumLogoPixels = 16000000;

QString translated(const QString& text)
{
    return translateUiText(text, uiLanguageIsEnglish());
}

QDoubleSpinBox* decimalField(const char* objectName, double minimum, double maximum, int decimals, double value,
                             const QString& suffix = {})
{
    auto* field = new QDoubleSpinBox;
    field->setObjectName(QString::fromLatin1(objectName));
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    field->setValue(value);
    field->setSuffix(suffix);
    return field;
}

QCheckBox* checkBox(const char* objectName, const QString& text, bool checked)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setChecked(checked);
    return box;
}

bool hasVisibleReferenceImage(const ProjectDocument& document)
{
    if (!document.layerSettings)
        return false;
    return std::any_of(
        document.layerSettings->layers.begin(), document.layerSettings->layers.end(),
        [](const DesignLayer& layer) { return layer.kind == DesignLayer::ReferenceImageKind && layer.visible; });
}

// Small enough to decode safely and readable as an image.
bool acceptableLogo(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaximumLogoBytes)
        return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.width() < 0 || size.height() < 0 || qint64(size.width()) * size.height() > MaximumLogoPixels)
        return false;
    return reader.canRead();
}

} // namespace

QWidget* makeFilePickerRow(QWidget* parent, QLineEdit** lineEdit, const QString& title, const QString& filter,
                           bool saveMode)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit;
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QObject::tr("浏览…"));
    layout->addWidget(browse);
    QObject::connect(browse, &QPushButton::clicked, row, [row, edit, title, filter, saveMode] {
        QString chosen = saveMode ? projectFileDialogs().saveFileName(row, title, edit->text(), filter)
                                  : projectFileDialogs().openFileName(row, title, edit->text(), filter);
        if (chosen.isEmpty())
            return;
        if (saveMode)
            chosen = ensureMp4Suffix(chosen);
        edit->setText(chosen);
    });
    if (lineEdit)
        *lineEdit = edit;
    return row;
}

bool showVideoExportDialog(QWidget* parent, const ProjectDocument& document, int effectIndex, CloudClient*)
{
    const QString encoderProblem = checkVideoEncoders(false);
    if (!encoderProblem.isEmpty()) {
        QMessageBox::information(parent, VideoExportDialog::tr("视频导出不可用"), translated(encoderProblem));
        return false;
    }
    if (document.effects.empty()) {
        QMessageBox::information(parent, VideoExportDialog::tr("导出视频"),
                                 VideoExportDialog::tr("工程没有花样，请先采集或生成动画帧。"));
        return false;
    }
    VideoExportDialog dialog(document, effectIndex, parent);
    dialog.exec();
    return dialog.exported();
}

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
    for (const EffectRecord& effect : this->document.effects)
        effectBox->addItem(
            tr("%1（%2 帧）").arg(QString::fromStdString(effect.name), QString::number(effect.frames.size())));
    form->addRow(tr("花样"), effectBox);

    form->addRow(tr("输出文件"), makeFilePickerRow(this, &outputPath, tr("保存 MP4"), tr("MP4 视频 (*.mp4)"), true));
    outputPath->setObjectName(QStringLiteral("VideoExportPath"));
    outputPath->setText(settings.value(QStringLiteral("paths/lastVideoOutput")).toString());

    resolution = new QComboBox;
    resolution->setObjectName(QStringLiteral("VideoExportResolution"));
    resolution->addItems({QStringLiteral("1280 × 720"), QStringLiteral("1920 × 1080")});
    form->addRow(tr("分辨率"), resolution);
    fps = decimalField("VideoExportFps", 1, 120, 2, 25, QStringLiteral(" FPS"));
    form->addRow(tr("播放速度"), fps);
    highQuality = checkBox("VideoExportHighQuality", tr("高画质"), true);
    form->addRow(QString(), highQuality);
    const bool referenceImages = hasVisibleReferenceImage(this->document);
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
    musicVolume = decimalField("VideoExportMusicVolume", 0, 2, 2, 1);
    form->addRow(tr("音乐音量"), musicVolume);
    musicDelay = decimalField("VideoExportMusicDelay", 0, 86400, 2, 0, tr(" 秒"));
    form->addRow(tr("音乐延迟"), musicDelay);
    updateAudioControls(false);

    logoEnabled = checkBox("VideoExportLogoEnabled", tr("视频叠加 Logo"), true);
    form->addRow(QString(), logoEnabled);
    auto* logoRow = new QWidget;
    auto* logoLayout = new QHBoxLayout(logoRow);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    logoSource = new QLineEdit(tr("Orvane 软件 Logo"));
    logoSource->setObjectName(QStringLiteral("VideoExportLogoSource"));
    logoSource->setReadOnly(true);
    logoLayout->addWidget(logoSource, 1);
    auto* logoPicker = new QPushButton(tr("选择 Logo…"));
    logoPicker->setObjectName(QStringLiteral("VideoExportLogoPicker"));
    logoLayout->addWidget(logoPicker);
    auto* defaultLogo = new QPushButton(tr("恢复软件 Logo"));
    defaultLogo->setObjectName(QStringLiteral("VideoExportDefaultLogo"));
    logoLayout->addWidget(defaultLogo);
    form->addRow(tr("Logo 图片"), logoRow);
    logoStatus = new QLabel;
    logoStatus->setObjectName(QStringLiteral("VideoExportLogoStatus"));
    logoStatus->setWordWrap(true);
    form->addRow(QString(), logoStatus);
    logoWidth = decimalField("VideoExportLogoWidth", 5, 50, 1, 14, QStringLiteral(" %"));
    form->addRow(tr("Logo 宽度"), logoWidth);
    logoOpacity = decimalField("VideoExportLogoOpacity", 0, 1, 2, 0.8);
    form->addRow(tr("Logo 不透明度"), logoOpacity);
    logoCorner = new QComboBox;
    logoCorner->setObjectName(QStringLiteral("VideoExportLogoCorner"));
    logoCorner->addItems({tr("左上"), tr("右上"), tr("左下"), tr("右下")});
    logoCorner->setCurrentIndex(3);
    form->addRow(tr("Logo 位置"), logoCorner);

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
    auto* close = new QPushButton(tr("关闭"));
    close->setObjectName(QStringLiteral("VideoExportClose"));
    buttons->addWidget(start);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    previewTimer = new QTimer(this);
    previewTimer->setObjectName(QStringLiteral("VideoExportPreviewTimer"));
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(80);
    const auto schedulePreview = [this] { previewTimer->start(); };
    connect(musicEnabled, &QCheckBox::toggled, this, &VideoExportDialog::updateAudioControls);
    connect(effectBox, &QComboBox::currentIndexChanged, this, &VideoExportDialog::selectEffect);
    connect(frameSlider, &QSlider::valueChanged, this, schedulePreview);
    connect(resolution, &QComboBox::currentIndexChanged, this, schedulePreview);
    connect(baseImages, &QCheckBox::toggled, this, schedulePreview);
    connect(logoEnabled, &QCheckBox::toggled, this, schedulePreview);
    connect(logoWidth, &QDoubleSpinBox::valueChanged, this, schedulePreview);
    connect(logoOpacity, &QDoubleSpinBox::valueChanged, this, schedulePreview);
    connect(logoCorner, &QComboBox::currentIndexChanged, this, schedulePreview);
    connect(defaultLogo, &QPushButton::clicked, this, [this] {
        customLogoPath.clear();
        logoSource->setText(tr("Orvane 软件 Logo"));
        previewTimer->start();
    });
    connect(logoPicker, &QPushButton::clicked, this, &VideoExportDialog::chooseCustomLogo);
    connect(previewTimer, &QTimer::timeout, this, &VideoExportDialog::renderPreview);
    connect(start, &QPushButton::clicked, this, &VideoExportDialog::startExport);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    const int count = effectBox->count();
    {
        const QSignalBlocker blocker(effectBox);
        effectBox->setCurrentIndex(count > 0 ? std::clamp(effectIndex, 0, count - 1) : -1);
    }
    selectEffect(effectBox->currentIndex());
}

VideoExportDialog::~VideoExportDialog() = default;

void VideoExportDialog::selectEffect(int index)
{
    int frames = 0;
    if (index >= 0 && std::size_t(index) < document.effects.size())
        frames = int(document.effects[std::size_t(index)].frames.size());
    frameSlider->setRange(0, std::max(frames - 1, 0));
    previewTimer->start();
}

void VideoExportDialog::updateAudioControls(bool enabled)
{
    musicPath->setEnabled(enabled);
    loopMusic->setEnabled(enabled);
    musicVolume->setEnabled(enabled);
    musicDelay->setEnabled(enabled);
}

VideoExportOptions VideoExportDialog::collectVideoExportOptions() const
{
    VideoExportOptions options;
    options.outputPath = outputPath->text().trimmed();
    if (resolution->currentIndex() == 1) {
        options.width = 1920;
        options.height = 1080;
    }
    options.fps = fps->value();
    options.highQuality = highQuality->isChecked();
    options.includeBaseImages = baseImages->isChecked();
    if (musicEnabled->isChecked()) {
        options.musicFile = musicPath->text().trimmed();
        options.loopMusic = loopMusic->isChecked();
        options.musicVolume = musicVolume->value();
        options.musicDelay = musicDelay->value();
    }
    if (logoEnabled->isChecked()) {
        options.logoFile = customLogoPath.isEmpty() ? DefaultLogo : customLogoPath;
        options.logoWidthPercent = logoWidth->value();
        options.logoOpacity = logoOpacity->value();
        options.logoCorner = logoCorner->currentIndex();
    }
    return options;
}

void VideoExportDialog::renderPreview()
{
    QString error;
    const QImage image =
        renderEffectVideoPreview(document, std::uint64_t(std::max(effectBox->currentIndex(), 0)),
                                 std::uint64_t(frameSlider->value()), collectVideoExportOptions(), &error);
    if (image.isNull()) {
        preview->setPixmap(QPixmap());
        preview->setText(translated(error));
        return;
    }
    preview->setPixmap(
        QPixmap::fromImage(image.scaled(preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void VideoExportDialog::chooseCustomLogo()
{
    const QString path = projectFileDialogs().openFileName(this, tr("选择自定义视频 Logo"), QString(),
                                                           tr("Logo 图片 (*.png *.jpg *.jpeg *.webp)"));
    if (path.isEmpty())
        return;
    if (!acceptableLogo(path)) {
        logoStatus->setText(tr("Logo 图片无效，限制 16 MiB / 1600 万像素。"));
        return;
    }
    logoStatus->clear();
    customLogoPath = path;
    logoSource->setText(path);
    previewTimer->start();
}

void VideoExportDialog::startExport()
{
    const QString path = ensureMp4Suffix(outputPath->text().trimmed());
    outputPath->setText(path);
    const VideoExportOptions options = collectVideoExportOptions();
    const int effectIndex = effectBox->currentIndex();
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
    if (QFileInfo::exists(options.outputPath) &&
        QMessageBox::question(this, tr("覆盖视频"), tr("目标 MP4 已存在。导出成功后替换它？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    const int frameCount = int(document.effects[std::size_t(effectIndex)].frames.size());
    QProgressDialog progress(tr("正在编码视频…"), tr("取消"), 0, frameCount, this);
    progress.setObjectName(QStringLiteral("VideoExportProgress"));
    progress.setWindowTitle(tr("导出视频"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    connect(&progress, &QProgressDialog::canceled, this, [cancel] { cancel->store(true); });

    // The worker reads its own snapshot; progress reaches the dialog only as queued calls.
    auto snapshot = std::make_shared<const ProjectDocument>(document);
    auto error = std::make_shared<QString>();
    QProgressDialog* progressDialog = &progress;
    const auto report = [progressDialog](int done, int) {
        QMetaObject::invokeMethod(
            progressDialog, [progressDialog, done] { progressDialog->setValue(done); }, Qt::QueuedConnection);
    };
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    const QFuture<bool> task = QtConcurrent::run([snapshot, effectIndex, options, cancel, report, error] {
        // Nothing may escape the worker: the result is read on the GUI thread.
        try {
            return VideoExporter::exportMp4(*snapshot, static_cast<unsigned long>(effectIndex), options, cancel.get(),
                                            report, error.get());
        } catch (const std::exception& failure) {
            *error = QString::fromUtf8(failure.what());
        } catch (...) {
            *error = QStringLiteral("后台任务发生未知异常。");
        }
        return false;
    });
    watcher.setFuture(task);
    progress.show();
    if (!task.isFinished())
        loop.exec();
    progress.hide();
    const bool succeeded = task.result();

    if (succeeded) {
        settings.setValue(QStringLiteral("paths/lastVideoOutput"), options.outputPath);
        exportSucceeded = true;
        QMessageBox::information(this, tr("导出完成"), tr("MP4 已保存：%1").arg(options.outputPath));
        accept();
        return;
    }
    if (!cancel->load())
        QMessageBox::critical(this, tr("视频导出失败"), translated(*error));
}

} // namespace orvane
