// The animation editor's capture of a composition into a lamp effect.
#include "animation/AnimationEditorWidget.h"

#include "i18n/UiText.h"
#include "jobs/ui/FrameJob.h"
#include "media/AnimationCapture.h"
#include "model/AnimationCanvasMapping.h"
#include "session/ProjectSession.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace orvane {

namespace {

// What the capture settings dialog was left with.
struct CaptureChoice {
    std::uint64_t targetId = 0; // 0: a new effect
    QString name;
    // Both times are microseconds from the start of the composition. captureToComposite accepts
    // the range only when endUs is greater than firstUs.
    std::int64_t firstUs = 0;
    std::int64_t endUs = 0;
};

// Adds up the points of the graphs. Unset graphs and graphs without points both give 0, which
// captureToComposite treats as nothing to capture onto.
std::uint64_t lampCount(const ProjectDocument& document)
{
    std::uint64_t lamps = 0;
    if (document.graphs)
        for (const LightGraph& graph : *document.graphs)
            lamps += graph.points.size();
    return lamps;
}

QDoubleSpinBox* secondsField(QWidget* parent, const char* objectName, double maximum, double value)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    // The order of the setters matters. A QDoubleSpinBox starts with two decimals and a maximum of
    // 99.99, so setting the value first would round 1.234 to 1.23 and cut 120 down to 99.99.
    field->setDecimals(3);
    field->setSuffix(QStringLiteral(" s"));
    field->setRange(0, maximum);
    field->setValue(value);
    return field;
}

// The capture settings dialog for `composition` over the effects of `document`; nothing when it is not
// accepted. The dialog lives only in here.
std::optional<CaptureChoice> askCaptureSettings(QWidget* editor, const ProjectDocument& document,
                                                const AnimationComposition& composition, bool english)
{
    QDialog dialog(editor);
    dialog.setObjectName(QStringLiteral("AnimationCaptureSettings"));
    dialog.setWindowTitle(pickLanguageText(english, "动画采集到综合", "Capture animation to composite"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Each entry carries an effect id as its data, with 0 for a new effect; this is the value that
    // ends up in CaptureChoice::targetId.
    auto* target = new QComboBox(&dialog);
    target->setObjectName(QStringLiteral("AnimationCaptureTarget"));
    target->addItem(pickLanguageText(english, "新增综合效果", "Create a new effect"), QVariant::fromValue<quint64>(0));
    // Only effects whose recorded source is this composition are offered, so a capture cannot be
    // aimed from here at an unrelated effect.
    for (const EffectRecord& effect : document.effects)
        if (effect.animationSource && effect.animationSource->compositionId == composition.id)
            target->addItem(pickLanguageText(english, "替换：", "Replace: ") + QString::fromStdString(effect.name),
                            QVariant::fromValue<quint64>(effect.id));
    // Index 0 is the new effect, so a count above 1 means earlier captures exist. The first of
    // them in document order is preselected, which makes replacing the default for a repeated
    // capture.
    if (target->count() > 1)
        target->setCurrentIndex(1);
    form->addRow(target);

    auto* name = new QLineEdit(QString::fromStdString(composition.name), &dialog);
    name->setObjectName(QStringLiteral("AnimationCaptureName"));
    form->addRow(name);

    // Microseconds to seconds: 10,000,000 becomes 10.0. It is the upper limit of both fields, and
    // the initial range is the whole composition.
    const double durationSeconds = composition.durationUs / 1e6;
    auto* range = new QHBoxLayout;
    auto* from = secondsField(&dialog, "AnimationCaptureFrom", durationSeconds, 0);
    auto* to = secondsField(&dialog, "AnimationCaptureTo", durationSeconds, durationSeconds);
    range->addWidget(new QLabel(pickLanguageText(english, "从", "From"), &dialog));
    range->addWidget(from);
    range->addWidget(new QLabel(pickLanguageText(english, "到", "To"), &dialog));
    range->addWidget(to);
    form->addRow(range);

    auto* note =
        new QLabel(pickLanguageText(english, "成功后才提交新结果；失败或取消会保留旧结果。参照灯圆不参与采集。",
                                    "Results are committed only after success. Failure or cancellation "
                                    "keeps the old result. Reference marks are excluded."),
                   &dialog);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* capture = new QPushButton(pickLanguageText(english, "采集", "Capture"), &dialog);
    capture->setObjectName(QStringLiteral("AnimationCaptureStart"));
    // Pressing Enter in the dialog starts the capture.
    capture->setDefault(true);
    auto* cancel = new QPushButton(pickLanguageText(english, "取消", "Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("AnimationCaptureCancel"));
    buttons->addWidget(capture);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(capture, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Cancel, Escape and closing the window all end here, and the caller then returns without a
    // message.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    CaptureChoice choice;
    choice.targetId = target->currentData().toULongLong();
    // Trimming turns a name of blanks into an empty one, which the caller rejects.
    choice.name = name->text().trimmed();
    choice.firstUs = std::llround(from->value() * 1e6);
    // The field holds milliseconds: at its maximum it stands for the exact end.
    choice.endUs = to->value() >= to->maximum()
                       ? composition.durationUs
                       : std::min<std::int64_t>(std::llround(to->value() * 1e6), composition.durationUs);
    return choice;
}

} // namespace

// Reports a failure twice: through showStatus with the message as given, and in a modal box with
// the message translated. It returns only after the box is closed.
void AnimationEditorWidget::showCaptureFailure(const QString& message)
{
    showStatus(message);
    QMessageBox::warning(this, pickLanguageText(m_english, "采集未完成", "Capture failed"),
                         translateUiText(message, uiLanguageIsEnglish()));
}

// Runs in stages: check that there is something to capture, ask for settings, confirm overwriting
// manual edits, render from a snapshot in a job, then commit. Each earlier stage can return, and
// the document is changed only by the commit near the end.
void AnimationEditorWidget::captureToComposite()
{
    pause();
    const AnimationComposition* current = currentComposition();
    if (!current || lampCount(m_session->document()) == 0) {
        showCaptureFailure(pickLanguageText(m_english, "先建立有效灯点线路并新建动画。",
                                            "Create valid light routes and an animation first."));
        return;
    }
    // The dialog runs an event loop in which the document may be replaced: keep values, not pointers.
    const AnimationComposition composition = *current;
    const std::optional<CaptureChoice> choice = askCaptureSettings(this, m_session->document(), composition, m_english);
    if (!choice)
        return;
    // Equal times are refused as well as reversed ones: from 3.000 to 3.000 would hold no frame.
    if (choice->firstUs >= choice->endUs || choice->name.isEmpty()) {
        showCaptureFailure(pickLanguageText(m_english, "采集范围或名称无效。", "Invalid capture range or name."));
        return;
    }
    // The effect is looked up again by id because the document may have changed while the dialog
    // was open. If it has gone, no question is asked and the id is still passed to the commit.
    if (choice->targetId != 0) {
        const auto& effects = m_session->document().effects;
        const auto target = std::find_if(effects.begin(), effects.end(),
                                         [&](const EffectRecord& effect) { return effect.id == choice->targetId; });
        if (target != effects.end() && target->animationSource && target->animationSource->manuallyEdited &&
            QMessageBox::question(this, QStringLiteral("Orvane"),
                                  pickLanguageText(m_english, "此结果包含手工修改。采集成功后将替换这些帧，是否继续？",
                                                   "This result has manual edits. A successful capture will replace "
                                                   "those frames. Continue?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }

    try {
        // The job renders from this constant copy, so edits to the session's document during
        // rendering cannot mix into the frames. The shared pointer is copied into the job, which
        // keeps the snapshot alive for it.
        auto snapshot = std::make_shared<const ProjectDocument>(m_session->document());
        // Read next to the snapshot, with no event loop in between, so that it names the revision
        // the frames are rendered from. It is handed to the commit for that purpose.
        const std::uint64_t notedRevision = m_session->revision();
        const auto& compositions = snapshot->animationAuthoring->compositions;
        // Searched by id in the snapshot, since the composition may have been edited or removed
        // during the dialogs. Its revision and fps are taken from here, not from the earlier copy.
        const auto captured =
            std::find_if(compositions.begin(), compositions.end(),
                         [&](const AnimationComposition& candidate) { return candidate.id == composition.id; });
        if (captured == compositions.end()) {
            showCaptureFailure(QStringLiteral("Animation source is missing."));
            return;
        }
        // Describes the origin of the frames and is committed with them. Its revision, mapping
        // signature and fps come from the one snapshot, so they match what is rendered.
        AnimationCaptureSource source;
        source.compositionId = captured->id;
        source.mappingSignature = computeAnimationCanvasMapping(*snapshot).signature;
        source.revision = captured->revision;
        source.firstUs = choice->firstUs;
        source.endUs = choice->endUs;
        source.fps = captured->fps;
        source.manuallyEdited = false;

        // Rounds up so that a partly covered last frame counts: 25 fps over 1,010,000 µs is 25.25
        // and gives 26. The product is formed in 64 bits, and the result is clamped below before
        // it becomes an int.
        const std::int64_t total = (std::int64_t(source.fps) * (source.endUs - source.firstUs) + 999999) / 1000000;
        const std::shared_ptr<GeneratedFrames> result = runFrameJob(
            this, pickLanguageText(m_english, "采集完整视", "Capture full animation"),
            int(std::clamp<std::int64_t>(total, 0, INT32_MAX)), [snapshot, source](GenerationControl& control) {
                try {
                    return captureAnimationFrames(*snapshot, source.compositionId, control, source.firstUs,
                                                  source.endUs);
                } catch (const std::exception&) {
                    // A cancel can stop the renderer inside a frame with an exception: still a cancel, not a
                    // failure to report.
                    if (!control.canceled.load())
                        throw;
                    GeneratedFrames canceled;
                    canceled.canceled = true;
                    return canceled;
                }
            });
        // Tested before the error text, so a canceled run is reported as canceled even if it also
        // carries an error. A missing result is treated the same way.
        if (!result || result->canceled) {
            showStatus(pickLanguageText(m_english, "采集已取消，原结果保持不变。",
                                        "Capture canceled. The old result is unchanged."));
            return;
        }
        if (!result->error.isEmpty()) {
            showCaptureFailure(result->error);
            return;
        }
        // A run without frames stops here, so an existing effect is not replaced by an empty one.
        if (result->frames.empty()) {
            showCaptureFailure(pickLanguageText(m_english, "未生成任何灯光帧；请检查灯点线路、采集范围和素材。",
                                                "No lamp frames were generated. Check routes, capture range and "
                                                "media."));
            return;
        }
        QString error;
        // The frames are moved out, so result->frames must not be used after this call.
        if (!m_session->commitAnimationCapture(choice->name, std::move(result->frames), source, choice->targetId,
                                               notedRevision, &error)) {
            showCaptureFailure(error);
            return;
        }
        // A new effect has no id in `choice`, so it is taken from the end of the list. This relies
        // on the commit appending the effect, and it has to be read before anything else changes
        // the list.
        const std::uint64_t effectId =
            choice->targetId != 0 ? choice->targetId : m_session->document().effects.back().id;
        showStatus(pickLanguageText(m_english, "采集完成。", "Capture completed."));
        // Emitted only after a successful commit, so receivers can look the id up in the document.
        Q_EMIT captureCommitted(effectId);
    } catch (const std::exception& failure) {
        // Catches standard exceptions from the snapshot, the mapping, the job and the commit, so
        // they end in the failure box and do not leave this method.
        showCaptureFailure(QString::fromUtf8(failure.what()));
    }
}

} // namespace orvane
