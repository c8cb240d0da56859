// The strip of controls in the animation editor that frames a display region and records it into an MP4.
#pragma once

#include "recording/MicrophonePermission.h"
#include "recording/ScreenRecordingService.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMediaDevices;
class QPushButton;

namespace orvane {

class RecordingRegionIndicator;

// Lets the user pick a display and a region on it, the frame rate, system sound, microphone, sample rate and
// folder, and start, stop-and-save or close. Drives one ScreenRecordingService, refuses regions that contain
// the editor's own preview ("AnimationCanvas"), keeps a marker around the region, and passes previews and
// saved files on. Closing the window during a recording stops and saves it instead.
class ScreenRecordingPanel : public QWidget {
    Q_OBJECT

public:
    // Chooses a folder: (parent, title, start folder) → the folder, "" when cancelled.
    using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

    // `seams` go to the recording service (tests replace its sources, clock and tools).
    explicit ScreenRecordingPanel(QWidget* parent = nullptr, ScreenRecordingService::Seams seams = {});
    ~ScreenRecordingPanel() override;

    ScreenRecordingService* recordingService() const { return m_service; }
    // Re-renders every text in the current interface language; `english` picks the unit words.
    void applyLanguage(bool english);

    void setMicrophonePermissionProvider(MicrophonePermissionProvider provider);
    void setFolderChooser(FolderChooser chooser);

    // The chosen region in its display's logical coordinates, and that display.
    QRect region() const { return m_region; }
    QScreen* regionScreen() const { return m_regionScreen; }

    void refreshMicrophones();
    void chooseRegion();
    void requestStart();
    void updateRegionIndicator();

Q_SIGNALS:
    void previewReady(QImage image);
    void saved(QString path);
    void recordingChanged(bool active);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startRecording();
    void updateAudioControls();
    void showState(ScreenRecordingService::State state);
    void onDisplaySelected();
    void onRegionDisplayChanged();
    void clearRegion(const char* label);
    void chooseFolder();
    void closePanel();
    void setHint(const QString& text);
    bool regionValid() const;
    // The animation preview's rectangle in the region's display coordinates when it is visible and shares a
    // pixel with the region, else an empty rectangle.
    QRect canvasInRegion() const;
    // Where the preview is, as a line after a refusal, so the user knows what to keep out of the region.
    static QString canvasPlace(const QRect& canvas);
    QString outputFolder() const;

    ScreenRecordingService* m_service = nullptr;
    RecordingRegionIndicator* m_marker = nullptr;
    QMediaDevices* m_devices = nullptr;
    QComboBox* m_screens = nullptr;
    QPushButton* m_chooseRegion = nullptr;
    QLabel* m_regionLabel = nullptr;
    QComboBox* m_fps = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_close = nullptr;
    QCheckBox* m_systemAudio = nullptr;
    QCheckBox* m_microphone = nullptr;
    QComboBox* m_microphones = nullptr;
    QLabel* m_rateLabel = nullptr;
    QComboBox* m_sampleRate = nullptr;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    QLabel* m_hint = nullptr;
    QRect m_region;
    QPointer<QScreen> m_regionScreen;
    QMetaObject::Connection m_geometryWatch;
    QMetaObject::Connection m_destroyedWatch;
    MicrophonePermissionProvider m_permission;
    FolderChooser m_folderChooser;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace orvane
