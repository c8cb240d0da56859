// Media files and editors for the tests of the animation editor's media tasks: fixtures made with QImage and
// the bundled ffmpeg at test time, and the session and editor those tests start from.
#pragma once

#include "AnimationFixtures.h"
#include "effects/EffectTestSupport.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AssetList.h"
#include "media/MediaTestSupport.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace orvane::testing {

using orvane::mediatest::makeClip;
using orvane::mediatest::runFfmpeg;


// Any edit of the project, standing for a change that arrives while a task runs.
inline void touchProject(ProjectSession& session)
{
    QString error;
    session.editDocument(
        QStringLiteral("别处的修改"),
        [](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableAnimationAuthoring().compositions.push_back(compositionOf({}, "elsewhere"));
            return std::nullopt;
        },
        &error);
}

inline QString pngFile(const QString& folder, const QString& name, QSize size = QSize(8, 6))
{
    const QString path = QDir(folder).filePath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "PNG"))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// An H.264 test pattern of `seconds` with a 440 Hz tone when `withSound`.
inline QString videoFile(const QString& folder, const QString& name, double seconds, bool withSound = false)
{
    const QString path = QDir(folder).filePath(name);
    const QString failed =
        withSound
            ? runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=160x90:rate=25:duration=%1").arg(seconds),
                         "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-f", "mp4", path})
            : makeClip(path, QStringLiteral("160x90"), 25, seconds,
                       {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4"});
    if (!failed.isEmpty())
        qWarning("ffmpeg: %s", qPrintable(failed));
    return path;
}

inline QString toneFile(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    const QString failed = runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", path});
    if (!failed.isEmpty())
        qWarning("ffmpeg: %s", qPrintable(failed));
    return path;
}

inline const std::vector<AnimationAsset>& assetsOf(const ProjectSession& session)
{
    static const std::vector<AnimationAsset> none;
    const auto& authoring = session.document().animationAuthoring;
    return authoring ? authoring->assets : none;
}

inline const AnimationComposition* compositionNamed(const ProjectSession& session, const std::string& id)
{
    for (const AnimationComposition& composition : session.document().animationAuthoring->compositions)
        if (composition.id == id)
            return &composition;
    return nullptr;
}

template<typename T>
T* findIn(const QWidget& editor, const char* name)
{
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

inline QString message(const QWidget& editor)
{
    return findIn<QLabel>(editor, "AnimationMessage")->text();
}

// Waits until every media task of the editor has completed (its progress dialogs are gone).
inline bool tasksDone(const QWidget& editor)
{
    return QTest::qWaitFor([&editor] { return editor.findChildren<QProgressDialog*>().isEmpty(); }, 60000);
}

inline void selectLibraryRow(QWidget& editor, int row)
{
    auto* library = findIn<AssetList>(editor, "AnimationAssetLibrary");
    library->setCurrentRow(row);
}

inline AnimationAsset assetRecord(std::string id, const QString& path, AnimationLayerKind kind, std::int64_t durationUs)
{
    AnimationAsset asset;
    asset.id = std::move(id);
    asset.name = QFileInfo(path).fileName().toStdString();
    asset.path = QFileInfo(path).canonicalFilePath().toStdString();
    asset.kind = kind;
    asset.width = 160;
    asset.height = 90;
    asset.durationUs = durationUs;
    asset.sourceBytes = QFileInfo(path).size();
    asset.sourceModifiedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    return asset;
}

inline AnimationLayer videoLayer(std::string id, std::string assetId, std::int64_t durationUs)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Video, 0, durationUs);
    layer.assetId = std::move(assetId);
    layer.property(AnimationPropertyIndex::Width).value = 160;
    layer.property(AnimationPropertyIndex::Height).value = 90;
    return layer;
}

// The files a folder holds, hidden ones and folders included.
inline QStringList entriesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A 4 x 4 lamp grid at 10 units: enough for a palette video's movement grid and canvas.
inline ProjectDocument lampGridDocument()
{
    ProjectDocument document = effecttest::matrixDocument(4, 4, 10, 16);
    document.canvas.spacing = 10;
    return document;
}


// An editor on `session` that never sees a screen recording, with the work area's cloud-video chooser.
inline std::unique_ptr<AnimationEditorWidget> mediaEditorOn(ProjectSession& session,
                                                            std::function<QString(QWidget*)> pickCloudVideo = {})
{
    auto editor =
        std::make_unique<AnimationEditorWidget>(&session, nullptr, std::move(pickCloudVideo), nullptr, nullptr);
    editor->setRecordingStateSource([] { return 0; });
    return editor;
}

// A session with a 320 x 240 canvas and one empty composition "comp".
inline std::unique_ptr<ProjectSession> plainMediaSession()
{
    return sessionHolding(canvasDocument(compositionOf({}), 320, 240));
}

// Adds `assets` to the library as one step.
inline void addAssets(ProjectSession& session, const std::vector<AnimationAsset>& assets)
{
    QString error;
    if (!session.editDocument(
            QStringLiteral("素材"),
            [&assets](ProjectDocument& document) -> std::optional<std::string> {
                auto& library = document.mutableAnimationAuthoring().assets;
                library.insert(library.end(), assets.begin(), assets.end());
                return std::nullopt;
            },
            &error))
        qWarning("fixture assets refused: %s", qPrintable(error));
}

// The labels of the last `count` undo steps, oldest first.
inline QStringList undoLabels(const ProjectSession& session, int count)
{
    QStringList labels;
    const auto& stack = session.undoStack();
    for (std::size_t i = stack.size() - std::min<std::size_t>(stack.size(), std::size_t(count)); i < stack.size(); ++i)
        labels << stack[i].label;
    return labels;
}

// Where palette videos are rendered (test-mode standard locations).
inline QString animationMediaRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/animation-media");
}

} // namespace orvane::testing
