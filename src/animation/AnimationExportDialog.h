// The animation MP4 export dialog: one composition written as a video with its sound.
#pragma once

#include "media/VideoExportOptions.h"
#include "model/ProjectDocument.h"

#include <QDialog>
#include <QSize>

#include <string>

class QComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvane {

class VideoLogoRows;

// Opens the dialog modally for the composition `compositionId` of `document`. Shows nothing and returns
// false without that composition; an encoder known to be unusable and a failing canvas mapping each get a
// box and no dialog; while the encoder is still being asked, the dialog opens and follows the answer. True
// when an MP4 was written before the dialog closed. `english` picks the English of every caption.
bool showAnimationExportDialog(QWidget* parent, const ProjectDocument& document, const std::string& compositionId,
                               bool english);

// `canvas` scaled to the largest size inside `box` that keeps its aspect ratio (an empty box keeps the
// canvas size), then each side raised to an even number of at least 2, as H.264 needs.
QSize animationExportSize(QSize canvas, QSize box = {});

class AnimationExportDialog : public QDialog {
    Q_OBJECT
public:
    // Keeps its own copy of `document`, so the export reads the project as it was when the dialog opened.
    AnimationExportDialog(const ProjectDocument& document, const std::string& compositionId, QSize canvasSize,
                          bool english, QWidget* parent = nullptr);
    ~AnimationExportDialog() override;

    // The options the controls describe.
    VideoExportOptions exportOptions() const;
    // The export button: checks the target, then exports in the background behind a progress dialog.
    void startExport();
    void chooseCustomLogo();
    // Export waits until the ffmpeg at `ffmpeg` is known to write H.264; an encoder that cannot is shown
    // in a box, and the dialog closes. Never waits itself.
    void followVideoEncoders(const QString& ffmpeg);
    // An export succeeded (the dialog then accepted itself).
    bool exported() const { return m_exported; }

private:
    // The English text, or the Chinese one with "Logo" written as "标志".
    QString text(const char* chinese, const char* englishText) const;

    const ProjectDocument m_document;
    const std::string m_compositionId;
    const bool m_english;
    std::int64_t m_durationUs = 0;
    int m_fps = 0;
    bool m_exported = false;

    QLineEdit* m_outputPath = nullptr;
    QPushButton* m_browse = nullptr;
    QComboBox* m_resolution = nullptr;
    QComboBox* m_sampleRate = nullptr;
    QCheckBox* m_highQuality = nullptr;
    VideoLogoRows* m_logoRows = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace orvane
