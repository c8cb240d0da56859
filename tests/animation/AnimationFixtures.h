// Builders of layers, compositions, assets and canvas documents shared by the animation widget tests.
#pragma once

#include "model/AnimationAuthoring.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "model/ProjectDocument.h"
#include "session/ProjectSession.h"
#include "support/DocumentBuilders.h"
#include "support/ModalDialogs.h"
#include "support/SettingsSandbox.h"

#include <QColor>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

inline AnimationLayer animationLayer(std::string id, AnimationLayerKind kind, std::int64_t startUs,
                                     std::int64_t durationUs)
{
    AnimationLayer layer;
    layer.id = id;
    layer.name = std::move(id);
    layer.kind = kind;
    layer.startUs = startUs;
    layer.durationUs = durationUs;
    return layer;
}

// A layer of the audio asset `assetId`.
inline AnimationLayer audioLayer(std::string id, std::string assetId, std::int64_t startUs, std::int64_t durationUs)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Audio, startUs, durationUs);
    layer.assetId = std::move(assetId);
    return layer;
}

inline AnimationAsset audioAsset(std::string id, std::int64_t durationUs)
{
    AnimationAsset asset;
    asset.id = id;
    asset.name = id;
    asset.path = "/music/" + id + ".wav";
    asset.kind = AnimationLayerKind::Audio;
    asset.durationUs = durationUs;
    asset.sourceBytes = 1000;
    asset.sourceModifiedMs = 5000;
    asset.hasAudio = true;
    return asset;
}

inline AnimationMarker marker(std::string id, std::int64_t timeUs,
                              AnimationMarkerType type = AnimationMarkerType::Marker)
{
    AnimationMarker m;
    m.id = std::move(id);
    m.timeUs = timeUs;
    m.type = type;
    return m;
}

inline AnimationComposition compositionOf(std::vector<AnimationLayer> layers, std::string id = "comp",
                                          std::int64_t durationUs = 10'000'000)
{
    AnimationComposition composition;
    composition.id = std::move(id);
    composition.name = "Composition";
    composition.durationUs = durationUs;
    composition.layers = std::move(layers);
    return composition;
}

// A document whose animation canvas is `width` x `height` pixels over the design region of the same
// size at the origin (one template position is required, at pixel (1, 1)), holding one composition.
inline ProjectDocument canvasDocument(AnimationComposition composition, int width = 400, int height = 300)
{
    ProjectDocument document;
    document.samplingProfile.enabled = true;
    document.samplingProfile.left = 0;
    document.samplingProfile.top = 0;
    document.samplingProfile.width = width;
    document.samplingProfile.height = height;
    auto mapping = std::make_shared<TemplateMapping>();
    mapping->pixelWidth = width;
    mapping->pixelHeight = height;
    mapping->positions.push_back({1, 1, 1, 1, 1});
    document.samplingProfile.templateMapping = std::move(mapping);
    document.mutableAnimationAuthoring().compositions.push_back(std::move(composition));
    return document;
}

// A box layer whose properties have no keys.
inline AnimationLayer boxLayer(std::string id, double x, double y, double width, double height)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Rectangle, 0, 10'000'000);
    layer.property(AnimationPropertyIndex::X).value = x;
    layer.property(AnimationPropertyIndex::Y).value = y;
    layer.property(AnimationPropertyIndex::Width).value = width;
    layer.property(AnimationPropertyIndex::Height).value = height;
    layer.property(AnimationPropertyIndex::Rotation).value = 0;
    layer.lockAspect = false;
    return layer;
}

inline QImage rendered(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool near(QRgb pixel, const QColor& expected, int tolerance = 6)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Pixels of the rectangle close to a colour.
inline int countNear(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 24)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(image.pixel(x, y), expected, tolerance) ? 1 : 0;
    return count;
}

// --- Compositions, refresh and transport ---

// Settings and standard paths of a test program kept apart from the user's: settings live in `folder`.
inline void useTestSettings(const QString& folder, const QString& applicationName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTests"));
    QCoreApplication::setApplicationName(applicationName);
    useSettingsFolder(folder);
}


// --- Layer operations and the inspector ---

// A media asset record; its file need not exist.
inline AnimationAsset mediaAsset(std::string id, AnimationLayerKind kind, int width, int height,
                                 std::int64_t durationUs, bool hasAudio = false)
{
    AnimationAsset asset;
    asset.id = id;
    asset.name = id;
    asset.path = "/media/" + id;
    asset.kind = kind;
    asset.width = width;
    asset.height = height;
    asset.durationUs = durationUs;
    asset.hasAudio = hasAudio;
    return asset;
}

// A session whose current document is `document`, reached by one undo step "准备".
inline std::unique_ptr<ProjectSession> sessionHolding(const ProjectDocument& document)
{
    auto session = std::make_unique<ProjectSession>();
    QString error;
    const bool ok = session->editDocument(
        QStringLiteral("准备"),
        [&document](ProjectDocument& target) -> std::optional<std::string> {
            target = document;
            return std::nullopt;
        },
        &error);
    if (!ok)
        qWarning("fixture edit failed: %s", qPrintable(error));
    return session;
}

// Writes `milliseconds` of silent 16-bit mono PCM at 8000 Hz as a WAV file.
inline bool writeSilentWav(const QString& path, int milliseconds)
{
    const quint32 dataBytes = quint32(milliseconds) * 8000 / 1000 * 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    file.write(QByteArray(int(dataBytes), '\0'));
    return file.error() == QFile::NoError;
}

// A playback clock that moves only when the test says so.
struct SteppedClock {
    std::int64_t nanoseconds = 1'000'000'000;
    std::function<std::int64_t()> source()
    {
        return [this] { return nanoseconds; };
    }
    void advanceUs(std::int64_t microseconds) { nanoseconds += microseconds * 1000; }
};

// Preview requests recorded instead of rendered.
struct PreviewRequest {
    std::string compositionId;
    std::int64_t timeUs = 0;
    std::int64_t key = 0;
    bool playing = false;
};

// --- Layer operations and the inspector (continued) ---

// Test-mode standard locations and settings kept in a folder of their own, for the whole test run.
inline std::unique_ptr<QTemporaryDir> isolateEditorSettings(const QString& applicationName)
{
    auto folder = std::make_unique<QTemporaryDir>();
    useTestSettings(folder->path(), applicationName);
    return folder;
}

// An editor on `session` that never sees a screen recording.
inline std::unique_ptr<AnimationEditorWidget> idleEditorOn(ProjectSession& session)
{
    auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, nullptr, nullptr);
    editor->setRecordingStateSource([] { return 0; });
    return editor;
}

// Moves the playhead as a click on the timeline does.
inline void seekEditor(AnimationEditorWidget& editor, std::int64_t timeUs)
{
    Q_EMIT editor.findChild<AnimationTimelineWidget*>()->timeRequested(timeUs);
}

// --- Commands and language ---

// childNamed with a Latin-1 object name.
template<typename T>
T* childNamed(const QObject* root, const char* name)
{
    return childNamed<T>(root, QString::fromLatin1(name));
}

// The first descendant of `root` of type T whose `text()` is `text`; null when there is none.
template<typename T>
T* childWithText(const QObject* root, const QString& text)
{
    for (T* child : root->findChildren<T*>())
        if (child->text() == text)
            return child;
    qWarning("no child with text %s", qPrintable(text));
    return nullptr;
}

// Capture and export --------------------------------------------------------------------------------

// Settings of one test executable, kept in a temporary folder of its own under its own application name.
inline std::unique_ptr<QTemporaryDir> isolatedSettings(const char* application)
{
    return isolateEditorSettings(QString::fromLatin1(application));
}

// canvasDocument with one lamp line whose lamps sit at `lampPixels` of the canvas, so that its compositions
// can be captured into lamp frames.
inline ProjectDocument capturableDocument(std::vector<AnimationComposition> compositions, int width = 64,
                                          int height = 48, const std::vector<QPoint>& lampPixels = {{8, 8}, {40, 30}})
{
    ProjectDocument document = canvasDocument(compositions.front(), width, height);
    document.mutableAnimationAuthoring().compositions = std::move(compositions);
    auto mapping = std::make_shared<TemplateMapping>(*document.samplingProfile.templateMapping);
    mapping->positions.clear();
    std::vector<LightPoint> lamps;
    for (std::size_t i = 0; i < lampPixels.size(); ++i) {
        const double x = lampPixels[i].x();
        const double y = lampPixels[i].y();
        lamps.push_back(lamp(i + 1, i + 1, x, y, 0.5));
        mapping->positions.push_back({i + 1, x, y, x, y});
    }
    document.mutableGraphs() = {lampLine(1, std::move(lamps))};
    document.samplingProfile.templateMapping = std::move(mapping);
    return document;
}

// A composition of one red solid layer covering `durationUs`.
inline AnimationComposition solidComposition(std::string id, std::int64_t durationUs, std::int32_t fps)
{
    AnimationLayer fill = boxLayer(id + "-fill", 0, 0, 64, 48);
    fill.kind = AnimationLayerKind::Solid;
    fill.rgba = 0xFF0000FFu;
    fill.durationUs = durationUs;
    AnimationComposition composition = compositionOf({fill}, id, durationUs);
    composition.name = "Animation " + composition.id;
    composition.fps = fps;
    return composition;
}

} // namespace orvane::testing
