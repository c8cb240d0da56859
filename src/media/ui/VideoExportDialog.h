// The effect MP4 export dialog: effect, target, size, speed, quality, reference images, music and logo,
// a live preview of one frame, and the export in the background behind a cancellable progress dialog.
#pragma once

#include "media/VideoExportOptions.h"
#include "model/ProjectDocument.h"

#include <QDialog>
#include <QSettings>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace orvane {

class CloudClient;
class VideoLogoRows;

// Opens the dialog modally for the effect at `effectIndex` (clamped to the effect list). Refuses a project
// without effects, and one whose encoder is known to be unusable, each with a box and without building the
// dialog; while the encoder is still being asked, the dialog opens and follows the answer. True when an MP4
// was written. `cloudClient` is accepted for the caller's sake and not used.
bool showVideoExportDialog(QWidget* parent, const ProjectDocument& document, int effectIndex, CloudClient* cloudClient);

// A row of a line edit and a "浏览…" button opening a save dialog (completed by ensureMp4Suffix) or an open
// dialog with `title` and `filter`, starting at the line edit's text. `lineEdit` receives the line edit and
// `browseButton`, when given, the button.
QWidget* makeFilePickerRow(QWidget* parent, QLineEdit** lineEdit, const QString& title, const QString& filter,
                           bool saveMode, QPushButton** browseButton = nullptr);

class VideoExportDialog : public QDialog {
    Q_OBJECT
public:
    // Keeps its own copy of `document`: the export worker reads that copy, never the caller's project,
    // which may be replaced while the local event loop of the export runs.
    VideoExportDialog(const ProjectDocument& document, int effectIndex, QWidget* parent = nullptr);
    ~VideoExportDialog() override;

    // The options the controls describe.
    VideoExportOptions collectVideoExportOptions() const;
    // Renders the preview of the selected frame now.
    void renderPreview();
    void startExport();
    void chooseCustomLogo();
    // Export waits until the ffmpeg at `ffmpeg` is known to write H.264; an encoder that cannot is shown
    // in a box, and the dialog closes. Never waits itself.
    void followVideoEncoders(const QString& ffmpeg);
    // An export succeeded and the dialog was accepted by it.
    bool exported() const { return exportSucceeded; }

private:
    void selectEffect(int index);
    void updateAudioControls(bool enabled);

    const ProjectDocument document;
    QSettings settings;
    bool exportSucceeded = false;
    QTimer* previewTimer = nullptr;
    QPushButton* startButton = nullptr;

    QComboBox* effectBox = nullptr;
    QLineEdit* outputPath = nullptr;
    QComboBox* resolution = nullptr;
    QDoubleSpinBox* fps = nullptr;
    QCheckBox* highQuality = nullptr;
    QCheckBox* baseImages = nullptr;
    QCheckBox* musicEnabled = nullptr;
    QLineEdit* musicPath = nullptr;
    QCheckBox* loopMusic = nullptr;
    QDoubleSpinBox* musicVolume = nullptr;
    QDoubleSpinBox* musicDelay = nullptr;
    VideoLogoRows* logoRows = nullptr;
    QLabel* logoStatus = nullptr;
    QLabel* preview = nullptr;
    QSlider* frameSlider = nullptr;
};

} // namespace orvane
