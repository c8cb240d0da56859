// The sidebar: project browser (controller and effect trees) and the properties page with the
// inspector tabs Geometry, Controller, Sampling, History, Output and Layers.
#include "app/workbench/Workbench.h"

#include "app/canvas/LightCanvasWidget.h"
#include "controllers/ui/ProjectTreePanel.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "i18n/UiText.h"
#include "layout/ui/LayerPanel.h"
#include "i18n/ui/UiTextBindings.h"
#include "app/MainWindowForm.h"
#include "media/ui/EncoderStatusControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Builds the sidebar as a stack of two pages, the project browser and the properties page, and
// keeps the widgets that other code needs in members of Workbench. buildSidebar makes the browser
// first, so the callbacks it hands to the project tree refer to a model selector that
// buildControllerForm creates only afterwards. Buttons come from createToolButton, which ties them
// to their action codes, so the forms hold no click handling of their own. A change of model flows
// through refreshChipChoices into the chip selector. fitSidebarToContents measures the finished
// widgets and therefore needs both the sidebar and the inspector.
QScrollArea* scrollAround(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

QFormLayout* formLayout(QWidget* widget, int verticalSpacing)
{
    auto* form = new QFormLayout(widget);
    form->setContentsMargins(12, 16, 12, 16);
    form->setVerticalSpacing(verticalSpacing);
    return form;
}

} // namespace

// Stacks a row of two switch buttons over the pages. The width limits of 300 and 420 are only
// starting values, which fitSidebarToContents raises when the contents need more room.
QWidget* Workbench::buildSidebar(QWidget* parent)
{
    m_sidebar = new QWidget(parent);
    m_sidebar->setObjectName(QStringLiteral("WorkbenchSidebar"));
    m_sidebar->setMinimumWidth(300);
    m_sidebar->setMaximumWidth(420);
    auto* layout = new QVBoxLayout(m_sidebar);
    layout->setContentsMargins(4, 6, 4, 0);
    layout->setSpacing(6);

    auto* switchRow = new QWidget(m_sidebar);
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(4);
    switchLayout->addWidget(createToolButton(switchRow, QStringLiteral("工程浏览"), ActionCode::ProjectBrowser, false));
    switchLayout->addWidget(createToolButton(switchRow, QStringLiteral("属性参数"), ActionCode::Properties, false));
    layout->addWidget(switchRow);

    m_sidebarStack = new QStackedWidget(m_sidebar);
    // The order of these two calls fixes the page indexes: 0 is the project browser, 1 the
    // properties page.
    m_sidebarStack->addWidget(buildProjectBrowser(m_sidebarStack));
    m_sidebarStack->addWidget(buildPropertiesPage(m_sidebarStack));
    layout->addWidget(m_sidebarStack, 1);

    // Lets the Workbench see the sidebar's events before the sidebar handles them.
    m_sidebar->installEventFilter(this);
    return m_sidebar;
}

// Widens the sidebar to the larger of its layout's minimum and the full tab row with the margins
// around it. With outer margins of 4 and 4 and page margins of 0, a tab row of 400 needs 408,
// giving limits of 408 and 420; a row of 430 needs 438, and both limits become 438.
void Workbench::fitSidebarToContents()
{
    if (!m_sidebar || !m_inspector)
        return;
    const QMargins outer = m_sidebar->layout()->contentsMargins();
    // The inspector's direct parent must be the page that carries the layout. Putting a widget
    // without a layout between them would make layout() null here.
    const QMargins page = m_inspector->parentWidget()->layout()->contentsMargins();
    const int tabRow =
        m_inspector->tabBar()->sizeHint().width() + outer.left() + outer.right() + page.left() + page.right();
    const int needed = std::max(m_sidebar->layout()->minimumSize().width(), tabRow);
    // The floors of 300 and 420 keep short captions from narrowing the sidebar, and raising both
    // limits by the same need keeps the maximum from falling below the minimum.
    m_sidebar->setMinimumWidth(std::max(300, needed));
    m_sidebar->setMaximumWidth(std::max(420, needed));
}

// Puts the controller tree above the effect tree, with the effect buttons below. The effect tree
// is only created here; its link to the effect selector is made in connectTimelineHandlers.
QWidget* Workbench::buildProjectBrowser(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    ProjectTreePanel::CatalogChoice choice;
    // The panel gets the address of the member, not a copy, so the catalog must stay alive as long
    // as the panel uses it.
    choice.catalog = &m_catalog;
    // Both callbacks read the selectors when called, not now. They must not run before
    // buildControllerForm has created m_modelSelector, which is still missing at this point.
    choice.modelId = [this] { return m_modelSelector->currentData().toString().toStdString(); };
    choice.record = [this] { return controllerFromCatalogSelection(); };
    m_projectTree = new ProjectTreePanel(*this, std::move(choice), page);
    layout->addWidget(m_projectTree->tree());

    m_effectTree = new QTreeWidget(page);
    m_effectTree->setObjectName(QStringLiteral("WorkbenchEffectTree"));
    m_effectTree->setHeaderHidden(true);
    layout->addWidget(m_effectTree);

    auto* effectButtons = new QWidget(page);
    auto* buttonRow = new QHBoxLayout(effectButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(4);
    // The two buttons belong to the main window's form. Adding them to this row moves them under
    // effectButtons, while other code still reaches them through m_form.
    buttonRow->addWidget(m_form->addEffectButton);
    buttonRow->addWidget(m_form->removeEffectButton);
    layout->addWidget(effectButtons);
    return page;
}

// Fills the inspector with its six tabs in display order. The drawing tool must exist before this
// runs, because its panel becomes the first tab.
QWidget* Workbench::buildPropertiesPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(page);
    bindUiText(title, QStringLiteral("属性"), "text");
    layout->addWidget(title);

    m_inspector = new QTabWidget(page);
    m_inspector->setObjectName(QStringLiteral("WorkbenchInspector"));
    // The tab row never scrolls or elides: the sidebar grows until every caption fits whole
    // (fitSidebarToContents).
    m_inspector->tabBar()->setUsesScrollButtons(false);
    m_inspector->setElideMode(Qt::ElideNone);
    DrawingToolPanel* drawingPanel = m_drawingTool->buildPanel(m_inspector);
    connect(m_form->canvasWidget, &LightCanvasWidget::selectionChanged, drawingPanel,
            &DrawingToolPanel::showSelectionCount);
    m_drawingTool->updateBezierToolHints();
    addUiTab(m_inspector, scrollAround(drawingPanel, m_inspector), QStringLiteral("造型"));
    addUiTab(m_inspector, scrollAround(buildControllerForm(m_inspector), m_inspector), QStringLiteral("控制器"));
    addUiTab(m_inspector, scrollAround(buildSamplingForm(m_inspector), m_inspector), QStringLiteral("采样"));
    // The list scrolls by itself, so unlike the other tabs it is not wrapped in a scroll area.
    m_historyList = new QListWidget(m_inspector);
    addUiTab(m_inspector, m_historyList, QStringLiteral("历史"));
    m_outputLabel = new QLabel(m_inspector);
    // With wrapping, long output grows downwards inside the scroll area instead of asking for more
    // width.
    m_outputLabel->setWordWrap(true);
    addUiTab(m_inspector, scrollAround(m_outputLabel, m_inspector), QStringLiteral("输出"));
    m_layerPanel = new LayerPanel(*this, m_inspector);
    followEncoderStatus(m_encoderStatus, m_layerPanel->includeInVideoBox());
    connect(m_layerPanel, &LayerPanel::calibrationRequested, this, &Workbench::startImageCalibration);
    addUiTab(m_inspector, scrollAround(m_layerPanel, m_inspector), QStringLiteral("图层"));
    layout->addWidget(m_inspector, 1);
    return page;
}

// Builds the model and chip selectors, then the action buttons and the lamp lookup. Each model
// item carries its modelId as data, which is what the chip lookup and the project tree's callback
// read back.
QWidget* Workbench::buildControllerForm(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    QFormLayout* form = formLayout(panel, 16);

    m_modelSelector = new QComboBox(panel);
    m_modelSelector->setObjectName(QStringLiteral("WorkbenchModel"));
    for (const ControllerModel& model : m_catalog.models)
        m_modelSelector->addItem(model.modelName, model.modelId);
    const int preferred = m_modelSelector->findData(QStringLiteral("vq-px-8w"));
    // Prefers one model, falls back to the first, and keeps -1 for an empty list. If findData
    // gives 3, index 3 is chosen; if it gives -1 with five models, index 0; with no models, -1
    // stays and nothing is selected.
    m_modelSelector->setCurrentIndex(preferred >= 0 || m_modelSelector->count() == 0 ? preferred : 0);
    addUiFormRow(form, QStringLiteral("型号"), m_modelSelector);

    m_profileSelector = new QComboBox(panel);
    m_profileSelector->setObjectName(QStringLiteral("WorkbenchProfile"));
    addUiFormRow(form, QStringLiteral("芯片"), m_profileSelector);
    // Filled by hand once, because the model index was set above before any signal was connected.
    refreshChipChoices();
    // currentIndexChanged also fires for changes made by code, so the chips always follow the
    // model. The activated signal fires only for a user's choice and comes after the index change,
    // so showControllerChoice finds the chip list already rebuilt.
    connect(m_modelSelector, &QComboBox::currentIndexChanged, this, &Workbench::refreshChipChoices);
    connect(m_modelSelector, &QComboBox::activated, this, &Workbench::showControllerChoice);
    connect(m_profileSelector, &QComboBox::activated, this, &Workbench::showControllerChoice);

    // A catalog error is shown as a row of the form, and building goes on with whatever models the
    // catalog holds.
    if (!m_catalog.errorText.isEmpty()) {
        auto* error = new QLabel(panel);
        error->setWordWrap(true);
        bindUiText(error, m_catalog.errorText, "text");
        form->addRow(error);
    }

    struct Entry {
        ActionCode code;
        const char* caption;
    };
    const Entry controllerButtons[] = {{ActionCode::LineAndPortAssignment, "线路与端口分配"},
                                       {ActionCode::PortLampLimits, "端口灯数上限…"},
                                       {ActionCode::AddController, "增加控制器"},
                                       {ActionCode::PreviewPortMapping, "预览端口映射"},
                                       {ActionCode::ApplyModelConversion, "应用型号转换"}};
    for (const Entry& entry : controllerButtons) {
        QToolButton* button = createToolButton(panel, QString::fromUtf8(entry.caption), entry.code, false);
        // Replaces the name made from the action code that createToolButton has just set.
        if (entry.code == ActionCode::LineAndPortAssignment)
            button->setObjectName(QStringLiteral("WorkbenchControllerAssignment"));
        form->addRow(button);
    }

    m_lampSequence = new QLineEdit(QStringLiteral("1"), panel);
    m_lampSequence->setObjectName(QStringLiteral("WorkbenchLampSequence"));
    addUiFormRow(form, QStringLiteral("灯序"), m_lampSequence);
    form->addRow(createToolButton(panel, QStringLiteral("定位灯"), ActionCode::LocateLamp, false));
    return panel;
}

// Rebuilds the chip list for the current model. The earlier chip choice is not carried over: the
// combo box selects the first item added after the clear, or nothing if the model has no chips.
void Workbench::refreshChipChoices()
{
    if (!m_profileSelector || !m_modelSelector)
        return;
    // Clearing and refilling change the current index more than once; the blocker keeps listeners
    // from seeing those passing states.
    const QSignalBlocker blocker(m_profileSelector);
    m_profileSelector->clear();
    const QString modelId = m_modelSelector->currentData().toString();
    for (const ControllerChip& chip : m_catalog.chipsForModel(modelId))
        m_profileSelector->addItem(chip.chipName, chip.profileId);
}

// Builds the sampling mode, the mapping fields and their buttons. The edits are stored by position
// in m_samplingEdits, so code that reads them depends on the order of the table below.
QWidget* Workbench::buildSamplingForm(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    QFormLayout* form = formLayout(panel, 18);

    m_samplingMode = new QComboBox(panel);
    m_samplingMode->setObjectName(QStringLiteral("ViewSamplingMode"));
    addComboUiItem(m_samplingMode, QStringLiteral("灯心取色"));
    addComboUiItem(m_samplingMode, QStringLiteral("采样格心取色"));
    addUiFormRow(form, QStringLiteral("采样方式"), m_samplingMode);

    struct Field {
        const char* caption;
        const char* value;
    };
    // The positions are the contract: left, top, width and height of the mapping, then the
    // sampling grid's spacing and its origin X and Y. Reordering rows changes what each stored
    // edit means.
    const Field fields[] = {{"映射左边", "0"},    {"映射上边", "0"},     {"映射宽度", "640"},  {"映射高度", "480"},
                            {"采样格间距", "20"}, {"采样格原点 X", "0"}, {"采样格原点 Y", "0"}};
    // The loop is bounded by m_samplingEdits, so the table needs at least as many rows as that
    // array has entries. For i = 2 the edit starts at 640, is named ViewSamplingEdits2 and holds
    // the mapping width.
    for (std::size_t i = 0; i < m_samplingEdits.size(); ++i) {
        auto* edit = new QLineEdit(QString::fromLatin1(fields[i].value), panel);
        edit->setObjectName(QStringLiteral("ViewSamplingEdits%1").arg(i));
        m_samplingEdits[i] = edit;
        addUiFormRow(form, QString::fromUtf8(fields[i].caption), edit);
    }

    struct Entry {
        ActionCode code;
        const char* caption;
    };
    const Entry samplingButtons[] = {{ActionCode::FitMappingToLamps, "标定全部灯"},
                                     {ActionCode::SaveMapping, "保存映射"},
                                     {ActionCode::ExportTemplate, "导出底图"},
                                     {ActionCode::LoadMapping, "载入映射配置"}};
    for (const Entry& entry : samplingButtons)
        form->addRow(createToolButton(panel, QString::fromUtf8(entry.caption), entry.code, false));
    return panel;
}

} // namespace orvane
