// Stale captured effects: a changed layout refuses the export, a changed source asks first.
#include "jobs/ui/StaleCaptureWarning.h"

#include "i18n/UiText.h"
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"

#include <QMessageBox>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>

namespace orvane {

namespace {

// Decides whether an export may go ahead when its effects were captured from animations. Each
// selected effect with a capture source is compared with the document, first by the signature of
// the canvas mapping and then by the revision of its composition. Another mapping, or an exception
// on the way, refuses the export with a warning box. A changed source only collects the effect's
// name, and one question at the end lists them all.
QString languageText(const char* chinese, const char* english)
{
    return QString::fromUtf8(uiLanguageIsEnglish() ? english : chinese);
}

QString boxTitle()
{
    return QStringLiteral("Orvane");
}

enum class CaptureVerdict { Current, LayoutChanged, SourceChanged };

CaptureVerdict judgeCapture(const ProjectDocument& document, const AnimationCaptureSource& source,
                            const std::string& signature)
{
    // The layout is judged before the source, so an effect with both changed is refused rather
    // than offered with its old result.
    if (source.mappingSignature != signature)
        return CaptureVerdict::LayoutChanged;
    if (document.animationAuthoring) {
        for (const AnimationComposition& composition : document.animationAuthoring->compositions) {
            if (composition.id == source.compositionId)
                return composition.revision == source.revision ? CaptureVerdict::Current
                                                               : CaptureVerdict::SourceChanged;
        }
    }
    // Reached when the document has no authoring data or no composition with the captured id: a
    // deleted source counts as changed.
    return CaptureVerdict::SourceChanged;
}

} // namespace

bool confirmStaleCapturesForExport(QWidget* parent, const ProjectDocument& document, int effectIndex)
{
    QStringList staleNames;
    try {
        // Computed once, and only when some effect was captured: a project whose mapping cannot
        // be computed still exports when nothing depends on it.
        std::optional<std::string> signature;
        const auto& effects = document.effects;
        for (std::size_t i = 0; i < effects.size(); ++i) {
            // The sign is tested before the cast, since -1 as a size_t would be a huge index that
            // matches no effect.
            if (effectIndex >= 0 && std::size_t(effectIndex) != i)
                continue;
            const EffectRecord& effect = effects[i];
            if (!effect.animationSource)
                continue;
            if (!signature)
                signature = computeAnimationCanvasMapping(document).signature;
            switch (judgeCapture(document, *effect.animationSource, *signature)) {
            case CaptureVerdict::LayoutChanged:
                QMessageBox::warning(parent, boxTitle(),
                                     languageText("灯位或采样边界已改变，请重新采集对应效果后输出。",
                                                  "Light positions or sampling bounds changed. Recapture the "
                                                  "affected effect before exporting."),
                                     QMessageBox::Ok);
                // The first such effect ends the check: names gathered so far are dropped and the
                // question below is not asked.
                return false;
            case CaptureVerdict::SourceChanged:
                staleNames.append(QString::fromStdString(effect.name));
                break;
            case CaptureVerdict::Current:
                break;
            }
        }
    } catch (const std::exception& error) {
        QMessageBox::warning(parent, boxTitle(), QString::fromUtf8(error.what()), QMessageBox::Ok);
        return false;
    }
    if (staleNames.isEmpty())
        return true;
    const QString question =
        languageText("以下效果的动画来源已修改或删除，现有结果尚未重新采集。是否使用保留的旧结果输出？",
                     "These effects have changed or missing animation sources and have not been recaptured. "
                     "Export the retained old results?") +
        QStringLiteral("\n\n") + staleNames.join(QLatin1Char('\n'));
    // Cancel is the default button, so pressing Enter at once does not export old results; only an
    // explicit Yes returns true.
    return QMessageBox::question(parent, boxTitle(), question, QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Yes;
}

} // namespace orvane
