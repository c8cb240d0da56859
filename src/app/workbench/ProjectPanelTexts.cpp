// Texts of the project panels built from the document.
#include "app/workbench/ProjectPanelTexts.h"

#include "i18n/UiText.h"
#include "layout/LayoutRules.h"


namespace orvane {

QStringList projectCheckErrors(DocumentProblemCheck& check, const ProjectDocument& document)
{
    QStringList errors;
    for (const std::string& error : check.problemsOf(document))
        errors << QString::fromStdString(error);
    return errors;
}

QString projectOverviewText(const ProjectDocument& document, const QStringList& errors, bool english)
{
    const QString check =
        errors.isEmpty()
            ? translateUiText(QStringLiteral("工程数据检查通过。\n协议编码仍需按目标控制器验证。"), english)
            : translateUiText(errors.join(QLatin1Char('\n')), english);
    // The heading stays in its source form here; the label's binding renders it.
    return QStringLiteral("控制器概览（只读）\n\n") + translateUiText(QStringLiteral("灯点："), english) +
           QString::number(lineLampCount(document)) + QLatin1Char('\n') +
           translateUiText(QStringLiteral("花样："), english) + QString::number(document.effects.size()) +
           QStringLiteral("\n\n") + check;
}

} // namespace orvane
