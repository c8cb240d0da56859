// The work area's button factory, the toolbar pages with their popups, and revealing the
// project file from the header's title.
#include "app/workbench/Workbench.h"

#include "animation/ToolbarCaptionButton.h"
#include "app/icons/PointArrayIcon.h"
#include "app/icons/ToolbarIcon.h"
#include "app/widgets/LeftAlignedToolButton.h"
#include "app/widgets/SlantedTabButton.h"
#include "i18n/ui/UiTextBindings.h"
#include "layout/ui/DrawingTool.h"
#include "layout/ui/DrawingToolPanel.h"
#include "media/ui/EncoderStatusControl.h"
#include "session/ProjectSession.h"
#include "platform/FileReveal.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

#include <array>
#include <utility>

namespace orvane {

namespace {

// The toolbar's page stack: the six tool families (selected by the tabs 130 to 135), then the
// animation page and the composite page.
constexpr int toolbarPageCount = 8;

// Recognises tabs by two inclusive ranges of code numbers, so it depends on how ActionCode is
// numbered: a new code placed inside either range is drawn as a tab without further changes.
bool isSlantedTabCode(ActionCode code)
{
    const int number = codeNumber(code);
    return (number >= codeNumber(ActionCode::DesignMode) && number <= codeNumber(ActionCode::CompositeMode)) ||
           (number >= codeNumber(ActionCode::GeometryFamily) && number <= codeNumber(ActionCode::LayersFamily));
}

// Chooses only the button class; createToolButton does the rest. The order of the tests matters: a
// tab code wins over everything, and GenerateLamps gets its left-aligned button even when a large
// one is asked for.
QToolButton* newButtonFor(QWidget* parent, ActionCode code, bool large)
{
    if (isSlantedTabCode(code)) {
        auto* tab = new SlantedTabButton(parent);
        tab->setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the tab when the pointer enters or leaves it.
        tab->setAttribute(Qt::WA_Hover);
        tab->setProperty("slantedTab", true);
        tab->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return tab;
    }
    if (code == ActionCode::GenerateLamps)
        return new LeftAlignedToolButton(parent);
    // A long caption goes onto two lines rather than being cut in the smallest window.
    if (large)
        return new ToolbarCaptionButton(parent);
    return new QToolButton(parent);
}

} // namespace

// Creates a button for an action, owned by its parent, and connects it to execute. Caption, name
// and look are set for all codes; None and Array then leave early without a click connection.
QToolButton* Workbench::createToolButton(QWidget* parent, const QString& caption, ActionCode code, bool large)
{
    QToolButton* button = newButtonFor(parent, code, large);
    bindUiText(button, caption, "text");
    // Keeps the untranslated caption, since the visible text may be a translation.
    button->setProperty("sourceCaption", caption);
    button->setProperty("actionCode", codeNumber(code));
    // The name depends on the code alone: code 130 gives WorkbenchAction130. Two buttons for the
    // same action share it, so a search by name needs the right parent.
    button->setObjectName(QStringLiteral("WorkbenchAction%1").arg(codeNumber(code)));
    if (stateFollowsDocument(codeNumber(code)))
        m_documentStateButtons.emplace_back(button);

    // Tabs carry text only, so they get a fixed height and no icon. The icon sizes set for the
    // others are defaults that header and undo buttons override after this call.
    if (isSlantedTabCode(code)) {
        button->setFixedHeight(26);
    } else {
        button->setIcon(toolbarIcon(code, 32));
        if (large) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(32, 32));
            button->setMinimumSize(80, 80);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIconSize(QSize(18, 18));
            button->setMinimumHeight(28);
        }
    }

    // Without an action there is nothing to execute, so the button keeps its caption and icon but
    // does nothing when clicked.
    if (code == ActionCode::None)
        return button;
    // The array button only opens its menu, and the entries do the work, so it is neither
    // connected to execute nor made checkable.
    if (code == ActionCode::Array) {
        attachArrayPopup(button);
        return button;
    }
    button->setCheckable(isCheckableAction(code));
    // Unlike the array button, this one goes on to the connection below: its main part runs the
    // tool and its arrow opens the menu.
    if (code == ActionCode::Bezier)
        attachBezierPopup(button);
    if (code == ActionCode::ExportVideo)
        followEncoderStatus(m_encoderStatus, button);
    if (code == ActionCode::MultiTrack) {
        button->setEnabled(false);
        bindUiText(button, QStringLiteral("多轨合成功能尚未实现。"), "toolTip");
    }
    connect(button, &QToolButton::clicked, this, [this, code] { execute(code); });
    return button;
}

// Gives the button a menu that it owns, with one entry for each kind of point array. A press opens
// the menu at once.
void Workbench::attachArrayPopup(QToolButton* button)
{
    button->setIcon(pointArrayIcon(0));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("WorkbenchArrayPopup"));
    const std::array<const char*, 3> captions = {"矩形阵列", "路径阵列", "环形阵列"};
    // The position in captions is passed to pointArrayIcon and cast to PointArrayKind, so the
    // captions must stay in the order of that enum.
    for (int kind = 0; kind < int(captions.size()); ++kind) {
        const QString caption = QString::fromUtf8(captions[kind]);
        QAction* action = menu->addAction(pointArrayIcon(kind), QString());
        action->setProperty("sourceCaption", caption);
        bindUiText(action, caption, "text");
        connect(action, &QAction::triggered, this, [this, kind] { showPointArrayDialog(PointArrayKind(kind)); });
    }
    // A language switch since the menu was built is honoured when it opens.
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        for (QAction* action : menu->actions())
            bindUiText(action, action->property("sourceCaption").toString(), "text");
    });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
}

// Adds a menu for choosing the Bezier kind beside the button's normal click. The entries are
// created without text, and updateBezierToolHints runs each time the menu is about to open.
void Workbench::attachBezierPopup(QToolButton* button)
{
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("WorkbenchBezierPopup"));
    const std::array<const char*, 3> names = {"WorkbenchBezierQuadratic", "WorkbenchBezierCubic",
                                              "WorkbenchBezierContinuous"};
    for (int kind = 0; kind < int(names.size()); ++kind) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(names[kind]));
        action->setCheckable(true);
        action->setData(kind);
        // The kind is set before the tool is executed, so the tool starts with the one just
        // chosen. If there is no panel, the tool is still started, but the kind is not passed on.
        connect(action, &QAction::triggered, this, [this, kind] {
            if (DrawingToolPanel* panel = m_drawingTool->panel())
                panel->setBezierKind(kind);
            updateBezierToolHints();
            execute(ActionCode::Bezier);
        });
    }
    connect(menu, &QMenu::aboutToShow, this, &Workbench::updateBezierToolHints);
    button->setMenu(menu);
    // Splits the button: the main area emits clicked, while only the arrow part opens the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // The padding of 20 pixels keeps the caption clear of the arrow part, which takes 16 pixels at
    // the right edge.
    button->setStyleSheet(
        QStringLiteral("QToolButton{padding-right:20px;}"
                       "QToolButton::menu-button{subcontrol-origin:padding;subcontrol-position:right center;width:16px;"
                       "border-left:1px solid #687080;}"
                       "QToolButton::menu-arrow{width:7px;height:7px;}"));
    m_drawingTool->setBezierToolButton(button);
}

QToolButton* Workbench::bezierToolButton() const
{
    return m_drawingTool->bezierToolButton();
}

// Adds the pages in index order, so a page's place in the stack equals the page number in the
// action rows. A page without rows is still added, which keeps the later indexes right.
void Workbench::buildToolbarPages(QStackedWidget* pages)
{
    for (int index = 0; index < toolbarPageCount; ++index) {
        auto* page = new QWidget(pages);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        // Tight enough that the fullest page keeps every caption whole in the smallest window.
        row->setSpacing(2);
        // The whole table is scanned for each page, so its row order is the order of the buttons
        // from left to right. A row whose page number is not below toolbarPageCount gets no
        // button.
        for (const ActionRow& entry : workbenchActionRows()) {
            if (entry.place == ActionPlace::ToolbarPage && entry.page == index)
                row->addWidget(createToolButton(page, QString::fromUtf8(entry.caption), entry.code, true));
        }
        // Takes up the spare width, so the buttons stay at the left.
        row->addStretch(1);
        pages->addWidget(page);
    }
}

// Starts from an ordinary small button and then overrides its icon size and style, so these calls
// must follow createToolButton. The caption is repeated as a tooltip because most header buttons
// hide their text.
QToolButton* Workbench::createHeaderButton(QWidget* parent, const QString& caption, ActionCode code)
{
    QToolButton* button = createToolButton(parent, caption, code, false);
    bindUiText(button, caption, "toolTip");
    button->setIconSize(QSize(24, 24));
    // Only "保存" keeps its caption; the other header buttons show their icon alone.
    button->setToolButtonStyle(code == ActionCode::Save ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    return button;
}

// Builds its buttons from the rows marked UndoRedo, in table order. The icon size of 24 and
// minimum height of 36 replace the 18 and 28 set by createToolButton.
QWidget* Workbench::createUndoRedoGroup(QWidget* parent)
{
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const ActionRow& entry : workbenchActionRows()) {
        if (entry.place != ActionPlace::UndoRedo)
            continue;
        QToolButton* button = createToolButton(group, QString::fromUtf8(entry.caption), entry.code, false);
        button->setIconSize(QSize(24, 24));
        button->setMinimumHeight(36);
        button->setStyleSheet(QStringLiteral("font-size:16px;padding:6px 4px;"));
        row->addWidget(button);
    }
    return group;
}

// Shows the project file in the system's file manager. A project without a path is ignored
// silently; a path that is not an existing file, a folder included, gives a warning instead.
void Workbench::revealProjectFile()
{
    const QString path = m_session->filePath();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // The form with native separators is for messages only; the file manager gets the plain
    // absolute path.
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.isFile()) {
        showWarning(QStringLiteral("工程文件不存在：%1").arg(shown));
        return;
    }
    // The path goes to the file manager as one D-Bus string (or one folder URL), never
    // through a shell, so quotes or spaces in a project name cannot change what runs.
    if (revealInFileBrowser(info.absoluteFilePath()) == RevealMethod::None)
        showWarning(QStringLiteral("无法打开工程文件位置：%1").arg(shown));
}

} // namespace orvane
