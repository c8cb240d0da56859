// The line assignment page: an automatic plan the user can change line by line, previewed per
// line and per device port.
#include "controllers/ui/ControllerLineAssignmentPage.h"

#include "controllers/PortCapacity.h"
#include "controllers/ui/AssignmentDialogParts.h"
#include "controllers/ui/ControllerAssignmentDialog.h"
#include "i18n/ui/UiTextBindings.h"
#include "model/ProjectDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace orvane {

namespace {

template<typename Widget>
Widget* boundWidget(QWidget* parent, const char* objectName, const char* source)
{
    auto* widget = new Widget(parent);
    if (objectName)
        widget->setObjectName(QLatin1String(objectName));
    bindUiText(widget, QString::fromUtf8(source), "text");
    return widget;
}

QString lineLabel(int lineId)
{
    return QStringLiteral("Line%1").arg(lineId);
}

} // namespace

// Builds the widgets and gives them their first values before any signal is connected, so none of
// this setup starts a plan; the closing reloadProfiles then makes the first one.
ControllerLineAssignmentPage::ControllerLineAssignmentPage(QWidget* parent, const ProjectDocument* document,
                                                           const ControllerCatalog* catalog,
                                                           const std::vector<int>& lineIds, const std::string& modelId,
                                                           bool english)
    : QDialog(parent)
    , m_document(document)
    , m_catalog(catalog)
    , m_selectedLineIds(lineIds)
    , m_english(english)
{
    setObjectName(QStringLiteral("ControllerAssignmentDialog"));
    for (const LightGraph& line : *m_document->graphs) {
        for (const LightPoint& lamp : line.points)
            m_lineOfLamp.emplace_back(lamp.lampId, line.id);
    }
    std::sort(m_lineOfLamp.begin(), m_lineOfLamp.end());
    bindUiText(this, QStringLiteral("线路与设备端口分配"), "windowTitle");
    resize(1040, 720);

    const std::unordered_set<int> distinct(lineIds.begin(), lineIds.end());
    auto* header = new QLabel(this);
    header->setWordWrap(true);
    bindUiText(header,
               QStringLiteral("已选择 %1 条线路。每条线路使用一个端口；设备端口不足时自动增加同型号设备。")
                   .arg(distinct.size()),
               "text");

    m_model = new QComboBox(this);
    m_model->setObjectName(QStringLiteral("AssignmentModel"));
    fillModelChoices(m_model, *m_catalog, modelId);
    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("AssignmentProfile"));
    m_capacity = new QLabel(this);
    m_capacity->setObjectName(QStringLiteral("AssignmentCapacity"));
    m_capacity->setWordWrap(true);
    m_capacity->setMinimumHeight(40);
    m_capacity->setMinimumWidth(440);
    m_capacity->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* form = new QFormLayout;
    addUiFormRow(form, QStringLiteral("目标设备型号"), m_model);
    addUiFormRow(form, QStringLiteral("灯型 / 芯片"), m_profile);
    addUiFormRow(form, QStringLiteral("容量"), m_capacity);

    m_preferExisting = boundWidget<QCheckBox>(this, "AssignmentPreferExisting", "优先使用已有同型号、同灯型设备的空口");
    m_preferExisting->setChecked(true);
    m_auto = boundWidget<QPushButton>(this, "AssignmentAuto", "自动分配");
    m_addDevice = boundWidget<QPushButton>(this, "AssignmentAddDevice", "增加一台设备");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_auto);
    buttons->addWidget(m_addDevice);
    buttons->addStretch();

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("AssignmentPages"));
    // Other methods rely on these column positions: rebuildLineRows puts the device and port
    // selectors in columns 2 and 3, and refreshPreview writes the status into column 4.
    m_preview = assignmentTree(pages, QStringLiteral("AssignmentPreview"),
                               {pick("线路", "Line"), pick("灯数", "Lamps"), pick("目标设备", "Target device"),
                                pick("目标端口", "Target port"), pick("状态", "Status")},
                               {0, 2});
    m_preview->setRootIsDecorated(false);
    m_deviceTree = assignmentTree(pages, QStringLiteral("AssignmentDevices"),
                                  {pick("设备 / 端口", "Device / port"), pick("线路", "Line"), pick("灯数", "Lamps"),
                                   pick("端口容量", "Port capacity"), pick("状态", "Status")},
                                  {1});
    addUiTab(pages, m_preview, QStringLiteral("线路分配（可指定设备和端口）"));
    addUiTab(pages, m_deviceTree, QStringLiteral("设备端口总览（含全部空口）"));

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("AssignmentSummary"));
    m_summary->setWordWrap(true);
    auto* note = new QLabel(this);
    note->setWordWrap(true);
    bindUiText(note,
               QStringLiteral("可直接修改每条线路的设备和端口。空口为 0 灯；不拆线路、不覆盖未选线路。确认后一次提交，"
                              "可一次撤销。"),
               "text");

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_commit = box->button(QDialogButtonBox::Ok);
    m_commit->setObjectName(QStringLiteral("AssignmentCommit"));
    bindUiText(m_commit, QStringLiteral("确认分配"), "text");
    box->button(QDialogButtonBox::Cancel)->setText(pick("取消", "Cancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addLayout(form);
    layout->addWidget(m_preferExisting);
    layout->addLayout(buttons);
    layout->addWidget(pages, 1);
    layout->addWidget(m_summary);
    layout->addWidget(note);
    layout->addWidget(box);

    // Connected only now, when every widget the slots touch exists. Model, profile, preference and
    // the automatic button all lead to rebuildPlan, which discards manual edits; adding a device
    // keeps them.
    connect(m_model, &QComboBox::currentIndexChanged, this, &ControllerLineAssignmentPage::reloadProfiles);
    connect(m_profile, &QComboBox::currentIndexChanged, this, &ControllerLineAssignmentPage::rebuildPlan);
    connect(m_preferExisting, &QCheckBox::toggled, this, &ControllerLineAssignmentPage::rebuildPlan);
    connect(m_auto, &QPushButton::clicked, this, &ControllerLineAssignmentPage::rebuildPlan);
    connect(m_addDevice, &QPushButton::clicked, this, &ControllerLineAssignmentPage::addDevice);
    connect(box, &QDialogButtonBox::accepted, this, &ControllerLineAssignmentPage::confirm);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    reloadProfiles();
}

QString ControllerLineAssignmentPage::pick(const char* chinese, const char* english) const
{
    return QString::fromUtf8(m_english ? english : chinese);
}

void ControllerLineAssignmentPage::reloadProfiles()
{
    fillProfileChoices(m_profile, *m_catalog, m_model);
    // Called directly because refilling the profile box sends no index change when the index ends
    // up where it was, and the plan would then still belong to the old model.
    rebuildPlan();
}

// Starts over from the chosen model and profile: devices and line choices are overwritten by the
// automatic plan, so manual edits and added devices are lost. A standard exception from the
// template lookup, the planner or the two refreshes ends in showFailure.
void ControllerLineAssignmentPage::rebuildPlan()
{
    try {
        m_templateRecord = chosenTemplate(*m_document, *m_catalog, m_model, m_profile);
        bindUiText(m_capacity,
                   QStringLiteral("%1 个端口 · 端口上限 %2 灯 · 整机最多 %3 灯")
                       .arg(m_templateRecord.portCount)
                       .arg(portLimitText(m_templateRecord))
                       .arg(m_templateRecord.totalCapacity()),
                   "text");

        const ControllerAssignmentResult automatic = planLineAssignment(
            *m_document, m_selectedLineIds, m_templateRecord, m_preferExisting->isChecked(), newControllerKey);
        m_devices = automatic.controllers;
        m_lineChoices.clear();
        const std::unordered_set<int> selected(m_selectedLineIds.begin(), m_selectedLineIds.end());
        std::unordered_set<int> listed;
        for (const LightGraph& line : *m_document->graphs) {
            if (!selected.contains(line.id) || !listed.insert(line.id).second)
                continue;
            // No device and port -1 stand for a line without a row in the automatic plan. It still
            // gets a selector row, so the user can place it by hand.
            LineDeviceChoice choice{line.id, {}, -1};
            const auto row = std::find_if(automatic.rows.begin(), automatic.rows.end(),
                                          [&](const LineAssignmentRow& r) { return r.lineId == line.id; });
            if (row != automatic.rows.end()) {
                choice.deviceKey = row->controllerKey;
                choice.portIndex = row->portIndex;
            }
            m_lineChoices.push_back(std::move(choice));
        }
        rebuildLineRows();
        refreshPreview();
        // Must run after refreshPreview, which sets the same label and button from the manual
        // plan. Any message from the automatic plan blocks the commit until the user changes a
        // choice or adds a device and refreshPreview judges the plan again.
        if (!automatic.messages.empty()) {
            showSummary(m_summary, messageLines(automatic.messages), false);
            m_commit->setEnabled(false);
        }
    } catch (const std::exception& error) {
        showFailure(QString::fromUtf8(error.what()));
    }
}

// Leaves nothing of the earlier plan behind, so plan(), devices() and lineChoices() are empty.
// Adding a device is blocked too, as the template record may belong to an earlier choice; the next
// successful rebuildPlan sets that button again through refreshPreview.
void ControllerLineAssignmentPage::showFailure(const QString& message)
{
    m_plan = {};
    m_devices.clear();
    m_lineChoices.clear();
    m_preview->clear();
    m_deviceTree->clear();
    showSummary(m_summary, {message}, false);
    m_commit->setEnabled(false);
    m_addDevice->setEnabled(false);
}

void ControllerLineAssignmentPage::rebuildLineRows()
{
    // While this is set, chooseDevice and the port handler ignore selector signals, so tearing
    // down and filling rows cannot alter m_lineChoices or start a preview.
    m_rebuilding = true;
    m_preview->clear();
    const std::unordered_map<std::string, int> numbers = displayNumbersByKey(m_devices);
    std::unordered_map<int, const LightGraph*> lines;
    for (const LightGraph& line : *m_document->graphs)
        lines.emplace(line.id, &line);

    for (std::size_t i = 0; i < m_lineChoices.size(); ++i) {
        const LineDeviceChoice& choice = m_lineChoices[i];
        const LightGraph* line = lines.at(choice.lineId);
        auto* row = new QTreeWidgetItem(
            m_preview,
            QStringList{QStringLiteral("%1 · %2").arg(lineLabel(line->id), QString::fromStdString(line->name)),
                        QString::number(line->points.size()), QString(), QString(), QString()});

        auto* device = new QComboBox(m_preview);
        device->setObjectName(QStringLiteral("AssignmentDevice_%1").arg(choice.lineId));
        addComboUiItem(device, QStringLiteral("请选择设备"), QString());
        for (const ControllerRecord& candidate : m_devices) {
            // Only devices matching the template in both model and profile can be chosen; the
            // others stay in m_devices for the overview and the numbering.
            if (candidate.modelId != m_templateRecord.modelId || candidate.profileId != m_templateRecord.profileId)
                continue;
            device->addItem(QStringLiteral("C%1 · %2")
                                .arg(numbers.at(candidate.key))
                                .arg(QString::fromStdString(candidate.modelName)),
                            QString::fromStdString(candidate.key));
        }
        // findData gives -1 for a key that is not offered, and max turns that into 0, the entry
        // asking for a device.
        device->setCurrentIndex(std::max(0, device->findData(QString::fromStdString(choice.deviceKey))));

        auto* port = new QComboBox(m_preview);
        port->setObjectName(QStringLiteral("AssignmentPort_%1").arg(choice.lineId));
        for (int p = 0; p < m_templateRecord.portCount; ++p)
            port->addItem(QStringLiteral("P%1").arg(p + 1), p);
        // A port of -1 or one beyond the model's range shows P1 while the stored choice stays as
        // it is; chooseDevice raises -1 to 0 once a device is picked, so that display and choice
        // agree.
        port->setCurrentIndex(choice.portIndex >= 0 && choice.portIndex < m_templateRecord.portCount ? choice.portIndex
                                                                                                     : 0);

        m_preview->setItemWidget(row, 2, device);
        m_preview->setItemWidget(row, 3, port);
        // Connected after the initial index is set, so filling a row does not count as a user's
        // change. The handlers hold the position i, not a reference, because each rebuildPlan
        // refills m_lineChoices.
        connect(device, &QComboBox::currentIndexChanged, this,
                [this, i, device] { chooseDevice(i, device->currentData().toString()); });
        connect(port, &QComboBox::currentIndexChanged, this, [this, i, port] {
            if (m_rebuilding || i >= m_lineChoices.size())
                return;
            m_lineChoices[i].portIndex = port->currentData().toInt();
            refreshPreview();
        });
    }
    m_rebuilding = false;
}

// Changes one choice and refreshes the preview without rebuilding the rows, so the selector whose
// signal is being handled stays alive. Moving a line to another device keeps its port index.
void ControllerLineAssignmentPage::chooseDevice(std::size_t choice, const QString& key)
{
    if (m_rebuilding || choice >= m_lineChoices.size())
        return;
    m_lineChoices[choice].deviceKey = key.toStdString();
    m_lineChoices[choice].portIndex = std::max(0, m_lineChoices[choice].portIndex);
    refreshPreview();
}

// Plans the current choices as they stand and sets both trees, the summary and the two buttons
// from the result. The rows must already match m_lineChoices, so rebuildLineRows runs first
// whenever the list changes.
void ControllerLineAssignmentPage::refreshPreview()
{
    std::unordered_set<std::string> projectKeys;
    for (const ControllerRecord& controller : *m_document->controllers)
        projectKeys.insert(controller.key);
    // The planner already gets the project through the document, so only devices with a key
    // unknown there are passed as new. With project keys a and b and candidates a, b and c, only c
    // is handed over.
    std::vector<ControllerRecord> newDevices;
    for (const ControllerRecord& device : m_devices) {
        if (!projectKeys.contains(device.key))
            newDevices.push_back(device);
    }
    m_plan = planManualLineAssignment(*m_document, m_selectedLineIds, m_templateRecord, newDevices, m_lineChoices);

    std::unordered_set<int> placed;
    for (const LineAssignmentRow& row : m_plan.rows)
        placed.insert(row.lineId);
    // Row i belongs to choice i, since rebuildLineRows adds the rows in that order; the second
    // bound guards against a shorter choice list.
    for (int i = 0; i < m_preview->topLevelItemCount() && std::size_t(i) < m_lineChoices.size(); ++i) {
        m_preview->topLevelItem(i)->setText(4, placed.contains(m_lineChoices[std::size_t(i)].lineId)
                                                   ? pick("有效", "Valid")
                                                   : pick("需调整", "Needs adjustment"));
    }

    // Device overview: the planned routes where the plan has the device, else the device as it is.
    m_deviceTree->clear();
    const std::vector<int> numbers = controllerDisplayNumbers(m_devices);
    std::unordered_map<std::string, const ControllerRecord*> planned;
    for (const ControllerRecord& controller : m_plan.controllers)
        planned.emplace(controller.key, &controller);
    std::unordered_set<std::string> chosen;
    for (const LineDeviceChoice& choice : m_lineChoices)
        chosen.insert(choice.deviceKey);

    QList<QTreeWidgetItem*> deviceRows;
    std::vector<bool> expand;
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        const auto found = planned.find(m_devices[d].key);
        const ControllerRecord& device = found != planned.end() ? *found->second : m_devices[d];
        auto* top = new QTreeWidgetItem(QStringList{
            QStringLiteral("C%1 · %2").arg(numbers[d]).arg(QString::fromStdString(device.modelName)), QString(),
            QString(), QString(),
            projectKeys.contains(device.key) ? pick("已有设备", "Existing device") : pick("新增设备", "New device")});
        for (std::size_t port = 0; port < device.portRoutes.size(); ++port) {
            const PortRoute& route = device.portRoutes[port];
            QStringList labels;
            std::unordered_set<int> seen;
            for (const std::uint64_t lampId : route) {
                const auto line = std::lower_bound(m_lineOfLamp.begin(), m_lineOfLamp.end(),
                                                   std::pair<std::uint64_t, int>(lampId, INT_MIN));
                if (line != m_lineOfLamp.end() && line->first == lampId && seen.insert(line->second).second)
                    labels << lineLabel(line->second);
            }
            new QTreeWidgetItem(top, QStringList{QStringLiteral("P%1").arg(port + 1), labels.join(QStringLiteral(", ")),
                                                 QString::number(route.size()),
                                                 QString::number(device.effectivePortLimit(port)),
                                                 route.empty() ? pick("未使用", "Unused") : pick("使用中", "In use")});
        }
        deviceRows << top;
        expand.push_back(chosen.contains(device.key));
    }
    m_deviceTree->addTopLevelItems(deviceRows);
    // Expanding waits until the items are in the tree, because QTreeWidgetItem ignores setExpanded
    // while it belongs to no tree.
    for (qsizetype i = 0; i < deviceRows.size(); ++i)
        deviceRows[i]->setExpanded(expand[std::size_t(i)]);

    const bool valid = m_plan.isValid();
    if (!m_plan.messages.empty()) {
        showSummary(m_summary, messageLines(m_plan.messages), valid);
    } else {
        // Counts distinct devices: three lines, two on C1 and one on C2, are reported as three
        // lines on two devices. Lines without a device add nothing.
        std::unordered_set<std::string> usedDevices;
        for (const LineDeviceChoice& choice : m_lineChoices) {
            if (!choice.deviceKey.empty())
                usedDevices.insert(choice.deviceKey);
        }
        showSummary(m_summary,
                    {QStringLiteral("所选 %1 条线路使用 %2 台设备；新增 %3 台；工程共 %4 台。未使用端口为 0 灯。")
                         .arg(m_lineChoices.size())
                         .arg(usedDevices.size())
                         .arg(m_plan.newControllerCount)
                         .arg(m_plan.controllers.size())},
                    valid);
    }
    m_commit->setEnabled(valid);
    m_addDevice->setEnabled(m_devices.size() < ControllerRecord::MaxControllers);
}

// Copies the template, so the new device passes the model and profile filter, but gives it its own
// key and empty ports. The choices are untouched: no line moves to it until the user picks it.
void ControllerLineAssignmentPage::addDevice()
{
    if (m_devices.size() >= ControllerRecord::MaxControllers)
        return;
    ControllerRecord device = m_templateRecord;
    device.key = newControllerKey();
    // A negative port count would turn into a huge size in the cast, so it is raised to 0 first.
    device.portRoutes.assign(std::size_t(std::max(device.portCount, 0)), {});
    m_devices.push_back(std::move(device));
    rebuildLineRows();
    refreshPreview();
}

// Closes the dialog without touching the project; the accepted assignment stays readable through
// plan().
void ControllerLineAssignmentPage::confirm()
{
    // The button may be disabled by the automatic plan's refusals while the last preview is valid.
    if (m_plan.isValid() && m_commit->isEnabled())
        accept();
}

} // namespace orvane
