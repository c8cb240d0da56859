// The option group for wiring added lamps and its forecast.
#include "controllers/ui/CopiedWiringWidget.h"

#include "controllers/PortCapacity.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "model/ProjectDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace orvane {

namespace {

// Longest list of targets the summary spells out; with six targets it shows four and an ellipsis.
constexpr std::size_t ListedTargets = 4;

QString translated(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

template<typename Button>
Button* boundButton(QWidget* parent, const char* objectName, const char* source)
{
    auto* button = new Button(parent);
    button->setObjectName(QLatin1String(objectName));
    bindUiText(button, QString::fromUtf8(source), "text");
    return button;
}

QLabel* boundLabel(QWidget* parent, const char* source)
{
    auto* label = new QLabel(parent);
    bindUiText(label, QString::fromUtf8(source), "text");
    return label;
}

} // namespace

// Sets every control from the given options before connecting signals, so onOptionsChanged cannot
// fire during construction. The drawing model is the only entry when the project has no
// controllers, and it is also passed to the planner.
CopiedWiringWidget::CopiedWiringWidget(const ProjectDocument* document, const CopiedWiringOptions& options,
                                       ControllerRecord drawingModel, QWidget* parent)
    : QGroupBox(parent)
    , m_document(document)
    , m_drawingModel(std::move(drawingModel))
{
    setObjectName(QStringLiteral("CopiedWiringWidget"));
    setTitle(uiText("新增灯接线"));

    m_enabled = boundButton<QCheckBox>(this, "CopiedWiringEnabled", "为新增灯接线");
    m_continue = boundButton<QRadioButton>(this, "CopiedWiringContinue", "续联到末灯");
    m_nextPort = boundButton<QRadioButton>(this, "CopiedWiringNextPort", "当前控制器下一空闲端口");
    m_newController = boundButton<QRadioButton>(this, "CopiedWiringNewController", "新建控制器");
    m_expand = boundButton<QCheckBox>(this, "CopiedWiringExpand", "容量不足时增加同型号控制器");

    m_controller = new QComboBox(this);
    m_controller->setObjectName(QStringLiteral("CopiedWiringController"));
    const std::vector<ControllerRecord>& controllers = *this->document().controllers;
    // Each entry's data is the index that options() reports. With no controllers there is one
    // entry with -1, which refreshSourcePorts and updateSummary treat as having no source port.
    if (controllers.empty()) {
        m_controller->addItem(uiText("绘图型号 · %1").arg(QString::fromStdString(m_drawingModel.modelName)), -1);
    } else {
        const std::vector<int> numbers = controllerDisplayNumbers(controllers);
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            m_controller->addItem(
                QStringLiteral("C%1 · %2").arg(numbers[i]).arg(QString::fromStdString(controllers[i].modelName)),
                int(i));
        }
    }
    // Entries follow the controller list, so an entry's position equals its controller's index; a
    // given index outside the list selects the first entry.
    const bool givenFits = options.controllerIndex >= 0 && options.controllerIndex < m_controller->count();
    m_controller->setCurrentIndex(givenFits ? options.controllerIndex : 0);

    m_sourcePort = new QComboBox(this);
    m_sourcePort->setObjectName(QStringLiteral("CopiedWiringSourcePort"));
    refreshSourcePorts(options.sourcePortIndex);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("CopiedWiringSummary"));
    m_summary->setWordWrap(true);
    m_summary->setStyleSheet(QStringLiteral("color:#a9c8df;padding:3px 0;"));

    m_enabled->setChecked(options.mode != CopiedWiringOptions::NoWiring);
    m_expand->setChecked(options.expandWithSameModel);
    // Continuing needs an existing controller, so that mode with a negative index starts as a new
    // controller instead. NoWiring lands in the last branch: continuing is preselected for the
    // moment the user turns wiring on.
    if (options.mode == CopiedWiringOptions::NextFreePort)
        m_nextPort->setChecked(true);
    else if (options.mode == CopiedWiringOptions::NewController ||
             (options.mode == CopiedWiringOptions::ContinueAfterLastLamp && options.controllerIndex < 0))
        m_newController->setChecked(true);
    else
        m_continue->setChecked(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_continue);
    modes->addWidget(m_nextPort);
    modes->addWidget(m_newController);
    modes->addStretch();
    layout->addLayout(modes);
    auto* source = new QHBoxLayout;
    source->addWidget(boundLabel(this, "原控制器 / 新建型号"));
    source->addWidget(m_controller, 1);
    source->addWidget(boundLabel(this, "原端口"));
    source->addWidget(m_sourcePort);
    layout->addLayout(source);
    layout->addWidget(m_expand);
    layout->addWidget(m_summary);

    connect(m_controller, &QComboBox::currentIndexChanged, this, [this] {
        // The refill blocks the port box's signals, so a controller change leads to one
        // userChanged, not two; the old port choice gives way to the first port.
        refreshSourcePorts(0);
        userChanged();
    });
    connect(m_sourcePort, &QComboBox::currentIndexChanged, this, &CopiedWiringWidget::userChanged);
    connect(m_enabled, &QCheckBox::toggled, this, &CopiedWiringWidget::userChanged);
    connect(m_expand, &QCheckBox::toggled, this, &CopiedWiringWidget::userChanged);
    for (QRadioButton* button : {m_continue, m_nextPort, m_newController}) {
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked) // the button losing the tick reports the same change
                userChanged();
        });
    }

    updateSummary(0);
}

// Without a project, readers get one shared empty document, so the methods below need no null
// checks of their own.
const ProjectDocument& CopiedWiringWidget::document() const
{
    static const ProjectDocument empty;
    return m_document ? *m_document : empty;
}

// An unticked box wins over the radio buttons. The other fields are filled in every mode, and an
// empty port box gives port 0, as toInt turns its missing data into 0.
CopiedWiringOptions CopiedWiringWidget::options() const
{
    CopiedWiringOptions result;
    if (!m_enabled->isChecked())
        result.mode = CopiedWiringOptions::NoWiring;
    else if (m_newController->isChecked())
        result.mode = CopiedWiringOptions::NewController;
    else if (m_nextPort->isChecked())
        result.mode = CopiedWiringOptions::NextFreePort;
    else
        result.mode = CopiedWiringOptions::ContinueAfterLastLamp;
    result.controllerIndex = m_controller->currentData().toInt();
    result.sourcePortIndex = m_sourcePort->currentData().toInt();
    result.expandWithSameModel = m_expand->isChecked();
    return result;
}

// Lists the selected controller's ports and selects the wanted one, limited to the list: with 8
// ports, a request for index 9 gives 7 and a negative one gives 0. Signals stay blocked
// throughout, so a caller reports the change itself.
void CopiedWiringWidget::refreshSourcePorts(int portIndex)
{
    const QSignalBlocker blocker(m_sourcePort);
    m_sourcePort->clear();
    const int controllerIndex = m_controller->currentData().toInt();
    const std::vector<ControllerRecord>& controllers = *document().controllers;
    // The items were taken when the widget was built; a controller list changed since then
    // shows no ports rather than reading past it.
    if (controllerIndex < 0 || std::size_t(controllerIndex) >= controllers.size()) {
        m_sourcePort->addItem(QStringLiteral("—"), 0);
        return;
    }
    const ControllerRecord& controller = controllers[std::size_t(controllerIndex)];
    const QString item = uiText("P%1 · %2灯");
    for (int port = 0; port < controller.portCount; ++port) {
        // portRoutes may be shorter than portCount; a port without a route counts as 0 lamps.
        const std::size_t wired =
            std::size_t(port) < controller.portRoutes.size() ? controller.portRoutes[std::size_t(port)].size() : 0;
        m_sourcePort->addItem(item.arg(port + 1).arg(wired), port);
    }
    if (m_sourcePort->count() > 0)
        m_sourcePort->setCurrentIndex(portIndex < 0 ? 0 : std::min(portIndex, m_sourcePort->count() - 1));
}

// Names the lamp the new ones follow, and gives an empty text unless the mode is continuing and
// the chosen port has a route with lamps. A route of 11, 12, 15 gives #15. Both portCount and the
// size of portRoutes are checked, as the two can differ.
QString CopiedWiringWidget::continuationPrefix(const CopiedWiringOptions& options) const
{
    if (options.mode != CopiedWiringOptions::ContinueAfterLastLamp || options.controllerIndex < 0 ||
        options.sourcePortIndex < 0)
        return {};
    const std::vector<ControllerRecord>& controllers = *document().controllers;
    if (std::size_t(options.controllerIndex) >= controllers.size())
        return {};
    const ControllerRecord& controller = controllers[std::size_t(options.controllerIndex)];
    if (options.sourcePortIndex >= controller.portCount ||
        std::size_t(options.sourcePortIndex) >= controller.portRoutes.size())
        return {};
    const PortRoute& route = controller.portRoutes[std::size_t(options.sourcePortIndex)];
    if (route.empty())
        return {};
    return uiText("从末灯 #%1 接续 → ").arg(route.back());
}

// Stores the lamp count for later userChanged calls, adjusts the controls and shows the forecast.
// Returns false when the planner throws a standard exception, whose message then becomes the
// summary; turning wiring off counts as success.
bool CopiedWiringWidget::updateSummary(std::uint64_t lampCount)
{
    m_lampCount = lampCount;
    const CopiedWiringOptions current = options();
    const bool wiring = current.mode != CopiedWiringOptions::NoWiring;
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_continue, m_nextPort, m_newController, m_controller, m_expand})
        control->setEnabled(wiring);
    // The source port matters only when an existing controller is selected and the mode starts
    // from a port, so it is handled apart from the loop above.
    m_sourcePort->setEnabled(current.controllerIndex >= 0 &&
                             (current.mode == CopiedWiringOptions::ContinueAfterLastLamp ||
                              current.mode == CopiedWiringOptions::NextFreePort));
    if (!wiring) {
        bindUiText(m_summary, QStringLiteral("只生成新增灯，不分配控制器端口；原灯接线保持。"), "text");
        return true;
    }

    CopiedWiringPlan plan;
    try {
        plan = planCopiedWiring(document(), lampCount, current, m_drawingModel);
    } catch (const std::exception& error) {
        setLiteralUiText(m_summary, translated(QString::fromUtf8(error.what())), "text");
        return false;
    }

    // Added controllers take the next free display numbers. Only the source numbers count, so
    // the routes are not copied.
    const std::vector<ControllerRecord>& controllers = *document().controllers;
    // Records for the added controllers follow the existing ones with default values, so target
    // indices can run past the project's list: with two controllers and one added, index 2 is the
    // new one.
    std::vector<ControllerRecord> numbered(controllers.size() + plan.newControllerCount);
    for (std::size_t i = 0; i < controllers.size(); ++i)
        numbered[i].sourceControllerNumber = controllers[i].sourceControllerNumber;
    const std::vector<int> numbers = controllerDisplayNumbers(numbered);
    QStringList targets;
    const QString targetText = uiText("C%1/P%2 +%3灯");
    for (std::size_t i = 0; i < plan.targets.size() && i < ListedTargets; ++i) {
        const PortTarget& target = plan.targets[i];
        // An index outside the list is shown as C0 instead of being read.
        const int number = target.controllerIndex < numbers.size() ? numbers[target.controllerIndex] : 0;
        targets << targetText.arg(number).arg(target.portIndex + 1).arg(target.lampCount);
    }
    if (plan.targets.size() > ListedTargets)
        targets << QStringLiteral("…");

    const QString placed = targets.isEmpty() ? uiText("尚无新增灯。") : targets.join(QStringLiteral(" → "));
    const QString tail = uiText("；新增%1台控制器。原灯接线保持，跳过已占用的后续端口。").arg(plan.newControllerCount);
    // The parts are already translated and joined, so the result is set as literal text, unlike
    // the fixed sentence for wiring turned off, which is bound by its source.
    setLiteralUiText(m_summary, continuationPrefix(current) + placed + tail, "text");
    return true;
}

// Refreshes the forecast before the callback runs, so the owner finds a summary that matches
// options(). The last lamp count is reused, because a change of options does not alter it.
void CopiedWiringWidget::userChanged()
{
    updateSummary(m_lampCount);
    if (onOptionsChanged)
        onOptionsChanged();
}

} // namespace orvane
