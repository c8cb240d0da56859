// The strip of controls in the animation editor that frames a display region and records it into an MP4.
#include "recording/ui/ScreenRecordingPanel.h"

#include "i18n/UiText.h"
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

namespace orvane {

namespace {

const char* const CaptionProperty = "recordingCaption";
const char* const SampleRateKey = "recording/audioSampleRate";
const char* const OutputDirectoryKey = "recording/outputDirectory";

QString defaultOutputDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
        .filePath(QStringLiteral("Orvane/Recordings"));
}

// A widget whose caption is `source` rendered now and re-rendered by applyLanguage.
template<typename Widget>
Widget* captioned(Widget* widget, const char* source)
{
    widget->setProperty(CaptionProperty, QString::fromUtf8(source));
    widget->setText(uiText(source));
    return widget;
}

QString translated(const QString& text)
{
    return translateUiText(text, uiLanguageIsEnglish());
}

} // namespace

ScreenRecordingPanel::ScreenRecordingPanel(QWidget* parent, ScreenRecordingService::Seams seams)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScreenRecordingPanel"));
    service_ = new ScreenRecordingService(this, std::move(seams));
    marker_ = new RecordingRegionIndicator(this);
    folderChooser_ = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    layout->addLayout(first);
    layout->addLayout(second);

    screens_ = new QComboBox(this);
    screens_->setObjectName(QStringLiteral("RecordingScreen"));
    for (QScreen* screen : QGuiApplication::screens())
        screens_->addItem(
            QStringLiteral("%1 · %2×%3").arg(screen->name()).arg(screen->size().width()).arg(screen->size().height()),
            QVariant::fromValue<QObject*>(screen));
    chooseRegion_ = captioned(new QPushButton(this), "框选区域");
    chooseRegion_->setObjectName(QStringLiteral("RecordingChooseRegion"));
    regionLabel_ = new QLabel(uiText("尚未选择区域"), this);
    fps_ = new QComboBox(this);
    for (int rate : {15, 25, 30, 60})
        fps_->addItem(QStringLiteral("%1 FPS").arg(rate), rate);
    fps_->setCurrentIndex(1);
    start_ = captioned(new QPushButton(this), "● 开始录制");
    start_->setObjectName(QStringLiteral("RecordingStart"));
    stop_ = captioned(new QPushButton(this), "■ 停止并保存");
    stop_->setObjectName(QStringLiteral("RecordingStop"));
    close_ = captioned(new QPushButton(this), "关闭");
    first->addWidget(screens_);
    first->addWidget(chooseRegion_);
    first->addWidget(regionLabel_);
    first->addStretch();
    first->addWidget(fps_);
    first->addWidget(start_);
    first->addWidget(stop_);
    first->addWidget(close_);

    systemAudio_ = captioned(new QCheckBox(this), "系统声音");
    systemAudio_->setObjectName(QStringLiteral("RecordingSystemAudio"));
    systemAudio_->setChecked(true);
    microphone_ = captioned(new QCheckBox(this), "麦克风");
    microphone_->setObjectName(QStringLiteral("RecordingMicrophone"));
    microphones_ = new QComboBox(this);
    rateLabel_ = captioned(new QLabel(this), "采样率");
    sampleRate_ = new QComboBox(this);
    sampleRate_->setObjectName(QStringLiteral("RecordingAudioSampleRate"));
    sampleRate_->addItem(QStringLiteral("44.1 kHz · 44,100 Hz"), 44100);
    sampleRate_->addItem(QStringLiteral("48 kHz · 48,000 Hz"), 48000);
    sampleRate_->setToolTip(uiText("系统声音和麦克风按此采样率混音保存，与视频帧率独立。"));
    folder_ = new QLineEdit(this);
    folder_->setMinimumWidth(140);
    chooseFolder_ = captioned(new QPushButton(this), "保存位置…");
    second->addWidget(systemAudio_);
    second->addWidget(microphone_);
    second->addWidget(microphones_);
    second->addWidget(rateLabel_);
    second->addWidget(sampleRate_);
    second->addWidget(folder_, 1);
    second->addWidget(chooseFolder_);

    hint_ = new QLabel(uiText("录制时在动画画布预览；停止后自动加入素材库。声音不在预览中回放。"), this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    setStyleSheet(QStringLiteral(
        "QPushButton { background:#455b6c; color:#eef5fa; border:1px solid #718c9e; border-radius:4px; "
        "padding:5px 10px; } QPushButton:hover { background:#526e82; } QPushButton:disabled { color:#8295a4; "
        "border-color:#475564; background:#344351; } QPushButton#RecordingStart { background:#167fc3; } "
        "QPushButton#RecordingStop:enabled { background:#af4343; }"));

    const QSettings settings;
    sampleRate_->setCurrentIndex(settings.value(QLatin1String(SampleRateKey), 48000).toInt() == 44100 ? 0 : 1);
    folder_->setText(settings.value(QLatin1String(OutputDirectoryKey), defaultOutputDirectory()).toString());

    connect(service_, &ScreenRecordingService::previewReady, this, &ScreenRecordingPanel::previewReady);
    connect(service_, &ScreenRecordingService::saved, this, [this](const QString& path) {
        setHint(uiText("已保存：%1").arg(path));
        Q_EMIT saved(path);
    });
    connect(service_, &ScreenRecordingService::failed, this,
            [this](const QString& message) { setHint(translated(message)); });
    connect(service_, &ScreenRecordingService::progress, this, [this](qint64 durationMs, quint64 skippedFrames) {
        const qint64 minutes = durationMs / 60000;
        const qint64 seconds = durationMs / 1000 - 60 * minutes;
        setHint(uiText("● 录制中 %1:%2 · 补帧 %3 · 停止后保存到素材库")
                    .arg(minutes, 2, 10, QLatin1Char('0'))
                    .arg(seconds, 2, 10, QLatin1Char('0'))
                    .arg(skippedFrames));
    });
    connect(chooseRegion_, &QPushButton::clicked, this, &ScreenRecordingPanel::chooseRegion);
    connect(start_, &QPushButton::clicked, this, &ScreenRecordingPanel::requestStart);
    connect(stop_, &QPushButton::clicked, service_, &ScreenRecordingService::stop);
    connect(close_, &QPushButton::clicked, this, &ScreenRecordingPanel::closePanel);
    connect(chooseFolder_, &QPushButton::clicked, this, &ScreenRecordingPanel::chooseFolder);
    connect(screens_, &QComboBox::currentIndexChanged, this, &ScreenRecordingPanel::onDisplaySelected);
    connect(systemAudio_, &QCheckBox::toggled, this, &ScreenRecordingPanel::updateAudioControls);
    connect(microphone_, &QCheckBox::toggled, this, &ScreenRecordingPanel::updateAudioControls);

    devices_ = new QMediaDevices(this);
    refreshMicrophones();
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &ScreenRecordingPanel::refreshMicrophones);
    connect(service_, &ScreenRecordingService::stateChanged, this, [this](ScreenRecordingService::State state) {
        if (state == ScreenRecordingService::State::Idle)
            refreshMicrophones();
    });
    connect(service_, &ScreenRecordingService::stateChanged, this, &ScreenRecordingPanel::showState);
    applyLanguage(uiLanguageIsEnglish());
    showState(ScreenRecordingService::State::Idle);
    QTimer::singleShot(0, this, [this] {
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    });
}

ScreenRecordingPanel::~ScreenRecordingPanel()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

void ScreenRecordingPanel::setMicrophonePermissionProvider(MicrophonePermissionProvider provider)
{
    permission_ = std::move(provider);
}

void ScreenRecordingPanel::setFolderChooser(FolderChooser chooser)
{
    folderChooser_ = std::move(chooser);
}

void ScreenRecordingPanel::setHint(const QString& text)
{
    hint_->setText(text);
}

void ScreenRecordingPanel::refreshMicrophones()
{
    if (service_->state() != ScreenRecordingService::State::Idle)
        return;
    const QByteArray selected = microphones_->currentData().value<QAudioDevice>().id();
    microphones_->clear();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice& input : inputs) {
        microphones_->addItem(input.description(), QVariant::fromValue(input));
        if (!selected.isEmpty() && input.id() == selected)
            microphones_->setCurrentIndex(microphones_->count() - 1);
    }
    const bool any = !inputs.isEmpty();
    microphone_->setEnabled(any);
    microphone_->setToolTip(any ? QString() : uiText("未检测到麦克风，请连接录音输入设备。"));
    microphones_->setPlaceholderText(uiText("未检测到麦克风"));
    if (!any)
        microphone_->setChecked(false);
    microphones_->setEnabled(any && microphone_->isChecked());
}

void ScreenRecordingPanel::updateAudioControls()
{
    const bool idle = service_->state() == ScreenRecordingService::State::Idle;
    microphones_->setEnabled(idle && microphone_->isChecked() && microphones_->count() > 0);
    sampleRate_->setEnabled(idle && (systemAudio_->isChecked() || microphone_->isChecked()));
}

bool ScreenRecordingPanel::regionValid() const
{
    return regionScreen_ && !region_.isEmpty();
}

QRect ScreenRecordingPanel::canvasInRegion() const
{
    if (!regionValid())
        return {};
    const auto* canvas = window()->findChild<QWidget*>(QStringLiteral("AnimationCanvas"));
    if (canvas == nullptr || !canvas->isVisible())
        return {};
    const QPoint origin = regionScreen_->geometry().topLeft();
    const QRect global = region_.translated(origin);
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
    const QString text = folder_->text().trimmed();
    return text.isEmpty() ? text : QDir::cleanPath(text);
}

void ScreenRecordingPanel::chooseRegion()
{
    auto* screen = qobject_cast<QScreen*>(screens_->currentData().value<QObject*>());
    if (screen == nullptr || !QGuiApplication::screens().contains(screen))
        return;
    marker_->hide();
    RecordingRegionSelector selector(screen, regionScreen_ == screen ? region_ : QRect(), window());
    if (selector.exec() == QDialog::Accepted) {
        region_ = selector.selection();
        regionScreen_ = screen;
        regionLabel_->setText(uiText("%1 × %2 · 可重新调整").arg(region_.width()).arg(region_.height()));
        disconnect(geometryWatch_);
        disconnect(destroyedWatch_);
        geometryWatch_ =
            connect(screen, &QScreen::geometryChanged, this, &ScreenRecordingPanel::onRegionDisplayChanged);
        destroyedWatch_ = connect(screen, &QObject::destroyed, this, &ScreenRecordingPanel::onRegionDisplayChanged);
    }
    updateRegionIndicator();
}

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
    if (!microphone_->isChecked()) {
        startRecording();
        return;
    }
    const QString denied = uiText("麦克风权限未允许，可在系统设置中开启。");
    switch (permission_.status()) {
    case MicrophonePermission::Granted:
        startRecording();
        break;
    case MicrophonePermission::Denied:
        setHint(denied);
        break;
    case MicrophonePermission::Undetermined: {
        QPointer<ScreenRecordingPanel> guard(this);
        permission_.request([guard, denied](bool granted) {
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
    if (!regionValid()) {
        setHint(uiText("请重新框选录制区域。"));
        return;
    }
    if (const QRect canvas = canvasInRegion(); !canvas.isEmpty()) {
        setHint(uiText("录制区域包含动画预览，请重新框选。") + canvasPlace(canvas));
        return;
    }
    ScreenRecordingOptions options;
    options.screen = regionScreen_;
    options.region = region_;
    options.fps = fps_->currentData().toInt();
    options.audioSampleRate = sampleRate_->currentData().toInt();
    options.systemAudio = systemAudio_->isChecked();
    options.microphone = microphone_->isChecked();
    options.microphoneDevice = microphones_->currentData().value<QAudioDevice>();
    options.outputDirectory = outputFolder();
    QSettings settings;
    settings.setValue(QLatin1String(OutputDirectoryKey), options.outputDirectory);
    settings.setValue(QLatin1String(SampleRateKey), options.audioSampleRate);
    service_->start(options);
}

void ScreenRecordingPanel::clearRegion(const char* label)
{
    region_ = QRect();
    regionScreen_ = nullptr;
    marker_->hide();
    disconnect(geometryWatch_);
    disconnect(destroyedWatch_);
    regionLabel_->setText(uiText(label));
}

void ScreenRecordingPanel::onDisplaySelected()
{
    clearRegion("请重新框选区域");
}

void ScreenRecordingPanel::onRegionDisplayChanged()
{
    if (service_->state() != ScreenRecordingService::State::Idle)
        service_->stop();
    clearRegion("显示器发生变化，请重新框选区域");
}

void ScreenRecordingPanel::closePanel()
{
    if (service_->state() != ScreenRecordingService::State::Idle)
        return;
    marker_->hide();
    Q_EMIT closeRequested();
}

void ScreenRecordingPanel::showState(ScreenRecordingService::State state)
{
    const bool idle = state == ScreenRecordingService::State::Idle;
    for (QWidget* control : std::initializer_list<QWidget*>{screens_, chooseRegion_, fps_, systemAudio_, folder_,
                                                            chooseFolder_, start_, close_})
        control->setEnabled(idle);
    microphone_->setEnabled(idle && microphones_->count() > 0);
    microphones_->setEnabled(idle && microphone_->isChecked() && microphones_->count() > 0);
    sampleRate_->setEnabled(idle && (systemAudio_->isChecked() || microphone_->isChecked()));
    stop_->setEnabled(state == ScreenRecordingService::State::Starting ||
                      state == ScreenRecordingService::State::Recording);
    if (state == ScreenRecordingService::State::Starting)
        setHint(uiText("正在启动录屏，请允许系统的屏幕与录音权限提示…"));
    else if (state == ScreenRecordingService::State::Stopping)
        setHint(uiText("正在保存录制文件，请稍候…"));
    updateRegionIndicator();
    Q_EMIT recordingChanged(!idle);
}

void ScreenRecordingPanel::chooseFolder()
{
    const QString chosen = folderChooser_(this, uiText("录屏保存位置"), folder_->text());
    if (!chosen.isEmpty())
        folder_->setText(chosen);
}

void ScreenRecordingPanel::updateRegionIndicator()
{
    const ScreenRecordingService::State state = service_->state();
    const bool idle = state == ScreenRecordingService::State::Idle;
    if (!regionValid() || state == ScreenRecordingService::State::Stopping || (idle && !isVisible())) {
        marker_->hide();
        return;
    }
    marker_->setRegion(region_.translated(regionScreen_->geometry().topLeft()));
    marker_->setActive(state == ScreenRecordingService::State::Starting ||
                       state == ScreenRecordingService::State::Recording);
    marker_->update();
    marker_->show();
}

void ScreenRecordingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateRegionIndicator();
}

void ScreenRecordingPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A running recording keeps its marker while the panel is hidden.
    if (service_->state() == ScreenRecordingService::State::Idle)
        marker_->hide();
}

bool ScreenRecordingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_) {
        const ScreenRecordingService::State state = service_->state();
        if (event->type() == QEvent::Close && state != ScreenRecordingService::State::Idle) {
            service_->stop();
            event->ignore();
            return true;
        }
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            state == ScreenRecordingService::State::Recording && !canvasInRegion().isEmpty())
            service_->stop();
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenRecordingPanel::applyLanguage(bool english)
{
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child == regionLabel_ || child == hint_ || child == marker_)
            continue;
        auto* button = qobject_cast<QAbstractButton*>(child);
        auto* label = qobject_cast<QLabel*>(child);
        QString source = child->property(CaptionProperty).toString();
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
    regionLabel_->setText(translated(regionLabel_->text()));
    hint_->setText(translated(hint_->text()));
    microphones_->setPlaceholderText(uiText("未检测到麦克风"));
    for (int i = 0; i < fps_->count(); ++i)
        fps_->setItemText(i, QString::number(fps_->itemData(i).toInt()) +
                                 (english ? QStringLiteral(" FPS") : QStringLiteral(" 帧/秒")));
    sampleRate_->setItemText(0, english ? QStringLiteral("44.1 kHz · 44,100 Hz")
                                        : QStringLiteral("44.1 千赫 · 44,100 赫"));
    sampleRate_->setItemText(1, english ? QStringLiteral("48 kHz · 48,000 Hz") : QStringLiteral("48 千赫 · 48,000 赫"));
}

} // namespace orvane
