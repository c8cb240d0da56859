// Avatar dialog: presets from the service, an own image checked before it is decoded, one request at a time.
#include "cloud/account/ui/CloudAvatarDialog.h"

#include "cloud/account/ui/AvatarCropWidget.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "platform/ProjectFileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <array>

namespace orvane {

namespace {

// Lets the user pick a preset avatar or crop a picture of their own, and uploads the choice. The
// constructor starts a request for the presets, whose completion adds one button for each;
// chooseImage checks a file and hands it to the crop widget. Both ways end in save, where an empty
// code means the cropped picture and any other code names a preset. Requests go through
// runRequest, which shows an error in the status label and calls the completion only on success.
constexpr qint64 kMaxImageBytes = 8388608;
constexpr qint64 kMaxImagePixels = 16000000;
constexpr int kPresetColumns = 3;

// The presets the service ships a picture for; only these codes ever become a file name.
bool hasPresetPicture(const QString& code)
{
    static constexpr std::array<const char*, 6> codes{"spectrum", "orbit", "ocean", "forest", "sunset", "violet"};
    // The comparison is exact and case-sensitive, so a code with a path separator or other extra
    // characters never matches.
    return std::any_of(codes.begin(), codes.end(), [&code](const char* known) { return code == QLatin1String(known); });
}

} // namespace

CloudAvatarDialog::CloudAvatarDialog(CloudClient& client, QWidget* parent)
    : CloudRequestDialog(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("CloudAvatarDialog"));
    bindUiText(this, QStringLiteral("头像 · 预置 / 自定义"), "windowTitle");
    auto* layout = new QVBoxLayout(this);

    m_editPanel = new QWidget(this);
    auto* panel = new QVBoxLayout(m_editPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    m_presetGrid = new QGridLayout;
    panel->addLayout(m_presetGrid);
    m_cropWidget = new AvatarCropWidget(m_editPanel);
    m_cropWidget->setObjectName(QStringLiteral("AvatarCropCanvas"));
    // The canvas is square like the crop, so the picture keeps its proportions and a drag is
    // scaled alike on both axes.
    m_cropWidget->setFixedSize(340, 340);
    m_cropWidget->setCursor(Qt::OpenHandCursor);
    m_cropWidget->setAccessibleName(uiText("拖动图片调整头像裁剪区域"));
    panel->addWidget(m_cropWidget, 0, Qt::AlignHCenter);
    m_zoomSlider = new QSlider(Qt::Horizontal, m_editPanel);
    m_zoomSlider->setObjectName(QStringLiteral("AvatarZoom"));
    // The same bounds as the clamp in AvatarCropWidget::setZoom, so each slider position has its
    // own zoom.
    m_zoomSlider->setRange(100, 500);
    m_zoomSlider->setValue(100);
    panel->addWidget(m_zoomSlider);
    auto* choose = new QPushButton(m_editPanel);
    choose->setObjectName(QStringLiteral("AvatarChoose"));
    bindUiText(choose, QStringLiteral("选择 JPG / PNG / WebP"), "text");
    panel->addWidget(choose);
    m_saveButton = new QPushButton(m_editPanel);
    m_saveButton->setObjectName(QStringLiteral("AvatarSave"));
    bindUiText(m_saveButton, QStringLiteral("保存裁剪后的头像"), "text");
    m_saveButton->setEnabled(false);
    panel->addWidget(m_saveButton);
    layout->addWidget(m_editPanel);

    m_statusLabel = new QLabel(this);
    bindUiText(m_statusLabel, QStringLiteral("上传原图，裁剪坐标按原图像素计算。"), "text");
    m_statusLabel->setWordWrap(true);
    // Error texts come from the service and the image reader: never rendered as rich text.
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);
    auto* close = new QPushButton(this);
    bindUiText(close, QStringLiteral("关闭"), "text");
    layout->addWidget(close);

    connect(m_zoomSlider, &QSlider::valueChanged, m_cropWidget, &AvatarCropWidget::setZoom);
    connect(choose, &QPushButton::clicked, this, &CloudAvatarDialog::chooseImage);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(QString()); });
    connect(close, &QPushButton::clicked, this, &CloudAvatarDialog::reject);
    // Comes last because the request's handlers use the panel, the preset grid and the status
    // label built above.
    loadPresets();
}

CloudAvatarDialog::~CloudAvatarDialog()
{
    // The wait belongs in this destructor: the members, the preset folder among them, are
    // destroyed right after its body, and the preset task may still be writing pictures into that
    // folder.
    waitForRequest();
}

void CloudAvatarDialog::loadPresets()
{
    CloudClient* client = &m_client;
    const QString folder = m_presetFolder.path();
    runRequest(
        [client, folder] {
            CloudResponse response = client->request(QByteArrayLiteral("GET"), QStringLiteral("/api/v1/me/avatar/"));
            if (!response.ok())
                return response;
            // The array and its objects are copies. A preset that gained a file must be put back
            // into the array, and the array back into the body, or showPresets would not see the
            // change.
            QJsonArray presets = response.body.value(QLatin1String("presets")).toArray();
            for (qsizetype i = 0; i < presets.size(); ++i) {
                QJsonObject preset = presets.at(i).toObject();
                const QString code = preset.value(QLatin1String("code")).toString();
                // A preset without a known picture is skipped here but stays in the list, so it
                // still gets a button, as does one whose download fails.
                if (!hasPresetPicture(code) || folder.isEmpty())
                    continue;
                const QString file = QDir(folder).filePath(code + QStringLiteral(".svg"));
                if (client
                        ->downloadImage(QStringLiteral("/static/core/avatars/") + code + QStringLiteral(".svg"), file,
                                        0, folder)
                        .ok()) {
                    preset.insert(QLatin1String("image_file"), file);
                    presets.replace(i, preset);
                }
            }
            response.body.insert(QLatin1String("presets"), presets);
            return response;
        },
        [this](const CloudResponse& response) { showPresets(response.body); });
}

void CloudAvatarDialog::showPresets(const QJsonObject& body)
{
    const QJsonArray presets = body.value(QLatin1String("presets")).toArray();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const QJsonObject preset = presets.at(i).toObject();
        const QString code = preset.value(QLatin1String("code")).toString();
        auto* button = new QPushButton(m_editPanel);
        bindUiText(button, preset.value(QLatin1String("label")).toString(), "text");
        button->setObjectName(QStringLiteral("AvatarPreset_") + code);
        const QString file = preset.value(QLatin1String("image_file")).toString();
        if (!file.isEmpty())
            button->setIcon(QIcon(file));
        button->setIconSize(QSize(40, 40));
        button->setMinimumHeight(54);
        // Fills the grid row by row: with three columns, index 4 lands in row 1, column 1. Buttons
        // from an earlier call are not removed, so this is to run once per dialog.
        m_presetGrid->addWidget(button, int(i / kPresetColumns), int(i % kPresetColumns));
        // The code is captured by value because the button is clicked long after this loop has
        // ended.
        connect(button, &QPushButton::clicked, this, [this, code] { save(code); });
    }
}

void CloudAvatarDialog::runRequest(std::function<CloudResponse()> task,
                                   std::function<void(const CloudResponse&)> completion)
{
    startRequest(std::move(task), [this, completion = std::move(completion)](const CloudResponse& response) {
        if (!response.ok()) {
            bindUiText(m_statusLabel, response.error, "text");
            return;
        }
        completion(response);
    });
}

void CloudAvatarDialog::busyChanged(bool busy)
{
    // The panel holds the presets, canvas, slider and both picture buttons; the close button lies
    // outside it. Enabling the panel again leaves the save button disabled if no picture has been
    // chosen yet, since Qt keeps a child's own disabled state.
    m_editPanel->setEnabled(!busy);
}

void CloudAvatarDialog::chooseImage()
{
    const QString path = projectFileDialogs().openFileName(this, uiText("选择头像"), QString(),
                                                           uiText("头像 (*.jpg *.jpeg *.png *.webp)"));
    if (path.isEmpty())
        return;
    // Exactly 8388608 bytes still passes; one more is refused.
    if (QFileInfo(path).size() > kMaxImageBytes) {
        showMessage(uiText("头像超过 8 MiB。"));
        return;
    }
    // The reader's own view of the file decides, before any pixel is decoded.
    QImageReader reader(path);
    // Turns the picture by its orientation tag when it is read, so the crop is measured on the
    // upright picture. A quarter turn swaps width and height but leaves the pixel count checked
    // below unchanged.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    const bool knownFormat = format == "jpeg" || format == "png" || format == "webp";
    // An unknown size is -1 by -1, whose product is 1 and would pass the limit, hence the tests
    // for negative sides. The product is taken in 64 bits because 50000 by 50000 overflows an int.
    // 4000 by 4000 is just allowed.
    if (!knownFormat || size.width() < 0 || size.height() < 0 ||
        qint64(size.width()) * qint64(size.height()) > kMaxImagePixels) {
        showMessage(uiText("请选择不超过 1600 万像素的 JPG、PNG 或 WebP。"));
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        showMessage(reader.errorString());
        return;
    }
    // Nothing is changed until every check has passed, so a refused file leaves the previous
    // picture, its path and the save button as they were. Picture and path are set together
    // because save sends the crop of one with the file of the other.
    m_cropWidget->setImage(image);
    m_imagePath = path;
    // setImage has already put the zoom back to 1; this brings the slider into line with it.
    m_zoomSlider->setValue(100);
    m_saveButton->setEnabled(true);
    bindUiText(m_statusLabel, QStringLiteral("拖动调整位置，使用滑杆缩放，再保存。"), "text");
}

void CloudAvatarDialog::showMessage(const QString& text)
{
    // For text that is already final, such as a uiText result or the reader's own error, unlike
    // the source texts given to bindUiText.
    setLiteralUiText(m_statusLabel, text, "text");
}

void CloudAvatarDialog::save(const QString& code)
{
    // Crop and path are read here, before the task is built, so it works on copies and not on
    // widgets. With no picture chosen, a preset is sent with an empty path and an all-zero crop.
    // The dialog closes only on success.
    const QRectF crop = m_cropWidget->cropRect();
    CloudClient* client = &m_client;
    const QString path = m_imagePath;
    runRequest([client, path, crop, code] { return client->uploadAvatar(path, crop, code); },
               [this](const CloudResponse&) { accept(); });
}

} // namespace orvane
