// The project tree's context menu: copying, pasting and deleting lines, the batch assignment and
// model conversion of controllers, and the per-port lamp limits of a controller.
#include "controllers/ui/ProjectTreePanel.h"

#include "controllers/ControllerCatalog.h"
#include "controllers/PortWiringEdits.h"
#include "controllers/ui/ControllerAssignmentDialog.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/LampSelectionEdit.h"
#include "layout/LinePaste.h"
#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"
#include "session/ui/WorkAreaContext.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <unordered_set>

namespace orvane {

namespace {

// Runs the commands of the project tree's context menu. The menu reads the selection, picks which
// entries are enabled and runs the chosen one after it closes. Copying fills a clipboard held by
// the panel, and pasting hands that clipboard to a document edit. The two controller dialogs note
// the session revision before they open and refuse to commit if it has moved on, because what they
// hold was read from the earlier document.
constexpr int MaxLampLimit = 65535;

QSpinBox* lampLimitBox(QWidget* parent, const QString& objectName, std::uint32_t value, bool english)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(objectName);
    box->setRange(0, MaxLampLimit);
    // The special text replaces the lowest value, so 0 reads as the model default and not as a
    // limit of no lamps.
    box->setSpecialValueText(translateUiText(QStringLiteral("型号默认"), english));
    // The cap is applied while the value is still unsigned: 4294967295 becomes 65535, whereas
    // converting it to int first would give -1, which the box would raise to 0.
    box->setValue(int(std::min<std::uint32_t>(value, MaxLampLimit)));
    return box;
}

} // namespace

void ProjectTreePanel::showContextMenu(const QPoint& position)
{
    // A right click on an unselected item makes it the whole selection, while one on a selected
    // item keeps a multiple selection for the command. NoUpdate moves the current item without
    // touching the selection just set. A click on empty space changes nothing.
    if (QTreeWidgetItem* item = m_tree->itemAt(position); item && !item->isSelected()) {
        m_tree->clearSelection();
        item->setSelected(true);
        m_tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    // Lines and lamps are read once, so copy and delete act on the same ids that enabled their
    // entries. The controller commands read the selection again when they run.
    const std::vector<int> lines = selectedLineIds();
    const std::vector<std::uint64_t> lamps = selectedLampIds(m_context.session(), *m_tree);
    const bool hasKeys = !selectedControllerKeys().isEmpty();
    const bool english = m_context.uiLanguage();

    // The chosen command runs once the menu is gone, so its dialogs are not nested in the menu.
    std::function<void()> chosen;
    QMenu menu(m_tree);
    menu.setObjectName(QStringLiteral("ControllerTreeMenu"));
    const auto addEntry = [&](const char* caption, const char* objectName, bool enabled, std::function<void()> run) {
        QAction* action = menu.addAction(translateUiText(QString::fromUtf8(caption), english));
        action->setObjectName(QLatin1String(objectName));
        action->setEnabled(enabled);
        // Triggering only stores the command. The reference to `chosen` stays valid because the
        // menu is declared after it and so is destroyed first.
        connect(action, &QAction::triggered, &menu, [&chosen, run = std::move(run)] { chosen = run; });
    };
    addEntry("复制", "TreeCopyLines", !lines.empty(), [this, lines] { copyLines(lines); });
    // This entry depends on the clipboard, not on the selection. The edit captures its own copy of
    // the clipboard lines.
    addEntry("粘贴", "TreePasteLines", !m_copiedLines.empty(), [this] {
        m_context.runDocumentEdit(QStringLiteral("粘贴线路"), [clipboard = m_copiedLines](ProjectDocument& document) {
            return pasteCopiedLines(document, clipboard);
        });
    });
    addEntry("删除", "TreeDeleteLines", !lamps.empty(), [this, lamps] {
        m_context.runDocumentEdit(QStringLiteral("删除所选线路 / 灯点"),
                                  [lamps](ProjectDocument& document) { return deleteSelectedLamps(document, lamps); });
    });
    menu.addSeparator();
    addEntry("分配控制器…", "TreeAssignControllers", !lines.empty(), [this] { showControllerMapping(false); });
    addEntry("转换控制器型号…", "TreeConvertControllers", hasKeys, [this] { showControllerMapping(true); });
    addEntry("端口灯数上限…", "TreePortLampLimits", hasKeys, [this] { showPortCapacityDialog(); });
    menu.exec(m_tree->viewport()->mapToGlobal(position));
    // Empty when the menu was dismissed; calling an empty std::function would throw.
    if (chosen)
        chosen();
}

// Replaces the clipboard with the wanted lines in document order, not in the order they were
// selected. Repeated ids collapse in the set, and ids that match no line are dropped.
void ProjectTreePanel::copyLines(const std::vector<int>& lineIds)
{
    const std::unordered_set<int> wanted(lineIds.begin(), lineIds.end());
    m_copiedLines.clear();
    for (const LightGraph& line : *m_context.session().document().graphs) {
        if (wanted.contains(line.id))
            m_copiedLines.push_back(line);
    }
    m_context.statusLine()->showMessage(
        QStringLiteral("已复制 %1 路；粘贴后保持未分配控制器。").arg(m_copiedLines.size()));
}

// Serves both assignment and conversion: the dialog works out a plan from a copy of the document,
// and only then is the plan committed as one edit. A cancelled dialog leaves the project
// untouched.
void ProjectTreePanel::showControllerMapping(bool conversion)
{
    const ProjectSession& session = m_context.session();
    const std::uint64_t revision = session.revision();
    const ProjectDocument document = session.document();
    std::vector<std::string> keys;
    for (const QString& key : selectedControllerKeys())
        keys.push_back(key.toStdString());
    // Only conversion falls back to the current controller; an assignment without selected
    // controllers passes an empty key list to the dialog.
    if (conversion && keys.empty() && m_context.currentControllerIndex() >= 0)
        keys.push_back(m_context.currentControllerKey().toStdString());
    const std::string modelId = m_choice.modelId();

    const std::optional<ControllerAssignmentResult> plan =
        showControllerAssignmentDialog(m_context.dialogParent(), document, *m_choice.catalog, selectedLineIds(), keys,
                                       conversion, modelId, m_context.uiLanguage());
    if (!plan)
        return;
    // The plan was computed from the earlier document. If the revision was 7 at opening and is 8
    // now, committing would overwrite the controller changes made in between, so the user has to
    // preview again.
    if (session.revision() != revision) {
        m_context.showWarning(QStringLiteral("工程在预览期间发生变化，请重新预览后提交。"));
        return;
    }
    m_context.runDocumentEdit(
        conversion ? QStringLiteral("批量转换控制器型号") : QStringLiteral("批量分配控制器"),
        [controllers = plan->controllers](ProjectDocument& working) -> std::optional<std::string> {
            // The planned list replaces the whole controller list and is not merged into it, which
            // is why the revision check has to come first.
            working.mutableControllers() = controllers;
            return std::nullopt;
        });
}

// Edits the lamp limits of the current controller or, when the project has none, of a record made
// from the chosen model. In the second case the edit is told that the record does not come from
// the project.
void ProjectTreePanel::showPortCapacityDialog()
{
    ProjectSession& session = m_context.session();
    const bool hadControllers = !session.document().controllers->empty();
    const int index = m_context.currentControllerIndex();
    // A negative index is accepted only while the project has no controllers; it is then passed to
    // the edit as 0.
    if (hadControllers && index < 0) {
        m_context.showWarning(QStringLiteral("请先在工程树选择控制器或端口。"));
        return;
    }
    ControllerRecord record;
    try {
        // The record is copied, so the dialog does not depend on a reference into the document.
        // Making one from the model choice can throw, and the message is then shown instead of the
        // dialog.
        record = hadControllers ? (*session.document().controllers)[std::size_t(index)] : m_choice.record();
    } catch (const std::exception& error) {
        m_context.showWarning(QString::fromUtf8(error.what()));
        return;
    }
    const std::uint64_t revision = session.revision();
    const bool english = m_context.uiLanguage();
    const auto translated = [english](const char* source) {
        return translateUiText(QString::fromUtf8(source), english);
    };

    QDialog dialog(m_context.dialogParent());
    dialog.setObjectName(QStringLiteral("PortCapacityDialog"));
    bindUiText(&dialog, QStringLiteral("端口灯数上限"), "windowTitle");
    auto* layout = new QVBoxLayout(&dialog);

    auto* model = new QLabel(QString::fromStdString(record.modelName), &dialog);
    model->setTextFormat(Qt::PlainText);
    layout->addWidget(model);
    auto* note = new QLabel(&dialog);
    note->setWordWrap(true);
    bindUiText(
        note,
        QStringLiteral("同型号控制器共用本工程端口预设；0表示型号默认。新增同型号控制器沿用预设，设置随工程保存。"),
        "text");
    layout->addWidget(note);

    auto* allRow = new QHBoxLayout;
    auto* allLabel = new QLabel(&dialog);
    bindUiText(allLabel, QStringLiteral("每端口灯数上限"), "text");
    // Starts from the first port's limit even when the others differ. It takes effect only through
    // the apply button, since OK reads the port boxes alone.
    QSpinBox* all = lampLimitBox(&dialog, QStringLiteral("AllPortLampLimit"),
                                 record.portLampLimits.empty() ? 0 : record.portLampLimits.front(), english);
    auto* applyAll = new QPushButton(&dialog);
    applyAll->setObjectName(QStringLiteral("ApplyAllPortLampLimits"));
    bindUiText(applyAll, QStringLiteral("应用到所有端口"), "text");
    allRow->addWidget(allLabel);
    allRow->addWidget(all);
    allRow->addWidget(applyAll);
    layout->addLayout(allRow);

    // A negative count is treated as 0, which gives no rows and keeps the heights below from going
    // negative.
    const int portCount = std::max(record.portCount, 0);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    // Four ports ask for 220 pixels; eight would ask for 440 and are held at 420, after which the
    // area scrolls.
    scroll->setMinimumHeight(std::min(portCount * 55, 420));
    auto* ports = new QWidget(scroll);
    auto* form = new QFormLayout(ports);
    std::vector<QSpinBox*> portBoxes;
    for (int port = 0; port < portCount; ++port) {
        const std::size_t i = std::size_t(port);
        // The route and limit lists may be shorter than the port count, so a port beyond them
        // counts as having no lamps and the default limit.
        const std::size_t wired = i < record.portRoutes.size() ? record.portRoutes[i].size() : 0;
        QSpinBox* box = lampLimitBox(ports, QStringLiteral("PortLampLimit%1").arg(port),
                                     i < record.portLampLimits.size() ? record.portLampLimits[i] : 0, english);
        bindUiText(box, QStringLiteral("型号默认：%1灯").arg(record.maxPixelsPerPort), "toolTip");
        addUiFormRow(
            form, QStringLiteral("P%1 · 已接%2灯 · 默认%3").arg(port + 1).arg(wired).arg(record.maxPixelsPerPort), box);
        portBoxes.push_back(box);
    }
    scroll->setWidget(ports);
    layout->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(translated("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(translated("取消"));
    layout->addWidget(buttons);
    dialog.resize(520, std::min(portCount * 55, 395) + 245);

    // The box pointers are captured by value after the loop has filled the list, so each port row
    // is included.
    connect(applyAll, &QPushButton::clicked, &dialog, [all, portBoxes] {
        for (QSpinBox* box : portBoxes)
            box->setValue(all->value());
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing locals by reference works because exec() keeps this function running while the
    // dialog is open. The failure paths return without accepting, so the entered values stay on
    // screen.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const QString title = translated("端口灯数上限");
        // The record and index belong to the revision seen at opening; after another edit the
        // index could point to a different controller.
        if (session.revision() != revision) {
            QMessageBox::warning(&dialog, title, translated("控制器已变化，请重新打开设置。"));
            return;
        }
        std::vector<std::uint32_t> limits;
        for (const QSpinBox* box : portBoxes)
            limits.push_back(std::uint32_t(box->value()));
        QString error;
        // The session is called directly so that a refusal can be reported over this dialog, which
        // then stays open for another try.
        const bool done = session.editDocument(
            title,
            [&](ProjectDocument& working) {
                return applyPortLampLimits(working, record, !hadControllers, std::uint64_t(std::max(index, 0)), limits);
            },
            &error, true);
        if (!done) {
            QMessageBox::warning(&dialog, title, translateUiText(error, english));
            return;
        }
        m_context.setCurrentController(QString::fromStdString(record.key), 0);
        m_context.refreshPanels();
        highlightPort(QString::fromStdString(record.key), 0);
        // The edit is the latest outcome: an earlier command's report no longer holds.
        m_context.statusLine()->showMessage(QStringLiteral("端口灯数上限已设置；可撤销。"));
        dialog.accept();
    });
    dialog.exec();
}

} // namespace orvane
