// The main window's DXF import: asks about unsaved changes, for the drawing and for the import
// mode, then reads the drawing and builds the project and its canvas scene behind a progress
// dialog, and shows what came of it.
#include "app/MainWindow.h"
#include "app/canvas/CanvasSceneOffer.h"
#include "app/canvas/LightCanvasWidget.h"

#include "platform/DialogStartPath.h"
#include "platform/ProjectFileDialogs.h"
#include "app/workbench/Workbench.h"
#include "i18n/UiText.h"
#include "app/MainWindowForm.h"
#include "layout/ui/DxfImportJob.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QPushButton>
#include <QSettings>

#include <exception>
#include <optional>

namespace orvane {

namespace {

const QString LastDxfDirectoryKey = QStringLiteral("paths/lastDxfDirectory");

} // namespace

void MainWindow::importDxfDrawing()
{
    if (!maybeSave())
        return;
    const QString startFolder = usableDialogStart(QSettings().value(LastDxfDirectoryKey).toString());
    // Without the work area the Chinese source texts stand, which translateUiText keeps as they are.
    const bool english = workbench && workbench->uiLanguage();

    const QString path =
        projectFileDialogs().openFileName(this, translateUiText(QStringLiteral("导入 DXF"), english), startFolder,
                                          translateUiText(QStringLiteral("DXF图形 (*.dxf);;所有文件 (*.*)"), english));
    if (path.isEmpty())
        return;

    const QStringList modes{translateUiText(QStringLiteral("灯点导入（圆心为灯点）"), english),
                            translateUiText(QStringLiteral("几何采样（按间距生成灯点）"), english)};

    // Asked before the mode is known: the dialog's label names the model the lamps will be wired to.
    std::optional<ControllerRecord> wiringTemplate;
    QString templateError;
    if (workbench) {
        try {
            wiringTemplate = workbench->controllerFromCatalogSelection();
        } catch (const std::exception& error) {
            templateError = QString::fromUtf8(error.what());
        }
    } else {
        templateError = translateUiText(QStringLiteral("没有可用的控制器型号。"), english);
    }

    QInputDialog modeDialog(this);
    modeDialog.setObjectName(QStringLiteral("DxfImportModeDialog"));
    modeDialog.setWindowTitle(translateUiText(QStringLiteral("DXF导入模式"), english));
    QString label = translateUiText(QStringLiteral("灯点图请选择灯点导入；普通轮廓图请选择几何采样。"), english);
    if (wiringTemplate) {
        label += QStringLiteral("\n%1 · %2 · %3")
                     .arg(QString::fromStdString(wiringTemplate->modelName),
                          QString::fromStdString(wiringTemplate->chipName),
                          english ? QStringLiteral("C = controller, P = port") : QStringLiteral("C为控制器，P为端口"));
    }
    modeDialog.setLabelText(label);
    modeDialog.setComboBoxItems(modes);
    modeDialog.setComboBoxEditable(false);
    modeDialog.setTextValue(modes.front());
    modeDialog.setOkButtonText(translateUiText(QStringLiteral("确定"), english));
    modeDialog.setCancelButtonText(translateUiText(QStringLiteral("取消"), english));
    if (modeDialog.exec() != QDialog::Accepted)
        return;
    const DxfImportMode mode =
        modeDialog.textValue() == modes.front() ? DxfImportMode::Lamps : DxfImportMode::GeometrySampling;

    const QString failedTitle = translateUiText(QStringLiteral("DXF导入失败"), english);
    if (mode == DxfImportMode::Lamps && !wiringTemplate) {
        QMessageBox::critical(this, failedTitle, templateError, QMessageBox::Ok);
        return;
    }

    const double spacing = m_lampGrid.spacing;
    const double radius = m_lampGrid.diameter / 2.0;
    QString error;
    QList<QString> report;
    const DxfImportOutcome outcome = importDxfWithProgress(
        session,
        DxfImportJobRequest{path, spacing, radius, mode, english, wiringTemplate ? &*wiringTemplate : nullptr,
                            canvasSceneOffer(ui->canvasWidget)},
        this, &error, &report);
    if (outcome == DxfImportOutcome::Canceled)
        return;
    if (outcome == DxfImportOutcome::Failed) {
        showDxfMessageBox(QStringLiteral("DXF导入失败"), error, QMessageBox::Critical);
        return;
    }

    QSettings().setValue(LastDxfDirectoryKey, QFileInfo(path).absolutePath());
    // The drawing is framed before the report opens, so that the report stands over it.
    ui->canvasWidget->fitToContent();
    if (!report.isEmpty())
        showDxfMessageBox(QStringLiteral("DXF导入报告"), report.join(QLatin1Char('\n')), QMessageBox::Information);
    showStatus(QStringLiteral("DXF导入完成：%1个灯点。").arg(session.document().pointCount()), 6000);
}

void MainWindow::showDxfMessageBox(const QString& title, const QString& text, QMessageBox::Icon icon)
{
    const bool english = workbench && workbench->uiLanguage();
    const QString shownTitle = workbench ? translateUiText(title, english) : title;
    QMessageBox box(icon, shownTitle, text, QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(translateUiText(QStringLiteral("确定"), english));
    box.exec();
}

} // namespace orvane
