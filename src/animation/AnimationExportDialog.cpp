// Animation MP4 export dialog.
#include "animation/AnimationExportDialog.h"

#include "i18n/UiText.h"
#include "media/AnimationVideoExport.h"
#include "media/MediaTools.h"
#include "media/VideoEncoderProbe.h"
#include "media/ui/ExportTask.h"
#include "media/ui/VideoExportDialog.h"
#include "media/ui/VideoLogoRows.h"
#include "model/AnimationCanvasMapping.h"
#include "model/AnimationLookup.h"
#include "platform/ProjectFileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace orvane {

namespace {

// The constructor reads this setting to preselect the audio rate, and a user's pick in that combo
// writes it back as a plain number of hertz.
const QString SampleRateKey = QStringLiteral("animation/audioSampleRate");

// For messages that arrive from helpers as finished strings. It follows the application-wide
// interface language, whereas AnimationExportDialog::text picks between two literals by the
// dialog's own m_english flag.
QString translated(const QString& message)
{
    return translateUiText(message, uiLanguageIsEnglish());
}

} // namespace

// Fits the canvas inside `box` with its proportions kept, scaling up as well as down, then makes
// both sides even. An empty box or canvas skips the scaling. A 1000 × 701 canvas in 1280 × 720
// scales to 1027 × 720 and comes out as 1028 × 720. Rounding up cannot leave a box whose sides are
// even, since an odd side that fits is at least one below the limit.
QSize animationExportSize(QSize canvas, QSize box)
{
    QSize size = canvas;
    if (!box.isEmpty() && !canvas.isEmpty())
        size = canvas.scaled(box, Qt::KeepAspectRatio);
    // Adds one to an odd side and leaves an even one alone: 1081 becomes 1082. The floor of 2
    // turns a zero side into a usable size.
    const auto even = [](int side) { return std::max(2, side + (side & 1)); };
    return {even(size.width()), even(size.height())};
}

// Runs the whole export conversation and returns true only when a video was written. An unknown
// composition, a known encoder problem or a canvas that cannot be computed ends it before the
// dialog is built, the first of these without a message.
bool showAnimationExportDialog(QWidget* parent, const ProjectDocument& document, const std::string& compositionId,
                               bool english)
{
    if (!findComposition(document, compositionId))
        return false;
    // Only an answer known already keeps the dialog closed; one still being learnt is followed by the open
    // dialog, so the window never waits for ffmpeg.
    const QString ffmpeg = bundledFfmpegPath();
    // Three answers are possible: no value means the check has not finished, an empty string means
    // the encoders work, and other text is the problem to show.
    const std::optional<QString> encoderProblem = knownVideoEncoderProblem(ffmpeg, false);
    if (encoderProblem && !encoderProblem->isEmpty()) {
        QMessageBox::warning(parent, english ? QStringLiteral("Export animation") : QStringLiteral("导出动画"),
                             translated(*encoderProblem));
        return false;
    }
    QSize canvas;
    try {
        // The geometry is worked out here because it can throw; the dialog then receives a plain
        // size and needs no error path of its own.
        canvas = computeAnimationCanvasGeometry(document).pixelSize;
    } catch (const std::exception& error) {
        QMessageBox::warning(parent, QStringLiteral("Orvane"), translated(QString::fromUtf8(error.what())));
        return false;
    }
    AnimationExportDialog dialog(document, compositionId, canvas, english, parent);
    // Must come before exec(), so that the dialog first appears with Export disabled while the
    // encoder answer is pending.
    if (!encoderProblem)
        dialog.followVideoEncoders(ffmpeg);
    dialog.exec();
    return dialog.exported();
}

AnimationExportDialog::AnimationExportDialog(const ProjectDocument& document, const std::string& compositionId,
                                             QSize canvasSize, bool english, QWidget* parent)
    : QDialog(parent)
    , m_document(document)
    , m_compositionId(compositionId)
    , m_english(english)
{
    QString name;
    // Duration and frame rate are copied into members here, so the timing label, exportOptions and
    // the progress range use the same values without another lookup.
    if (const AnimationComposition* composition = findComposition(m_document, m_compositionId)) {
        name = QString::fromStdString(composition->name);
        m_durationUs = composition->durationUs;
        m_fps = composition->fps;
    }

    setObjectName(QStringLiteral("AnimationVideoExportDialog"));
    setWindowTitle(text("导出动画 MP4", "Export animation MP4"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);

    auto* nameLabel = new QLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("AnimationExportName"));
    form->addRow(text("动画", "Animation"), nameLabel);

    form->addRow(text("输出文件", "Output file"),
                 makeFilePickerRow(this, &m_outputPath, text("保存动画", "Save animation"),
                                   QStringLiteral("MP4 (*.mp4)"), true, &m_browse));
    // The picker row fills m_outputPath and m_browse through the pointers passed to it, so both
    // can be used only after that call.
    m_outputPath->setObjectName(QStringLiteral("AnimationExportPath"));
    m_browse->setObjectName(QStringLiteral("AnimationExportBrowse"));
    m_browse->setText(text("浏览…", "Browse…"));

    m_resolution = new QComboBox(this);
    m_resolution->setObjectName(QStringLiteral("AnimationExportResolution"));
    // The size travels as the item's data, which exportOptions reads back; the caption is for
    // display only.
    const auto addSize = [this](const QString& caption, QSize size) {
        m_resolution->addItem(caption + QStringLiteral(" · %1 × %2").arg(size.width()).arg(size.height()), size);
    };
    addSize(text("原画布", "Canvas size"), animationExportSize(canvasSize));
    // The named sizes are boxes to fit into, not fixed outputs: an 800 × 600 canvas is offered as
    // 1440 × 1080 here.
    addSize(QStringLiteral("1080p"), animationExportSize(canvasSize, {1920, 1080}));
    addSize(QStringLiteral("720p"), animationExportSize(canvasSize, {1280, 720}));
    m_resolution->setCurrentIndex(0);
    form->addRow(text("尺寸", "Size"), m_resolution);

    // The seconds are shown with up to six significant digits, so 2,500,000 µs reads as 2.5. This
    // rounding does not reach the export.
    auto* timing = new QLabel(
        text("%1 帧/秒 · %2 秒", "%1 FPS · %2 s").arg(m_fps).arg(QString::number(m_durationUs / 1e6, 'g', 6)), this);
    timing->setObjectName(QStringLiteral("AnimationExportTiming"));
    form->addRow(text("帧率 / 时长", "FPS / duration"), timing);

    m_sampleRate = new QComboBox(this);
    m_sampleRate->setObjectName(QStringLiteral("AnimationExportAudioSampleRate"));
    m_sampleRate->addItem(text("44.1 千赫 · 44,100 赫", "44.1 kHz · 44,100 Hz"), 44100);
    m_sampleRate->addItem(text("48 千赫 · 48,000 赫", "48 kHz · 48,000 Hz"), 48000);
    m_sampleRate->setToolTip(text("素材音频按所选采样率混音，与视频帧率独立。",
                                  "Sources are mixed at the selected audio sample rate, independent of video FPS."));
    // Any stored value other than 44100 falls back to the 48000 entry, so the indices here must
    // match the order of the addItem calls.
    m_sampleRate->setCurrentIndex(QSettings().value(SampleRateKey, 48000).toInt() == 44100 ? 0 : 1);
    // `activated` fires only for a choice made by the user, so restoring the index in code never
    // rewrites the setting.
    connect(m_sampleRate, &QComboBox::activated, this,
            [this](int index) { QSettings().setValue(SampleRateKey, m_sampleRate->itemData(index).toInt()); });
    form->addRow(text("音频采样率", "Audio sample rate"), m_sampleRate);

    m_highQuality = new QCheckBox(text("高画质", "High quality"), this);
    m_highQuality->setObjectName(QStringLiteral("AnimationExportHighQuality"));
    m_highQuality->setChecked(true);
    form->addRow(QString(), m_highQuality);

    m_logoRows = new VideoLogoRows(this, {text("视频叠加 Logo", "Overlay Logo"),
                                          text("Orvane 软件 Logo", "Orvane software Logo"),
                                          text("选择 Logo…", "Choose Logo…"),
                                          text("恢复软件 Logo", "Restore software Logo"),
                                          text("Logo 图片", "Logo image"),
                                          text("Logo 宽度", "Logo width"),
                                          text("Logo 不透明度", "Logo opacity"),
                                          text("Logo 位置", "Logo corner"),
                                          {text("左上", "Top left"), text("右上", "Top right"),
                                           text("左下", "Bottom left"), text("右下", "Bottom right")}});
    m_logoRows->addTo(form);
    connect(m_logoRows->enabled, &QCheckBox::toggled, m_logoRows, &VideoLogoRows::setRowsEnabled);
    connect(m_logoRows->picker, &QPushButton::clicked, this, &AnimationExportDialog::chooseCustomLogo);

    auto* note = new QLabel(text("画面和声音取自当前动画图层。灯点参照与编辑框不导出。",
                                 "Picture and sound come from the animation layers. Reference marks and editing "
                                 "handles are excluded."),
                            this);
    note->setObjectName(QStringLiteral("AnimationExportNote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_start = new QPushButton(text("导出", "Export"), this);
    m_start->setObjectName(QStringLiteral("AnimationExportStart"));
    m_close = new QPushButton(text("关闭", "Close"), this);
    m_close->setObjectName(QStringLiteral("AnimationExportClose"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, &AnimationExportDialog::startExport);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

AnimationExportDialog::~AnimationExportDialog() = default;

// Holds Export back until the encoder check reports. An empty problem enables the button; any
// other text is shown and closes the dialog, which makes exec() return in
// showAnimationExportDialog.
void AnimationExportDialog::followVideoEncoders(const QString& ffmpeg)
{
    m_start->setEnabled(false);
    whenVideoEncodersChecked(ffmpeg, false, this, [this](const QString& problem) {
        if (problem.isEmpty()) {
            m_start->setEnabled(true);
            return;
        }
        QMessageBox::warning(this, text("导出动画", "Export animation"), translated(problem));
        reject();
    });
}

QString AnimationExportDialog::text(const char* chinese, const char* englishText) const
{
    if (m_english)
        return QString::fromUtf8(englishText);
    // Chinese captions are written with the word Logo and get it replaced here, so "Logo 宽度"
    // becomes "标志 宽度". Placeholders such as %1 are filled by callers afterwards, so their values
    // are not touched.
    return QString::fromUtf8(chinese).replace(QStringLiteral("Logo"), QStringLiteral("标志"));
}

// Gathers the widgets' current state into one value that the export can use without reading the
// dialog again. The frame rate comes from the composition, as no widget changes it.
VideoExportOptions AnimationExportDialog::exportOptions() const
{
    VideoExportOptions options;
    options.outputPath = ensureMp4Suffix(m_outputPath->text().trimmed());
    const QSize size = m_resolution->currentData().toSize();
    options.width = size.width();
    options.height = size.height();
    options.fps = m_fps;
    options.highQuality = m_highQuality->isChecked();
    options.audioSampleRate = m_sampleRate->currentData().toInt();
    m_logoRows->applyTo(options);
    return options;
}

void AnimationExportDialog::chooseCustomLogo()
{
    const QString path =
        projectFileDialogs().openFileName(this, text("选择自定义视频 Logo", "Choose custom video Logo"), QString(),
                                          QStringLiteral("Logo (*.png *.jpg *.jpeg *.webp)"));
    // A cancelled file dialog gives an empty path and leaves the present logo as it was.
    if (path.isEmpty())
        return;
    if (!m_logoRows->useCustomLogo(path))
        QMessageBox::warning(this, QStringLiteral("Orvane"),
                             text("Logo 图片无效，限制 16 MiB / 1600 万像素。",
                                  "Invalid Logo image. Limit: 16 MiB / 16 million pixels."));
}

// Checks run from cheapest to most intrusive: a path is present, the path is acceptable, then the
// user agrees to overwrite. Each refusal returns with the dialog still open and its settings kept.
void AnimationExportDialog::startExport()
{
    const VideoExportOptions options = exportOptions();
    // Shows the trimmed path with its suffix, so the user sees the same name that is checked,
    // possibly replaced and written.
    m_outputPath->setText(options.outputPath);
    if (options.outputPath.isEmpty()) {
        // With no path, Export acts as a click on Browse and then stops; the user presses Export
        // again to start.
        m_browse->click();
        return;
    }
    const QString problem = checkMp4OutputPath(options.outputPath);
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, text("导出动画", "Export animation"), translated(problem));
        return;
    }
    // Anything but an explicit Yes, including closing the question, leaves the existing file
    // alone.
    if (QFileInfo::exists(options.outputPath) &&
        QMessageBox::question(this, QStringLiteral("Orvane"), text("替换已有视频？", "Replace the existing video?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    // Rounds up so that a partial last frame counts: 10 s at 25 fps gives 250, and 1,010,000 µs
    // gives 25.25, hence 26.
    const std::int64_t frames = (m_durationUs * m_fps + 999999) / 1000000;
    // The dialog's range is an int, so the count is clamped before the cast. A count of 0 gives
    // the range 0 to 0, which Qt shows as a busy indicator.
    QProgressDialog progress(text("正在导出动画…", "Exporting animation…"), text("取消", "Cancel"), 0,
                             int(std::clamp<std::int64_t>(frames, 0, INT32_MAX)), this);
    progress.setObjectName(QStringLiteral("AnimationExportProgress"));
    // Both buttons stay disabled until the task returns, so a click handled meanwhile cannot start
    // a second export or close the dialog through them.
    m_start->setEnabled(false);
    m_close->setEnabled(false);
    // The worker reads its own copy of the project as it was when the dialog opened.
    auto snapshot = std::make_shared<const ProjectDocument>(m_document);
    // The task captures the snapshot, id and options by value and touches no widget or dialog
    // member, so it does not depend on the interface thread.
    const ExportTaskResult outcome = runExportTask(
        progress, [snapshot, compositionId = m_compositionId,
                   options](std::atomic<bool>& cancel, const std::function<void(int, int)>& report, QString* error) {
            return exportAnimationVideo(*snapshot, compositionId, options, cancel, report, error);
        });
    m_start->setEnabled(true);
    m_close->setEnabled(true);

    if (outcome.succeeded) {
        // Set before accept(), because showAnimationExportDialog reads this flag, not the dialog's
        // result code, once exec() returns.
        m_exported = true;
        QMessageBox::information(this, QStringLiteral("Orvane"), text("动画已导出。", "Animation exported."));
        accept();
        return;
    }
    // A cancelled export ends silently; only a real failure shows its error. In both cases the
    // dialog stays open for another try.
    if (!outcome.canceled)
        QMessageBox::warning(this, QStringLiteral("Orvane"), translated(outcome.error));
}

} // namespace orvane
