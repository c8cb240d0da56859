// Capturing a composition into a lamp effect from the animation editor: the refusals before the settings
// dialog, the dialog's targets and range, the manual-edit question, cancellation, failures of the job and of
// the commit, and the committed result with its capture source.
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "jobs/ui/JobProgressDialog.h"
#include "model/AnimationCanvasMapping.h"
#include "session/ProjectSession.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Title expected on the box for a refused, invalid, failed or outdated capture in Chinese. The
// English row of refusedBeforeTheDialog spells out its own title instead.
const QString CaptureFailed = QStringLiteral("采集未完成");

// Fills a new session by copying the whole fixture over its document in one ordinary edit, so the
// session has a history and a revision before the test starts. That is why tests read
// undoStack().size() or revision() as a baseline rather than expecting zero. A failed edit only
// prints a warning and the session is still returned, so a broken fixture shows up as later
// comparison failures.
std::unique_ptr<ProjectSession> sessionWith(const ProjectDocument& document)
{
    auto session = std::make_unique<ProjectSession>();
    QString error;
    if (!session->editDocument(
            QStringLiteral("准备"),
            [&document](ProjectDocument& target) -> std::optional<std::string> {
                // Returning std::nullopt lets the edit go through; a returned string would be an
                // error message.
                target = document;
                return std::nullopt;
            },
            &error))
        qWarning("fixture edit failed: %s", qPrintable(error));
    return session;
}

// An earlier capture of `compositionId` into a new effect named `name`; returns its id.
std::uint64_t addCapture(ProjectSession& session, const std::string& name, const std::string& compositionId,
                         bool manuallyEdited = false)
{
    // The id has to name a composition that the session already holds, because its revision is
    // copied into the source below.
    const AnimationComposition* composition = nullptr;
    for (const AnimationComposition& candidate : session.document().animationAuthoring->compositions)
        if (candidate.id == compositionId)
            composition = &candidate;
    // The range 0 to 40000 µs at 25 fps is exactly one frame of 40 ms, which matches the single
    // resident frame committed next. Tests rely on this: an effect that still has one frame was
    // left alone, while a real capture of the one-second composition has ten. The signature of 64
    // letters is a filler, not one computed from the document.
    AnimationCaptureSource source{compositionId, std::string(64, 'a'), composition->revision, 0, 40000, 25, false};
    QString error;
    // The commit is given the session's present revision, so it does not count as outdated.
    // Compare failuresKeepTheProject, where the project changes between the start of a capture and
    // its commit.
    if (!session.commitAnimationCapture(QString::fromStdString(name), {residentFrame(2)}, source, 0, session.revision(),
                                        &error))
        qWarning("capture fixture failed: %s", qPrintable(error));
    // The new effect is appended, so its id is read from the back of the list straight after the
    // commit.
    const std::uint64_t id = session.document().effects.back().id;
    if (manuallyEdited)
        session.editDocument(
            QStringLiteral("手工修改"),
            [id](ProjectDocument& document) -> std::optional<std::string> {
                // The effect is looked up by id inside the edit because the lambda works on the
                // document it is handed, not on the one read above. Setting the flag is enough to
                // imitate manual work; the frames stay as they were committed.
                for (EffectRecord& effect : document.effects)
                    if (effect.id == id)
                        effect.animationSource->manuallyEdited = true;
                return std::nullopt;
            },
            nullptr, false);
    return id;
}

// Returns a pointer into the session's document, or null when no effect has the id. Tests call it
// after the capture, since a pointer taken earlier would not be sure to survive the edit.
const EffectRecord* effectWithId(const ProjectSession& session, std::uint64_t id)
{
    for (const EffectRecord& effect : session.document().effects)
        if (effect.id == id)
            return &effect;
    return nullptr;
}

// Plays the user through the capture: fills the settings dialog with `settings` and accepts it (or
// rejects it when `settings` returns false), and hands the progress dialog to `progress` when it is still
// open at the driver's next look.
class CaptureScript {
public:
    // The default accepts the dialog exactly as it opened, so tests that set nothing capture with
    // the preselected target, name and range.
    std::function<bool(QDialog*)> settings = [](QDialog*) { return true; };
    // May stay empty; the job then runs to its end undisturbed.
    std::function<void(JobProgressDialog*)> progress;

    int settingsShown = 0;
    QStringList targets; // the target rows as shown
    // The values of -1 here and in progressMaximum mean that the dialog in question was never
    // shown. Tests compare progressMaximum with -1 to prove that no job was started.
    int preselected = -1;
    QString progressTitle;
    int progressMaximum = -1;
    // Title and maximum are recorded at the moment the dialog is shown. A short job can close its
    // progress dialog before the driver looks again, so reading them in the driver would miss them
    // on some runs.
    ShowWatch<JobProgressDialog> shown{[this](JobProgressDialog* dialog) {
        progressTitle = dialog->windowTitle();
        progressMaximum = dialog->findChild<QProgressBar*>()->maximum();
    }};

    // One driver serves both dialogs and tells them apart by type: a JobProgressDialog goes to the
    // progress callback, and whatever else appears must be the settings dialog. It is declared
    // last, so it is constructed after the members its callback uses and destroyed before them.
    ModalDialogDriver driver{[this](QDialog* dialog) {
        if (auto* job = qobject_cast<JobProgressDialog*>(dialog)) {
            if (progress)
                progress(job);
            return;
        }
        // Inside this lambda a failed QCOMPARE records the failure and leaves the lambda only; the
        // test function itself goes on.
        QCOMPARE(dialog->objectName(), QStringLiteral("AnimationCaptureSettings"));
        ++settingsShown;
        auto* target = childNamed<QComboBox>(dialog, QStringLiteral("AnimationCaptureTarget"));
        // The rows are read before the settings callback runs, so the lists show what the dialog
        // offered and not what the script changed.
        for (int row = 0; row < target->count(); ++row)
            targets << target->itemText(row);
        preselected = target->currentIndex();
        // The dialog is closed through its real buttons, so the checks behind Start run as they
        // would for a user. Either click ends the modal loop that captureToComposite() is waiting
        // in.
        if (settings(dialog))
            childNamed<QPushButton>(dialog, QStringLiteral("AnimationCaptureStart"))->click();
        else
            childNamed<QPushButton>(dialog, QStringLiteral("AnimationCaptureCancel"))->click();
    }};
};

// QDoubleSpinBox rounds a value to its number of decimals and clamps it to its range. What the
// dialog reads back can therefore differ from the argument: 1.2346 becomes 1.235 with three
// decimals.
void setSeconds(QDialog* dialog, const char* field, double seconds)
{
    childNamed<QDoubleSpinBox>(dialog, QString::fromLatin1(field))->setValue(seconds);
}

} // namespace

// Each test builds a session, then an editor on it, then a CaptureScript and a MessageBoxAnswers,
// and only then calls captureToComposite(). That call opens modal dialogs and returns when the
// capture is over, so the answering objects must exist beforehand or nobody would close them. The
// checks after the call see the finished state. The session is declared before the editor because
// the editor keeps working on it until it is destroyed.
class TestAnimationEditorCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_settingsFolder = isolatedSettings("tst_animationeditorcapture"); }

    // Qt Test runs this before every data row as well as before every test function, so neither
    // the language of the "english" row nor settings stored by one capture reach the next.
    void init()
    {
        setUiLanguage(false);
        QSettings().clear();
    }

    // Without a composition or without any lamp nothing is asked: the failure is shown at once.
    void refusedBeforeTheDialog_data()
    {
        QTest::addColumn<bool>("withComposition");
        QTest::addColumn<bool>("withLamps");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString chinese = QStringLiteral("先建立有效灯点线路并新建动画。");
        QTest::newRow("no composition") << false << true << false << CaptureFailed << chinese;
        QTest::newRow("no lamp") << true << false << false << CaptureFailed << chinese;
        QTest::newRow("english") << false << true << true << QStringLiteral("Capture failed")
                                 << QStringLiteral("Create valid light routes and an animation first.");
    }

    void refusedBeforeTheDialog()
    {
        QFETCH(bool, withComposition);
        QFETCH(bool, withLamps);
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The fixture can be captured as it is; each row then takes away one precondition, so a
        // refusal can only come from the missing part.
        ProjectDocument document = capturableDocument({solidComposition("comp", 1'000'000, 10)});
        if (!withLamps)
            document.mutableGraphs().clear();
        if (!withComposition)
            document.mutableAnimationAuthoring().compositions.clear();
        auto session = sessionWith(document);
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        // Both calls are needed for a fully English run: one sets the application's language, the
        // other retranslates the editor that was already built in Chinese.
        setUiLanguage(english);
        editor.applyLanguage(english);
        // Checks the starting point: the editor picks the composition by itself when there is one,
        // and has an empty id otherwise.
        QCOMPARE(QString::fromStdString(editor.currentCompositionId()), withComposition ? "comp" : "");

        CaptureScript script;
        MessageBoxAnswers boxes;
        editor.captureToComposite();
        QCOMPARE(script.settingsShown, 0);
        QCOMPARE(boxes.titles(), QStringList{title});
        QCOMPARE(boxes.texts(), QStringList{text});
        // The reason stays readable on the status line after the box has been closed.
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("AnimationMessage"))->text(), text);
    }

    // The range read from the dialog, the progress maximum and the capture source that is committed.
    void capturesTheChosenRange_data()
    {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<int>("fps");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to"); // negative: left at its maximum
        QTest::addColumn<qint64>("firstUs");
        QTest::addColumn<qint64>("endUs");
        QTest::addColumn<int>("total");
        // 7.5 s at 25 fps is 187.5 frames. The started frame counts in full, which gives 188.
        QTest::newRow("from 2.5 s to the end at 25 fps")
            << qint64(10'000'000) << 25 << 2.5 << -1.0 << qint64(2'500'000) << qint64(10'000'000) << 188;
        // The end of 1.0005 s does not fit a field that holds milliseconds. A "to" left at its
        // maximum must therefore stand for the composition's exact end, 1'000'500 µs, and not for
        // the rounded figure shown. At 10 fps that is 10.005 frames, so 11 are captured.
        QTest::newRow("to at its maximum is the exact end")
            << qint64(1'000'500) << 10 << 0.0 << -1.0 << qint64(0) << qint64(1'000'500) << 11;
        // Below its maximum the field counts as shown: 1.2346 s is rounded to 1.235 s. The range
        // of 985'000 µs at 10 fps is 9.85 frames, captured as 10.
        QTest::newRow("to below its maximum, in milliseconds")
            << qint64(2'000'000) << 10 << 0.25 << 1.2346 << qint64(250'000) << qint64(1'235'000) << 10;
    }

    void capturesTheChosenRange()
    {
        QFETCH(qint64, durationUs);
        QFETCH(int, fps);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(qint64, firstUs);
        QFETCH(qint64, endUs);
        QFETCH(int, total);
        auto session = sessionWith(capturableDocument({solidComposition("comp", durationUs, fps)}));
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        QSignalSpy committed(&editor, &AnimationEditorWidget::captureCommitted);
        const std::size_t undoSteps = session->undoStack().size();

        CaptureScript script;
        QString shownName;
        script.settings = [&](QDialog* dialog) {
            // The suggested name is read before anything is changed and is later compared with the
            // name of the committed effect.
            shownName = childNamed<QLineEdit>(dialog, QStringLiteral("AnimationCaptureName"))->text();
            setSeconds(dialog, "AnimationCaptureFrom", from);
            if (to >= 0)
                setSeconds(dialog, "AnimationCaptureTo", to);
            return true;
        };
        MessageBoxAnswers boxes;
        editor.captureToComposite();

        // Success opens no box; it is reported by the signal and the status line alone.
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(shownName, QStringLiteral("Animation comp"));
        QCOMPARE(script.targets, QStringList{QStringLiteral("新增综合效果")});
        QCOMPARE(script.progressTitle, QStringLiteral("采集完整视"));
        // The progress maximum and the number of committed frames are both checked against the
        // same total, so the dialog counts the very frames that end up in the effect.
        QCOMPARE(script.progressMaximum, total);
        const ProjectDocument& document = session->document();
        QCOMPARE(document.effects.size(), std::size_t(1));
        const EffectRecord& effect = document.effects.back();
        QCOMPARE(effect.name, std::string("Animation comp"));
        QCOMPARE(int(effect.frames.size()), total);
        QVERIFY(effect.animationSource);
        const AnimationCaptureSource& source = *effect.animationSource;
        QCOMPARE(source.compositionId, std::string("comp"));
        QCOMPARE(source.firstUs, firstUs);
        QCOMPARE(source.endUs, endUs);
        QCOMPARE(source.fps, fps);
        // The revision and the mapping signature tie the result to the state it was captured from.
        // Both are compared with the document after the commit, which also shows that adding the
        // effect changes neither of them.
        QCOMPARE(source.revision, document.animationAuthoring->compositions.front().revision);
        QCOMPARE(source.mappingSignature, computeAnimationCanvasMapping(document).signature);
        QVERIFY(!source.manuallyEdited);
        // Frames, name and source arrive as one undo step, so a single undo takes the whole
        // capture back.
        QCOMPARE(session->undoStack().size(), undoSteps + 1);
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed.front().front().value<quint64>(), quint64(effect.id));
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("AnimationMessage"))->text(), QStringLiteral("采集完成。"));
    }

    void invalidRangeOrName_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("name");
        // Equal ends would give an empty range of no frames, which is refused just like a reversed
        // one.
        QTest::newRow("from equals to") << 0.5 << 0.5 << QStringLiteral("Capture");
        QTest::newRow("from after to") << 0.8 << 0.3 << QStringLiteral("Capture");
        // The name is made of spaces only, so a plain test for an empty string would let it pass.
        QTest::newRow("blank name") << 0.0 << 1.0 << QStringLiteral("   ");
    }

    void invalidRangeOrName()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QString, name);
        auto session = sessionWith(capturableDocument({solidComposition("comp", 1'000'000, 10)}));
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        const std::uint64_t revision = session->revision();

        CaptureScript script;
        script.settings = [&](QDialog* dialog) {
            setSeconds(dialog, "AnimationCaptureFrom", from);
            setSeconds(dialog, "AnimationCaptureTo", to);
            childNamed<QLineEdit>(dialog, QStringLiteral("AnimationCaptureName"))->setText(name);
            return true;
        };
        MessageBoxAnswers boxes;
        editor.captureToComposite();
        QCOMPARE(boxes.titles(), QStringList{CaptureFailed});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("采集范围或名称无效。")});
        // The input is checked after the dialog was accepted but before a job exists, so no
        // progress dialog was ever shown.
        QCOMPARE(script.progressMaximum, -1);
        QCOMPARE(session->revision(), revision);
        // The dialog is gone with the capture.
        QVERIFY(!editor.findChild<QDialog*>(QStringLiteral("AnimationCaptureSettings")));
    }

    void rejectedDialogChangesNothing()
    {
        auto session = sessionWith(capturableDocument({solidComposition("comp", 1'000'000, 10)}));
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        const std::uint64_t revision = session->revision();
        CaptureScript script;
        script.settings = [](QDialog*) { return false; };
        MessageBoxAnswers boxes;
        editor.captureToComposite();
        QCOMPARE(script.settingsShown, 1);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(session->revision(), revision);
        // Looking among the editor's children proves that the dialog was deleted and not merely
        // hidden; otherwise each capture would leave one more behind.
        QVERIFY(!editor.findChild<QDialog*>(QStringLiteral("AnimationCaptureSettings")));
    }

    // Earlier captures of this composition are offered for replacement, the first one preselected; captures
    // of other compositions are not offered. Replacing keeps the effect and emits its id.
    void replacesAnEarlierCapture()
    {
        // Two compositions are needed so that a capture of the other one can be present and must
        // be left out of the target list.
        auto session = sessionWith(
            capturableDocument({solidComposition("comp", 1'000'000, 10), solidComposition("other", 1'000'000, 10)}));
        const std::uint64_t first = addCapture(*session, "First", "comp");
        addCapture(*session, "Foreign", "other");
        const std::uint64_t second = addCapture(*session, "Second", "comp");
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        QCOMPARE(editor.currentCompositionId(), std::string("comp"));
        QSignalSpy committed(&editor, &AnimationEditorWidget::captureCommitted);

        CaptureScript script;
        MessageBoxAnswers boxes;
        editor.captureToComposite();
        // Row 0 is the new effect and the replacements follow in document order, so the
        // preselected row 1 is "First". The script accepts the dialog unchanged, and that effect
        // is the one replaced.
        QCOMPARE(script.targets, (QStringList{QStringLiteral("新增综合效果"), QStringLiteral("替换：First"),
                                              QStringLiteral("替换：Second")}));
        QCOMPARE(script.preselected, 1);
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(session->document().effects.size(), std::size_t(3));
        const EffectRecord* replaced = effectWithId(*session, first);
        QCOMPARE(replaced->name, std::string("First"));
        // One second at 10 fps gives ten frames in place of the fixture's one, while "Second"
        // below still has its single frame.
        QCOMPARE(replaced->frames.size(), std::size_t(10));
        QCOMPARE(replaced->animationSource->endUs, std::int64_t(1'000'000));
        QCOMPARE(effectWithId(*session, second)->frames.size(), std::size_t(1));
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed.front().front().value<quint64>(), quint64(first));
    }

    // A target with manual edits asks first; only Yes goes on.
    void manualEditsAskFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }

    void manualEditsAskFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        auto session = sessionWith(capturableDocument({solidComposition("comp", 1'000'000, 10)}));
        const std::uint64_t edited = addCapture(*session, "Edited", "comp", true);
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        // Read after addCapture(), whose own edits move the revision.
        const std::uint64_t revision = session->revision();

        CaptureScript script;
        MessageBoxAnswers boxes({QMessageBox::StandardButton(answer)});
        editor.captureToComposite();
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("此结果包含手工修改。采集成功后将替换这些帧，是否继续？")});
        QCOMPARE(boxes.seen.front().buttons, QMessageBox::Yes | QMessageBox::No);
        const EffectRecord* effect = effectWithId(*session, edited);
        if (replaced) {
            QCOMPARE(effect->frames.size(), std::size_t(10));
            // The frames are freshly rendered now, so the flag is cleared and a further capture
            // would have no manual work to ask about.
            QVERIFY(!effect->animationSource->manuallyEdited);
        } else {
            QCOMPARE(session->revision(), revision);
            // The question comes before the job: with No, rendering never starts, and the
            // revision, the frame and the manual-edit flag all stay.
            QCOMPARE(script.progressMaximum, -1);
            QCOMPARE(effect->frames.size(), std::size_t(1));
            QVERIFY(effect->animationSource->manuallyEdited);
        }
    }

    // Cancelling the progress dialog keeps the old result and says so on the status line only, also when the
    // cancel stops the renderer inside a frame rather than between frames.
    void cancelKeepsTheOldResult_data()
    {
        QTest::addColumn<int>("layers");
        QTest::newRow("one layer") << 1;
        QTest::newRow("many layers per frame") << 200;
    }

    void cancelKeepsTheOldResult()
    {
        QFETCH(int, layers);
        // Long enough that the job is still rendering when the cancel arrives.
        AnimationComposition composition = solidComposition("comp", 600'000'000, 100);
        // The composition already has one layer, so counting starts at 1 and 200 layers need 199
        // copies. The number appended to the id keeps the layer ids distinct.
        for (int layer = 1; layer < layers; ++layer) {
            // The layer is copied into a local first, because push_back may move the vector's
            // storage.
            AnimationLayer copy = composition.layers.front();
            copy.id += QString::number(layer).toStdString();
            composition.layers.push_back(copy);
        }
        auto session = sessionWith(capturableDocument({composition}, 640, 480));
        const std::uint64_t old = addCapture(*session, "Old", "comp");
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        QSignalSpy committed(&editor, &AnimationEditorWidget::captureCommitted);
        const std::uint64_t revision = session->revision();

        CaptureScript script;
        // Rejecting the dialog is what a user's cancel does. The driver calls this while the job
        // is running, from inside the modal loop.
        script.progress = [](JobProgressDialog* dialog) { dialog->reject(); };
        MessageBoxAnswers boxes;
        editor.captureToComposite();
        // A cancel is the user's own wish and no failure, so no box may appear, unlike in
        // failuresKeepTheProject.
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("AnimationMessage"))->text(),
                 QStringLiteral("采集已取消，原结果保持不变。"));
        QCOMPARE(session->revision(), revision);
        QCOMPARE(effectWithId(*session, old)->frames.size(), std::size_t(1));
        QCOMPARE(committed.size(), 0);
    }

    // A failing job and a commit refused because the project moved on are both reported with the box.
    void failuresKeepTheProject()
    {
        // An image layer whose file is gone: the job reports the renderer's message.
        ProjectDocument document = capturableDocument({solidComposition("comp", 1'000'000, 10)});
        AnimationAsset photo;
        photo.id = "photo";
        photo.name = "photo.png";
        // The asset record is complete, but its path leads nowhere. The settings dialog can
        // therefore be accepted as usual, and the problem appears only once the job needs the
        // picture.
        photo.path = "/nonexistent/photo.png";
        photo.kind = AnimationLayerKind::Image;
        photo.width = 10;
        photo.height = 10;
        document.mutableAnimationAuthoring().assets.push_back(photo);
        AnimationLayer layer = boxLayer("picture", 0, 0, 10, 10);
        layer.kind = AnimationLayerKind::Image;
        layer.assetId = "photo";
        // The layer covers the whole second, so the captured range is sure to need the missing
        // picture.
        layer.durationUs = 1'000'000;
        document.mutableAnimationAuthoring().compositions.front().layers.push_back(layer);
        auto session = sessionWith(document);
        AnimationEditorWidget editor(session.get(), nullptr, nullptr, nullptr, nullptr);
        const std::uint64_t revision = session->revision();
        {
            // The block ends the first script and its message-box answers before the second pair
            // is created, so only one of each is answering at a time.
            CaptureScript script;
            MessageBoxAnswers boxes;
            editor.captureToComposite();
            // The renderer's message is in English with the file name at its end. The expected
            // text is put through the same translation as the interface, so the test does not
            // repeat the Chinese wording.
            const QString expected = translateUiText(
                QStringLiteral(
                    "Media is missing or was replaced outside Orvane. Relocate it before previewing or capturing: "
                    "photo.png"),
                false);
            QCOMPARE(boxes.titles(), QStringList{CaptureFailed});
            QCOMPARE(boxes.texts(), QStringList{expected});
            QCOMPARE(editor.findChild<QLabel*>(QStringLiteral("AnimationMessage"))->text(), expected);
            QCOMPARE(session->revision(), revision);
        }

        // A change that reaches the session while the job runs makes the commit refuse. The job is long enough
        // to be still running when the change arrives.
        auto moving = sessionWith(capturableDocument({solidComposition("comp", 60'000'000, 25)}));
        AnimationEditorWidget second(moving.get(), nullptr, nullptr, nullptr, nullptr);
        CaptureScript script;
        // Runs while captureToComposite() is still waiting for the job, so the edit lands between
        // the start of the capture and its commit.
        script.progress = [&moving](JobProgressDialog*) {
            moving->editDocument(
                QStringLiteral("对方修改"),
                [](ProjectDocument& target) -> std::optional<std::string> {
                    // Negating the value makes it a real change whatever the fixture started with.
                    // It does not touch the composition, so the refusal answers any change of the
                    // project and not just a change of the captured animation.
                    target.canvas.showGrid = !target.canvas.showGrid;
                    return std::nullopt;
                },
                nullptr);
        };
        MessageBoxAnswers boxes;
        second.captureToComposite();
        QCOMPARE(script.progressMaximum, 1500);
        QCOMPARE(boxes.titles(), QStringList{CaptureFailed});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("工程在采集期间已改变，旧结果保持不变。请重新采集。")});
        QVERIFY(moving->document().effects.empty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included here as well.
ORVANE_TEST_MAIN(TestAnimationEditorCapture)
#include "tst_animationeditorcapture.moc"
