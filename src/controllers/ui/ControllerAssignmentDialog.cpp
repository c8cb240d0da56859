// The entry of the batch controller dialogs and the model conversion dialog.
#include "controllers/ui/ControllerAssignmentDialog.h"

#include "controllers/PortCapacity.h"
#include "controllers/ui/AssignmentDialogParts.h"
#include "controllers/ui/ControllerLineAssignmentPage.h"
#include "model/ProjectDocument.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

#include <exception>
#include <unordered_set>

namespace orvane {

namespace {

// The conversion dialog: the chosen model and profile, the plan of converting the selected
// controllers to it, and the last plan for the caller.
class ConversionDialog {
public:
    // Builds the widgets, connects them and computes a first plan, so the preview is filled before
    // run() opens the dialog. The document and the catalog are held by reference and must outlive
    // this object, while the keys are copied.
    ConversionDialog(QWidget* parent, const ProjectDocument& document, const ControllerCatalog& catalog,
                     const std::vector<std::string>& controllerKeys, const std::string& modelId, bool english)
        : m_document(document)
        , m_catalog(catalog)
        , m_keys(controllerKeys)
        , m_english(english)
        , m_dialog(parent)
    {
        m_dialog.setObjectName(QStringLiteral("ControllerAssignmentDialog"));
        m_dialog.setWindowTitle(pick("转换控制器型号", "Convert controller models"));
        m_dialog.resize(850, 600);

        // A selection of ports can carry the same controller key several times. Ports P1 and P2 of
        // one controller give two keys but count as 1 in the heading.
        const std::unordered_set<std::string> distinct(controllerKeys.begin(), controllerKeys.end());
        auto* heading = new QLabel(pick("按控制器实例转换：已选择 %1 台；选中同台多个端口只转换一次。",
                                        "Convert %1 controller instances; multiple selected ports of one controller "
                                        "count once.")
                                       .arg(distinct.size()),
                                   &m_dialog);
        heading->setWordWrap(true);

        m_model = new QComboBox(&m_dialog);
        m_model->setObjectName(QStringLiteral("AssignmentModel"));
        fillModelChoices(m_model, catalog, modelId);
        m_profile = new QComboBox(&m_dialog);
        m_profile->setObjectName(QStringLiteral("AssignmentProfile"));
        m_capacity = new QLabel(&m_dialog);
        m_capacity->setObjectName(QStringLiteral("AssignmentCapacity"));
        m_capacity->setWordWrap(true);
        auto* form = new QFormLayout;
        form->addRow(pick("目标控制器型号", "Target controller model"), m_model);
        form->addRow(pick("灯型 / 芯片", "LED / chip profile"), m_profile);
        form->addRow(pick("容量", "Capacity"), m_capacity);

        m_preview =
            assignmentTree(&m_dialog, QStringLiteral("AssignmentPreview"),
                           {pick("线路 / 原端口", "Line / source port"), pick("目标控制器", "Target controller"),
                            pick("目标端口", "Target port"), pick("灯数", "Lamps"), pick("状态", "Status")},
                           {0});
        m_preview->setRootIsDecorated(false);

        m_summary = new QLabel(&m_dialog);
        m_summary->setObjectName(QStringLiteral("AssignmentSummary"));
        m_summary->setWordWrap(true);
        auto* note =
            new QLabel(pick("整条线路不拆分；端口或整机容量不足时新增同型号控制器。预览不修改工程，确认后一次提交，"
                            "可一次撤销。",
                            "Lines are never split. Port or total capacity overflow creates another controller. "
                            "Preview does not modify the project; confirmation is one undoable edit."),
                       &m_dialog);
        note->setWordWrap(true);

        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &m_dialog);
        m_commit = box->button(QDialogButtonBox::Ok);
        m_commit->setObjectName(QStringLiteral("AssignmentCommit"));
        m_commit->setText(pick("确认转换", "Confirm conversion"));
        box->button(QDialogButtonBox::Cancel)->setText(pick("取消", "Cancel"));

        auto* layout = new QVBoxLayout(&m_dialog);
        layout->addWidget(heading);
        layout->addLayout(form);
        layout->addWidget(m_preview, 1);
        layout->addWidget(m_summary);
        layout->addWidget(note);
        layout->addWidget(box);

        // Connected only now because both handlers end in refresh(), which writes to the preview,
        // the summary, the capacity label and the commit button. All of them must exist by then,
        // and filling the model combo above must not trigger a plan.
        QObject::connect(m_model, &QComboBox::currentIndexChanged, &m_dialog, [this] { reloadProfiles(); });
        QObject::connect(m_profile, &QComboBox::currentIndexChanged, &m_dialog, [this] { refresh(); });
        // Ok closes the dialog only while the current plan is valid, whatever state the button is
        // in.
        QObject::connect(box, &QDialogButtonBox::accepted, &m_dialog, [this] {
            if (m_plan.isValid())
                m_dialog.accept();
        });
        QObject::connect(box, &QDialogButtonBox::rejected, &m_dialog, &QDialog::reject);

        // The model was chosen before the signals were connected, so the first profile list and
        // the first plan have to be requested by hand.
        reloadProfiles();
    }

    // Returns the plan that the last refresh() stored, which is the one the preview showed, and
    // does not compute it again. Cancelling or an invalid plan gives nullopt.
    std::optional<ControllerAssignmentResult> run()
    {
        if (m_dialog.exec() != QDialog::Accepted || !m_plan.isValid())
            return std::nullopt;
        return m_plan;
    }

private:
    QString pick(const char* chinese, const char* english) const
    {
        return QString::fromUtf8(m_english ? english : chinese);
    }

    void reloadProfiles()
    {
        // The profile combo stays silent while it is filled, so the explicit refresh() below is
        // the only one for a change of model.
        fillProfileChoices(m_profile, m_catalog, m_model);
        refresh();
    }

    // Recomputes everything that depends on the two combos: the template record, the capacity
    // text, the plan, its rows, the summary and the state of the commit button. It only reads the
    // document. Errors thrown on the way end in the catch block, so none of them reaches the Qt
    // signal that called it.
    void refresh()
    {
        // Cleared before anything can throw, so a refused choice does not keep the rows of the
        // previous plan on screen.
        m_preview->clear();
        try {
            const ControllerRecord target = chosenTemplate(m_document, m_catalog, m_model, m_profile);
            QString capacity =
                pick("%1 端口 · 端口上限 %2 灯 · 整机 %3 灯", "%1 ports · port limits %2 lamps · %3 lamps total")
                    .arg(target.portCount)
                    .arg(portLimitText(target))
                    .arg(target.totalCapacity());
            // A zero here marks a model without a total limit of its own. The suffix tells the
            // user that the total shown was added up from the ports.
            if (target.maxPixelsTotal == 0)
                capacity += pick("（目录未单列整机限额，按端口容量总和计算）",
                                 " (catalog has no separate total limit; sum of port capacities)");
            m_capacity->setText(capacity);

            // The key generator is passed as a function for the controllers that the plan adds.
            // Its keys are random, so planning the same choice again would not reproduce them, and
            // the stored plan must be the one handed to the caller.
            m_plan = convertControllerModels(m_document, m_keys, target, newControllerKey);
            // Source and target numbers come from different lists, the project as it is and the
            // project as planned. A key must be looked up in the map of its own side, because its
            // number can differ between the two.
            const std::unordered_map<std::string, int> sourceNumbers = displayNumbersByKey(*m_document.controllers);
            const std::unordered_map<std::string, int> targetNumbers = displayNumbersByKey(m_plan.controllers);
            // A key that is not in the map is shown as number 0 and does not throw. The maps are
            // const, so operator[] could not be used here.
            const auto number = [](const std::unordered_map<std::string, int>& numbers, const std::string& key) {
                const auto found = numbers.find(key);
                return found != numbers.end() ? found->second : 0;
            };
            QList<QTreeWidgetItem*> rows;
            for (const LineAssignmentRow& row : m_plan.rows) {
                // Port indexes count from 0 and are shown from 1: a row from port index 0 of
                // controller 2 to port index 3 of controller 5 reads C2-P1, C5, P4.
                rows << new QTreeWidgetItem(
                    QStringList{QStringLiteral("C%1-P%2")
                                    .arg(number(sourceNumbers, row.sourceControllerKey))
                                    .arg(row.sourcePortIndex + 1),
                                QStringLiteral("C%1").arg(number(targetNumbers, row.controllerKey)),
                                QStringLiteral("P%1").arg(row.portIndex + 1), QString::number(row.lampCount),
                                row.targetIsNew ? pick("新建", "New") : pick("保留 / 复用", "Retained / reused")});
            }
            // The items were created without a parent, and the tree takes ownership of them here.
            m_preview->addTopLevelItems(rows);

            const bool valid = m_plan.isValid();
            // Messages replace the totals as soon as there is one, even if the plan is valid. The
            // colour follows validity alone, so a valid plan with messages is listed without the
            // refusal style.
            showSummary(m_summary,
                        m_plan.messages.empty()
                            ? QStringList{pick("预计工程共 %1 台；新建 %2 台；保留 %3 路已接线线路。",
                                               "Project total: %1 controllers; %2 new; %3 already assigned lines "
                                               "preserved.")
                                              .arg(m_plan.controllers.size())
                                              .arg(m_plan.newControllerCount)
                                              .arg(m_plan.preservedLineCount)}
                            : messageLines(m_plan.messages),
                        valid);
            m_commit->setEnabled(valid);
        } catch (const std::exception& error) {
            // Drops the plan of the earlier choice. Otherwise m_plan would still hold a result
            // that no longer matches the selected model and profile, and the accept handler and
            // run() both rely on it.
            m_plan = {};
            showSummary(m_summary, {QString::fromUtf8(error.what())}, false);
            m_commit->setEnabled(false);
        }
    }

    const ProjectDocument& m_document;
    const ControllerCatalog& m_catalog;
    std::vector<std::string> m_keys;
    bool m_english;
    QDialog m_dialog;
    // The widget pointers below do not own anything. The widgets belong to m_dialog through Qt's
    // parent chain and go away with it.
    QComboBox* m_model = nullptr;
    QComboBox* m_profile = nullptr;
    QLabel* m_capacity = nullptr;
    QTreeWidget* m_preview = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_commit = nullptr;
    // Written only by refresh(); the accept handler and run() read it.
    ControllerAssignmentResult m_plan;
};

} // namespace

// Compares each limit with that of port 0 while collecting the texts. Limits of 1024, 1024 give
// "1024", and 1024, 512 give "1024/512".
QString portLimitText(const ControllerRecord& record)
{
    // Keeps the lookup of port 0 and limits.front() below valid, since both need at least one
    // port.
    if (record.portCount < 1)
        return {};
    QStringList limits;
    bool equal = true;
    const std::uint64_t first = record.effectivePortLimit(0);
    for (std::size_t port = 0; port < std::size_t(record.portCount); ++port) {
        const std::uint64_t limit = record.effectivePortLimit(port);
        equal = equal && limit == first;
        limits << QString::number(limit);
    }
    return equal ? limits.front() : limits.join(QLatin1Char('/'));
}

std::string newControllerKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::optional<ControllerAssignmentResult>
showControllerAssignmentDialog(QWidget* parent, const ProjectDocument& document, const ControllerCatalog& catalog,
                               const std::vector<int>& lineIds, const std::vector<std::string>& controllerKeys,
                               bool conversion, const std::string& modelId, bool english)
{
    // The temporary dialog lives until the end of this statement, so it outlasts the modal loop
    // inside run(), and the returned plan is a copy that does not depend on it.
    if (conversion)
        return ConversionDialog(parent, document, catalog, controllerKeys, modelId, english).run();
    ControllerLineAssignmentPage page(parent, &document, &catalog, lineIds, modelId, english);
    // Same contract as ConversionDialog::run(): an accepted page whose plan is not valid counts as
    // cancelled.
    if (page.exec() != QDialog::Accepted || !page.plan().isValid())
        return std::nullopt;
    return page.plan();
}

} // namespace orvane
