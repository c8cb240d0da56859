// Changing the account's avatar: a preset of the service or an own image with a square crop.
#pragma once

#include "cloud/account/ui/CloudRequestDialog.h"

#include <QTemporaryDir>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;

namespace orvane {

class AvatarCropWidget;
class CloudClient;

// The image is always uploaded whole with the crop in its (upright) pixels; the service cuts it.
// Accepted after a successful upload. While a request runs the editing panel is disabled and
// every way out is refused, so its completion finds the dialog.
class CloudAvatarDialog : public CloudRequestDialog {
    Q_OBJECT
public:
    CloudAvatarDialog(CloudClient& client, QWidget* parent);
    // Waits for a request still running: the presets task writes into this dialog's folder.
    ~CloudAvatarDialog() override;

    // Uploads the preset `code`, or with an empty code the chosen image and its crop.
    void save(const QString& code);
    // The one way to call the service: dropped while another request runs; a failure is shown
    // in the status line and `completion` runs only on success.
    void runRequest(std::function<CloudResponse()> task, std::function<void(const CloudResponse&)> completion);
    // The choose button: asks for a file and loads it when it passes the checks.
    void chooseImage();

protected:
    void busyChanged(bool busy) override;

private:
    void loadPresets();
    void showPresets(const QJsonObject& body);
    void showMessage(const QString& text);

    CloudClient& m_client;
    AvatarCropWidget* m_cropWidget = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_editPanel = nullptr;
    QGridLayout* m_presetGrid = nullptr;
    QPushButton* m_saveButton = nullptr;
    QSlider* m_zoomSlider = nullptr;
    QString m_imagePath;
    QTemporaryDir m_presetFolder;
};

} // namespace orvane
