// The animation editor's media tasks: importing, relocating, collecting and removing media, and palette videos.
#include "animation/AnimationEditorWidget.h"
#include "animation/AssetList.h"
#include "effects/PaletteVideoRecipe.h"
#include "effects/PaletteVideoSidecar.h"
#include "effects/ui/DirectionalEffectDialog.h"
#include "i18n/UiText.h"
#include "jobs/BackgroundTask.h"
#include "media/AnimationMediaLibrary.h"
#include "media/AnimationMediaStorage.h"
#include "media/PaletteVideoGeneration.h"
#include "model/AnimationLookup.h"
#include "platform/DialogStartPath.h"
#include "platform/ProjectFileDialogs.h"
#include "session/ProjectSession.h"

#include <QDir>
#include <QFileDialog>
#include <QListWidgetItem>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace orvane {

// One background task of the media library: its dialog and the parts of its completion that differ.
struct AnimationEditorWidget::MediaTask {
    QString progressName; // object name of the progress dialog
    QString label;
    // Also switches on the polling timer in startMediaTask, which runs for values above 0.
    int maximum = 0; // 0 shows a busy indicator and no progress value
    // When true, the dialog hides itself once its value reaches the maximum, which can be before
    // the completion runs.
    bool autoClose = true;
    // Runs on a pool thread and may touch nothing but its own copies and the control.
    std::function<AnimationMediaResult(GenerationControl&)> work;
    // The steps of the completion on the GUI thread; all but `changed` and `apply` may be empty.
    std::function<void(const AnimationMediaResult&)> cancelled;
    std::function<QString(const AnimationMediaResult&)> refusal; // a text refuses the result before the change check
    // Must be set: calling an empty std::function throws std::bad_function_call.
    std::function<QString(const AnimationMediaResult&)> changed; // the project changed while the task ran
    std::function<void(const AnimationMediaResult&)> apply;
};

namespace {

// Returned by value so that a worker can own the list while the document goes on changing. Without
// authoring data the list is empty.
std::vector<AnimationAsset> libraryOf(const ProjectDocument& document)
{
    return document.animationAuthoring ? document.animationAuthoring->assets : std::vector<AnimationAsset>();
}

bool usesAsset(const AnimationComposition& composition, const std::string& assetId)
{
    return std::any_of(composition.layers.begin(), composition.layers.end(),
                       [&assetId](const AnimationLayer& layer) { return layer.assetId == assetId; });
}

} // namespace

// Runs the work in the background behind a window-modal dialog and ends in one of five ways,
// tested in this order: cancelled, failed, refused, project changed, applied. The document is left
// to `apply`, which is reached only if the session's revision is still the one from the start.
void AnimationEditorWidget::startMediaTask(MediaTask task)
{
    auto* progress =
        new QProgressDialog(task.label, pickLanguageText(m_english, "取消", "Cancel"), 0, task.maximum, this);
    progress->setObjectName(task.progressName);
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(task.autoClose);
    progress->setMinimumDuration(0);
    // Shown now: the dialog's own timer was armed at construction with its default delay of seconds,
    // which a later minimum duration does not shorten, and reading media can take that long.
    progress->show();
    // Taken before the task starts, so an edit made at any point while it runs shows up as a
    // difference.
    const std::uint64_t revision = m_session->revision();
    // Copied out because `task` is moved into the completion below and can't be read afterwards.
    const int maximum = task.maximum;
    // The work goes to the worker's lambda and the rest of the task to the completion, so it is
    // split off before the move.
    auto work = std::move(task.work);
    // The completion has to cut a connection that can't be made until startTask has returned the
    // handle. The shared pointer lets it hold the place now and find the connection there later.
    auto closing = std::make_shared<QMetaObject::Connection>();
    // The completion goes with the editor: a closed editor hears nothing of the task.
    const TaskHandle handle = startTask<AnimationMediaResult>(
        this, [work = std::move(work)](TaskContext& context) { return work(context.control()); },
        [this, progress, closing, revision, task = std::move(task)](TaskResult<AnimationMediaResult> finished) {
            // The task is over, so destroying the editor no longer has anything to cancel.
            disconnect(*closing);
            AnimationMediaResult result = std::move(finished.value);
            // The work's own message takes precedence; the task's error fills in when the work
            // reported none.
            if (result.error.isEmpty() && !finished.error.isEmpty())
                result.error = finished.error;
            progress->hide();
            // Deletes the polling timer as well, which is a child of the dialog.
            progress->deleteLater();
            // Tested before the error, so a cancelled task shows no failure message even if the
            // work reported one.
            if (finished.canceled) {
                if (task.cancelled)
                    task.cancelled(result);
                return;
            }
            if (!result.error.isEmpty()) {
                showStatus(result.error);
                return;
            }
            // Comes before the revision check because `changed` may rely on what the refusal rules
            // out: createPaletteVideo reads the first asset there.
            if (task.refusal) {
                const QString refused = task.refusal(result);
                if (!refused.isEmpty()) {
                    showStatus(refused);
                    return;
                }
            }
            // The result was computed from copies taken at the start. Applying it to a newer
            // document could overwrite edits made since, most plainly in collectAssets, which
            // replaces the whole asset list.
            if (m_session->revision() != revision) {
                showStatus(task.changed(result));
                return;
            }
            task.apply(result);
        });
    // Cancelling goes through the handle; the dialog and any leftovers are dealt with in the
    // completion.
    connect(progress, &QProgressDialog::canceled, progress, [handle] { handle.cancel(); });
    // Closing the editor stops the work early.
    *closing = connect(this, &QObject::destroyed, [handle] { handle.cancel(); });
    if (maximum > 0) {
        // The worker must not touch widgets, so the GUI thread reads its counter every 100 ms. The
        // value is capped at the dialog's maximum: 12 completed of 10 shows 10.
        auto* timer = new QTimer(progress);
        GenerationControl* control = handle.control(); // kept alive by the cancel connection
        connect(timer, &QTimer::timeout, progress,
                [progress, control] { progress->setValue(std::min(control->completed.load(), progress->maximum())); });
        timer->start(100);
    }
}

// Switches to the library page and selects the row that carries the asset id. If no row has it,
// the page still changes and the current row stays.
void AnimationEditorWidget::showLibraryAsset(const std::string& assetId)
{
    m_authoringStack->setCurrentIndex(0);
    const QString id = QString::fromStdString(assetId);
    for (int row = 0; row < m_assetLibrary->count(); ++row) {
        QListWidgetItem* item = m_assetLibrary->item(row);
        if (item->data(Qt::UserRole).toString() == id) {
            m_assetLibrary->setCurrentItem(item);
            m_assetLibrary->scrollToItem(item);
            return;
        }
    }
}

// The id comes from the item's user data, not from its visible text. An empty string means that no
// row is current.
std::string AnimationEditorWidget::currentLibraryAssetId() const
{
    const QListWidgetItem* item = m_assetLibrary->currentItem();
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// Inspects the files in the background and leaves the document change to finishImport. A negative
// timeUs stands for the current time.
void AnimationEditorWidget::importFiles(const QStringList& paths, bool addLayers, std::int64_t timeUs)
{
    if (paths.isEmpty())
        return;
    pause();
    const std::vector<AnimationAsset> library = libraryOf(m_session->document());
    // Composition and time are fixed here, so the layers go where the import began, whatever is
    // current when it ends.
    const std::string compositionId = m_currentCompositionId;
    const std::int64_t time = timeUs >= 0 ? timeUs : m_currentTimeUs;

    MediaTask task;
    task.progressName = QStringLiteral("AnimationImportProgress");
    task.label = pickLanguageText(m_english, "读取素材…", "Reading media…");
    task.work = [paths, library](GenerationControl& control) { return inspectAnimationMedia(paths, library, control); };
    task.changed = [](const AnimationMediaResult&) { return QStringLiteral("工程在导入期间已改变，请重新导入。"); };
    // Captures by value, apart from the editor itself, since it runs after importFiles has
    // returned.
    task.apply = [this, compositionId, time, addLayers](const AnimationMediaResult& result) {
        finishImport(result, compositionId, time, addLayers);
    };
    startMediaTask(std::move(task));
}

// Stores the inspected assets in one edit, then either adds a layer for each of them or shows the
// first one in the library.
void AnimationEditorWidget::finishImport(const AnimationMediaResult& result, const std::string& compositionId,
                                         std::int64_t timeUs, bool addLayers)
{
    std::vector<std::string> imported;
    std::string created;
    const bool english = m_english;
    QString error;
    const bool ok = m_session->editDocument(
        pickLanguageText(english, "导入动画素材", "Import animation media"),
        [&](ProjectDocument& document) -> std::optional<std::string> {
            AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
            // The callback fills variables of the enclosing method, so it starts by emptying them;
            // leftovers from an earlier run would otherwise produce extra layers.
            imported.clear();
            created.clear();
            for (const AnimationAsset& asset : result.assets) {
                // An asset already in the library is not stored again, but its id still goes into
                // `imported`, so it gets its layer like a new one.
                const bool known = std::any_of(authoring.assets.begin(), authoring.assets.end(),
                                               [&asset](const AnimationAsset& other) { return other.id == asset.id; });
                if (!known)
                    authoring.assets.push_back(asset);
                imported.push_back(asset.id);
            }
            const bool compositionExists =
                std::any_of(authoring.compositions.begin(), authoring.compositions.end(),
                            [&compositionId](const AnimationComposition& c) { return c.id == compositionId; });
            // Layers need a composition. If the one chosen at the start does not exist, a blank
            // one is created in the same edit, so both appear as a single step.
            if (addLayers && !compositionExists) {
                authoring.compositions.push_back(
                    blankComposition(numberedCompositionName(english, authoring.compositions.size())));
                created = authoring.compositions.back().id;
            }
            // An empty optional accepts the edit; a text would refuse it.
            return std::nullopt;
        },
        &error);
    if (!ok) {
        showStatus(error);
        return;
    }
    if (addLayers) {
        // The composition and the time are set first because addAssetLayer receives nothing but
        // the asset id and has to take its target from the editor's state.
        selectComposition(created.empty() ? compositionId : created);
        setCurrentTime(timeUs);
        for (const std::string& id : imported)
            addAssetLayer(id);
        return;
    }
    setCurrentTime(timeUs);
    showLibraryAsset(imported.empty() ? std::string() : imported.front());
    m_assetLibrary->setFocus();
    showStatus(QStringLiteral("已导入素材库：%1 项。双击或拖入画布建立图层。").arg(imported.size()));
}

// Points a library asset at another file while its id and name stay, so layers that refer to the
// id keep working.
void AnimationEditorWidget::relocateAsset()
{
    const std::string assetId = currentLibraryAssetId();
    if (assetId.empty())
        return;
    const QString path = projectFileDialogs().openFileName(
        this, pickLanguageText(m_english, "重定位素材", "Relocate media"), QString(), QString());
    if (path.isEmpty())
        return;
    // Looked up after the file dialog has closed, so a pointer into the document is not held while
    // the dialog is open.
    const AnimationAsset* stored = findAsset(m_session->document(), assetId);
    if (!stored)
        return;
    // A copy, since `stored` points into the document and the completion runs later.
    const AnimationAsset old = *stored;

    MediaTask task;
    task.progressName = QStringLiteral("AnimationRelocateProgress");
    task.label = pickLanguageText(m_english, "读取素材…", "Reading media…");
    // Against an empty library, so the file is read afresh even when another record already holds it.
    task.work = [path](GenerationControl& control) { return inspectAnimationMedia({path}, {}, control); };
    const auto changed = [](const AnimationMediaResult&) { return QStringLiteral("工程已改变，请重新定位。"); };
    // Lets exactly one asset through, which is what makes the front() call in `apply` valid.
    task.refusal = [changed](const AnimationMediaResult& result) {
        return result.assets.size() == 1 ? QString() : changed(result);
    };
    task.changed = changed;
    task.apply = [this, old](const AnimationMediaResult& result) {
        AnimationAsset replacement = result.assets.front();
        // Layers built on the old asset expect its kind, so a video can't be replaced by a still
        // image, for example.
        if (replacement.kind != old.kind) {
            showStatus(QStringLiteral("替换素材类型必须一致。"));
            return;
        }
        // Only the id and the name carry over; the other fields describe the new file.
        replacement.id = old.id;
        replacement.name = old.name;
        QString error;
        const bool ok = m_session->editDocument(
            pickLanguageText(m_english, "重定位动画素材", "Relocate animation media"),
            [&replacement](ProjectDocument& document) -> std::optional<std::string> {
                AnimationAuthoring& authoring = document.mutableAnimationAuthoring();
                for (AnimationAsset& asset : authoring.assets)
                    if (asset.id == replacement.id)
                        asset = replacement;
                // Frames captured from a composition that shows this media no longer match it.
                for (AnimationComposition& composition : authoring.compositions) {
                    if (!usesAsset(composition, replacement.id))
                        continue;
                    // Checked before the increment, because an unsigned counter at its maximum
                    // would wrap to 0 and could repeat a revision already used. The returned text
                    // makes editDocument fail and ends up in the status line.
                    if (composition.revision == std::numeric_limits<std::uint64_t>::max())
                        return std::string("Animation revision exhausted.");
                    ++composition.revision;
                }
                return std::nullopt;
            },
            &error);
        if (!ok)
            showStatus(error);
    };
    startMediaTask(std::move(task));
}

// Drops the selected asset's record from the library; the file itself is not touched. Refused
// while a layer in any composition uses it, which would otherwise keep an assetId without an
// asset.
void AnimationEditorWidget::removeAsset()
{
    const std::string assetId = currentLibraryAssetId();
    if (assetId.empty())
        return;
    const ProjectDocument& document = m_session->document();
    if (document.animationAuthoring) {
        const auto& compositions = document.animationAuthoring->compositions;
        if (std::any_of(compositions.begin(), compositions.end(),
                        [&assetId](const AnimationComposition& c) { return usesAsset(c, assetId); })) {
            showStatus(QStringLiteral("素材仍被图层使用，请先移除对应图层。"));
            return;
        }
    }
    QString error;
    const bool ok = m_session->editDocument(
        pickLanguageText(m_english, "移除素材引用", "Remove media reference"),
        [&assetId](ProjectDocument& target) -> std::optional<std::string> {
            auto& assets = target.mutableAnimationAuthoring().assets;
            assets.erase(std::remove_if(assets.begin(), assets.end(),
                                        [&assetId](const AnimationAsset& asset) { return asset.id == assetId; }),
                         assets.end());
            return std::nullopt;
        },
        &error);
    if (!ok)
        showStatus(error);
}

// Copies the library's media into a chosen folder, then switches the project to the copies in one
// edit. Until that edit the project refers to the original files, so a cancelled or outdated run
// leaves it as it was.
void AnimationEditorWidget::collectAssets()
{
    const std::vector<AnimationAsset> assets = libraryOf(m_session->document());
    if (assets.empty())
        return;
    const QString title = pickLanguageText(m_english, "收集素材到目录", "Collect media into folder");
    // m_chooseFolder, when set, takes the place of the system's folder dialog.
    const QString destination = m_chooseFolder
                                    ? m_chooseFolder(this, title)
                                    : QFileDialog::getExistingDirectory(this, title, usableFolderPickerStart(QString()),
                                                                        QFileDialog::ShowDirsOnly);
    if (destination.isEmpty())
        return;

    MediaTask task;
    task.progressName = QStringLiteral("AnimationCollectProgress");
    task.label = pickLanguageText(m_english, "收集素材…", "Collecting media…");
    // The bar's full scale is the number of assets.
    task.maximum = int(assets.size());
    task.work = [assets, destination](GenerationControl& control) {
        return collectAnimationMedia(assets, destination, control);
    };
    task.cancelled = [this](const AnimationMediaResult&) {
        showStatus(QStringLiteral("已取消；工程仍引用原素材。已复制的文件保留在目标目录。"));
    };
    task.changed = [](const AnimationMediaResult&) {
        return QStringLiteral("工程已改变，未修改素材引用。复制文件保留在目标目录。");
    };
    task.apply = [this](const AnimationMediaResult& result) {
        QString error;
        const bool ok = m_session->editDocument(
            pickLanguageText(m_english, "收集动画素材", "Collect animation media"),
            [&result](ProjectDocument& document) -> std::optional<std::string> {
                // Replaces the whole list, so the result has to hold every asset of the library.
                // The revision check in startMediaTask ensures that none was added or removed in
                // the meantime.
                document.mutableAnimationAuthoring().assets = result.assets;
                return std::nullopt;
            },
            &error);
        showStatus(ok ? QStringLiteral("素材已收集。保存工程后可连同素材目录迁移。") : error);
    };
    startMediaTask(std::move(task));
}

// Lets the user adjust a recipe, renders it in the background and adds the video to the library.
// An empty path starts from the default recipe, any other path from the recipe read from that
// file.
void AnimationEditorWidget::createPaletteVideo(const QString& path)
{
    pause();
    PaletteVideoRecipe recipe;
    QString folder;
    // Reading, the dialog, validation and finding the folder share one handler: an exception
    // becomes a status message and no task starts.
    try {
        const ProjectDocument document = m_session->document();
        if (path.isEmpty()) {
            recipe = defaultPaletteVideoRecipe(document);
            // A new asset's name is stored as shown: it follows the language chosen now.
            recipe.name = pickLanguageText(m_english, "颜色板视频", "Palette video");
        } else {
            recipe = readPaletteVideoRecipe(path);
        }
        DirectionalEffectDialog dialog(document, -1, this, true);
        dialog.setPaletteVideoRecipe(recipe);
        if (dialog.exec() != QDialog::Accepted)
            return;
        recipe = dialog.paletteVideoRecipe();
        // Validated before the folder is requested, so a rejected recipe leaves no empty folder
        // behind.
        validatePaletteVideoRecipe(recipe);
        folder = animationMediaDirectory();
    } catch (const std::exception& error) {
        showStatus(QString::fromUtf8(error.what()));
        return;
    }

    MediaTask task;
    task.progressName = QStringLiteral("AnimationPaletteVideoProgress");
    task.label = pickLanguageText(m_english, "正在生成颜色板视频…", "Generating palette video…");
    task.maximum = recipe.frameCount;
    // Keeps the dialog open when the frame count reaches the maximum, as the work may still be
    // finishing the file. The completion hides it.
    task.autoClose = false;
    task.work = [recipe, folder](GenerationControl& control) {
        AnimationMediaResult result = generatePaletteVideo(recipe, folder, control);
        // Covers failure as well as cancellation. QDir::rmdir removes a directory only if it is
        // empty, so a folder that holds files survives.
        if (result.assets.empty())
            QDir().rmdir(folder); // the fresh folder stays only with a video in it
        return result;
    };
    task.cancelled = [this, folder](const AnimationMediaResult& result) {
        // A cancel can arrive after the video was written, in which case the result still lists
        // it. The files go first because rmdir would fail on a folder that is not empty.
        deletePaletteVideoFiles(result.assets);
        QDir().rmdir(folder);
        showStatus(QStringLiteral("已取消生成。"));
    };
    // Ensures at least one asset, on which the front() calls in `changed` and `apply` depend.
    task.refusal = [](const AnimationMediaResult& result) {
        return result.assets.empty() ? QStringLiteral("未生成视频。") : QString();
    };
    // The finished video is kept and its path shown, so the rendering time is not lost and the
    // file can be imported by hand.
    task.changed = [](const AnimationMediaResult& result) {
        return QStringLiteral("工程已改变。生成的视频保留在：%1")
            .arg(QString::fromStdString(result.assets.front().path));
    };
    task.apply = [this](const AnimationMediaResult& result) {
        QString error;
        const bool ok = m_session->editDocument(
            pickLanguageText(m_english, "颜色板视频加入素材库", "Add palette video to media library"),
            [&result](ProjectDocument& document) -> std::optional<std::string> {
                auto& assets = document.mutableAnimationAuthoring().assets;
                // Appends to the library, unlike collectAssets, which replaces it.
                assets.insert(assets.end(), result.assets.begin(), result.assets.end());
                return std::nullopt;
            },
            &error);
        if (!ok) {
            showStatus(error);
            return;
        }
        // Shown only after the edit succeeded, as the search goes through the library's rows.
        showLibraryAsset(result.assets.front().id);
        showStatus(QStringLiteral("颜色板视频已加入素材库。双击或拖入时间轴使用。"));
    };
    startMediaTask(std::move(task));
}

} // namespace orvane
