// The animation editor's media import: files read behind a cancellable progress dialog from every entry point,
// registered as one step only while the project stayed as it was.
#include "AnimationMediaFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "i18n/UiLanguage.h"
#include "i18n/ui/UiTextBindings.h"
#include "recording/ui/ScreenRecordingPanel.h"

#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>

using namespace orvane;
using namespace orvane::testing;

// Runs a real editor over a project session and checks what an import leaves behind: assets, undo
// steps, the message line, the selected row and the playhead. Each test builds its files in the
// folder that init() renews, opens a session and an editor on it, starts an import by call, signal
// or button, and waits in tasksDone() before reading results. An import outlives the call that
// starts it, so the tests that cancel it, change the project or destroy the editor do so between
// the start and that wait. The methods ending in _data supply rows to the test they are named
// after.
class TestAnimationEditorMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. The returned folder is kept in a member because a
    // QTemporaryDir deletes its directory when destroyed, and the settings must stay there for the
    // whole run.
    void initTestCase() { m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditormedia")); }
    void init();

    void importDialogAddsFilesInChosenOrder();
    void importShowsBusyDialog();
    void importMessageFollowsLanguageSwitch_data();
    void importMessageFollowsLanguageSwitch();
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
    void timelineDropAddsLayersToRememberedComposition();
    void libraryRowDroppedOnCanvasAddsLayerOnly();

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
    // Replaced before every test, which deletes the previous folder; names such as a.png can
    // therefore be used again without meeting an older file.
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestAnimationEditorMedia::init()
{
    // Two language settings matter here. The message line follows setUiLanguage(), so it is
    // expected in English by default, while undo labels follow the editor's applyLanguage() and
    // stay Chinese until a test calls it.
    setUiLanguage(true);
    QSettings().clear();
    m_files = std::make_unique<QTemporaryDir>();
    // The media root lies outside the per-test folder, so it has to be emptied separately or one
    // test would see what another left there.
    QDir(animationMediaRoot()).removeRecursively();
}

void TestAnimationEditorMedia::importDialogAddsFilesInChosenOrder()
{
    const QString folder = m_files->path();
    // Created as a, b, c but chosen below as c, a, b: neither creation order nor alphabetical
    // order could pass for the chosen one.
    pngFile(folder, "a.png");
    pngFile(folder, "b.png");
    pngFile(folder, "c.png");
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    editor->show();
    // Leaves the first page on purpose, so that finding index 0 after the import proves the import
    // itself switched back.
    findIn<QStackedWidget>(*editor, "AnimationAuthoringStack")->setCurrentIndex(1);
    QString title;
    QStringList filters;
    // Has to exist before the click, because the click does not return until the modal file dialog
    // is closed, and this callback is what closes it. Title and filters are copied out since the
    // dialog is gone by the time they are compared.
    auto driver = std::make_unique<ModalDialogDriver>([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        title = files->windowTitle();
        filters = files->nameFilters();
        files->setDirectory(folder);
        // Several files are given the way they would be typed into the name box: each name in
        // quotes, separated by spaces, relative to the directory set just before.
        files->selectFile(QStringLiteral("\"c.png\" \"a.png\" \"b.png\""));
        dialog->accept(); // through QDialog: the file dialog checks the typed names
    });
    findIn<QToolButton>(*editor, "AnimationImportMedia")->click();
    // The file dialog was answered; what opens next is the import's own progress dialog.
    const int handled = driver->handled;
    // The count was copied first because this destroys the driver. The wait comes afterwards, so
    // the driver cannot answer the progress dialog in place of the import.
    driver.reset();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(handled, 1);
    QCOMPARE(title, QStringLiteral("导入素材"));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters.front().startsWith(QStringLiteral("视频、音频和图片 (*.mp3 *.wav")));

    const auto& assets = assetsOf(*session);
    QCOMPARE(assets.size(), std::size_t(3));
    QCOMPARE(assets[0].name, std::string("c.png"));
    QCOMPARE(assets[1].name, std::string("a.png"));
    QCOMPARE(assets[2].name, std::string("b.png"));
    QCOMPARE(assets[0].kind, AnimationLayerKind::Image);
    // 8 x 6 is the size pngFile() gives an image when no size is passed.
    QCOMPARE(QSize(assets[0].width, assets[0].height), QSize(8, 6));
    QCOMPARE(session->undoStack().back().label, QStringLiteral("导入动画素材"));
    QCOMPARE(message(*editor),
             QStringLiteral("Imported into media library: 3 item(s). Double-click or drag to the canvas to create "
                            "layers."));
    QCOMPARE(findIn<QStackedWidget>(*editor, "AnimationAuthoringStack")->currentIndex(), 0);
    auto* library = findIn<AssetList>(*editor, "AnimationAssetLibrary");
    QVERIFY(library->currentItem());
    // The row made current is the first chosen file, c.png, not the last one added, and the
    // library also takes the keyboard focus.
    QCOMPARE(library->currentItem()->data(Qt::UserRole).toString(), QString::fromStdString(assets[0].id));
    QCOMPARE(editor->focusWidget(), library);

    // Only the global language changes here, without applyLanguage(), and that is enough for the
    // next message to be Chinese. The file is already registered, yet it still counts as one item.
    setUiLanguage(false);
    editor->importFiles({QDir(folder).filePath("a.png")}, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("已导入素材库：1 项。双击或拖入画布建立图层。"));
}

void TestAnimationEditorMedia::importMessageFollowsLanguageSwitch_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese to English") << false;
    QTest::newRow("English to Chinese") << true;
}

// The message stays on the line across a language switch, in the language switched to.
void TestAnimationEditorMedia::importMessageFollowsLanguageSwitch()
{
    QFETCH(bool, english);
    const QString chinese = QStringLiteral("已导入素材库：1 项。双击或拖入画布建立图层。");
    const QString translated =
        QStringLiteral("Imported into media library: 1 item(s). Double-click or drag to the canvas to create layers.");
    // Switched as the work area switches: the editor first, then every bound text of the window.
    const auto switchTo = [](AnimationEditorWidget& editor, bool toEnglish) {
        setUiLanguage(toEnglish);
        editor.applyLanguage(toEnglish);
        retranslateUiTree(&editor);
    };
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    switchTo(*editor, english);
    editor->importFiles({path}, false, -1);
    QVERIFY(tasksDone(*editor));
    // The starting point: the message is first written in the row's own language, so the switches
    // below have a known text to translate.
    QCOMPARE(message(*editor), english ? translated : chinese);

    switchTo(*editor, !english);
    QCOMPARE(message(*editor), english ? chinese : translated);
    // Switching back matters as much as switching away: a message that kept just its translated
    // text after the first switch could not return to the original wording.
    switchTo(*editor, english);
    QCOMPARE(message(*editor), english ? translated : chinese);
}

void TestAnimationEditorMedia::importShowsBusyDialog()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    // Everything up to the wait below is checked straight after this call, so the dialog must
    // already be open when importFiles() returns. The last argument is a time in microseconds,
    // here 7 s.
    editor->importFiles({path}, false, 7'000'000);
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationImportProgress"));
    QVERIFY(progress);
    QVERIFY(progress->isVisible()); // at once, not after the dialog's default delay
    QCOMPARE(progress->labelText(), QStringLiteral("读取素材…"));
    // With minimum and maximum both 0, QProgressDialog shows a moving busy bar instead of a
    // percentage.
    QCOMPARE(progress->maximum(), 0);
    QCOMPARE(progress->minimumDuration(), 0);
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QVERIFY(tasksDone(*editor));
    // The playhead ends at the time handed to importFiles(), once the import is through.
    QCOMPARE(editor->currentTimeUs(), 7'000'000);
}

void TestAnimationEditorMedia::importKnownFileCountsOnce_data()
{
    // The path as handed to the import, relative to the test's folder. Where "twice" is set, the
    // plain path of a.png is added as a second entry.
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
    // The folder must exist for "sub/../a.png" to lead anywhere on file systems that resolve each
    // part of a path in turn.
    QDir(folder).mkdir("sub");
    QVERIFY(QFile::link(path, QDir(folder).filePath("link.png")));
    auto session = plainMediaSession();
    // The file is registered under the id "known" before the steps are counted, so that setup does
    // not enter the comparison below.
    addAssets(*session, {assetRecord("known", path, AnimationLayerKind::Image, 0)});
    auto editor = mediaEditorOn(*session);
    const std::size_t steps = session->undoStack().size();

    QStringList paths{QDir(folder).filePath(spelling)};
    if (twice)
        paths << path;
    editor->importFiles(paths, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    // An import that finds nothing new still records one undo step. In the last row two paths,
    // link.png and a.png, lead to the same file: still one asset, one step and a count of 1 in the
    // message.
    QCOMPARE(session->undoStack().size(), steps + 1);
    // The existing record is selected, which shows that the path was matched to it and not given a
    // new id.
    QCOMPARE(findIn<AssetList>(*editor, "AnimationAssetLibrary")->currentItem()->data(Qt::UserRole).toString(),
             QStringLiteral("known"));
    QVERIFY(message(*editor).startsWith(QStringLiteral("Imported into media library: 1 item(s).")));
}

void TestAnimationEditorMedia::importDecidesKindByContent_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("hasAudio");
    // The name claims an image while the content is video, so a decision by file extension would
    // fail this row.
    QTest::newRow("mp4 named .png") << "video.png" << int(AnimationLayerKind::Video) << QSize(160, 90) << false;
    QTest::newRow("video with sound") << "sound.mp4" << int(AnimationLayerKind::Video) << QSize(160, 90) << true;
    // Sound has no picture size; its asset is stored as 1 x 1.
    QTest::newRow("tone") << "tone.wav" << int(AnimationLayerKind::Audio) << QSize(1, 1) << true;
    // 8192 is the widest image tried here that must pass. The failure test uses 8193, so the two
    // rows pin the limit from both sides.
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
    // The fixture name selects the generator, not just the file name: "video.png" is written by
    // videoFile(). Names not listed fall through to a PNG of the row's size.
    if (fixture == "video.png")
        path = videoFile(folder, fixture, 1);
    else if (fixture == "sound.mp4")
        path = videoFile(folder, fixture, 1, true);
    else if (fixture == "tone.wav")
        path = toneFile(folder, fixture);
    else
        path = pngFile(folder, fixture, size);
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    editor->importFiles({path}, false, -1);
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    const AnimationAsset& asset = assetsOf(*session).front();
    QCOMPARE(int(asset.kind), kind);
    QCOMPARE(QSize(asset.width, asset.height), size);
    QCOMPARE(asset.hasAudio, hasAudio);
    // The asset stores the canonical path, with links and ".." resolved. That form is what lets
    // different spellings of one file be compared.
    QCOMPARE(asset.path, QFileInfo(path).canonicalFilePath().toStdString());
    // The clips are meant to last one second, but encoded media need not come out at exactly that
    // length, so a tenth of a second either way is accepted. Images are left out of the check.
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
    // One pixel over the 8192 accepted by importDecidesKindByContent(). The long side is the
    // width, whatever the file name suggests.
    QTest::newRow("8193 x 1 image") << "tall.png"
                                    << "Image exceeds supported dimensions.";
    // An empty expectation means the exact wording is left open; the test then asks for some
    // message that does not report success.
    QTest::newRow("text file") << "notes.txt"
                               << "";
}

void TestAnimationEditorMedia::importFailureRegistersNothing()
{
    QFETCH(QString, bad);
    QFETCH(QString, expected);
    const QString folder = m_files->path();
    // All the bad inputs are prepared for every row, except missing.png, which is deliberately
    // never written.
    QDir(folder).mkdir("sub");
    pngFile(folder, "tall.png", QSize(8193, 1));
    QFile notes(QDir(folder).filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("just words\n");
    // Closing writes the buffered text to disk; until then the import could find an empty file.
    notes.close();
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << pngFile(folder, QStringLiteral("ok%1.png").arg(i));
    const QString badPath = QDir(folder).filePath(bad);
    // The order becomes ok0, ok1, bad, ok2, ok3. With good files on both sides, neither stopping
    // at the bad one nor skipping it would leave the library empty.
    paths.insert(2, badPath);

    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    const std::size_t steps = session->undoStack().size();
    editor->importFiles(paths, false, -1);
    QVERIFY(tasksDone(*editor));
    // All or nothing: four readable files are not registered when the fifth fails, and no undo
    // step is recorded either.
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
    // The other branch puts the path in on a copy, because QString::replace() changes the string
    // it is called on.
    if (expected.isEmpty())
        QVERIFY2(!message(*editor).isEmpty() && !message(*editor).startsWith("Imported"), qPrintable(message(*editor)));
    else
        QCOMPARE(message(*editor), QString(expected).replace(QStringLiteral("%1"), badPath));
}

void TestAnimationEditorMedia::importCancelledRegistersNothing()
{
    const QString path = videoFile(m_files->path(), "clip.mp4", 1);
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    // Counted after the session is set up, so the comparison at the end covers the import alone.
    const std::size_t steps = session->undoStack().size();
    editor->importFiles({path, pngFile(m_files->path(), "a.png")}, false, -1);
    auto* progress = editor->findChild<QProgressDialog*>(QStringLiteral("AnimationImportProgress"));
    QVERIFY(progress);
    // Sends the signal that the dialog's Cancel button would send. It comes before the wait, so
    // the import has been started but its result has not been checked for or applied.
    Q_EMIT progress->canceled();
    QVERIFY(tasksDone(*editor));
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
    // Cancelling is no error: the message line stays empty, unlike a failed import, which explains
    // itself there.
    QCOMPARE(message(*editor), QString());
}

void TestAnimationEditorMedia::importAfterProjectChangeAsksAgain()
{
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    editor->importFiles({pngFile(m_files->path(), "a.png")}, false, -1);
    // The change falls between the start of the import and the moment its result would be applied,
    // which is the case under test.
    touchProject(*session);
    // Counted after touchProject(), since that change may record steps of its own; the import must
    // add none to them.
    const std::size_t steps = session->undoStack().size();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(message(*editor), QStringLiteral("The project changed during import. Import again."));
    QVERIFY(assetsOf(*session).empty());
    QCOMPARE(session->undoStack().size(), steps);
}

void TestAnimationEditorMedia::overlappingImportsApplyOnce()
{
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    QVERIFY(panel);
    editor->importFiles({pngFile(m_files->path(), "a.png")}, false, -1);
    // Starts a second import, through the recording panel, while the first is still pending. Both
    // began from the same project state.
    Q_EMIT panel->saved(pngFile(m_files->path(), "recording.png"));
    QVERIFY(tasksDone(*editor));
    // Whichever import is applied first changes the project, so the other finds it altered and is
    // refused. The test checks that one asset arrives, not which of the two files it is.
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(message(*editor), QStringLiteral("The project changed during import. Import again."));
}

void TestAnimationEditorMedia::closingEditorDuringImportAppliesNothing()
{
    // Forty images of 1200 x 900 give the import enough work that it should still be busy when the
    // editor is destroyed.
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths << pngFile(m_files->path(), QStringLiteral("f%1.png").arg(i), QSize(1200, 900));
    auto session = plainMediaSession();
    auto editor = mediaEditorOn(*session);
    const std::uint64_t revision = session->revision();
    editor->importFiles(paths, false, -1);
    // The session is declared before the editor and outlives it, so it can still be examined for a
    // late result.
    editor.reset();
    // tasksDone() needs an editor, which no longer exists, so the test waits on the thread pool
    // itself. Events are processed after that, not before: a result posted by the last job would
    // otherwise go unnoticed.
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
    auto session = plainMediaSession();
    int chooserCalls = 0;
    QWidget* chooserParent = nullptr;
    // The second argument stands in for the cloud video chooser. It captures the locals by
    // reference, so they are declared before the editor and outlive it.
    auto editor = mediaEditorOn(*session, [&](QWidget* parent) {
        ++chooserCalls;
        chooserParent = parent;
        return path;
    });
    if (entry == "library")
        findIn<AssetList>(*editor, "AnimationAssetLibrary")->filesDropped({path});
    else if (entry == "recording")
        Q_EMIT editor->findChild<ScreenRecordingPanel*>()->saved(path);
    else
        findIn<QToolButton>(*editor, "AnimationCloudVideo")->click();
    QVERIFY(tasksDone(*editor));
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    // The composition is there and current, yet gets no layer: these entries fill the library,
    // while drops on the canvas or timeline also add layers.
    QVERIFY(compositionNamed(*session, "comp")->layers.empty());
    QVERIFY(message(*editor).startsWith(QStringLiteral("Imported into media library: 1 item(s).")));
    if (entry == "cloud") {
        QCOMPARE(chooserCalls, 1);
        // The chooser receives the editor as its parent, so a dialog it opens belongs to the right
        // window.
        QCOMPARE(chooserParent, editor.get());
    }
}

void TestAnimationEditorMedia::cloudVideoChooserEmptyPathDoesNothing()
{
    auto session = plainMediaSession();
    // An empty path is what a chooser returns when nothing was picked.
    auto editor = mediaEditorOn(*session, [](QWidget*) { return QString(); });
    const std::uint64_t revision = session->revision();
    findIn<QToolButton>(*editor, "AnimationCloudVideo")->click();
    // Checked without waiting: no progress dialog may even be opened, and neither the revision nor
    // the message line changes.
    QVERIFY(editor->findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(session->revision(), revision);
    QCOMPARE(message(*editor), QString());
}

void TestAnimationEditorMedia::dropOnCanvasWithoutCompositionCreatesOne_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("Chinese editor") << false << "动画 1" << QStringList{"导入动画素材", "添加素材图层"};
    QTest::newRow("English editor") << true << "Animation 1"
                                    << QStringList{"Import animation media", "Add media layer"};
}

void TestAnimationEditorMedia::dropOnCanvasWithoutCompositionCreatesOne()
{
    QFETCH(bool, english);
    QFETCH(QString, name);
    QFETCH(QStringList, steps);
    ProjectDocument document = canvasDocument(compositionOf({}), 320, 240);
    // canvasDocument() needs a composition to build from; it is removed again so the drop finds
    // none.
    document.mutableAnimationAuthoring().compositions.clear();
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
    // The editor's own language decides both the name of the new composition and the undo labels.
    editor->applyLanguage(english);
    QVERIFY(editor->currentCompositionId().empty());
    Q_EMIT editor->findChild<AnimationCanvasWidget*>()->filesDropped({pngFile(m_files->path(), "a.png")});
    QVERIFY(tasksDone(*editor));
    // The import step made the composition; the layer step after it added the image.
    QCOMPARE(undoLabels(*session, 2), steps);
    // An undo entry holds the document as it was before its step. The last entry belongs to the
    // layer step, so its document shows the composition exactly as the import step made it, still
    // without layers.
    const auto& made = session->undoStack().back().document.animationAuthoring->compositions;
    QCOMPARE(made.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(made.front().name), name);
    QCOMPARE(made.front().durationUs, 10'000'000);
    QCOMPARE(made.front().fps, 25);
    QCOMPARE(made.front().revision, std::uint64_t(1));
    QCOMPARE(made.front().id.size(), std::size_t(36));
    QVERIFY(made.front().layers.empty());
    const auto& compositions = session->document().animationAuthoring->compositions;
    QCOMPARE(compositions.size(), std::size_t(1));
    QCOMPARE(editor->currentCompositionId(), made.front().id);
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    QCOMPARE(compositions.front().layers.size(), std::size_t(1));
    QCOMPARE(compositions.front().layers.front().assetId, assetsOf(*session).front().id);
    // No time comes with a canvas drop; the layer starts at the playhead, which is still at 0.
    QCOMPARE(compositions.front().layers.front().startUs, 0);
}

void TestAnimationEditorMedia::timelineDropAddsLayersToRememberedComposition()
{
    ProjectDocument document = canvasDocument(compositionOf({}), 320, 240);
    document.mutableAnimationAuthoring().compositions.push_back(compositionOf({}, "other"));
    auto session = sessionHolding(document);
    auto editor = mediaEditorOn(*session);
    QCOMPARE(editor->currentCompositionId(), std::string("comp"));
    const std::size_t steps = session->undoStack().size();
    const QStringList paths{pngFile(m_files->path(), "a.png"), pngFile(m_files->path(), "b.png")};
    // The timeline passes the drop time along, here 4 s. The composition current at this moment,
    // "comp", is the one that must receive the layers.
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->filesDropped(paths, 4'000'000);
    editor->selectComposition("other"); // looking elsewhere changes nothing in the project
    QVERIFY(tasksDone(*editor));
    // Two files make three steps: one import for both, then one layer step per file.
    QCOMPARE(session->undoStack().size(), steps + 3);
    QCOMPARE(undoLabels(*session, 3), (QStringList{"导入动画素材", "添加素材图层", "添加素材图层"}));
    // The editor returns to the composition of the drop and to the drop time, although "other" was
    // selected while the files were being read.
    QCOMPARE(editor->currentCompositionId(), std::string("comp"));
    QCOMPARE(editor->currentTimeUs(), 4'000'000);
    const AnimationComposition* comp = compositionNamed(*session, "comp");
    QCOMPARE(comp->layers.size(), std::size_t(2));
    QCOMPARE(comp->layers[0].assetId, assetsOf(*session)[0].id);
    QCOMPARE(comp->layers[1].assetId, assetsOf(*session)[1].id);
    // Both layers start at the drop time, side by side and not one after the other; their order
    // follows the order of the paths.
    QCOMPARE(comp->layers[0].startUs, 4'000'000);
    QCOMPARE(comp->layers[1].startUs, 4'000'000);
    QVERIFY(compositionNamed(*session, "other")->layers.empty());
}

void TestAnimationEditorMedia::libraryRowDroppedOnCanvasAddsLayerOnly()
{
    const QString path = pngFile(m_files->path(), "a.png");
    auto session = plainMediaSession();
    addAssets(*session, {assetRecord("known", path, AnimationLayerKind::Image, 0)});
    auto editor = mediaEditorOn(*session);
    // Moves the playhead to 1.5 s first, so the layer's start below can be told from the default
    // of 0.
    Q_EMIT editor->findChild<AnimationTimelineWidget*>()->timeRequested(1'500'000);
    const std::size_t steps = session->undoStack().size();
    Q_EMIT editor->findChild<AnimationCanvasWidget*>()->filesDropped({path});
    QVERIFY(tasksDone(*editor));
    // Two steps: the import, recorded even though the file is already known, and the layer. The
    // asset count stays at 1 and the layer refers to the existing id.
    QCOMPARE(session->undoStack().size(), steps + 2);
    QCOMPARE(assetsOf(*session).size(), std::size_t(1));
    const AnimationComposition* comp = compositionNamed(*session, "comp");
    QCOMPARE(comp->layers.size(), std::size_t(1));
    QCOMPARE(comp->layers.front().assetId, std::string("known"));
    QCOMPARE(comp->layers.front().startUs, 1'500'000);
}

// A class with Q_OBJECT that is defined in a .cpp file needs its moc output included in that same
// file, which the line below does.
ORVANE_TEST_MAIN(TestAnimationEditorMedia)
#include "tst_animationeditormedia.moc"
