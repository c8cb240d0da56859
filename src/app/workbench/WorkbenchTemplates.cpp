// Work-area commands of sampling templates: exporting a template and loading a mapping file.
#include "app/workbench/Workbench.h"
#include "session/ui/StatusLine.h"

#include "platform/ProjectFileDialogs.h"
#include "platform/SpinBox.h"
#include "effects/OutputLamps.h"
#include "effects/SamplingTemplate.h"
#include "effects/TemplateMappingFile.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "session/ProjectSession.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvane {

// Exports a sampling template or loads a mapping file, and in both cases ends by replacing the
// document's sampling profile through runDocumentEdit. exportTemplate first asks for the pixel
// size and margin, then for a path, and gets the profile back from the export itself;
// loadTemplateMapping reads it from a chosen JSON file. Cancelling a dialog ends the command
// silently, while a failure is reported through showWarning. The success message appears only when
// the edit was accepted.
void Workbench::exportTemplate(const QString& title)
{
    const ProjectDocument& document = m_session->document();
    const std::optional<DesignBounds> bounds = lampBounds(document);
    if (!bounds || outputLampCount(document) == 0) {
        showWarning(QStringLiteral("请先布灯或导入有效的灯点图。"));
        return;
    }
    // Height over width of the lamp area: lamps spanning 400 by 100 give 0.25. Lamps on one
    // vertical line have no width, so the ratio is not finite; templateAspectHeight accepts that
    // and still returns a height within its limits.
    const double ratio = (bounds->maxY - bounds->minY) / (bounds->maxX - bounds->minX);
    const auto& mapping = document.samplingProfile.templateMapping;

    QDialog dialog(m_mainWindow);
    dialog.setObjectName(QStringLiteral("TemplateExportDialog"));
    bindUiText(&dialog, title, "windowTitle");
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The form's rows give the boxes their parent.
    QSpinBox* width = spinBox("TemplatePixelWidth", 1, 8192, mapping ? mapping->pixelWidth : 2048);
    QSpinBox* height = spinBox("TemplatePixelHeight", 1, 8192, 1);
    // The height follows from width, margin and ratio, so the user cannot edit it. Its starting
    // value of 1 is replaced by the first sync() below.
    height->setEnabled(false);
    QSpinBox* margin = spinBox("TemplateMargin", 0, 1024, 0);
    addUiFormRow(form, QStringLiteral("像素宽度"), width);
    addUiFormRow(form, QStringLiteral("像素高度"), height);
    addUiFormRow(form, QStringLiteral("边距（像素）"), margin);
    auto* note = new QLabel(&dialog);
    note->setWordWrap(true);
    bindUiText(note, QStringLiteral("底图与映射配置一起保存；制作动画时请保持底图比例。"), "text");
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    bindUiText(buttons->button(QDialogButtonBox::Ok), QStringLiteral("确定"), "text");
    bindUiText(buttons->button(QDialogButtonBox::Cancel), QStringLiteral("取消"), "text");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Copies the box pointers and the ratio. The dialog is the context of both connections, so
    // they end with it.
    const auto sync = [=] { syncTemplateAspect(width, margin, height, ratio); };
    connect(width, &QSpinBox::valueChanged, &dialog, sync);
    connect(margin, &QSpinBox::valueChanged, &dialog, sync);
    // The boxes got their values before the signals were connected, so the first height has to be
    // computed by hand.
    sync();
    if (dialog.exec() != QDialog::Accepted)
        return;

    QString path = projectFileDialogs().saveFileName(m_mainWindow, translateUiText(title, m_uiLanguage), QString(),
                                                     translateUiText(QStringLiteral("底图 (*.bmp)"), m_uiLanguage));
    if (path.isEmpty())
        return;
    // The comparison ignores case: "plan" becomes "plan.bmp", while "plan.BMP" stays as typed.
    if (!path.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        path += QStringLiteral(".bmp");
    QString error;
    // The export runs before the document is touched, so if it fails the old profile stays in
    // place. The boxes can still be read here because the dialog lives until the function returns.
    const std::optional<SamplingProfile> profile = exportSamplingTemplate(
        m_session->document(), path, QSize(width->value(), height->value()), margin->value(), &error, m_uiLanguage);
    if (!profile) {
        showWarning(error);
        return;
    }
    // The edit returns nullopt for success; a returned string would be its error text. The lambda
    // holds its own copy of the profile.
    const bool applied =
        runDocumentEdit(QStringLiteral("导出底图"), [profile](ProjectDocument& edited) -> std::optional<std::string> {
            edited.samplingProfile = *profile;
            return std::nullopt;
        });
    if (applied)
        m_status->showMessage(QStringLiteral("底图与映射配置已保存，采集将使用此映射。"));
}

// Reads the file against the current document and stores the result as one edit. Reading finishes
// before the edit begins, so a file that cannot be used leaves the document unchanged.
void Workbench::loadTemplateMapping()
{
    const QString path = projectFileDialogs().openFileName(
        m_mainWindow, translateUiText(QStringLiteral("载入映射配置"), m_uiLanguage), QString(),
        translateUiText(QStringLiteral("映射配置 (*.json)"), m_uiLanguage));
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<SamplingProfile> profile =
        loadTemplateMappingFile(m_session->document(), path, &error, m_uiLanguage);
    if (!profile) {
        showWarning(error);
        return;
    }
    const bool applied = runDocumentEdit(QStringLiteral("载入映射配置"),
                                         [profile](ProjectDocument& edited) -> std::optional<std::string> {
                                             // The whole sampling profile is replaced, not just
                                             // its template mapping, so settings in the old
                                             // profile do not survive unless the loaded one
                                             // carries them.
                                             edited.samplingProfile = *profile;
                                             return std::nullopt;
                                         });
    if (applied)
        m_status->showMessage(QStringLiteral("映射配置已载入，采集将按底图对应灯点取色。"));
}

} // namespace orvane
