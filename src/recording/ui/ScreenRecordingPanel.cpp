// The strip of controls in the animation editor that frames a display region and records it into an MP4.
#include "recording/ui/ScreenRecordingPanel.h"

#include "i18n/UiText.h"
#include "platform/DialogStartPath.h"
#include "recording/ui/RecordingRegionIndicator.h"
#include "recording/ui/RecordingRegionSelector.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Dynamic property that keeps a widget's source caption, the text applyLanguage translates from.
// Because the source is kept apart from the text on show, the language can be switched back and
// forth without ever translating a translation.
const char* const CaptionProperty = "recordingCaption";
// startRecording writes these two keys and the constructor reads them, so a new panel opens with
// the rate and folder of the last start.
const char* const SampleRateKey = "recording/audioSampleRate";
const char* const OutputDirectoryKey = "recording/outputDirectory";

// Fallback for the folder field while no folder is stored in the settings. It only composes a
// path; no directory is created here.
QString defaultOutputDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
        .filePath(QStringLiteral("Orvane/Recordings"));
}

// A widget whose caption is `source` rendered now and re-rendered by applyLanguage.
template<typename Widget>
Widget* captioned(Widget* widget, const char* source)
{
    // The source is stored as written, decoded from the UTF-8 literal, and not as rendered.
    // Otherwise a panel built in English would give applyLanguage an English string to start from.
    widget->setProperty(CaptionProperty, QString::fromUtf8(source));
    widget->setText(uiText(source));
    return widget;
}

// For texts that are already put together at run time, such as a message from the service or what
// a label now shows. The language is looked up at each call, so the result follows the latest
// switch.
QString translated(const QString& text)
{
    return translateUiText(text, uiLanguageIsEnglish());
}

// A file shorter than what the recording wrote by this much lost its end.
constexpr qint64 LostEndMs = 500;

QString minutesAndSeconds(qint64 ms)
{
    // Negative input counts as zero and part seconds are cut off: 83,900 ms becomes 83 s, shown as
    // 01:23. Minutes do not roll over into hours, so 6,000,000 ms reads 100:00.
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A combo box keeps the size it computed for its first show, and a new placeholder never renews it, so a
// language switch left it as wide as the old texts. Asking for another adjust policy and back drops the kept
// size: the box fits the texts it shows now.
void refit(QComboBox* box)
{
    const QComboBox::SizeAdjustPolicy policy = box->sizeAdjustPolicy();
    // The detour has to differ from the policy in force, because setting the same policy again
    // changes nothing. AdjustToContents therefore goes by way of AdjustToContentsOnFirstShow, and
    // the other policies by way of AdjustToContents.
    box->setSizeAdjustPolicy(policy == QComboBox::AdjustToContents ? QComboBox::AdjustToContentsOnFirstShow
                                                                   : QComboBox::AdjustToContents);
    box->setSizeAdjustPolicy(policy);
}

} // namespace

// Creates the controls and restores the settings before connecting any control's signal. The order
// matters: adding the first display changes the current index of its box, and onDisplaySelected
// would then reach for the region label, which does not exist yet. Since nothing has announced a
// language or a state by the end, both are applied by hand.
ScreenRecordingPanel::ScreenRecordingPanel(QWidget* parent, ScreenRecordingService::Seams seams)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScreenRecordingPanel"));
    m_service = new ScreenRecordingService(this, std::move(seams));
    m_marker = new RecordingRegionIndicator(this);
    // The chooser used until setFolderChooser replaces it. It returns an empty string on cancel,
    // which chooseFolder takes to mean that the present folder stays.
    m_folderChooser = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    layout->addLayout(first);
    layout->addLayout(second);

    m_screens = new QComboBox(this);
    m_screens->setObjectName(QStringLiteral("RecordingScreen"));
    for (QScreen* screen : QGuiApplication::screens())
        m_screens->addItem(
            QStringLiteral("%1 · %2×%3").arg(screen->name()).arg(screen->size().width()).arg(screen->size().height()),
            QVariant::fromValue<QObject*>(screen));
    m_chooseRegion = captioned(new QPushButton(this), "框选区域");
    m_chooseRegion->setObjectName(QStringLiteral("RecordingChooseRegion"));
    // Created without captioned() because its text changes with the region; applyLanguage
    // translates whatever it shows at the time. The hint label is treated the same way.
    m_regionLabel = new QLabel(uiText("尚未选择区域"), this);
    m_fps = new QComboBox(this);
    // The rate travels as item data. startRecording reads it from there and applyLanguage rebuilds
    // the item text from it, so the wording can change freely.
    for (int rate : {15, 25, 30, 60})
        m_fps->addItem(QStringLiteral("%1 FPS").arg(rate), rate);
    // Index 1 is 25 FPS.
    m_fps->setCurrentIndex(1);
    m_start = captioned(new QPushButton(this), "● 开始录制");
    m_start->setObjectName(QStringLiteral("RecordingStart"));
    m_stop = captioned(new QPushButton(this), "■ 停止并保存");
    m_stop->setObjectName(QStringLiteral("RecordingStop"));
    m_close = captioned(new QPushButton(this), "关闭");
    first->addWidget(m_screens);
    first->addWidget(m_chooseRegion);
    first->addWidget(m_regionLabel);
    first->addStretch();
    first->addWidget(m_fps);
    first->addWidget(m_start);
    first->addWidget(m_stop);
    first->addWidget(m_close);

    m_systemAudio = captioned(new QCheckBox(this), "系统声音");
    m_systemAudio->setObjectName(QStringLiteral("RecordingSystemAudio"));
    m_systemAudio->setChecked(true);
    m_microphone = captioned(new QCheckBox(this), "麦克风");
    m_microphone->setObjectName(QStringLiteral("RecordingMicrophone"));
    m_microphones = new QComboBox(this);
    m_rateLabel = captioned(new QLabel(this), "采样率");
    m_sampleRate = new QComboBox(this);
    m_sampleRate->setObjectName(QStringLiteral("RecordingAudioSampleRate"));
    // The positions are relied on elsewhere: index 0 must stay 44,100 and index 1 must stay
    // 48,000, both for restoring the saved rate below and for the unit texts in applyLanguage.
    m_sampleRate->addItem(QStringLiteral("44.1 kHz · 44,100 Hz"), 44100);
    m_sampleRate->addItem(QStringLiteral("48 kHz · 48,000 Hz"), 48000);
    m_sampleRate->setToolTip(uiText("系统声音和麦克风按此采样率混音保存，与视频帧率独立。"));
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("RecordingFolder"));
    m_folder->setMinimumWidth(140);
    m_chooseFolder = captioned(new QPushButton(this), "保存位置…");
    second->addWidget(m_systemAudio);
    second->addWidget(m_microphone);
    second->addWidget(m_microphones);
    second->addWidget(m_rateLabel);
    second->addWidget(m_sampleRate);
    second->addWidget(m_folder, 1);
    second->addWidget(m_chooseFolder);

    m_hint = new QLabel(uiText("录制时在动画画布预览；停止后自动加入素材库。声音不在预览中回放。"), this);
    m_hint->setObjectName(QStringLiteral("RecordingHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    // The start and stop colours are matched by object name, so renaming either button loses its
    // colour. The red of the stop button applies only while it is enabled.
    setStyleSheet(QStringLiteral(
        "QPushButton { background:#455b6c; color:#eef5fa; border:1px solid #718c9e; border-radius:4px; "
        "padding:5px 10px; } QPushButton:hover { background:#526e82; } QPushButton:disabled { color:#8295a4; "
        "border-color:#475564; background:#344351; } QPushButton#RecordingStart { background:#167fc3; } "
        "QPushButton#RecordingStop:enabled { background:#af4343; }"));

    const QSettings settings;
    // Only a stored 44100 selects the first entry. A missing value, one that is not a number, or
    // any other rate falls to 48,000.
    m_sampleRate->setCurrentIndex(settings.value(QLatin1String(SampleRateKey), 48000).toInt() == 44100 ? 0 : 1);
    m_folder->setText(settings.value(QLatin1String(OutputDirectoryKey), defaultOutputDirectory()).toString());

    connect(m_service, &ScreenRecordingService::previewReady, this, &ScreenRecordingPanel::previewReady);
    connect(m_service, &ScreenRecordingService::saved, this,
            [this](const QString& path, const QString& stopReason, const RecordingSummary& summary) {
                // A recording that stopped by itself says why before where it went; then what the file holds,
                // read back from it, with the final figures (the frames dropped while Stop wrote out the
                // waiting ones included), and what it lost when its end could not be written.
                QStringList lines;
                if (!stopReason.isEmpty())
                    lines << translated(stopReason);
                lines << uiText("已保存：%1").arg(path);
                lines << uiText("视频时长 %1 · 补帧 %2 · 丢帧 %3")
                             .arg(minutesAndSeconds(summary.durationMs))
                             .arg(summary.repeatedFrames)
                             .arg(summary.droppedFrames);
                // With 60,000 ms written, a file of 59,600 ms is 400 ms short and passes without
                // remark; one of 59,400 ms is 600 ms short and gets the extra line.
                if (summary.writtenMs - summary.durationMs >= LostEndMs)
                    lines << uiText("已录制 %1，文件只保留了 %2，其后的画面和声音已丢失。")
                                 .arg(minutesAndSeconds(summary.writtenMs), minutesAndSeconds(summary.durationMs));
                setHint(lines.join(QLatin1Char('\n')));
                Q_EMIT saved(path);
            });
    connect(m_service, &ScreenRecordingService::failed, this,
            [this](const QString& message) { setHint(translated(message)); });
    connect(m_service, &ScreenRecordingService::progress, this,
            [this](qint64 durationMs, quint64 skippedFrames, quint64 droppedFrames) {
                const qint64 minutes = durationMs / 60000;
                // For 125,400 ms, minutes is 2 and seconds is 125 - 120 = 5, shown as 02:05.
                const qint64 seconds = durationMs / 1000 - 60 * minutes;
                // Dropped frames are named once there are any: the video is shorter than the recording by them.
                const QString text = droppedFrames == 0
                                         ? uiText("● 录制中 %1:%2 · 补帧 %3 · 停止后保存到素材库")
                                         : uiText("● 录制中 %1:%2 · 补帧 %3 · 丢帧 %4 · 停止后保存到素材库");
                QString hint =
                    text.arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0')).arg(skippedFrames);
                // Only the second text has a %4, so the dropped count is filled in only when that
                // text was picked.
                setHint(droppedFrames == 0 ? hint : hint.arg(droppedFrames));
            });
    connect(m_chooseRegion, &QPushButton::clicked, this, &ScreenRecordingPanel::chooseRegion);
    connect(m_start, &QPushButton::clicked, this, &ScreenRecordingPanel::requestStart);
    connect(m_stop, &QPushButton::clicked, m_service, &ScreenRecordingService::stop);
    connect(m_close, &QPushButton::clicked, this, &ScreenRecordingPanel::closePanel);
    connect(m_chooseFolder, &QPushButton::clicked, this, &ScreenRecordingPanel::chooseFolder);
    connect(m_screens, &QComboBox::currentIndexChanged, this, &ScreenRecordingPanel::onDisplaySelected);
    connect(m_systemAudio, &QCheckBox::toggled, this, &ScreenRecordingPanel::updateAudioControls);
    connect(m_microphone, &QCheckBox::toggled, this, &ScreenRecordingPanel::updateAudioControls);

    // Connected ahead of showState on purpose, as slots run in the order of connection. On the
    // return to idle the microphone list is rebuilt first, and showState then enables the
    // microphone controls by the new count. This also catches up with devices plugged in or out
    // during a recording, when refreshMicrophones does nothing. Before the first show m_devices is
    // null and the sound system is left alone.
    connect(m_service, &ScreenRecordingService::stateChanged, this, [this](ScreenRecordingService::State state) {
        if (state == ScreenRecordingService::State::Idle && m_devices)
            refreshMicrophones();
    });
    connect(m_service, &ScreenRecordingService::stateChanged, this, &ScreenRecordingPanel::showState);
    applyLanguage(uiLanguageIsEnglish());
    showState(ScreenRecordingService::State::Idle);
    // window() gives the final top-level window only once the panel has been placed in it, which
    // may happen after construction, so the lookup waits for the event loop. With the panel as
    // context, the call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    });
}

ScreenRecordingPanel::~ScreenRecordingPanel()
{
    // The pointer is null if the deferred lookup never ran or the window was destroyed first;
    // there is then no filter to remove.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

// requestStart consults this provider only when the microphone box is ticked.
void ScreenRecordingPanel::setMicrophonePermissionProvider(MicrophonePermissionProvider provider)
{
    m_permission = std::move(provider);
}

void ScreenRecordingPanel::setFolderChooser(FolderChooser chooser)
{
    m_folderChooser = std::move(chooser);
}

void ScreenRecordingPanel::setHint(const QString& text)
{
    m_hint->setText(text);
}

// Rebuilds the microphone list from the inputs now present, on the first show, on each device
// change and on the return to idle. Outside idle it leaves the list alone, so the device in use
// stays on display.
void ScreenRecordingPanel::refreshMicrophones()
{
    if (m_service->state() != ScreenRecordingService::State::Idle)
        return;
    // The id has to be read before clear() discards the entries; it is what recognises the same
    // device in the new list. Without a current entry the id is empty and no match is tried.
    const QByteArray selected = m_microphones->currentData().value<QAudioDevice>().id();
    m_microphones->clear();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice& input : inputs) {
        m_microphones->addItem(input.description(), QVariant::fromValue(input));
        if (!selected.isEmpty() && input.id() == selected)
            m_microphones->setCurrentIndex(m_microphones->count() - 1);
    }
    const bool any = !inputs.isEmpty();
    m_microphone->setEnabled(any);
    m_microphone->setToolTip(any ? QString() : uiText("未检测到麦克风，请连接录音输入设备。"));
    m_microphones->setPlaceholderText(uiText("未检测到麦克风"));
    refit(m_microphones);
    // Unticking matters beyond looks: requestStart would otherwise ask for microphone permission,
    // and startRecording would request a microphone, with no device present.
    if (!any)
        m_microphone->setChecked(false);
    m_microphones->setEnabled(any && m_microphone->isChecked());
}

void ScreenRecordingPanel::updateAudioControls()
{
    // The device list needs a ticked microphone box and at least one entry; the sample rate
    // matters as soon as either sound source is on. showState applies the same conditions on a
    // state change, so the two must be kept in step.
    const bool idle = m_service->state() == ScreenRecordingService::State::Idle;
    m_microphones->setEnabled(idle && m_microphone->isChecked() && m_microphones->count() > 0);
    m_sampleRate->setEnabled(idle && (m_systemAudio->isChecked() || m_microphone->isChecked()));
}

bool ScreenRecordingPanel::regionValid() const
{
    // The display pointer turns null by itself when the display object is destroyed, so a leftover
    // rectangle does not count as a region.
    return m_regionScreen && !m_region.isEmpty();
}

QRect ScreenRecordingPanel::canvasInRegion() const
{
    if (!regionValid())
        return {};
    // The preview is found by object name within the panel's own window. An absent or hidden one
    // yields an empty rectangle, which callers read as no conflict.
    const auto* canvas = window()->findChild<QWidget*>(QStringLiteral("AnimationCanvas"));
    if (canvas == nullptr || !canvas->isVisible())
        return {};
    // The region is relative to its display and the canvas is in global coordinates, so they are
    // compared globally and the result is shifted back. With the display at (1920, 0), the region
    // (100, 100) 800 × 600 starts globally at (2020, 100). A 640 × 480 canvas at (2500, 300)
    // overlaps it and is returned as (580, 300) 640 × 480: the whole canvas, not just the shared
    // part.
    const QPoint origin = m_regionScreen->geometry().topLeft();
    const QRect global = m_region.translated(origin);
    const QRect canvasGlobal(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
    return global.intersects(canvasGlobal) ? canvasGlobal.translated(-origin) : QRect();
}

QString ScreenRecordingPanel::canvasPlace(const QRect& canvas)
{
    // A line of its own, so that a language switch translates both lines of the hint.
    return QStringLiteral("\n") + uiText("动画预览在该显示器上位于 (%1, %2)，大小 %3 × %4。")
                                      .arg(canvas.x())
                                      .arg(canvas.y())
                                      .arg(canvas.width())
                                      .arg(canvas.height());
}

QString ScreenRecordingPanel::outputFolder() const
{
    const QString text = m_folder->text().trimmed();
    // A blank field stays empty. Other paths are normalised, so /a//b/../c becomes /a/c.
    return text.isEmpty() ? text : QDir::cleanPath(text);
}

void ScreenRecordingPanel::chooseRegion()
{
    auto* screen = qobject_cast<QScreen*>(m_screens->currentData().value<QObject*>());
    if (screen == nullptr || !QGuiApplication::screens().contains(screen))
        return;
    // The selector may take a still image of the display when it is constructed, and a marker left
    // on screen could end up in it.
    m_marker->hide();
    // The old region is offered for adjustment only on the display it was drawn on, since its
    // coordinates mean nothing on another.
    RecordingRegionSelector selector(screen, m_regionScreen == screen ? m_region : QRect(), window());
    if (selector.exec() == QDialog::Accepted) {
        m_region = selector.selection();
        m_regionScreen = screen;
        m_regionLabel->setText(uiText("%1 × %2 · 可重新调整").arg(m_region.width()).arg(m_region.height()));
        // The old watches go before new ones are made. Otherwise framing again on the same display
        // would connect the handler twice, and a change to a display no longer in use would wipe
        // the new region.
        disconnect(m_geometryWatch);
        disconnect(m_destroyedWatch);
        m_geometryWatch =
            connect(screen, &QScreen::geometryChanged, this, &ScreenRecordingPanel::onRegionDisplayChanged);
        m_destroyedWatch = connect(screen, &QObject::destroyed, this, &ScreenRecordingPanel::onRegionDisplayChanged);
    }
    // Also runs after a cancel, to bring back the marker of the region that was kept.
    updateRegionIndicator();
}

// Checks the region first, then the overlap with the preview, and the permission last, so that the
// user is not prompted for a start that would be refused anyway. Without the microphone no
// permission is looked at, even when system sound is on.
void ScreenRecordingPanel::requestStart()
{
    if (!regionValid()) {
        setHint(uiText("请先框选录制区域。"));
        return;
    }
    if (const QRect canvas = canvasInRegion(); !canvas.isEmpty()) {
        setHint(uiText("录制区域包含动画预览，会产生画面递归。请移动Orvane窗口，或选择另一个屏幕上的区域。") +
                canvasPlace(canvas));
        return;
    }
    if (!m_microphone->isChecked()) {
        startRecording();
        return;
    }
    const QString denied = uiText("麦克风权限未允许，可在系统设置中开启。");
    switch (m_permission.status()) {
    case MicrophonePermission::Granted:
        startRecording();
        break;
    case MicrophonePermission::Denied:
        setHint(denied);
        break;
    case MicrophonePermission::Undetermined: {
        // The answer may arrive after the panel is gone, hence the guarded pointer in place of a
        // captured this.
        QPointer<ScreenRecordingPanel> guard(this);
        m_permission.request([guard, denied](bool granted) {
            if (!guard)
                return;
            if (granted)
                guard->startRecording();
            else
                guard->setHint(denied);
        });
        break;
    }
    }
}

void ScreenRecordingPanel::startRecording()
{
    // Both checks repeat those of requestStart because a permission prompt may have been open in
    // between. Meanwhile a display change can have cleared the region, or a moved window can have
    // brought the preview into it.
    if (!regionValid()) {
        setHint(uiText("请重新框选录制区域。"));
        return;
    }
    if (const QRect canvas = canvasInRegion(); !canvas.isEmpty()) {
        setHint(uiText("录制区域包含动画预览，请重新框选。") + canvasPlace(canvas));
        return;
    }
    ScreenRecordingOptions options;
    options.screen = m_regionScreen;
    options.region = m_region;
    options.fps = m_fps->currentData().toInt();
    options.audioSampleRate = m_sampleRate->currentData().toInt();
    options.systemAudio = m_systemAudio->isChecked();
    options.microphone = m_microphone->isChecked();
    options.microphoneDevice = m_microphones->currentData().value<QAudioDevice>();
    options.outputDirectory = outputFolder();
    QSettings settings;
    // Folder and rate are remembered at a start, not while they are edited, and regardless of how
    // the recording turns out.
    settings.setValue(QLatin1String(OutputDirectoryKey), options.outputDirectory);
    settings.setValue(QLatin1String(SampleRateKey), options.audioSampleRate);
    m_service->start(options);
}

// Takes an untranslated source text that says why the region is gone. Dropping both watches stops
// the former display from reporting to a panel that no longer uses it.
void ScreenRecordingPanel::clearRegion(const char* label)
{
    m_region = QRect();
    m_regionScreen = nullptr;
    m_marker->hide();
    disconnect(m_geometryWatch);
    disconnect(m_destroyedWatch);
    m_regionLabel->setText(uiText(label));
}

void ScreenRecordingPanel::onDisplaySelected()
{
    // Region coordinates belong to one display, so choosing another discards the region instead of
    // carrying it over.
    clearRegion("请重新框选区域");
}

// Called when the framed display changes geometry or is destroyed. The region's coordinates no
// longer hold in either case, so a recording under way is stopped and the user has to frame anew.
void ScreenRecordingPanel::onRegionDisplayChanged()
{
    if (m_service->state() != ScreenRecordingService::State::Idle)
        m_service->stop();
    clearRegion("显示器发生变化，请重新框选区域");
}

void ScreenRecordingPanel::closePanel()
{
    if (m_service->state() != ScreenRecordingService::State::Idle)
        return;
    m_marker->hide();
    // The panel does not hide itself here; it leaves that to whoever receives the signal.
    Q_EMIT closeRequested();
}

void ScreenRecordingPanel::showState(ScreenRecordingService::State state)
{
    const bool idle = state == ScreenRecordingService::State::Idle;
    for (QWidget* control : std::initializer_list<QWidget*>{m_screens, m_chooseRegion, m_fps, m_systemAudio, m_folder,
                                                            m_chooseFolder, m_start, m_close})
        control->setEnabled(idle);
    // These three depend on more than the state, so they stay out of the loop above: a plain
    // enable on idle would open the microphone controls with no device present.
    m_microphone->setEnabled(idle && m_microphones->count() > 0);
    m_microphones->setEnabled(idle && m_microphone->isChecked() && m_microphones->count() > 0);
    m_sampleRate->setEnabled(idle && (m_systemAudio->isChecked() || m_microphone->isChecked()));
    // Stop works from Starting on, so a start can be called off before recording begins. It is
    // withdrawn in Stopping, when the file is already being written.
    m_stop->setEnabled(state == ScreenRecordingService::State::Starting ||
                       state == ScreenRecordingService::State::Recording);
    // Idle and Recording set no hint. The result or error message thus survives the return to
    // idle, and during a recording the progress handler writes the hint.
    if (state == ScreenRecordingService::State::Starting)
        setHint(uiText("正在启动录屏，请允许系统的屏幕与录音权限提示…"));
    else if (state == ScreenRecordingService::State::Stopping)
        setHint(uiText("正在保存录制文件，请稍候…"));
    updateRegionIndicator();
    // Sent on every state change, not only when the value flips: Starting, Recording and Stopping
    // each send true.
    Q_EMIT recordingChanged(!idle);
}

void ScreenRecordingPanel::chooseFolder()
{
    const QString chosen = m_folderChooser(this, uiText("录屏保存位置"), usableFolderPickerStart(m_folder->text()));
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

void ScreenRecordingPanel::updateRegionIndicator()
{
    const ScreenRecordingService::State state = m_service->state();
    const bool idle = state == ScreenRecordingService::State::Idle;
    // While idle the marker follows the panel's visibility; while starting or recording it stays
    // up even if the panel is hidden. In Stopping it is hidden although the region is kept, and
    // the change to idle brings it back if the panel is visible.
    if (!regionValid() || state == ScreenRecordingService::State::Stopping || (idle && !isVisible())) {
        m_marker->hide();
        return;
    }
    // The marker takes global coordinates: a region at (100, 100) on a display at (1920, 0) is
    // marked at (2020, 100).
    m_marker->setRegion(m_region.translated(m_regionScreen->geometry().topLeft()));
    m_marker->setActive(state == ScreenRecordingService::State::Starting ||
                        state == ScreenRecordingService::State::Recording);
    m_marker->update();
    m_marker->show();
}

void ScreenRecordingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sound system is first asked when the panel is first shown: the panel is built with every
    // animation editor, and most sessions never open it, so they never connect to the sound server.
    if (!m_devices) {
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this, &ScreenRecordingPanel::refreshMicrophones);
        // The signal reports later changes only, so the first list has to be fetched by hand.
        refreshMicrophones();
    }
    updateRegionIndicator();
}

void ScreenRecordingPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A running recording keeps its marker while the panel is hidden.
    if (m_service->state() == ScreenRecordingService::State::Idle)
        m_marker->hide();
}

bool ScreenRecordingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow) {
        const ScreenRecordingService::State state = m_service->state();
        // Refused in any state but idle, Stopping included, so the file can be finished. Returning
        // true keeps the event from the window, and nothing here repeats the close afterwards; the
        // user closes again once the recording is saved.
        if (event->type() == QEvent::Close && state != ScreenRecordingService::State::Idle) {
            m_service->stop();
            event->ignore();
            return true;
        }
        // Moving or resizing the window can carry the preview into the region, where it would
        // record itself, so the recording ends at the first such overlap. The event still goes on
        // to the window.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            state == ScreenRecordingService::State::Recording && !canvasInRegion().isEmpty())
            m_service->stop();
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenRecordingPanel::applyLanguage(bool english)
{
    for (QWidget* child : findChildren<QWidget*>()) {
        // The label and the hint hold run-time text and are translated further down; the marker is
        // left out altogether.
        if (child == m_regionLabel || child == m_hint || child == m_marker)
            continue;
        auto* button = qobject_cast<QAbstractButton*>(child);
        auto* label = qobject_cast<QLabel*>(child);
        QString source = child->property(CaptionProperty).toString();
        // A button or label made without captioned() adopts its present text as its source on the
        // first pass, and later passes start from that. Other widgets get an empty source and are
        // left with at most a tooltip to translate.
        if (source.isEmpty()) {
            source = button ? button->text() : label ? label->text() : QString();
            child->setProperty(CaptionProperty, source);
        }
        if (button)
            button->setText(translated(source));
        else if (label)
            label->setText(translated(source));
        if (!child->toolTip().isEmpty())
            child->setToolTip(translated(child->toolTip()));
    }
    // These two carry numbers and paths filled in at run time, so the text on show is translated
    // in place instead of being rendered from a stored source.
    m_regionLabel->setText(translated(m_regionLabel->text()));
    m_hint->setText(translated(m_hint->text()));
    m_microphones->setPlaceholderText(uiText("未检测到麦克风"));
    // Rebuilt from the item data, not from the old text: 25 becomes "25 FPS" or "25 帧/秒".
    for (int i = 0; i < m_fps->count(); ++i)
        m_fps->setItemText(i, QString::number(m_fps->itemData(i).toInt()) +
                                  (english ? QStringLiteral(" FPS") : QStringLiteral(" 帧/秒")));
    m_sampleRate->setItemText(0, english ? QStringLiteral("44.1 kHz · 44,100 Hz")
                                         : QStringLiteral("44.1 千赫 · 44,100 赫"));
    m_sampleRate->setItemText(1,
                              english ? QStringLiteral("48 kHz · 48,000 Hz") : QStringLiteral("48 千赫 · 48,000 赫"));
    // The boxes whose texts or placeholder were just changed. The display box keeps its names and
    // sizes, which are the same in both languages.
    for (QComboBox* box : {m_microphones, m_fps, m_sampleRate})
        refit(box);
}

} // namespace orvane
