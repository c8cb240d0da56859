// The animation editor's media tasks: importing files from every entry point, relocating, collecting and
// removing library media, and palette videos, each read or written behind one cancellable progress dialog.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "animation/AssetList.h"
#include "effects/EffectTestSupport.h"
#include "effects/PaletteVideoSidecar.h"
#include "effects/ui/DirectionalEffectDialog.h"
#include "i18n/UiLanguage.h"
#include "media/MediaTestSupport.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"
#include "support/ModalDialogs.h"
#include "support/ScriptedFileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <limits>
#include <memory>

using namespace orvane;
using namespace orvane::testing;
using orvane::mediatest::makeClip;
using orvane::mediatest::runFfmpeg;

namespace {

// A session whose first undo step put `document` in place.
std::unique_ptr<ProjectSession> sessionWith(ProjectDocument document)
{
    auto session = std::make_unique<ProjectSession>();
    QString error;
    if (!session->editDocument(
            QStringLiteral("准备"),
            [&document](ProjectDocument& target) -> std::optional<std::string> {
                target = document;
                return std::nullopt;
            },
            &error))
        qWarning("fixture edit failed: %s", qPrintable(error));
    return session;
}

// Any edit of the project, standing for a change that arrives while a task runs.
void touchProject(ProjectSession& session)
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

QString pngFile(const QString& folder, const QString& name, QSize size = QSize(8, 6))
{
    const QString path = QDir(folder).filePath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "PNG"))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// An H.264 test pattern of `seconds` with a 440 Hz tone when `withSound`.
QString videoFile(const QString& folder, const QString& name, double seconds, bool withSound = false)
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

QString toneFile(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    const QString failed = runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", path});
    if (!failed.isEmpty())
        qWarning("ffmpeg: %s", qPrintable(failed));
    return path;
}

const std::vector<AnimationAsset>& assetsOf(const ProjectSession& session)
{
    static const std::vector<AnimationAsset> none;
    const auto& authoring = session.document().animationAuthoring;
    return authoring ? authoring->assets : none;
}

const AnimationComposition* compositionNamed(const ProjectSession& session, const std::string& id)
{
    for (const AnimationComposition& composition : session.document().animationAuthoring->compositions)
        if (composition.id == id)
            return &composition;
    return nullptr;
}

template<typename T>
T* find(const QWidget& editor, const char* name)
{
    return childNamed<T>(&editor, QString::fromLatin1(name));
}

QString message(const QWidget& editor)
{
    return find<QLabel>(editor, "AnimationMessage")->text();
}

// Waits until every media task of the editor has completed (its progress dialogs are gone).
bool tasksDone(const QWidget& editor)
{
    return QTest::qWaitFor([&editor] { return editor.findChildren<QProgressDialog*>().isEmpty(); }, 60000);
}

void selectLibraryRow(QWidget& editor, int row)
{
    auto* library = find<AssetList>(editor, "AnimationAssetLibrary");
    library->setCurrentRow(row);
}

AnimationAsset assetRecord(std::string id, const QString& path, AnimationLayerKind kind, std::int64_t durationUs)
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

AnimationLayer videoLayer(std::string id, std::string assetId, std::int64_t durationUs)
{
    AnimationLayer layer = animationLayer(std::move(id), AnimationLayerKind::Video, 0, durationUs);
    layer.assetId = std::move(assetId);
    layer.property(AnimationPropertyIndex::Width).value = 160;
    layer.property(AnimationPropertyIndex::Height).value = 90;
    return layer;
}

// The files a folder holds, hidden ones and folders included.
QStringList entriesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A 4 x 4 lamp grid at 10 units: enough for a palette video's movement grid and canvas.
ProjectDocument lampGridDocument()
{
    ProjectDocument document = effecttest::matrixDocument(4, 4, 10, 16);
    document.canvas.spacing = 10;
    return document;
}

} // namespace

class TestAnimationEditorMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void importDialogAddsFilesInChosenOrder();
    void importShowsBusyDialog();
    void importKnownFileCountsOnce_data();
    void importKnownFileCountsOnce();
    void importDecidesKindByContent_data();
    void importDecidesKindByContent();
    void importFailureRegistersNothing_data();
    void importFailureRegistersNothing();
    void importCancelledRegistersNothing();
    void importAfterProjectChangeAsksAgain();
    void overlappingImportsApplyOnce();
    void closingEditorDuringImportAppliesNothing();
    void entryPointsRegisterWithoutLayers_data();
    void entryPointsRegisterWithoutLayers();
    void cloudVideoChooserEmptyPathDoesNothing();
    void dropOnCanvasWithoutCompositionCreatesOne_data();
    void dropOnCanvasWithoutCompositionCreatesOne();

    void relocateKeepsIdentityAndRaisesUsers();
    void relocateRefusals_data();
    void relocateRefusals();
    void relocateToFileAlreadyInLibrary();
    void libraryCommandsWithoutRowDoNothing();

    void collectIntoFolderWithTargetFails();
    void collectCancelledLeavesNoPartialCopy();
    void collectAgainIntoSameFolder();

    void removeUsedAssetRefused();
    void removeLastAssetAndUndo();

    void paletteVideoWithoutLampsOpensNoDialog();
    void editPaletteOfPlainVideoShowsReaderMessage();
    void paletteVideoCreatedThenEdited();
    void paletteVideoDialogCancelledDoesNothing();
    void paletteVideoCancelledLeavesNoFile();
    void paletteVideoAfterProjectChangeKeepsFile();

private:
    std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session,
                                                    std::function<QString(QWidget*)> pickCloudVideo = {})
    {
        auto editor =
            std::make_unique<AnimationEditorWidget>(&session, nullptr, std::move(pickCloudVideo), nullptr, nullptr);
        editor->setRecordingStateSource([] { return 0; });
        return editor;
    }
    // A session with a 320 x 240 canvas and one empty composition "comp".
    std::unique_ptr<ProjectSession> plainSession() { return sessionWith(canvasDocument(compositionOf({}), 320, 240)); }
    // The session after `assets` joined the library as one step.
    static void addAssets(ProjectSession& session, const std::vector<AnimationAsset>& assets);
    static QString mediaRoot();

    std::unique_ptr<QTemporaryDir> m_settingsFolder;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestAnimationEditorMedia::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTests"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_animationeditormedia"));
    m_settingsFolder = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder->path());
}

void TestAnimationEditorMedia::init()
{
    setUiLanguage(true);
    QSettings().clear();
    m_files = std::make_unique<QTemporaryDir>();
    QDir(mediaRoot()).removeRecursively();
}

QString TestAnimationEditorMedia::mediaRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/animation-media");
}

void TestAnimationEditorMedia::addAssets(ProjectSession& session, const std::vector<AnimationAsset>& assets)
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

// ---- import ----

void TestAnimationEditorMedia::importDialogAddsFilesInChosenOrder()
{
    const QString folder = m_files->path();
    pngFile(folder, "a.png");
    pngFile(folder, "b.png");
    pngFile(folder, "c.png");
    auto session = plainSession();
    auto editor = editorOn(*session);
    editor->show();
    find<QStackedWidget>(*editor, "AnimationAuthoringStack")->setCurrentIndex(1);
    QString title;
    QStringList filters;
    ModalDialogDriver driver([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        title = files->windowTitle();
        filters = files->nameFilters();
        files->setDirectory(folder);
        files->selectFile(QStringLiteral("\"c.png\" \"a.png\" \"b.png\""));
        dialog->accept(); // through QDialog: the file dialog checks the typed names
    });
    find<QToolButton>(*editor, "AnimationImportMedia")->click();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(driver.handled, 1);
    QCOMPARE(title, QStringLiteral("导入素材"));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters.front().startsWith(QStringLiteral("视频、音频和图片 (*.mp3 *.wav")));

    const auto& assets = assetsOf(*session);
    QCOMPARE(assets.size(), std::size_t(3));
    QCOMPARE(assets[0].name, std::string("c.png"));
    QCOMPARE(assets[1].name, std::string("a.png"));
    QCOMPARE(assets[2].name, std::string("b.png"));
    QCOMPARE(assets[0].kind, AnimationLayerKind::Image);
    QCOMPARE(QSize(assets[0].width, assets[0].height), QSize(8, 6));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("导入动画素材"));
    QCOMPARE(message(*editor),
             QStringLiteral("Imported into media library: 3 item(s). Double-click or drag to the canvas to create "
                            "layers."));
    QCOMPARE(find<QStackedWidget>(*editor, "AnimationAuthoringStack")->currentIndex(), 0);
    auto* library = find<AssetList>(*editor, "AnimationAssetLibrary");
    QVERIFY(library->currentItem());
    QCOMPARE(library->currentItem()->data(Qt::UserRole).toString(), QString::fromStdString(assets[0].id));
    QCOMPARE(editor->focusWidget(), library);

    setUiLanguage(false);
    editor->importFiles({QDir(folder).filePath("a.png")}, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("已导入素材库：1 项。双击或拖入画布建立图层。"));
}

void TestAnimationEditorMedia::importShowsBusyDialog()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainSession();
    auto editor = editorOn(*session);
    editor->importFiles({path}, false, 7'000'000);
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationImportProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->labelText(), QStringLiteral("读取素材…"));
    QCOMPARE(progress->maximum(), 0);
    QCOMPARE(progress->minimumDuration(), 0);
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QVERIFY(tasksDone(*editor));
    QCOMPARE(editor->currentTimeUs(), 7'000'000);
}

void TestAnimationEditorMedia::importKnownFileCountsOnce_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<bool>("twice");
    QTest::newRow("same path") << "a.png" << false;
    QTest::newRow("other spelling") << "sub/../a.png" << false;
    QTest::newRow("symbolic link") << "link.png" << false;
    QTest::newRow("twice in one call") << "link.png" << true;
}

void TestAnimationEditorMedia::importKnownFileCountsOnce()
{
    QFETCH(QString, spelling);
    QFETCH(bool, twice);
    const QString folder = m_files->path();
    const QString path = pngFile(folder, "a.png");
    QDir(folder).mkdir("sub");
    QVERIFY(QFile::link(path, QDir(folder).filePath("link.png")));
    auto session = plainSession();
    addAssets(*session, {assetRecord("known", path, AnimationLayerKind::Image, 0)});
    auto editor = editorOn(*session);
    const std::size_t steps = session->undoStack().size();

    QStringList paths{QDir(folder).filePath(spelling)};
    if (twice)
        paths << path;
    editor->importFiles(paths, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(find<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QStringLiteral("known"));
    QVERIFY(message(*editor).startsWith(QStringLiteral("Imported into media library: 1 item(s).")));
}

void TestAnimationEditorMedia::importDecidesKindByContent_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("hasAudio");
    QTest::newRow("mp4 named .png") << "video.png" << int(AnimationLayerKind::Video) << QSize(160, 90) << false;
    QTest::newRow("video with sound") << "sound.mp4" << int(AnimationLayerKind::Video) << QSize(160, 90) << true;
    QTest::newRow("tone") << "tone.wav" << int(AnimationLayerKind::Audio) << QSize(1, 1) << true;
    QTest::newRow("8192 x 2048 image") << "wide.png" << int(AnimationLayerKind::Image) << QSize(8192, 2048) << false;
}

void TestAnimationEditorMedia::importDecidesKindByContent()
{
    QFETCH(QString, fixture);
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(bool, hasAudio);
    const QString folder = m_files->path();
    QString path;
    if (fixture == "video.png")
        path = videoFile(folder, fixture, 1);
    else if (fixture == "sound.mp4")
        path = videoFile(folder, fixture, 1, true);
    else if (fixture == "tone.wav")
        path = toneFile(folder, fixture);
    else
        path = pngFile(folder, fixture, size);
    auto session = plainSession();
    auto editor = editorOn(*session);
    editor->importFiles({path}, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    const AnimationAsset& asset = assetsOf(*session).front();
    QCOMPARE(int(asset.kind), kind);
    QCOMPARE(QSize(asset.width, asset.height), size);
    QCOMPARE(asset.hasAudio, hasAudio);
    QCOMPARE(asset.path, QFileInfo(path).canonicalFilePath().toStdString());
    if (kind != int(AnimationLayerKind::Image))
        QVERIFY(asset.durationUs > 900'000 && asset.durationUs < 1'100'000);
}

void TestAnimationEditorMedia::importFailureRegistersNothing_data()
{
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("expected"); // "%1" stands for the bad file's path
    QTest::newRow("missing among five") << "missing.png"
                                        << "Cannot read media: %1";
    QTest::newRow("folder") << "sub"
                            << "Cannot read media: %1";
    QTest::newRow("8193 x 1 image") << "tall.png"
                                    << "Image exceeds supported dimensions.";
    QTest::newRow("text file") << "notes.txt"
                               << "";
}

void TestAnimationEditorMedia::importFailureRegistersNothing()
{
    QFETCH(QString, bad);
    QFETCH(QString, expected);
    const QString folder = m_files->path();
    QDir(folder).mkdir("sub");
    pngFile(folder, "tall.png", QSize(8193, 1));
    QFile notes(QDir(folder).filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("just words\n");
    notes.close();
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << pngFile(folder, QStringLiteral("ok%1.png").arg(i));
    const QString badPath = QDir(folder).filePath(bad);
    paths.insert(2, badPath);

    auto session = plainSession();
    auto editor = editorOn(*session);
    const std::size_t steps = session->undoStack().size();
    editor->importFiles(paths, false, -1);
    QVERIFY(tasksDone(*editor));
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
    if (expected.isEmpty())
        QVERIFY2(!message(*editor).isEmpty() && !message(*editor).startsWith("Imported"), qPrintable(message(*editor)));
    else
        QCOMPARE(message(*editor), QString(expected).replace(QStringLiteral("%1"), badPath));
}

void TestAnimationEditorMedia::importCancelledRegistersNothing()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    auto session = plainSession();
    auto editor = editorOn(*session);
    const std::size_t steps = session->undoStack().size();
    editor->importFiles({path, pngFile(m_files->path(), "a.png")}, false, -1);
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationImportProgress"));
    QVERIFY(progress);
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(message(*editor), QString());
}

void TestAnimationEditorMedia::importAfterProjectChangeAsksAgain()
{
    auto session = plainSession();
    auto editor = editorOn(*session);
    editor->importFiles({pngFile(m_files->path(), "a.png")}, false, -1);
    touchProject(*session);
    const std::size_t steps = session->undoStack().size();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("The project changed during import. Import again."));
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
}

void TestAnimationEditorMedia::overlappingImportsApplyOnce()
{
    auto session = plainSession();
    auto editor = editorOn(*session);
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    QVERIFY(panel);
    editor->importFiles({pngFile(m_files->path(), "a.png")}, false, -1);
    Q_EMIT panel->saved(pngFile(m_files->path(), "recording.png"));
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(message(*editor), QStringLiteral("The project changed during import. Import again."));
}

void TestAnimationEditorMedia::closingEditorDuringImportAppliesNothing()
{
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths << pngFile(m_files->path(), QStringLiteral("f%1.png").arg(i), QSize(1200, 900));
    auto session = plainSession();
    auto editor = editorOn(*session);
    const std::uint64_t revision = session->revision();
    editor->importFiles(paths, false, -1);
    editor.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(session->revision(), revision);
    QVERIFY(assetsOf(*session).empty());
}

void TestAnimationEditorMedia::entryPointsRegisterWithoutLayers_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("library drop") << "library";
    QTest::newRow("screen recording") << "recording";
    QTest::newRow("cloud video") << "cloud";
}

void TestAnimationEditorMedia::entryPointsRegisterWithoutLayers()
{
    QFETCH(QString, entry);
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainSession();
    int chooserCalls = 0;
    QWidget* chooserParent = nullptr;
    auto editor = editorOn(*session, [&](QWidget* parent) {
        ++chooserCalls;
        chooserParent = parent;
        return path;
    });
    if (entry == "library")
        find<AssetList>(*editor, "AnimationAssetLibrary")->filesDropped({path});
    else if (entry == "recording")
        Q_EMIT editor->findChild<ScreenRecordingPanel*>()->saved(path);
    else
        find<QToolButton>(*editor, "AnimationCloudVideo")->click();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QVERIFY(compositionNamed(*session, "comp")->layers.empty());
    QVERIFY(message(*editor).startsWith(QStringLiteral("Imported into media library: 1 item(s).")));
    if (entry == "cloud") {
        QCOMPARE(chooserCalls, 1);
        QCOMPARE(chooserParent, editor.get());
    }
}

void TestAnimationEditorMedia::cloudVideoChooserEmptyPathDoesNothing()
{
    auto session = plainSession();
    auto editor = editorOn(*session, [](QWidget*) { return QString(); });
    const std::uint64_t revision = session->revision();
    find<QToolButton>(*editor, "AnimationCloudVideo")->click();
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
}

void TestAnimationEditorMedia::dropOnCanvasWithoutCompositionCreatesOne_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese editor") << false << "动画 1";
    QTest::newRow("English editor") << true << "Animation 1";
}

void TestAnimationEditorMedia::dropOnCanvasWithoutCompositionCreatesOne()
{
    QFETCH(bool, english);
    QFETCH(QString, name);
    ProjectDocument document = canvasDocument(compositionOf({}), 320, 240);
    document.mutableAnimationAuthoring().compositions.clear();
    auto session = sessionWith(document);
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    QVERIFY(editor->currentCompositionId().empty());
    Q_EMIT editor->findChild<AnimationCanvasWidget*>()->filesDropped({pngFile(m_files->path(), "a.png")});
    QVERIFY(tasksDone(*editor));
    const auto& compositions = session->document().animationAuthoring->compositions;
    QCOMPARE(compositions.size(), std::size_t(1));
    const AnimationComposition& created = compositions.front();
    QCOMPARE(QString::fromStdString(created.name), name);
    QCOMPARE(created.durationUs, 10'000'000);
    QCOMPARE(created.fps, 25);
    QCOMPARE(created.id.size(), std::size_t(36));
    QCOMPARE(editor->currentCompositionId(), created.id);
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    // Created at revision 1; the dropped picture's layer is a render change on top.
    QCOMPARE(created.layers.size(), std::size_t(1));
    QCOMPARE(created.layers.front().assetId, assetsOf(*session).front().id);
    QCOMPARE(created.revision, std::uint64_t(2));
}

// ---- relocate ----

void TestAnimationEditorMedia::relocateKeepsIdentityAndRaisesUsers()
{
    const QString folder = m_files->path();
    const QString first = videoFile(folder, "first.mp4", 2);
    const QString second = videoFile(folder, "second.mp4", 3, true);
    ProjectDocument document = canvasDocument(
        compositionOf({videoLayer("v1", "clip", 2'000'000), videoLayer("v2", "clip", 1'000'000)}, "one"), 320, 240);
    auto& compositions = document.mutableAnimationAuthoring().compositions;
    compositions.push_back(compositionOf({videoLayer("v3", "clip", 2'000'000)}, "two"));
    compositions.push_back(compositionOf({boxLayer("box", 0, 0, 10, 10)}, "other"));
    compositions[0].revision = 5;
    compositions[1].revision = 9;
    compositions[2].revision = 3;
    AnimationAsset old = assetRecord("clip", first, AnimationLayerKind::Video, 2'000'000);
    old.name = "Intro";
    document.mutableAnimationAuthoring().assets = {old};
    auto session = sessionWith(document);
    auto editor = editorOn(*session);
    ScriptedFileDialogsScope dialogs;
    dialogs.dialogs->answers = {second};
    selectLibraryRow(*editor, 0);
    const std::size_t steps = session->undoStack().size();

    editor->relocateAsset();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(dialogs.dialogs->requests.size(), 1);
    QCOMPARE(dialogs.dialogs->requests.front().title, QStringLiteral("重定位素材"));
    QCOMPARE(dialogs.dialogs->requests.front().filter, QString());
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("重定位动画素材"));
    const AnimationAsset& relocated = assetsOf(*session).front();
    QCOMPARE(relocated.id, std::string("clip"));
    QCOMPARE(relocated.name, std::string("Intro"));
    QCOMPARE(relocated.path, QFileInfo(second).canonicalFilePath().toStdString());
    QCOMPARE(relocated.sourceBytes, QFileInfo(second).size());
    QVERIFY(relocated.durationUs > 2'900'000);
    QVERIFY(relocated.hasAudio);
    QCOMPARE(compositionNamed(*session, "one")->revision, std::uint64_t(6));
    QCOMPARE(compositionNamed(*session, "two")->revision, std::uint64_t(10));
    QCOMPARE(compositionNamed(*session, "other")->revision, std::uint64_t(3));
    QCOMPARE(compositionNamed(*session, "one")->layers[0].property(AnimationPropertyIndex::Width).value, 160.0);
}

void TestAnimationEditorMedia::relocateRefusals_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("exhausted");
    QTest::addColumn<bool>("changeProject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("video to image") << "still.png" << false << false << "Replacement media must have the same type.";
    QTest::newRow("shorter video") << "short.mp4" << false << false
                                   << "Video/audio layer trim extends beyond its media duration.";
    QTest::newRow("revision exhausted") << "long.mp4" << true << false << "Animation revision exhausted.";
    QTest::newRow("project changed") << "long.mp4" << false << true << "Project changed. Relocate again.";
    QTest::newRow("unreadable") << "missing.mp4" << false << false << "Cannot read media: %1";
}

void TestAnimationEditorMedia::relocateRefusals()
{
    QFETCH(QString, replacement);
    QFETCH(bool, exhausted);
    QFETCH(bool, changeProject);
    QFETCH(QString, expected);
    const QString folder = m_files->path();
    const QString original = videoFile(folder, "original.mp4", 2);
    if (replacement == "still.png")
        pngFile(folder, replacement);
    else if (replacement == "short.mp4")
        videoFile(folder, replacement, 1);
    else if (replacement == "long.mp4")
        videoFile(folder, replacement, 3);
    const QString path = QDir(folder).filePath(replacement);
    ProjectDocument document = canvasDocument(compositionOf({videoLayer("v1", "clip", 2'000'000)}, "one"), 320, 240);
    document.mutableAnimationAuthoring().compositions[0].revision =
        exhausted ? std::numeric_limits<std::uint64_t>::max() : 4;
    const AnimationAsset old = assetRecord("clip", original, AnimationLayerKind::Video, 2'000'000);
    document.mutableAnimationAuthoring().assets = {old};
    auto session = sessionWith(document);
    auto editor = editorOn(*session);
    ScriptedFileDialogsScope dialogs;
    dialogs.dialogs->answers = {path};
    selectLibraryRow(*editor, 0);

    editor->relocateAsset();
    if (changeProject)
        touchProject(*session);
    const std::size_t steps = session->undoStack().size();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QString(expected).replace(QStringLiteral("%1"), path));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session).front() == old);
}

void TestAnimationEditorMedia::relocateToFileAlreadyInLibrary()
{
    const QString folder = m_files->path();
    const QString a = pngFile(folder, "a.png");
    const QString b = pngFile(folder, "b.png", QSize(20, 10));
    ProjectDocument document = canvasDocument(compositionOf({boxLayer("box", 0, 0, 10, 10)}, "one"), 320, 240);
    document.mutableAnimationAuthoring().assets = {assetRecord("first", a, AnimationLayerKind::Image, 0),
                                                   assetRecord("second", b, AnimationLayerKind::Image, 0)};
    auto session = sessionWith(document);
    auto editor = editorOn(*session);
    ScriptedFileDialogsScope dialogs;
    dialogs.dialogs->answers = {b};
    selectLibraryRow(*editor, 0);
    editor->relocateAsset();
    QVERIFY(tasksDone(*editor));
    const auto& assets = assetsOf(*session);
    QCOMPARE(assets.size(), std::size_t(2));
    QCOMPARE(assets[0].id, std::string("first"));
    QCOMPARE(assets[0].name, std::string("a.png"));
    QCOMPARE(assets[0].path, assets[1].path);
    QCOMPARE(QSize(assets[0].width, assets[0].height), QSize(20, 10));
    // No layer shows it: no composition changes revision.
    QCOMPARE(compositionNamed(*session, "one")->revision, std::uint64_t(1));
}

void TestAnimationEditorMedia::libraryCommandsWithoutRowDoNothing()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainSession();
    addAssets(*session, {assetRecord("a", path, AnimationLayerKind::Image, 0)});
    auto editor = editorOn(*session);
    find<AssetList>(*editor, "AnimationAssetLibrary")->setCurrentItem(nullptr);
    ScriptedFileDialogsScope dialogs;
    dialogs.dialogs->answers = {path};
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    const std::uint64_t revision = session->revision();
    editor->relocateAsset();
    editor->removeAsset();
    find<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
    QTest::qWait(50);
    QVERIFY(dialogs.dialogs->requests.isEmpty());
    QCOMPARE(driver.handled, 0);
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
}

// ---- collect ----

void TestAnimationEditorMedia::collectIntoFolderWithTargetFails()
{
    const QString folder = m_files->path();
    const QString a = pngFile(folder, "a.png");
    const QString b = pngFile(folder, "b.png");
    QTemporaryDir destination;
    const QString blocking = destination.filePath(QStringLiteral("b1-b.png"));
    QFile existing(blocking);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("taken");
    existing.close();
    auto session = plainSession();
    const std::vector<AnimationAsset> before = {assetRecord("a1", a, AnimationLayerKind::Image, 0),
                                                assetRecord("b1", b, AnimationLayerKind::Image, 0)};
    addAssets(*session, before);
    auto editor = editorOn(*session);
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    const std::size_t steps = session->undoStack().size();
    editor->collectAssets();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Media destination already exists: ") + blocking);
    QVERIFY(QFile::exists(destination.filePath(QStringLiteral("a1-a.png"))));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session) == before);
}

void TestAnimationEditorMedia::collectCancelledLeavesNoPartialCopy()
{
    const QString folder = m_files->path();
    std::vector<AnimationAsset> assets;
    for (int i = 0; i < 3; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("big%1.bin").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray chunk(1 << 20, char('a' + i));
        for (int mb = 0; mb < 48; ++mb)
            file.write(chunk);
        file.close();
        assets.push_back(assetRecord(QStringLiteral("id%1").arg(i).toStdString(), path, AnimationLayerKind::Image, 0));
    }
    auto session = plainSession();
    addAssets(*session, assets);
    auto editor = editorOn(*session);
    QTemporaryDir destination;
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    const std::size_t steps = session->undoStack().size();
    editor->collectAssets();
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationCollectProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 3);
    QTest::qWaitFor([progress] { return progress->value() >= 1; }, 30000);
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Canceled. The project still references the original media; "
                                              "completed copies remain in the destination."));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session) == assets);
    // Whatever was copied is whole; nothing half-written is left.
    const QStringList copied = entriesIn(destination.path());
    QVERIFY(!copied.isEmpty());
    for (const QString& name : copied) {
        QVERIFY2(name.startsWith(QStringLiteral("id")) && name.endsWith(QStringLiteral(".bin")), qPrintable(name));
        QCOMPARE(QFileInfo(destination.filePath(name)).size(), qint64(48) << 20);
    }
}

void TestAnimationEditorMedia::collectAgainIntoSameFolder()
{
    const QString a = pngFile(m_files->path(), "a.png");
    auto session = plainSession();
    addAssets(*session, {assetRecord("a1", a, AnimationLayerKind::Image, 0)});
    auto editor = editorOn(*session);
    QTemporaryDir destination;
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    for (int round = 0; round < 2; ++round) {
        editor->collectAssets();
        QVERIFY(tasksDone(*editor));
        QCOMPARE(message(*editor),
                 QStringLiteral("Media collected. Save the project and move it together with the media folder."));
    }
    // The copy made first is recognised in place: the record points into the folder, nothing is doubled.
    QCOMPARE(QFileInfo(QString::fromStdString(assetsOf(*session).front().path)).absolutePath(),
             QFileInfo(destination.path()).absoluteFilePath());
    QCOMPARE(entriesIn(destination.path()), QStringList{QStringLiteral("a1-a.png")});
}

// ---- remove ----

void TestAnimationEditorMedia::removeUsedAssetRefused()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    ProjectDocument document = canvasDocument(compositionOf({boxLayer("box", 0, 0, 1, 1)}, "one"), 320, 240);
    document.mutableAnimationAuthoring().compositions.push_back(
        compositionOf({videoLayer("v", "clip", 1'000'000)}, "two"));
    document.mutableAnimationAuthoring().assets = {assetRecord("clip", path, AnimationLayerKind::Video, 1'000'000)};
    auto session = sessionWith(document);
    auto editor = editorOn(*session);
    selectLibraryRow(*editor, 0);
    const std::size_t steps = session->undoStack().size();
    editor->removeAsset();
    QCOMPARE(message(*editor), QStringLiteral("This media is used by a layer. Remove its layers first."));
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
}

void TestAnimationEditorMedia::removeLastAssetAndUndo()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainSession();
    addAssets(*session, {assetRecord("a", path, AnimationLayerKind::Image, 0)});
    auto editor = editorOn(*session);
    editor->show();
    QVERIFY(find<QLabel>(*editor, "AnimationEmptyLibrary")->isHidden());
    selectLibraryRow(*editor, 0);
    editor->removeAsset();
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().back().label, QStringLiteral("移除素材引用"));
    QVERIFY(!find<QLabel>(*editor, "AnimationEmptyLibrary")->isHidden());
    QVERIFY(QFile::exists(path));
    QString error;
    QVERIFY(session->undo(&error));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(find<AssetList>(*editor, "AnimationAssetLibrary")->count(), 1);
}

// ---- palette videos ----

void TestAnimationEditorMedia::paletteVideoWithoutLampsOpensNoDialog()
{
    auto session = plainSession();
    auto editor = editorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(driver.handled, 0);
    QCOMPARE(message(*editor), QStringLiteral("Place lights in the design area before generating a palette video."));
    setUiLanguage(false);
    find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(message(*editor), QStringLiteral("请先在设计区布点，再生成颜色板视频。"));
}

void TestAnimationEditorMedia::editPaletteOfPlainVideoShowsReaderMessage()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    auto session = sessionWith(lampGridDocument());
    addAssets(*session, {assetRecord("clip", path, AnimationLayerKind::Video, 1'000'000)});
    auto editor = editorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    selectLibraryRow(*editor, 0);
    find<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
    QCOMPARE(driver.handled, 0);
    QCOMPARE(message(*editor), QStringLiteral("Cannot read the palette parameters of this video."));
}

namespace {

// Accepts the palette-video dialog with a small recipe of `frames` frames named `name`.
std::function<void(QDialog*)> generateWith(int frames, const QString& name, QSize size = QSize(64, 36))
{
    return [frames, name, size](QDialog* dialog) {
        auto* effect = qobject_cast<DirectionalEffectDialog*>(dialog);
        if (!effect)
            return; // the progress dialog that follows

        PaletteVideoRecipe recipe = effect->paletteVideoRecipe();
        recipe.frameCount = frames;
        recipe.width = size.width();
        recipe.height = size.height();
        recipe.name = name;
        effect->setPaletteVideoRecipe(recipe);
        effect->findChild<QPushButton*>(QStringLiteral("PaletteVideoGenerate"))->click();
    };
}

} // namespace

void TestAnimationEditorMedia::paletteVideoCreatedThenEdited()
{
    auto session = sessionWith(lampGridDocument());
    auto editor = editorOn(*session);
    editor->show();
    {
        ModalDialogDriver driver(generateWith(12, QStringLiteral("Sunrise")));
        find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
        QCOMPARE(driver.handled, 1);
        auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationPaletteVideoProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->maximum(), 12);
        QVERIFY(!progress->autoClose());
        QCOMPARE(progress->labelText(), QStringLiteral("正在生成颜色板视频…"));
        QVERIFY(tasksDone(*editor));
    }
    QCOMPARE(message(*editor),
             QStringLiteral("Palette video added to the media library. Double-click or drag it onto the timeline."));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    const AnimationAsset first = assetsOf(*session).front();
    QCOMPARE(first.name, std::string("Sunrise"));
    QCOMPARE(first.kind, AnimationLayerKind::Video);
    QCOMPARE(QSize(first.width, first.height), QSize(64, 36));
    QVERIFY(QFileInfo(QString::fromStdString(first.path)).absolutePath().startsWith(mediaRoot()));
    QVERIFY(QFile::exists(paletteVideoSidecarPath(QString::fromStdString(first.path))));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("颜色板视频加入素材库"));
    QCOMPARE(find<QStackedWidget>(*editor, "AnimationAuthoringStack")->currentIndex(), 0);
    QCOMPARE(find<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QString::fromStdString(first.id));

    {
        ModalDialogDriver driver(generateWith(8, QStringLiteral("Sunset")));
        find<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
        QCOMPARE(driver.handled, 1);
        QVERIFY(tasksDone(*editor));
    }
    QCOMPARE(assetsOf(*session).size(), std::size_t(2));
    QVERIFY(assetsOf(*session).front() == first);
    const AnimationAsset& second = assetsOf(*session).back();
    QVERIFY(second.id != first.id);
    QCOMPARE(second.name, std::string("Sunset"));
    QVERIFY(second.path != first.path);
    QVERIFY(QFile::exists(QString::fromStdString(first.path)));
    QCOMPARE(find<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QString::fromStdString(second.id));
}

void TestAnimationEditorMedia::paletteVideoDialogCancelledDoesNothing()
{
    auto session = sessionWith(lampGridDocument());
    auto editor = editorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    const std::uint64_t revision = session->revision();
    find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(driver.handled, 1);
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
    QVERIFY(entriesIn(mediaRoot()).isEmpty());
}

void TestAnimationEditorMedia::paletteVideoCancelledLeavesNoFile()
{
    auto session = sessionWith(lampGridDocument());
    auto editor = editorOn(*session);
    ModalDialogDriver driver(generateWith(300, QStringLiteral("Long"), QSize(640, 360)));
    find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationPaletteVideoProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 300);
    int highest = 0;
    QTest::qWaitFor(
        [&] {
            highest = std::max(highest, progress->value());
            return highest >= 120;
        },
        60000);
    QVERIFY(highest <= 300);
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Generation canceled."));
    QVERIFY(assetsOf(*session).empty());
    QVERIFY2(entriesIn(mediaRoot()).isEmpty(), qPrintable(entriesIn(mediaRoot()).join(", ")));
}

void TestAnimationEditorMedia::paletteVideoAfterProjectChangeKeepsFile()
{
    auto session = sessionWith(lampGridDocument());
    auto editor = editorOn(*session);
    ModalDialogDriver driver(generateWith(6, QStringLiteral("Kept")));
    find<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    touchProject(*session);
    QVERIFY(tasksDone(*editor));
    const QString prefix = QStringLiteral("The project changed. The generated video is saved at: ");
    QVERIFY2(message(*editor).startsWith(prefix), qPrintable(message(*editor)));
    const QString path = message(*editor).mid(prefix.size());
    QVERIFY(path.startsWith(mediaRoot()));
    QVERIFY(QFile::exists(path));
    QVERIFY(assetsOf(*session).empty());
}

QTEST_MAIN(TestAnimationEditorMedia)
#include "tst_animationeditormedia.moc"
