// The animation editor's library maintenance: relocating, collecting and removing media, and palette videos
// rendered into the library, each file task behind a cancellable progress dialog.
#include "AnimationMediaFixtures.h"
#include "effects/EffectTestSupport.h"
#include "effects/PaletteVideoSidecar.h"
#include "effects/ui/DirectionalEffectDialog.h"
#include "i18n/UiLanguage.h"
#include "support/ScriptedFileDialogs.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <limits>
#include <tuple>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Accepts the palette-video dialog with a small recipe of `frames` frames named `name`.
std::function<void(QDialog*)> generateWith(int frames, const QString& name, QSize size = QSize(64, 36))
{
    // Captured by value because the dialog handler runs after this function has returned, when its
    // parameters no longer exist.
    return [frames, name, size](QDialog* dialog) {
        auto* effect = qobject_cast<DirectionalEffectDialog*>(dialog);
        if (!effect)
            return; // the progress dialog that follows
        // Starting from the dialog's own recipe keeps its proposed values for the fields not set
        // here. The edited recipe has to go back into the dialog before the click below, which
        // starts generation from it.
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

// Each test builds its own session and editor, starts a library command, waits with tasksDone()
// where the work runs in the background, and then compares message, undo stack and asset records.
class TestAnimationEditorLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The returned folder is held in a member because a QTemporaryDir removes its directory when
    // destroyed, and the settings have to last for the whole run.
    void initTestCase() { m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorlibrary")); }
    void init();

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
    void newPaletteVideoIsNamedInTheLanguage_data();
    void newPaletteVideoIsNamedInTheLanguage();
    void paletteVideoCancelledLeavesNoFile();
    void paletteVideoAfterProjectChangeKeepsFile();

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
    // Replaced in init(), so media files made by one test or data row are gone before the next one
    // starts.
    std::unique_ptr<QTemporaryDir> m_files;
};

// Qt Test calls this before each test function and again before each data row. English is selected
// here, so message() is compared in English, while undo labels and the relocation dialog title are
// still expected in Chinese. Emptying the media root is what lets later tests assert that nothing
// was written there.
void TestAnimationEditorLibrary::init()
{
    setUiLanguage(true);
    QSettings().clear();
    m_files = std::make_unique<QTemporaryDir>();
    QDir(animationMediaRoot()).removeRecursively();
}

// ---- relocate ----

void TestAnimationEditorLibrary::relocateKeepsIdentityAndRaisesUsers()
{
    const QString folder = m_files->path();
    const QString first = videoFile(folder, "first.mp4", 2);
    const QString second = videoFile(folder, "second.mp4", 3, true);
    ProjectDocument document = canvasDocument(
        compositionOf({videoLayer("v1", "clip", 2'000'000), videoLayer("v2", "clip", 1'000'000)}, "one"), 320, 240);
    auto& compositions = document.mutableAnimationAuthoring().compositions;
    compositions.push_back(compositionOf({videoLayer("v3", "clip", 2'000'000)}, "two"));
    compositions.push_back(compositionOf({boxLayer("box", 0, 0, 10, 10)}, "other"));
    // Three different starting revisions make each result traceable to its composition. "one" has
    // two layers on the clip yet must go from 5 to 6, not 7: the rise is per composition, not per
    // layer. "two" goes from 9 to 10, and "other", which has no such layer, stays at 3.
    compositions[0].revision = 5;
    compositions[1].revision = 9;
    compositions[2].revision = 3;
    AnimationAsset old = assetRecord("clip", first, AnimationLayerKind::Video, 2'000'000);
    // A name that matches neither file shows that relocation keeps the stored name instead of
    // taking one from the new path.
    old.name = "Intro";
    document.mutableAnimationAuthoring().assets = {old};
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
    ScriptedFileDialogsScope dialogs;
    // The scripted answer stands in for the user's choice in the file dialog; the requests
    // recorded alongside it are checked below.
    dialogs.dialogs->answers = {second};
    // relocateAsset() works on the current library row, so a row has to be selected first.
    selectLibraryRow(*editor, 0);
    const std::size_t steps = session->undoStack().size();

    editor->relocateAsset();
    // relocateAsset() returns before the new file has been processed, so the session can be
    // compared only once the task has ended.
    QVERIFY(tasksDone(*editor));
    QCOMPARE(dialogs.dialogs->requests.size(), 1);
    QCOMPARE(dialogs.dialogs->requests.front().title, QStringLiteral("重定位素材"));
    QCOMPARE(dialogs.dialogs->requests.front().filter, QString());
    QCOMPARE(session->undoStack().size(), steps + 1);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("重定位动画素材"));
    const AnimationAsset& relocated = assetsOf(*session).front();
    QCOMPARE(relocated.id, std::string("clip"));
    QCOMPARE(relocated.name, std::string("Intro"));
    // The record holds the canonical path, so the expected value is made canonical too; a
    // temporary folder reached through a symbolic link would otherwise compare unequal.
    QCOMPARE(relocated.path, QFileInfo(second).canonicalFilePath().toStdString());
    QCOMPARE(relocated.sourceBytes, QFileInfo(second).size());
    // The new clip is made 3 seconds long. The bound of 2.9 seconds leaves room for an encoded
    // duration slightly under 3,000,000 microseconds.
    QVERIFY(relocated.durationUs > 2'900'000);
    QVERIFY(relocated.hasAudio);
    QCOMPARE(compositionNamed(*session, "one")->revision, std::uint64_t(6));
    QCOMPARE(compositionNamed(*session, "two")->revision, std::uint64_t(10));
    QCOMPARE(compositionNamed(*session, "other")->revision, std::uint64_t(3));
    QCOMPARE(compositionNamed(*session, "one")->layers[0].property(AnimationPropertyIndex::Width).value, 160.0);
}

// Each row breaks one condition and leaves the others valid, so the expected message identifies
// the check that refused. A %1 in the message stands for the replacement's path.
void TestAnimationEditorLibrary::relocateRefusals_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("exhausted");
    QTest::addColumn<bool>("changeProject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("video to image") << "still.png" << false << false << "Replacement media must have the same type.";
    // The layer uses 2,000,000 microseconds of the clip and the replacement lasts 1 second, so the
    // existing trim would run past the end of the media.
    QTest::newRow("shorter video") << "short.mp4" << false << false
                                   << "Video/audio layer trim extends beyond its media duration.";
    // The replacement itself would be acceptable; the refusal comes from the composition's
    // revision, which has no higher value left.
    QTest::newRow("revision exhausted") << "long.mp4" << true << false << "Animation revision exhausted.";
    QTest::newRow("project changed") << "long.mp4" << false << true << "Project changed. Relocate again.";
    QTest::newRow("unreadable") << "missing.mp4" << false << false << "Cannot read media: %1";
}

// Whatever the reason for refusal, the outcome is the same: a message, no new undo step and an
// asset record equal to the old one in full.
void TestAnimationEditorLibrary::relocateRefusals()
{
    QFETCH(QString, replacement);
    QFETCH(bool, exhausted);
    QFETCH(bool, changeProject);
    QFETCH(QString, expected);
    const QString folder = m_files->path();
    const QString original = videoFile(folder, "original.mp4", 2);
    // missing.mp4 matches no branch, so that file is never created and the relocation is pointed
    // at a path that does not exist.
    if (replacement == "still.png")
        pngFile(folder, replacement);
    else if (replacement == "short.mp4")
        videoFile(folder, replacement, 1);
    else if (replacement == "long.mp4")
        videoFile(folder, replacement, 3);
    const QString path = QDir(folder).filePath(replacement);
    ProjectDocument document = canvasDocument(compositionOf({videoLayer("v1", "clip", 2'000'000)}, "one"), 320, 240);
    // Relocation raises the revision of a composition that uses the asset. Adding one to the
    // largest unsigned 64-bit value would wrap to 0, so this has to be refused; 4 is an ordinary
    // value for the other rows.
    document.mutableAnimationAuthoring().compositions[0].revision =
        exhausted ? std::numeric_limits<std::uint64_t>::max() : 4;
    const AnimationAsset old = assetRecord("clip", original, AnimationLayerKind::Video, 2'000'000);
    document.mutableAnimationAuthoring().assets = {old};
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
    ScriptedFileDialogsScope dialogs;
    dialogs.dialogs->answers = {path};
    selectLibraryRow(*editor, 0);

    editor->relocateAsset();
    // The change falls between starting the task and handling its result, which is possible
    // because relocateAsset() returns while the work is still pending. Calling it after
    // tasksDone() would test nothing.
    if (changeProject)
        touchProject(*session);
    // Counted after the project change, so that any step the change itself adds is not blamed on
    // the relocation.
    const std::size_t steps = session->undoStack().size();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QString(expected).replace(QStringLiteral("%1"), path));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session).front() == old);
}

// Two records may point at the same file. Relocating the first onto the second's file neither
// merges them nor drops one, and the first keeps its id and name even though the name still reads
// a.png.
void TestAnimationEditorLibrary::relocateToFileAlreadyInLibrary()
{
    const QString folder = m_files->path();
    const QString a = pngFile(folder, "a.png");
    const QString b = pngFile(folder, "b.png", QSize(20, 10));
    ProjectDocument document = canvasDocument(compositionOf({boxLayer("box", 0, 0, 10, 10)}, "one"), 320, 240);
    document.mutableAnimationAuthoring().assets = {assetRecord("first", a, AnimationLayerKind::Image, 0),
                                                   assetRecord("second", b, AnimationLayerKind::Image, 0)};
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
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
    // The 20 x 10 size belongs to b.png, so the measurements are taken from the new file along
    // with the path.
    QCOMPARE(QSize(assets[0].width, assets[0].height), QSize(20, 10));
    // No layer shows it: no composition changes revision.
    QCOMPARE(compositionNamed(*session, "one")->revision, std::uint64_t(1));
}

void TestAnimationEditorLibrary::libraryCommandsWithoutRowDoNothing()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    addAssets(*session, {assetRecord("a", path, AnimationLayerKind::Image, 0)});
    auto editor = mediaEditorOn(*session);
    // Clears any row the editor may have made current by itself; without this the commands below
    // could have an asset to act on.
    findIn<AssetList>(*editor, "AnimationAssetLibrary")->setCurrentItem(nullptr);
    ScriptedFileDialogsScope dialogs;
    // An answer is supplied so that a dialog opened by mistake would be recorded in requests and
    // not left without a reply.
    dialogs.dialogs->answers = {path};
    // The driver closes and counts modal dialogs. One opened by mistake then fails the count below
    // instead of blocking the test.
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    const std::uint64_t revision = session->revision();
    editor->relocateAsset();
    editor->removeAsset();
    findIn<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
    // Runs the event loop briefly so that a dialog or task started with a delay would appear
    // before the checks.
    QTest::qWait(50);
    QVERIFY(dialogs.dialogs->requests.isEmpty());
    QCOMPARE(driver.handled, 0);
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
}

// ---- collect ----

void TestAnimationEditorLibrary::collectIntoFolderWithTargetFails()
{
    const QString folder = m_files->path();
    const QString a = pngFile(folder, "a.png");
    const QString b = pngFile(folder, "b.png");
    QTemporaryDir destination;
    // Collected files are named by asset id, a hyphen and the source file name. Asset b1 with
    // b.png therefore goes to b1-b.png, the name occupied here.
    const QString blocking = destination.filePath(QStringLiteral("b1-b.png"));
    QFile existing(blocking);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("taken");
    existing.close();
    auto session = plainMediaSession();
    const std::vector<AnimationAsset> before = {assetRecord("a1", a, AnimationLayerKind::Image, 0),
                                                assetRecord("b1", b, AnimationLayerKind::Image, 0)};
    addAssets(*session, before);
    auto editor = mediaEditorOn(*session);
    // Replaces the folder dialog, so collecting goes straight to the temporary destination.
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    const std::size_t steps = session->undoStack().size();
    editor->collectAssets();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Media destination already exists: ") + blocking);
    // The first asset was copied before the second one failed, and its copy stays in the folder.
    // The project does not follow it: both records keep their original paths, so a failed
    // collection never leaves the library half moved.
    QVERIFY(QFile::exists(destination.filePath(QStringLiteral("a1-a.png"))));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session) == before);
}

void TestAnimationEditorLibrary::collectCancelledLeavesNoPartialCopy()
{
    const QString folder = m_files->path();
    std::vector<AnimationAsset> assets;
    // Three files of 48 MiB give the copying enough work for a cancel to arrive while it is still
    // under way.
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
    auto session = plainMediaSession();
    addAssets(*session, assets);
    auto editor = mediaEditorOn(*session);
    QTemporaryDir destination;
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    const std::size_t steps = session->undoStack().size();
    editor->collectAssets();
    // The progress dialog exists as soon as collectAssets() returns, and its maximum of 3 means it
    // counts assets, not bytes.
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationCollectProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 3);
    // A value of 1 means one file is complete, so the cancel meets both a finished copy and
    // outstanding work. The wait's result can be ignored because the check for a non-empty folder
    // below fails if nothing was copied in time.
    std::ignore = QTest::qWaitFor([progress] { return progress->value() >= 1; }, 30000);
    // The same signal that the dialog's Cancel button sends.
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Canceled. The project still references the original media; "
                                              "completed copies remain in the destination."));
    QCOMPARE(session->undoStack().size(), steps);
    QVERIFY(assetsOf(*session) == assets);
    // Whatever was copied is whole; nothing half-written is left.
    const QStringList copied = entriesIn(destination.path());
    // Without this check an empty folder would pass, since the loop below would have nothing to
    // compare.
    QVERIFY(!copied.isEmpty());
    for (const QString& name : copied) {
        // A finished copy is called, for example, id0-big0.bin. A leftover under a temporary name
        // would fail here, and a truncated one fails the size check of 48 x 1,048,576 = 50,331,648
        // bytes.
        QVERIFY2(name.startsWith(QStringLiteral("id")) && name.endsWith(QStringLiteral(".bin")), qPrintable(name));
        QCOMPARE(QFileInfo(destination.filePath(name)).size(), qint64(48) << 20);
    }
}

// An existing target is normally an error, as collectIntoFolderWithTargetFails() shows, but not
// when the asset already lives at that target.
void TestAnimationEditorLibrary::collectAgainIntoSameFolder()
{
    const QString a = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    addAssets(*session, {assetRecord("a1", a, AnimationLayerKind::Image, 0)});
    auto editor = mediaEditorOn(*session);
    QTemporaryDir destination;
    editor->setFolderChooser([&](QWidget*, const QString&) { return destination.path(); });
    // The first round copies a.png to a1-a.png and repoints the record. The second starts from
    // that copy, and must neither fail on it nor prefix the id again to make a1-a1-a.png.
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

void TestAnimationEditorLibrary::removeUsedAssetRefused()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    ProjectDocument document = canvasDocument(compositionOf({boxLayer("box", 0, 0, 1, 1)}, "one"), 320, 240);
    // The layer using the clip is in the second composition, so a search limited to the first
    // would wrongly allow the removal.
    document.mutableAnimationAuthoring().compositions.push_back(
        compositionOf({videoLayer("v", "clip", 1'000'000)}, "two"));
    document.mutableAnimationAuthoring().assets = {assetRecord("clip", path, AnimationLayerKind::Video, 1'000'000)};
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
    selectLibraryRow(*editor, 0);
    const std::size_t steps = session->undoStack().size();
    editor->removeAsset();
    QCOMPARE(message(*editor), QStringLiteral("This media is used by a layer. Remove its layers first."));
    QCOMPARE(session->undoStack().size(), steps);
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
}

void TestAnimationEditorLibrary::removeLastAssetAndUndo()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    addAssets(*session, {assetRecord("a", path, AnimationLayerKind::Image, 0)});
    auto editor = mediaEditorOn(*session);
    editor->show();
    // isHidden() reports the label's own hidden state, so the check does not depend on which part
    // of the editor is on screen.
    QVERIFY(findIn<QLabel>(*editor, "AnimationEmptyLibrary")->isHidden());
    selectLibraryRow(*editor, 0);
    editor->removeAsset();
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().back().label, QStringLiteral("移除素材引用"));
    QVERIFY(!findIn<QLabel>(*editor, "AnimationEmptyLibrary")->isHidden());
    // Removal drops the record and leaves the file on disk, so the record that undo brings back
    // still points at existing media.
    QVERIFY(QFile::exists(path));
    QString error;
    // Undo is called on the session, not the editor; the row count below shows that the list
    // follows session changes made elsewhere.
    QVERIFY(session->undo(&error));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(findIn<AssetList>(*editor, "AnimationAssetLibrary")->count(), 1);
}

// ---- palette videos ----

void TestAnimationEditorLibrary::paletteVideoWithoutLampsOpensNoDialog()
{
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(driver.handled, 0);
    QCOMPARE(message(*editor), QStringLiteral("Place lights in the design area before generating a palette video."));
    // The language is looked up when the message is made: the same editor answers in Chinese at
    // the next click without being told of the switch.
    setUiLanguage(false);
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(message(*editor), QStringLiteral("请先在设计区布点，再生成颜色板视频。"));
}

void TestAnimationEditorLibrary::editPaletteOfPlainVideoShowsReaderMessage()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    // A document with lamps is needed here, or the command might stop for want of lights instead
    // of reaching the palette parameters.
    auto session = sessionHolding(lampGridDocument());
    addAssets(*session, {assetRecord("clip", path, AnimationLayerKind::Video, 1'000'000)});
    auto editor = mediaEditorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    selectLibraryRow(*editor, 0);
    findIn<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
    // The parameters are read before the dialog opens, so a video without them produces the
    // message and no dialog.
    QCOMPARE(driver.handled, 0);
    QCOMPARE(message(*editor), QStringLiteral("Cannot read the palette parameters of this video."));
}


void TestAnimationEditorLibrary::paletteVideoCreatedThenEdited()
{
    auto session = sessionHolding(lampGridDocument());
    auto editor = mediaEditorOn(*session);
    editor->show();
    {
        // The block limits the driver's lifetime. If it were still active during the edit below,
        // it would fill in Sunrise and 12 frames there as well.
        ModalDialogDriver driver(generateWith(12, QStringLiteral("Sunrise")));
        findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
        QCOMPARE(driver.handled, 1);
        auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationPaletteVideoProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->maximum(), 12);
        // With auto-close on, QProgressDialog hides itself on reaching its maximum, which here is
        // the last frame, not the end of the task.
        QVERIFY(!progress->autoClose());
        QCOMPARE(progress->labelText(), QStringLiteral("正在生成颜色板视频…"));
        QVERIFY(tasksDone(*editor));
    }
    QCOMPARE(message(*editor),
             QStringLiteral("Palette video added to the media library. Double-click or drag it onto the timeline."));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    // A copy, not a reference, because the library changes when the second video is added and this
    // record is compared with the result afterwards.
    const AnimationAsset first = assetsOf(*session).front();
    QCOMPARE(first.name, std::string("Sunrise"));
    QCOMPARE(first.kind, AnimationLayerKind::Video);
    QCOMPARE(QSize(first.width, first.height), QSize(64, 36));
    QVERIFY(QFileInfo(QString::fromStdString(first.path)).absolutePath().startsWith(animationMediaRoot()));
    QVERIFY(QFile::exists(paletteVideoSidecarPath(QString::fromStdString(first.path))));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("颜色板视频加入素材库"));
    QCOMPARE(findIn<QStackedWidget>(*editor, "AnimationAuthoringStack")->currentIndex(), 0);
    // Rows carry the asset id under Qt::UserRole. The new video becomes the current row, which is
    // why the edit below needs no selection of its own.
    QCOMPARE(findIn<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QString::fromStdString(first.id));

    {
        ModalDialogDriver driver(generateWith(8, QStringLiteral("Sunset")));
        // Editing renders a new video under a new id and path and leaves the first record and file
        // as they were, so layers showing the first video are not altered.
        findIn<QToolButton>(*editor, "AnimationEditPaletteVideo")->click();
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
    QCOMPARE(findIn<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QString::fromStdString(second.id));
}

// Rejecting the dialog must leave no trace: no progress dialog, no session revision, no message
// and no file in the media root, which init() emptied.
void TestAnimationEditorLibrary::paletteVideoDialogCancelledDoesNothing()
{
    auto session = sessionHolding(lampGridDocument());
    auto editor = mediaEditorOn(*session);
    ModalDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
    const std::uint64_t revision = session->revision();
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(driver.handled, 1);
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
    QVERIFY(entriesIn(animationMediaRoot()).isEmpty());
}

void TestAnimationEditorLibrary::newPaletteVideoIsNamedInTheLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese") << false << QStringLiteral("颜色板视频");
    QTest::newRow("English") << true << QStringLiteral("Palette video");
}

// The name a new palette video starts with is stored with the asset: it is made in the editor's language.
void TestAnimationEditorLibrary::newPaletteVideoIsNamedInTheLanguage()
{
    QFETCH(bool, english);
    QFETCH(QString, name);
    auto session = sessionHolding(lampGridDocument());
    auto editor = mediaEditorOn(*session);
    // init() has selected English, so the Chinese row depends on this call; it has to come before
    // the click because the dialog's initial name is what gets compared.
    editor->applyLanguage(english);
    QString shown;
    // The name is read while the dialog is still open. The click below returns after the dialog
    // has closed, so shown is filled by the time it is compared.
    ModalDialogDriver driver([&](QDialog* dialog) {
        shown = dialog->findChild<QLineEdit*>(QStringLiteral("PaletteVideoName"))->text();
        dialog->reject();
    });
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    QCOMPARE(driver.handled, 1);
    QCOMPARE(shown, name);
}

void TestAnimationEditorLibrary::paletteVideoCancelledLeavesNoFile()
{
    auto session = sessionHolding(lampGridDocument());
    auto editor = mediaEditorOn(*session);
    // 300 frames at 640 x 360 take long enough for the cancel to arrive in the middle of
    // rendering.
    ModalDialogDriver driver(generateWith(300, QStringLiteral("Long"), QSize(640, 360)));
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationPaletteVideoProgress"));
    QVERIFY(progress);
    QCOMPARE(progress->maximum(), 300);
    int highest = 0;
    std::ignore = QTest::qWaitFor(
        [&] {
            // The highest value seen is kept because a progress dialog's value can drop back when
            // it is reset. Waiting for 120 of 300 frames means a good part of the video has been
            // produced before the cancel, so there is something to clean up.
            highest = std::max(highest, progress->value());
            return highest >= 120;
        },
        60000);
    QVERIFY(highest <= 300);
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("Generation canceled."));
    QVERIFY(assetsOf(*session).empty());
    // The whole media root is listed, so a leftover sidecar or temporary file would fail this as
    // well as a partial video.
    QVERIFY2(entriesIn(animationMediaRoot()).isEmpty(), qPrintable(entriesIn(animationMediaRoot()).join(", ")));
}

void TestAnimationEditorLibrary::paletteVideoAfterProjectChangeKeepsFile()
{
    auto session = sessionHolding(lampGridDocument());
    auto editor = mediaEditorOn(*session);
    ModalDialogDriver driver(generateWith(6, QStringLiteral("Kept")));
    findIn<QToolButton>(*editor, "AnimationCreatePaletteVideo")->click();
    // The click returns with rendering still pending, so this change comes before the result is
    // handled. A relocation in the same position is refused outright, whereas here the finished
    // video is kept and only its entry in the library is withheld.
    touchProject(*session);
    QVERIFY(tasksDone(*editor));
    const QString prefix = QStringLiteral("The project changed. The generated video is saved at: ");
    QVERIFY2(message(*editor).startsWith(prefix), qPrintable(message(*editor)));
    // The message is the user's route to the file, so the path is taken from its text, after the
    // prefix, and must name an existing file.
    const QString path = message(*editor).mid(prefix.size());
    QVERIFY(path.startsWith(animationMediaRoot()));
    QVERIFY(QFile::exists(path));
    QVERIFY(assetsOf(*session).empty());
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
ORVANE_TEST_MAIN(TestAnimationEditorLibrary)
#include "tst_animationeditorlibrary.moc"
