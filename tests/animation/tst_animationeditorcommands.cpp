// The animation editor's toolbar and composition-list commands: duplicating and deleting compositions,
// the recording panel toggle, the export's sample-rate re-read, the view reset and the toolbar's icons.
#include "AnimationFixtures.h"
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AssetList.h"
#include "animation/CaptureToolButton.h"
#include "i18n/UiLanguage.h"
#include "model/AnimationCanvasMapping.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <set>

using namespace orvane;
using namespace orvane::testing;

namespace {

// "Intro": a box and a layer of the library's audio asset, markers on the composition and on the
// audio layer, an advanced revision.
AnimationComposition intro()
{
    // The fixture holds seven ids: the composition, its two markers, two layers and the two
    // markers on "music". A copy that forgets to renew one level is caught by comparing the sets
    // from idsOf().
    AnimationLayer box = boxLayer("box", 10, 10, 50, 40);
    AnimationLayer music = audioLayer("music", "song", 0, 4'000'000);
    music.markers = {marker("music-m1", 100'000), marker("music-m2", 900'000)};
    AnimationComposition composition = compositionOf({box, music}, "intro");
    composition.name = "Intro";
    composition.fps = 30;
    // Any value other than 1 will do, since a duplicate has to start again at revision 1 and the
    // difference must show. deleteAsks() repeats the 7 in its capture source.
    composition.revision = 7;
    composition.markers = {marker("intro-m1", 1'000'000), marker("intro-m2", 2'000'000)};
    return composition;
}

// The "song" asset has to be in the library because the "music" layer refers to it by id.
ProjectDocument introDocument()
{
    ProjectDocument document = canvasDocument(intro(), 320, 240);
    AnimationAsset song = audioAsset("song", 8'000'000);
    song.width = song.height = 1;
    document.mutableAnimationAuthoring().assets.push_back(song);
    return document;
}

// Every id the composition holds: its own, its markers', its layers' and their markers'.
std::set<std::string> idsOf(const AnimationComposition& composition)
{
    // Being a set, it merges equal ids. A copy that used one id twice would come out smaller than
    // its source.
    std::set<std::string> ids{composition.id};
    for (const AnimationMarker& m : composition.markers)
        ids.insert(m.id);
    for (const AnimationLayer& layer : composition.layers) {
        ids.insert(layer.id);
        for (const AnimationMarker& m : layer.markers)
            ids.insert(m.id);
    }
    return ids;
}

bool isBareUuid(const std::string& id)
{
    const QString text = QString::fromStdString(id);
    // QUuid::fromString also accepts the form in braces, which has 38 characters. The length of
    // 36, 32 digits and four hyphens, admits only the bare form, and text that is no UUID at all
    // gives a null QUuid.
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

// Expects a document that has animation data. The reference leads into the session's document, so
// tests call this again after an edit or an undo instead of keeping an old reference.
const std::vector<AnimationComposition>& compositionsOf(const ProjectSession& session)
{
    return session.document().animationAuthoring->compositions;
}

} // namespace

// Tests create their editor through editorOn() on a session of their own, act through a button, an
// action or a public method, and then compare the document, the undo stack and the selection.
// Buttons are found by object name or visible text, so both are part of what is tested.
class TestAnimationEditorCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void duplicateAppendsRenamedCopyWithNewIds_data();
    void duplicateAppendsRenamedCopyWithNewIds();
    void duplicatingAgainAddsTheSuffixAgain();
    void deleteAsks_data();
    void deleteAsks();
    void commandsWithoutCompositionOrRowDoNothing();
    void recordingButton_data();
    void recordingButton();
    void exportRereadsSampleRate_data();
    void exportRereadsSampleRate();
    void fitCanvasResetsOnlyTheView();
    void listChangesDuringRefreshAreIgnored();
    void toolbarIconsAndMenus();
    void libraryDropsImportLocalFiles();
    void builtinLayerCommands_data();
    void builtinLayerCommands();

private:
    // The editor gets a plain pointer to the session, so the session must outlive it; tests
    // declare the session first for that reason. Without an icon source the editor is built with
    // none.
    std::unique_ptr<AnimationEditorWidget> editorOn(ProjectSession& session, std::function<QIcon(int)> icons = nullptr)
    {
        auto editor = std::make_unique<AnimationEditorWidget>(&session, nullptr, nullptr, std::move(icons), nullptr);
        // The lambda reads the member on each call. A test can therefore change m_recordingState
        // after the editor exists and the next click sees the new value.
        editor->setRecordingStateSource([this] { return m_recordingState; });
        return editor;
    }

    // Takes the numbers listed in recordingButton_data(), where 0 is idle. init() puts it back to
    // 0 so that a row's state does not leak into the next test.
    int m_recordingState = 0;
    // Held as a member so the folder with the redirected settings exists as long as the test
    // object; QTemporaryDir deletes it when destroyed.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorCommands::initTestCase()
{
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorcommands"));
}

void TestAnimationEditorCommands::init()
{
    setUiLanguage(false);
    // Cleared before every row, because exportRereadsSampleRate() stores values that would
    // otherwise still be there for its "nothing stored" case.
    QSettings().clear();
    m_recordingState = 0;
}

void TestAnimationEditorCommands::duplicateAppendsRenamedCopyWithNewIds_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("undoLabel");
    QTest::newRow("Chinese") << false << QStringLiteral("Intro 副本") << QStringLiteral("复制动画");
    QTest::newRow("English") << true << QStringLiteral("Intro copy") << QStringLiteral("Duplicate animation");
}

void TestAnimationEditorCommands::duplicateAppendsRenamedCopyWithNewIds()
{
    QFETCH(bool, english);
    QFETCH(QString, name);
    QFETCH(QString, undoLabel);
    auto session = sessionHolding(introDocument());
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    const std::size_t undoSteps = session->undoStack().size();

    // Finding the button by its text in the chosen language also shows that applyLanguage()
    // retranslated it.
    childWithText<QToolButton>(editor.get(), english ? QStringLiteral("Duplicate") : QStringLiteral("复制动画"))
        ->click();

    QCOMPARE(session->undoStack().size(), undoSteps + 1);
    QCOMPARE(session->undoStack().back().label, undoLabel);
    const auto& compositions = compositionsOf(*session);
    QCOMPARE(compositions.size(), std::size_t(2));
    const AnimationComposition& source = compositions.front();
    const AnimationComposition& copy = compositions.back();
    // Compared with a newly built fixture, so the source must be untouched in each field,
    // including its revision of 7.
    QCOMPARE(source, intro());
    QCOMPARE(QString::fromStdString(copy.name), name);
    QCOMPARE(copy.revision, std::uint64_t(1));
    // The copy becomes the current composition at once, in the editor as well as in the list.
    QCOMPARE(editor->currentCompositionId(), copy.id);
    QCOMPARE(childNamed<QListWidget>(editor.get(), "AnimationCompositionList")->currentRow(), 1);

    // Every id is new and a bare UUID; nothing else differs from the source.
    const std::set<std::string> sourceIds = idsOf(source);
    const std::set<std::string> copyIds = idsOf(copy);
    // Equal sizes mean that no id was dropped or given out twice; the loop then rules out ids
    // shared with the source.
    QCOMPARE(copyIds.size(), sourceIds.size());
    for (const std::string& id : copyIds) {
        QVERIFY2(!sourceIds.count(id), id.c_str());
        QVERIFY2(isBareUuid(id), id.c_str());
    }
    // The asset id is the exception to the renewal: it refers to the library record, which both
    // compositions share, so changing it would cut the layer off from its sound.
    QCOMPARE(copy.layers.at(1).assetId, std::string("song"));
    // The fields that are meant to differ are set back to the source's values, and then the whole
    // composition is compared. Any other field lost in copying, even one added to the type later,
    // makes the comparison fail. Pairing by index also requires the copy to keep the order of
    // layers and markers.
    AnimationComposition restored = copy;
    restored.id = source.id;
    restored.name = source.name;
    restored.revision = source.revision;
    for (std::size_t i = 0; i < restored.markers.size(); ++i)
        restored.markers[i].id = source.markers[i].id;
    for (std::size_t i = 0; i < restored.layers.size(); ++i) {
        restored.layers[i].id = source.layers[i].id;
        for (std::size_t k = 0; k < restored.layers[i].markers.size(); ++k)
            restored.layers[i].markers[k].id = source.layers[i].markers[k].id;
    }
    QCOMPARE(restored, source);

    // One undo removes the copy again.
    QString error;
    QVERIFY(session->undo(&error));
    QCOMPARE(compositionsOf(*session).size(), std::size_t(1));
}

// The suffix is added to the name of the current composition without looking at the names in use.
// "Intro" gives "Intro copy", which is then current and gives "Intro copy copy"; going back to
// "intro" gives a second "Intro copy". Equal names are allowed because compositions are told apart
// by id.
void TestAnimationEditorCommands::duplicatingAgainAddsTheSuffixAgain()
{
    auto session = sessionHolding(introDocument());
    auto editor = editorOn(*session);
    editor->applyLanguage(true);
    editor->duplicateComposition();
    editor->duplicateComposition(); // the copy is current now
    editor->selectComposition("intro");
    editor->duplicateComposition();
    QStringList names;
    std::set<std::string> ids;
    for (const AnimationComposition& composition : compositionsOf(*session)) {
        names << QString::fromStdString(composition.name);
        ids.insert(composition.id);
    }
    QCOMPARE(names, (QStringList{QStringLiteral("Intro"), QStringLiteral("Intro copy"),
                                 QStringLiteral("Intro copy copy"), QStringLiteral("Intro copy")}));
    QCOMPARE(ids.size(), std::size_t(4));
    QCOMPARE(editor->currentCompositionId(), compositionsOf(*session).back().id);
}

void TestAnimationEditorCommands::deleteAsks_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("answer"); // QMessageBox::NoButton: the box is closed without an answer
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("undoLabel");
    QTest::addColumn<QString>("captureStatus");
    const QString chinese = QStringLiteral("删除此动画？已有综合结果会保留。");
    const QString english = QStringLiteral("Delete this animation? Captured results will be kept.");
    QTest::newRow("yes") << false << int(QMessageBox::Yes) << chinese << QStringLiteral("删除动画")
                         << QStringLiteral("来源已删除");
    QTest::newRow("yes in English") << true << int(QMessageBox::Yes) << english << QStringLiteral("Delete animation")
                                    << QStringLiteral("Source deleted");
    // An empty undo label marks the rows in which nothing may be deleted; the test branches on it.
    QTest::newRow("no") << false << int(QMessageBox::No) << chinese << QString() << QString();
    QTest::newRow("closed") << false << int(QMessageBox::NoButton) << chinese << QString() << QString();
}

void TestAnimationEditorCommands::deleteAsks()
{
    QFETCH(bool, english);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QString, undoLabel);
    QFETCH(QString, captureStatus);
    // "Intro" was captured into an effect; a second composition stays.
    ProjectDocument document = introDocument();
    AnimationComposition outro = compositionOf({}, "outro");
    outro.name = "Outro";
    document.mutableAnimationAuthoring().compositions.push_back(outro);
    // The source matches the document as it stands: revision 7 is the fixture's own and the
    // signature is computed from this very document. The status checked at the end can then only
    // come from the deletion, not from an outdated capture.
    AnimationCaptureSource source;
    source.compositionId = "intro";
    source.revision = 7;
    source.mappingSignature = computeAnimationCanvasMapping(document).signature;
    source.endUs = 1'000'000;
    source.fps = 30;
    EffectRecord effect;
    effect.id = 1;
    effect.animationSource = source;
    document.effects = {effect};
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    editor->applyLanguage(english);
    const std::size_t undoSteps = session->undoStack().size();

    MessageBoxAnswers boxes({QMessageBox::StandardButton(answer)});
    editor->deleteComposition();

    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.front().title, QStringLiteral("Orvane"));
    QCOMPARE(boxes.seen.front().text, question);
    QCOMPARE(boxes.seen.front().buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(boxes.seen.front().hasParent);
    if (undoLabel.isEmpty()) {
        // No, and closing the box without an answer, both count as a refusal: no undo step, both
        // compositions kept and the selection unmoved.
        QCOMPARE(session->undoStack().size(), undoSteps);
        QCOMPARE(compositionsOf(*session).size(), std::size_t(2));
        QCOMPARE(editor->currentCompositionId(), std::string("intro"));
        return;
    }
    QCOMPARE(session->undoStack().size(), undoSteps + 1);
    QCOMPARE(session->undoStack().back().label, undoLabel);
    QCOMPARE(compositionsOf(*session).size(), std::size_t(1));
    QCOMPARE(compositionsOf(*session).front().id, std::string("outro"));
    // The deleted composition was the current one, so the editor has to move to one that remains.
    QCOMPARE(editor->currentCompositionId(), std::string("outro"));
    // The captured effect keeps its record and now reports its source as gone.
    const ProjectDocument& now = session->document();
    QCOMPARE(now.effects.size(), std::size_t(1));
    // The effect still names "intro" as its source. The status finds no composition with that id
    // and says so in the language asked for.
    QCOMPARE(QString::fromStdString(animationCaptureStatus(now, now.effects.front(), english)), captureStatus);
}

void TestAnimationEditorCommands::commandsWithoutCompositionOrRowDoNothing()
{
    // A new session without any fixture, so there is neither a composition nor a row in the list.
    auto session = std::make_unique<ProjectSession>();
    auto editor = editorOn(*session);
    // Yes is the fallback answer, so a question that wrongly came up would be answered and
    // recorded instead of blocking the test.
    MessageBoxAnswers boxes({}, QMessageBox::Yes);
    childWithText<QToolButton>(editor.get(), QStringLiteral("复制动画"))->click();
    childWithText<QToolButton>(editor.get(), QStringLiteral("删除动画"))->click();
    childNamed<QToolButton>(editor.get(), "AnimationEditPaletteVideo")->click();
    childNamed<QToolButton>(editor.get(), "AnimationExportVideo")->click();
    // Gives work that a click may have queued the chance to run before the checks.
    QCoreApplication::processEvents();
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(session->undoStack().empty());
    // Either form of emptiness is accepted: no animation data at all, or data without
    // compositions.
    QVERIFY(!session->document().animationAuthoring || session->document().animationAuthoring->compositions.empty());
    QVERIFY(childNamed<QLabel>(editor.get(), "AnimationMessage")->text().isEmpty());
}

void TestAnimationEditorCommands::recordingButton_data()
{
    QTest::addColumn<bool>("serviceState"); // the panel's own service instead of the test's state source
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("hidesAgain");
    QTest::newRow("idle service") << true << 0 << true;
    QTest::newRow("idle") << false << 0 << true;
    QTest::newRow("starting") << false << 1 << false;
    QTest::newRow("recording") << false << 2 << false;
    QTest::newRow("stopping") << false << 3 << false;
}

// The first click shows the panel. The second hides it only when the state is 0; in states 1 to 3
// the panel has to stay visible. After the third click it is visible in each case, shown again or
// never hidden.
void TestAnimationEditorCommands::recordingButton()
{
    QFETCH(bool, serviceState);
    QFETCH(int, state);
    QFETCH(bool, hidesAgain);
    auto session = sessionHolding(introDocument());
    auto editor = editorOn(*session);
    if (serviceState) {
        auto* panel = editor->findChild<ScreenRecordingPanel*>();
        // Replaces the source set by editorOn(), so m_recordingState has no effect in this row and
        // the real service supplies the value. The panel is a child of the editor, so the pointer
        // stays valid as long as the editor does.
        editor->setRecordingStateSource([panel] { return int(panel->recordingService()->state()); });
    }
    auto* button = childNamed<QToolButton>(editor.get(), "AnimationScreenRecording");
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    QVERIFY(panel->isHidden());
    button->click();
    QVERIFY(!panel->isHidden());
    // Set after the first click, so the panel is always opened in the idle state and only the
    // attempt to hide it meets the row's state.
    m_recordingState = state;
    button->click();
    QCOMPARE(panel->isHidden(), hidesAgain);
    button->click();
    QVERIFY(!panel->isHidden()); // shown again, or never hidden
    // The states were only claimed by the test's source; the clicks themselves must not have
    // started the panel's service.
    QCOMPARE(int(panel->recordingService()->state()), 0);
}

void TestAnimationEditorCommands::exportRereadsSampleRate_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("row");
    QTest::newRow("nothing stored") << QVariant() << 1;
    QTest::newRow("44100") << QVariant(44100) << 0;
    QTest::newRow("48000") << QVariant(48000) << 1;
    // 32000 is a valid number but matches neither row, so the choice falls back to row 1, as it
    // does for missing or unreadable values.
    QTest::newRow("32000") << QVariant(32000) << 1;
    // Settings backends may return numbers as text, so a string that converts to 44100 has to
    // select row 0 too.
    QTest::newRow("44100 as text") << QVariant(QStringLiteral("44100")) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << 1;
}

void TestAnimationEditorCommands::exportRereadsSampleRate()
{
    QFETCH(QVariant, stored);
    QFETCH(int, row);
    // Without a composition the export goes no further, so the click shows the re-read alone
    // without opening a dialog.
    auto session = std::make_unique<ProjectSession>();
    auto editor = editorOn(*session);
    auto* rate = childNamed<QComboBox>(editor.get(), "AnimationAudioSampleRate");
    // Puts the box on the other of its rows 0 and 1, so the final comparison cannot succeed merely
    // because nothing happened. The setting is written after this, which leaves the stored value
    // as the row gives it.
    rate->setCurrentIndex(1 - row);
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("animation/audioSampleRate"), stored);
    childNamed<QToolButton>(editor.get(), "AnimationExportVideo")->click();
    QCOMPARE(rate->currentIndex(), row);
    // Reading the setting does not write it.
    QCOMPARE(QSettings().value(QStringLiteral("animation/audioSampleRate")), stored);
}

void TestAnimationEditorCommands::fitCanvasResetsOnlyTheView()
{
    auto session = sessionHolding(introDocument());
    auto editor = editorOn(*session);
    editor->resize(1200, 800);
    auto* canvas = editor->findChild<AnimationCanvasWidget*>();
    // The pointer is near a corner. Zooming around it shifts the picture, so the pan changes
    // together with the zoom and both have something to reset.
    const QPointF pointer(30, 20);
    // An angle delta of 240 is two notches of an ordinary wheel, at 120 each. The event is sent
    // straight to the canvas and handled before sendEvent() returns.
    QWheelEvent wheel(pointer, canvas->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &wheel);
    QVERIFY(canvas->zoom() > 1.0);
    QVERIFY(!canvas->pan().isNull());
    const std::uint64_t revision = session->revision();
    const std::size_t undoSteps = session->undoStack().size();
    childNamed<QToolButton>(editor.get(), "AnimationFitCanvas")->click();
    QCOMPARE(canvas->zoom(), 1.0);
    QCOMPARE(canvas->pan(), QPointF());
    // Zoom and pan belong to the widget and not to the project, so fitting must neither move the
    // revision nor add an undo step.
    QCOMPARE(session->revision(), revision);
    QCOMPARE(session->undoStack().size(), undoSteps);
}

void TestAnimationEditorCommands::listChangesDuringRefreshAreIgnored()
{
    ProjectDocument document = introDocument();
    AnimationComposition outro = compositionOf({boxLayer("outro-box", 0, 0, 20, 20)}, "outro");
    outro.name = "Outro";
    document.mutableAnimationAuthoring().compositions.push_back(outro);
    auto session = sessionHolding(document);
    auto editor = editorOn(*session);
    auto* list = childNamed<QListWidget>(editor.get(), "AnimationCompositionList");
    // Changing the current row from the test takes the same path as a user's choice: the list
    // signals it and the editor switches.
    list->setCurrentRow(1);
    QCOMPARE(editor->currentCompositionId(), std::string("outro"));
    editor->selectLayer(QStringLiteral("outro-box"));

    // A change from elsewhere refills the list; the rows it selects while doing so are no choice of the
    // user, so the selection and the layer stay.
    QString error;
    QVERIFY(session->editDocument(
        QStringLiteral("改名"),
        [](ProjectDocument& target) -> std::optional<std::string> {
            // The first composition is renamed while the second is current. If the refill's own
            // row changes were taken for choices, the editor would end up on another composition
            // or lose its layer.
            target.mutableAnimationAuthoring().compositions.front().name = "Opening";
            return std::nullopt;
        },
        &error));
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("intro"));
    QCOMPARE(editor->currentCompositionId(), std::string("outro"));
    QCOMPARE(editor->selectedLayerId(), std::string("outro-box"));
    QCOMPARE(list->currentRow(), 1);

    // A choice of the user switches.
    list->setCurrentRow(0);
    QCOMPARE(editor->currentCompositionId(), std::string("intro"));
    // The selected layer belonged to "outro", so it must not stay selected in "intro".
    QCOMPARE(editor->selectedLayerId(), std::string());
}

void TestAnimationEditorCommands::toolbarIconsAndMenus()
{
    // Remembers the cache keys of the icons handed out under each number. There may be several per
    // number, because the editor can ask for the same one more than once.
    std::map<int, std::vector<qint64>> handedOut;
    const auto icons = [&handedOut](int number) {
        QPixmap pixmap(8, 8);
        pixmap.fill(QColor::fromRgb(QRandomGenerator::global()->generate()));
        QIcon icon(pixmap);
        // A copy of a QIcon shares its cache key, so the key still identifies the icon after the
        // editor has put it on a button.
        handedOut[number].push_back(icon.cacheKey());
        return icon;
    };
    auto session = sessionHolding(introDocument());
    auto editor = editorOn(*session, icons);
    const auto from = [&handedOut](const QIcon& icon, int number) {
        // A number that was never asked for gets an empty list here, so the check fails for it as
        // it should.
        const std::vector<qint64>& keys = handedOut[number];
        return std::find(keys.begin(), keys.end(), icon.cacheKey()) != keys.end();
    };

    // Pairs each button with the number it has to request. The object name is also the failure
    // message, so a failing run tells which button is wrong. Number 186 serves the palette button
    // and the "solid" entry further down alike.
    const std::pair<const char*, int> buttons[] = {
        {"AnimationImportMedia", 1},          {"AnimationCloudVideo", 183}, {"AnimationAddText", 41},
        {"AnimationShapeMenu", 184},          {"AnimationFitCanvas", 22},   {"AnimationClearPreviewCache", 155},
        {"AnimationCreatePaletteVideo", 186}, {"AnimationExportVideo", 54}};
    for (const auto& [name, number] : buttons) {
        auto* button = childNamed<QToolButton>(editor.get(), name);
        QVERIFY2(from(button->icon(), number), name);
        QCOMPARE(button->iconSize(), QSize(40, 40));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    QCOMPARE(childNamed<QToolButton>(editor.get(), "AnimationImportMedia")->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(childNamed<QToolButton>(editor.get(), "AnimationShapeMenu")->popupMode(), QToolButton::InstantPopup);
    const std::pair<const char*, int> shapes[] = {
        {"AnimationAddRectangle", 184}, {"AnimationAddEllipse", 185}, {"AnimationAddSolid", 186}};
    for (const auto& [name, number] : shapes)
        QVERIFY2(from(childNamed<QAction>(editor.get(), name)->icon(), number), name);
    QCOMPARE(childNamed<QToolButton>(editor.get(), "AnimationImportMedia")->menu()->actions().size(), 1);
    QCOMPARE(childNamed<QToolButton>(editor.get(), "AnimationImportMedia")->menu()->actions().front()->text(),
             QStringLiteral("收集素材"));

    // The recording button draws its own icon.
    const QIcon recording = childNamed<QToolButton>(editor.get(), "AnimationScreenRecording")->icon();
    QVERIFY(!recording.isNull());
    // Compared with the icons of all numbers handed out, so the recording button cannot have taken
    // one from the source under any number.
    for (const auto& [number, keys] : handedOut)
        QVERIFY(std::find(keys.begin(), keys.end(), recording.cacheKey()) == keys.end());

    // The capture button is a toolbar button with its own plate.
    auto* capture = childWithText<QToolButton>(editor.get(), QStringLiteral("采集到综合"));
    QVERIFY(qobject_cast<CaptureToolButton*>(capture));
    QVERIFY(from(capture->icon(), 151));
    // The button is larger than its icon: 80 by 80 around 40 by 40.
    QCOMPARE(capture->minimumSize(), QSize(80, 80));
    QCOMPARE(capture->iconSize(), QSize(40, 40));
    QCOMPARE(capture->toolTip(), QStringLiteral("采集到综合"));
}

void TestAnimationEditorCommands::libraryDropsImportLocalFiles()
{
    QTemporaryDir folder;
    QStringList pictures;
    for (const char* name : {"a.png", "b.png"}) {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::green);
        pictures << folder.filePath(QString::fromLatin1(name));
        QVERIFY(image.save(pictures.back()));
    }
    auto session = sessionHolding(canvasDocument(compositionOf({boxLayer("box", 0, 0, 20, 20)}), 320, 240));
    auto editor = editorOn(*session);
    editor->applyLanguage(true);
    auto* library = childNamed<AssetList>(editor.get(), "AnimationAssetLibrary");
    // Sends the enter event before the drop, as in a real drag. Both go to the viewport, since
    // that is where an item view receives its drag events. The MIME data lives until the lambda
    // returns, which is enough because sendEvent() delivers at once.
    const auto drop = [library](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(library->viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(library->viewport(), &event);
    };
    const auto settled = [&editor] {
        // The import goes on after the drop returns and shows a QProgressDialog under the editor;
        // it counts as finished when none is left. After 60 seconds the wait gives up with false
        // and the QVERIFY around it fails.
        return QTest::qWaitFor([&editor] { return editor->findChildren<QProgressDialog*>().isEmpty(); }, 60000);
    };
    // Returns a copy of the present list on each call, so the results of an earlier import are
    // never looked at by mistake.
    const auto assets = [&session] { return session->document().animationAuthoring->assets; };
    const std::size_t undoSteps = session->undoStack().size();

    // Only a web address: nothing to import, nothing said.
    drop({QUrl(QStringLiteral("https://example.com/c.png"))});
    QVERIFY(settled());
    QCOMPARE(session->undoStack().size(), undoSteps);
    QCOMPARE(childNamed<QLabel>(editor.get(), "AnimationMessage")->text(), QString());

    // Two files and a web address: the two files join the library, as one step.
    drop({QUrl::fromLocalFile(pictures[0]), QUrl(QStringLiteral("https://example.com/c.png")),
          QUrl::fromLocalFile(pictures[1])});
    QVERIFY(settled());
    QCOMPARE(assets().size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(assets()[0].name), QStringLiteral("a.png"));
    QCOMPARE(QString::fromStdString(assets()[1].name), QStringLiteral("b.png"));
    QCOMPARE(session->undoStack().size(), undoSteps + 1);

    // A library row dragged onto the library itself is found again: no new record, the row stays.
    library->setCurrentRow(1);
    // The mime data belongs to the caller here, so the unique_ptr frees it after its URLs were
    // dropped.
    std::unique_ptr<QMimeData> row(library->dragData());
    QVERIFY(row);
    drop(row->urls());
    QVERIFY(settled());
    QCOMPARE(assets().size(), std::size_t(2));
    // The repeated import adds no asset but is still recorded as a step of its own, hence two
    // steps in all against one after the first import.
    QCOMPARE(session->undoStack().size(), undoSteps + 2);
    QCOMPARE(session->undoStack().back().label, QStringLiteral("Import animation media"));
    QCOMPARE(library->currentRow(), 1);
}

void TestAnimationEditorCommands::builtinLayerCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    // The kinds are the numeric values of the layer's kind field, which the test compares as int.
    QTest::newRow("text button") << QStringLiteral("AnimationAddText") << 3;
    QTest::newRow("rectangle entry") << QStringLiteral("AnimationAddRectangle") << 4;
    QTest::newRow("ellipse entry") << QStringLiteral("AnimationAddEllipse") << 5;
    QTest::newRow("solid entry") << QStringLiteral("AnimationAddSolid") << 2;
}

void TestAnimationEditorCommands::builtinLayerCommands()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    // The composition starts without layers, so the single layer found afterwards is the one the
    // command added.
    auto session = sessionHolding(canvasDocument(compositionOf({}), 320, 240));
    auto editor = editorOn(*session);
    // The names in the table belong to two sorts of object: the text command is a button, while
    // the shapes are actions in a menu. If no button has the name, the action is triggered, and
    // childNamed() looks it up by the same name.
    if (auto* button = editor->findChild<QToolButton*>(name))
        button->click();
    else
        childNamed<QAction>(editor.get(), name)->trigger();
    const std::vector<AnimationLayer>& layers = compositionsOf(*session).front().layers;
    QCOMPARE(layers.size(), std::size_t(1));
    QCOMPARE(int(layers.front().kind), kind);
}

ORVANE_TEST_MAIN(TestAnimationEditorCommands)
#include "tst_animationeditorcommands.moc"
