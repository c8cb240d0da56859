// The player of cloud project previews (inline or paged frames) and the viewer of image previews.
#include "cloud/content/ui/CloudPreviewDialog.h"

#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <stdexcept>

namespace orvane {

// Loads a project preview or a single image and plays the project's patterns on a canvas that
// scales lamps to fit. selectPattern() resets the player and loads a pattern; the slider then
// drives showFrame(), which decodes one frame into m_decoded for the canvas to paint. The timer
// only moves the slider, so playback and dragging share one path. For paged documents showFrame()
// hands a frame outside the held page to requestPage(), and applyFramePage() returns to
// showFrame() with the reply. The client must be set before a paged document is loaded.
class CloudPreviewDialog::Canvas : public QWidget {
public:
    explicit Canvas(CloudPreviewDialog* dialog)
        : QWidget(dialog)
        , m_dialog(dialog)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        const CloudPreviewDialog& d = *m_dialog;
        if (d.m_imageMode) {
            if (d.m_image.isNull())
                return;
            // The image keeps its proportions and is centred: 400 × 200 on an 800 × 600 canvas
            // becomes 800 × 400, drawn from (0, 100).
            const QSize fitted = d.m_image.size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            painter.drawPixmap(target, d.m_image);
            return;
        }
        const CloudPreviewDocument& document = d.m_document;
        if (document.lamps.empty())
            return;
        // The floor avoids a division by zero when there is one lamp, or when the lamps form a
        // straight row or column.
        const double spanX = std::max(0.001, document.maxX - document.minX);
        const double spanY = std::max(0.001, document.maxY - document.minY);
        // Leaves 20 pixels free on each side, and at least 1 pixel to draw in on a tiny canvas.
        // The smaller ratio wins: extents of 800 × 400 over spans of 100 × 100 give a scale of 4,
        // so everything fits both ways.
        const double extentX = std::max(41, width()) - 40;
        const double extentY = std::max(41, height()) - 40;
        const double scale = std::min(extentX / spanX, extentY / spanY);
        const QPointF canvasCentre(width() / 2.0, height() / 2.0);
        const QPointF boundsCentre((document.minX + document.maxX) / 2, (document.minY + document.maxY) / 2);
        const auto* bytes = reinterpret_cast<const uchar*>(d.m_decoded.constData());
        const qsizetype decoded = d.m_decoded.size();
        painter.setPen(Qt::NoPen);
        for (const CloudPreviewLamp& lamp : document.lamps) {
            const qsizetype s = lamp.slot;
            // A slot takes three bytes, so slot 2 reads bytes 6 to 8 and needs at least 9 decoded.
            // A lamp with a negative slot, or one beyond the frame, shows its own colour; with
            // m_decoded empty that holds for all lamps, which is how static layouts are drawn.
            if (s >= 0 && 3 * s + 2 < decoded)
                painter.setBrush(QColor(bytes[3 * s], bytes[3 * s + 1], bytes[3 * s + 2]));
            else
                painter.setBrush(lamp.colour);
            // Small lamps keep a radius of 1.5 pixels so that they stay visible when a large
            // layout is scaled down.
            const double radius = std::max(1.5, lamp.radius * scale);
            painter.drawEllipse(canvasCentre + (QPointF(lamp.x, lamp.y) - boundsCentre) * scale, radius, radius);
        }
    }

private:
    CloudPreviewDialog* m_dialog;
};

CloudPreviewDialog::CloudPreviewDialog(QWidget* parent)
    : QDialog(parent)
{
    bindUiText(this, QStringLiteral("Orvane 云端预览"), "windowTitle");
    resize(900, 640);
    setMinimumSize(640, 420);

    m_canvas = new Canvas(this);
    m_canvas->setObjectName(QStringLiteral("CloudPreviewCanvas"));
    m_canvas->setMinimumHeight(320);
    m_chooser = new QComboBox(this);
    m_chooser->setObjectName(QStringLiteral("CloudPreviewPattern"));
    m_chooser->setMinimumWidth(210);
    m_play = new QPushButton(this);
    m_play->setObjectName(QStringLiteral("CloudPreviewPlay"));
    bindUiText(m_play, QStringLiteral("播放"), "text");
    m_play->setEnabled(false);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("CloudPreviewInfo"));
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("CloudPreviewPosition"));
    m_position->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->addWidget(m_chooser);
    row->addWidget(m_play);
    row->addWidget(m_info, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_canvas, 1);
    layout->addLayout(row);
    layout->addWidget(m_position);

    m_timer.setSingleShot(false);
    connect(m_chooser, &QComboBox::currentIndexChanged, this, &CloudPreviewDialog::selectPattern);
    // Receives user drags as well as the steps made by advanceFrame(). A setValue() that does not
    // change the value emits nothing, so code that needs a redraw calls showFrame() directly.
    connect(m_position, &QSlider::valueChanged, this, &CloudPreviewDialog::showFrame);
    connect(m_play, &QPushButton::clicked, this, &CloudPreviewDialog::togglePlayback);
    connect(&m_timer, &QTimer::timeout, this, &CloudPreviewDialog::advanceFrame);
}

bool CloudPreviewDialog::loadProjectPreview(const QString& path, QString* error)
{
    // Parsed into a local first: when reading or parsing throws, the preview on screen and its
    // playback stay as they were.
    CloudPreviewDocument document;
    try {
        document = parseCloudPreview(readCloudPreviewFile(path), m_client != nullptr);
    } catch (const std::runtime_error& failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
    m_timer.stop();
    m_playing = false;
    m_imageMode = false;
    m_image = QPixmap();
    m_document = std::move(document);
    {
        // Clearing the box and adding its first item both change the current index, which would
        // run selectPattern() while the list is still being filled.
        const QSignalBlocker blocker(m_chooser);
        m_chooser->clear();
        for (const QJsonValue& pattern : m_document.patterns)
            m_chooser->addItem(pattern.toObject().value(QStringLiteral("name")).toString());
    }
    m_chooser->setEnabled(!m_document.patterns.isEmpty());
    if (m_document.patterns.isEmpty()) {
        // Without patterns there is nothing to play. The zero frame count makes showFrame() ignore
        // any index, and the empty m_decoded leaves the lamps in their own colours.
        m_frames = {};
        m_decoded.clear();
        m_frameCount = 0;
        m_play->setEnabled(false);
        m_position->setEnabled(false);
        bindUiText(m_info, QStringLiteral("静态灯位"), "text");
    } else {
        {
            // Kept silent so that pattern 0 is selected exactly once, by the direct call below,
            // whether or not the index changes here.
            const QSignalBlocker blocker(m_chooser);
            m_chooser->setCurrentIndex(0);
        }
        selectPattern(0);
    }
    m_canvas->update();
    return true;
}

bool CloudPreviewDialog::loadImagePreview(const QString& path, QString* error)
{
    m_timer.stop();
    m_playing = false;
    QImageReader reader(path);
    // The format is taken from the file's bytes and not its extension, so an image with a
    // misleading name still opens.
    reader.setDecideFormatFromContent(true);
    const QPixmap image = QPixmap::fromImageReader(&reader);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("图片预览格式无效。");
        return false;
    }
    m_imageMode = true;
    m_image = image;
    m_chooser->setEnabled(false);
    m_play->setEnabled(false);
    m_position->setEnabled(false);
    bindUiText(m_info, QStringLiteral("图片 · %1 × %2").arg(image.width()).arg(image.height()), "text");
    m_canvas->update();
    return true;
}

// Ends playback and puts the reason in the info label. The slider is left alone, so after a bad
// frame the user can still move to another one; the next selectPattern() decides anew whether Play
// is available.
void CloudPreviewDialog::stopWith(const QString& source)
{
    m_timer.stop();
    m_playing = false;
    bindUiText(m_play, QStringLiteral("播放"), "text");
    m_play->setEnabled(false);
    bindUiText(m_info, source, "text");
}

void CloudPreviewDialog::selectPattern(int index)
{
    // Everything from the former pattern is dropped before the index is checked, so an index out
    // of range, such as the -1 of an empty box, leaves the player empty and its controls disabled.
    m_timer.stop();
    m_playing = false;
    bindUiText(m_play, QStringLiteral("播放"), "text");
    m_frames = {};
    m_decoded.clear();
    m_durations = {};
    m_frameCount = 0;
    // With no page held, the first showFrame() of a paged pattern has to request one.
    m_pageFirstFrame = -1;
    m_play->setEnabled(false);
    m_position->setEnabled(false);
    if (index < 0 || index >= m_document.patterns.size())
        return;
    CloudPreviewPattern pattern;
    try {
        pattern = selectCloudPreviewPattern(m_document, index, m_document.lamps);
    } catch (const std::runtime_error& failure) {
        stopWith(QString::fromUtf8(failure.what()));
        m_canvas->update();
        return;
    }
    m_fps = pattern.fps;
    m_slotCount = pattern.slotCount;
    m_frames = pattern.frames;
    m_frameCount = pattern.frameCount;
    m_framesPerPage = pattern.framesPerPage;
    m_timer.setInterval(pattern.intervalMs);
    {
        // Shrinking the range can clamp the old position and emit valueChanged, which would show a
        // frame too early. Frame 0 is shown explicitly at the end instead.
        const QSignalBlocker blocker(m_position);
        // Frames count from zero, so 120 frames give a range of 0 to 119.
        m_position->setRange(0, m_frameCount < 2 ? 0 : m_frameCount - 1);
        m_position->setValue(0);
    }
    m_position->setEnabled(m_frameCount > 1);
    m_play->setEnabled(m_frameCount > 1);
    showFrame(0);
}

void CloudPreviewDialog::showFrame(int index)
{
    if (index < 0 || index >= m_frameCount)
        return;
    // The wanted frame is noted apart from m_shownFrame, which changes only once the frame is at
    // hand. A page reply uses this value to know where to go on.
    m_requestedFrame = index;
    int position = index;
    if (m_document.paged) {
        // A page that starts at frame 60 and holds 60 frames covers 60 to 119: index 75 is entry
        // 15 of it, while index 120 needs another page.
        if (m_pageFirstFrame < 0 || index < m_pageFirstFrame || index >= m_pageFirstFrame + m_frames.size()) {
            requestPage(index);
            return;
        }
        position = index - m_pageFirstFrame;
    }
    m_shownFrame = index;
    m_decoded = decodeCloudPreviewFrame(m_frames.at(position));
    // Paged frames each have their own duration; inline patterns keep the single interval set by
    // selectPattern().
    if (m_document.paged)
        m_timer.setInterval(m_durations.at(position).toInt());
    const int lamps = int(m_document.lamps.size());
    // A valid frame has exactly three bytes per slot, so 50 slots need 150 bytes.
    if (m_decoded.size() == 3 * qsizetype(m_slotCount)) {
        if (m_document.paged)
            bindUiText(m_info,
                       QStringLiteral("%1 灯 · 帧 %2 / %3 · %4 ms")
                           .arg(lamps)
                           .arg(index)
                           .arg(m_frameCount - 1)
                           .arg(m_timer.interval()),
                       "text");
        else
            bindUiText(m_info,
                       QStringLiteral("%1 灯 · 帧 %2 / %3 · %4 FPS")
                           .arg(lamps)
                           .arg(index)
                           .arg(m_frameCount < 2 ? 0 : m_frameCount - 1)
                           .arg(QString::number(m_fps, 'g', 6)),
                       "text");
    } else {
        // Emptying the frame makes the canvas fall back to the lamps' own colours and keeps the
        // timer from being started below.
        m_decoded.clear();
        stopWith(QStringLiteral("工程帧长度无效。"));
    }
    // requestPage() stops the timer while a page loads, so paged playback has to start it again
    // here once a frame is ready.
    if (m_document.paged && m_playing && !m_decoded.isEmpty())
        m_timer.start();
    m_canvas->update();
}

void CloudPreviewDialog::togglePlayback()
{
    // m_playing stays true while the timer waits for a page. A press during that wait therefore
    // cancels playback; the page still arrives and its frame is shown, but the timer stays off.
    if (m_playing || m_timer.isActive()) {
        m_playing = false;
        m_timer.stop();
        bindUiText(m_play, QStringLiteral("播放"), "text");
        return;
    }
    if (!m_play->isEnabled())
        return;
    m_playing = true;
    bindUiText(m_play, QStringLiteral("暂停"), "text");
    // The page for this frame may not be held, for instance after a failed request, so starting
    // goes through showFrame(), which fetches it if needed and then starts the timer.
    if (m_document.paged)
        showFrame(m_requestedFrame);
    else
        m_timer.start();
}

void CloudPreviewDialog::advanceFrame()
{
    // Wraps to the start: after frame 9 of 10, (9 + 1) % 10 is 0. The slider's signal does the
    // actual showing.
    if (m_frameCount >= 2)
        m_position->setValue((m_shownFrame + 1) % m_frameCount);
}

void CloudPreviewDialog::requestPage(int frame)
{
    // Stored before the check below, so a seek made during a request still moves the target. Only
    // one request runs at a time, however fast the slider is dragged.
    m_requestedFrame = frame;
    if (m_pageRequestRunning || !m_client)
        return;
    m_timer.stop();
    bindUiText(m_info, QStringLiteral("正在读取帧页…"), "text");
    // The pattern and page asked for are kept so that applyFramePage() can tell whether the reply
    // still fits.
    m_requestPattern = m_chooser->currentIndex();
    // With 60 frames per page, frame 130 is on page 2.
    m_requestPageNumber = m_framesPerPage > 0 ? frame / m_framesPerPage : 0;
    const QString path =
        cloudFramePagePath(m_document.framesUrl, m_document.versionId, m_requestPattern, m_requestPageNumber);
    // The request work captures this pointer and the path by value, not the dialog; only the
    // result handler uses the dialog.
    CloudClient* client = m_client;
    m_pageRequestRunning = true;
    // The dialog is the receiver: a page that arrives after the dialog has gone is dropped.
    m_pageTasks.add(startTask<CloudResponse>(
        this, cloudRequestWork([client, path] { return client->request("GET", path); }),
        [this](const TaskResult<CloudResponse>& result) { applyFramePage(taskResponse(result)); }));
}

void CloudPreviewDialog::applyFramePage(const CloudResponse& reply)
{
    // Cleared first, because requestPage() returns at once while it is set and the calls below may
    // need a new page.
    m_pageRequestRunning = false;
    // The pattern changed while the page was loading. The reply is dropped and the page for the
    // current pattern requested, which the running request had held back.
    if (m_chooser->currentIndex() != m_requestPattern) {
        requestPage(m_requestedFrame);
        return;
    }
    if (!reply.ok()) {
        // The timer is already stopped, so only the flag and caption need resetting. Play stays
        // enabled, and pressing it tries the same frame again.
        m_playing = false;
        bindUiText(m_play, QStringLiteral("播放"), "text");
        bindUiText(m_info, reply.error.isEmpty() ? QString::number(reply.status) : reply.error, "text");
        return;
    }
    CloudFramePage page;
    try {
        page = checkCloudFramePage(reply.body, m_document.versionId, m_framesPerPage, m_frameCount);
        // A page other than the one asked for would be asked for again and again.
        if (page.firstFrame != m_requestPageNumber * m_framesPerPage)
            throw std::runtime_error("云端帧页格式无效。");
    } catch (const std::runtime_error& failure) {
        m_playing = false;
        bindUiText(m_info, QString::fromUtf8(failure.what()), "text");
        return;
    }
    // Stored only after all checks, so a rejected reply leaves the held page whole. Frames,
    // durations and first frame belong together and must be replaced as one.
    m_frames = page.frames;
    m_durations = page.durations;
    m_pageFirstFrame = page.firstFrame;
    // The target may have moved on since the request: if page 0 arrives after a drag to frame 130,
    // showFrame() finds it outside and requests page 2.
    showFrame(m_requestedFrame);
}

} // namespace orvane
