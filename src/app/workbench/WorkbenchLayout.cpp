// Work area layout: the root column with header, family tabs, tool bar, splitter, animation
// editor (built on first need), command box and footer; the canvas column with the capture bar
// and the timeline.
#include "app/workbench/Workbench.h"

#include "session/ui/StatusLine.h"

#include "animation/AnimationEditorWidget.h"
#include "app/canvas/LightCanvasWidget.h"
#include "app/icons/ToolbarIcon.h"
#include "app/timeline/FrameTimelineWidget.h"
#include "app/widgets/ProjectTitleButton.h"
#include "app/workbench/WorkbenchLook.h"
#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudVideoPicking.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/ui/CloudSectionIcon.h"
#include "media/AnimationMediaStorage.h"
#include "app/MainWindowForm.h"

#include <algorithm>
#include <QSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// The size is in device pixels; the ratio is set afterwards and turns it into logical ones, so 64
// at a ratio of 2 paints as 32. The fill is needed because a new QPixmap starts with undefined
// content.
QPixmap transparentPixmap(int pixels, qreal ratio)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// The account button's glyph: a circle with a head and shoulders, 32 logical pixels.
QIcon accountIcon()
{
    // Drawn at double density, so the coordinates below run from 0 to 32. The ring spans 1.5 to
    // 30.5 and its pen, 2 wide, reaches from 0.5 to 31.5, so nothing is cut off at the edge.
    QPixmap pixmap = transparentPixmap(64, 2.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#bfc3cb")), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    painter.drawEllipse(QRectF(12, 7.5, 8, 8));
    // Both control points lie at y 18.5, but the curve rises only to 20.25 at its middle, which
    // leaves a gap below the head, whose outline ends at 15.5.
    QPainterPath shoulders(QPointF(6.5, 25.5));
    shoulders.cubicTo(QPointF(7.5, 18.5), QPointF(24.5, 18.5), QPointF(25.5, 25.5));
    painter.drawPath(shoulders);
    return QIcon(pixmap);
}

// The main menu button's glyph: three horizontal lines.
QIcon mainMenuIcon()
{
    QPixmap pixmap = transparentPixmap(32, 1.0);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#bfc3cb")), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    // Lines at 6, 16 and 26, each from x 6 to 26, sit evenly about the centre of the 32 pixel
    // square.
    for (const qreal y : {6.0, 16.0, 26.0})
        painter.drawLine(QPointF(6, y), QPointF(26, y));
    return QIcon(pixmap);
}

// Passing the widget to the constructor installs the layout on it and gives the widget ownership,
// so callers only add children.
QHBoxLayout* rowLayout(QWidget* widget, int left, int top, int right, int bottom, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Stacks the rows from top to bottom. The splitter alone has a stretch factor, so it takes the
// spare height while the other rows keep theirs. Each builder stores the members that other
// methods use: m_split exists only after buildSplitter(), and m_status only after buildFooter().
void Workbench::buildWorkArea()
{
    m_root = new QWidget(m_mainWindow);
    auto* column = new QVBoxLayout(m_root);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(m_root), 0);
    column->addWidget(buildFamilyTabs(m_root), 0);
    column->addWidget(buildToolbar(m_root), 0);
    column->addWidget(buildSplitter(m_root), 1);
    // The animation editor goes below the splitter when it is first needed (animationEditor()).
    column->addWidget(buildCommandBox(m_root), 0);
    column->addWidget(buildFooter(m_root), 0);
}

// Builds the editor on the first call and returns the same one afterwards. It needs the column and
// the splitter from buildWorkArea(), since it is placed relative to them.
AnimationEditorWidget* Workbench::animationEditor()
{
    if (m_animationEditor)
        return m_animationEditor;
    auto toolIcon = [](int code) { return toolbarIcon(code, 40); };
    // Each pick gets a fresh media folder that outlives the picking window.
    auto pickCloudVideo = [this](QWidget* parent) -> QString {
        // If the folder cannot be made, the user sees the reason and the editor receives an empty
        // string, with no picking window opened.
        QString folder;
        try {
            folder = animationMediaDirectory();
        } catch (const std::exception& error) {
            showWarning(QString::fromUtf8(error.what()));
            return {};
        }
        // The namespace is spelled out because inside this lambda the plain name means the local
        // variable being defined, not the function.
        return orvane::pickCloudVideo(*m_cloudClient, parent, folder);
    };
    auto* editor = new AnimationEditorWidget(m_session, m_root, pickCloudVideo, toolIcon, m_cloudClient.get());
    // Hidden before it enters the layout, so that a shown work area does not show it: the workspace
    // switch does.
    editor->hide();
    // The cast holds because buildWorkArea() gives m_root a QVBoxLayout; another kind of root
    // layout would need a change here.
    auto* column = static_cast<QVBoxLayout*>(m_root->layout());
    // The position is taken from the splitter rather than fixed. As the rows are built now, the
    // splitter has index 3, so the editor gets 4 and the command box moves down to 5. With the
    // same stretch of 1, whichever of the two is visible alone fills the work area.
    column->insertWidget(column->indexOf(m_split) + 1, editor, 1);
    // The language may have been chosen long before this first use, so the new editor is brought
    // up to date at once.
    editor->applyLanguage(m_uiLanguage);
    connect(editor, &AnimationEditorWidget::captureCommitted, this, &Workbench::showCapturedEffect);
    m_animationEditor = editor;
    return editor;
}

// Lays the header out as brand, centre and actions. Only the centre stretches; the widths of the
// two sides are set by equalizeHeaderSideWidths(), which runs last because it measures the
// finished contents.
QWidget* Workbench::buildHeader(QWidget* root)
{
    m_header = new QWidget(root);
    m_header->setObjectName(QStringLiteral("WorkbenchHeader"));
    m_header->setStyleSheet(workbenchHeaderStyle());
    m_header->setFixedHeight(60);
    QHBoxLayout* layout = rowLayout(m_header, 12, 0, 12, 0, 4);

    m_headerBrand = new QWidget(m_header);
    m_headerBrand->setObjectName(QStringLiteral("WorkbenchHeaderBrand"));
    QHBoxLayout* brand = rowLayout(m_headerBrand, 8, 0, 8, 0, 4);
    auto* logo = new QLabel(m_headerBrand);
    const QPixmap logoImage(QStringLiteral(":/orvane/OrvaneLogoWhite.png"));
    // If the image cannot be loaded, the label stays empty and the name beside it still shows.
    if (!logoImage.isNull())
        logo->setPixmap(logoImage.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    brand->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("Orvane"), m_headerBrand);
    name->setStyleSheet(workbenchBrandStyle());
    brand->addWidget(name);
    brand->addStretch();
    layout->addWidget(m_headerBrand, 0);

    auto* centre = new QWidget(m_header);
    centre->setMinimumWidth(0);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    m_announcements = new AnnouncementController(m_cloudClient, m_mainWindow);
    centreLayout->addWidget(m_announcements->createTicker(centre));
    m_projectTitle = new ProjectTitleButton(centre);
    m_projectTitle->setObjectName(QStringLiteral("WorkbenchProjectName"));
    // With the Ignored policy the title's size hint does not count horizontally, so a long project
    // name cannot force the header wider. Together with the zero minimum widths this lets the
    // title shrink to whatever room the sides leave.
    m_projectTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_projectTitle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_projectTitle->setMinimumWidth(0);
    m_projectTitle->setStyleSheet(workbenchProjectTitleStyle());
    centreLayout->addWidget(m_projectTitle);
    connect(m_projectTitle, &QToolButton::clicked, this, &Workbench::revealProjectFile);
    layout->addWidget(centre, 1);

    m_headerActions = new QWidget(m_header);
    m_headerActions->setObjectName(QStringLiteral("WorkbenchHeaderActions"));
    QHBoxLayout* actions = rowLayout(m_headerActions, 8, 0, 8, 0, 4);
    actions->addStretch();
    // The header's buttons come from the shared action table, in table order. buildFamilyTabs()
    // and buildFooter() filter the same table by their own place.
    for (const ActionRow& row : workbenchActionRows()) {
        if (row.place == ActionPlace::Header)
            actions->addWidget(createHeaderButton(m_headerActions, QString::fromUtf8(row.caption), row.code));
    }

    m_syncLock = new QToolButton(m_headerActions);
    m_syncLock->setObjectName(QStringLiteral("WorkbenchSyncLock"));
    m_syncLock->setIconSize(QSize(24, 24));
    m_syncLock->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has two parts: a click on the main part toggles the sync pause, and the arrow
    // opens the menu with handover and disconnect.
    m_syncLock->setPopupMode(QToolButton::MenuButtonPopup);
    // setMenu() does not take ownership, so the menu is made a child of the button and is deleted
    // with it.
    auto* syncMenu = new QMenu(m_syncLock);
    QAction* transfer = addUiAction(syncMenu, QStringLiteral("交给对方编辑"));
    transfer->setObjectName(QStringLiteral("WorkbenchTransferEditor"));
    // The connection is made straight to m_interconnect, so the controller has to exist before the
    // header is built.
    connect(transfer, &QAction::triggered, m_interconnect, &InterconnectController::transferEditor);
    QAction* disconnectPeer = addUiAction(syncMenu, QStringLiteral("断开连接"));
    connect(disconnectPeer, &QAction::triggered, this, &Workbench::disconnectInterconnectPeer);
    m_syncLock->setMenu(syncMenu);
    connect(m_syncLock, &QToolButton::clicked, this, &Workbench::toggleInterconnectSyncPause);
    // Hidden from the start; a hidden widget takes no room in the row, so the buttons after it
    // close up.
    m_syncLock->hide();
    actions->addWidget(m_syncLock);

    // ActionCode::None marks a button without an action of its own; what it does comes from the
    // connection made below.
    m_userAvatar = createToolButton(m_headerActions, QStringLiteral("会员登录"), ActionCode::None, false);
    m_userAvatar->setObjectName(QStringLiteral("WorkbenchUserAvatar"));
    bindUiText(m_userAvatar, QStringLiteral("登录或注册"), "toolTip");
    m_userAvatar->setIcon(accountIcon());
    m_userAvatar->setIconSize(QSize(32, 32));
    m_userAvatar->setMinimumHeight(40);
    connect(m_userAvatar, &QToolButton::clicked, this, &Workbench::ensureCloudWorkspace);
    actions->addWidget(m_userAvatar);

    // Leads to the same slot as the account button, so both open the cloud workspace the same way.
    auto* cloudWorkspace = new QToolButton(m_headerActions);
    cloudWorkspace->setObjectName(QStringLiteral("WorkbenchCloudWorkspace"));
    bindUiText(cloudWorkspace, QStringLiteral("云工作台"), "toolTip");
    bindUiText(cloudWorkspace, QStringLiteral("云工作台"), "accessibleName");
    cloudWorkspace->setIcon(cloudSectionIcon(QStringLiteral("chat"), QColor(QStringLiteral("#d6e4ee"))));
    cloudWorkspace->setIconSize(QSize(24, 24));
    connect(cloudWorkspace, &QToolButton::clicked, this, &Workbench::ensureCloudWorkspace);
    actions->addWidget(cloudWorkspace);

    QToolButton* mainMenu = createToolButton(m_headerActions, QStringLiteral("菜单"), ActionCode::None, false);
    mainMenu->setObjectName(QStringLiteral("WorkbenchMainMenu"));
    bindUiText(mainMenu, QStringLiteral("菜单"), "toolTip");
    mainMenu->setIcon(mainMenuIcon());
    mainMenu->setIconSize(QSize(24, 24));
    mainMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(mainMenu, &QToolButton::clicked, this, [this, mainMenu] { showMainMenu(mainMenu); });
    actions->addWidget(mainMenu);
    layout->addWidget(m_headerActions, 0);

    // Lets this object's eventFilter() see the header's events. It is installed once the contents
    // are complete, so the filter does not meet a half-built header.
    m_header->installEventFilter(this);
    equalizeHeaderSideWidths();
    return m_header;
}

QWidget* Workbench::buildFamilyTabs(QWidget* root)
{
    m_familyTabs = new QWidget(root);
    m_familyTabs->setFixedHeight(26);
    QHBoxLayout* layout = rowLayout(m_familyTabs, 8, 0, 8, 0, 4);
    for (const ActionRow& row : workbenchActionRows()) {
        if (row.place == ActionPlace::FamilyTabs)
            layout->addWidget(createToolButton(m_familyTabs, QString::fromUtf8(row.caption), row.code, false));
    }
    // The trailing stretch keeps the buttons packed at the left when the row is wider than they
    // need.
    layout->addStretch();
    return m_familyTabs;
}

// The pages take the spare width, and the undo and redo group sits outside them, so it stays in
// place at the right whichever page is shown.
QWidget* Workbench::buildToolbar(QWidget* root)
{
    m_toolbar = new QWidget(root);
    m_toolbar->setObjectName(QStringLiteral("WorkbenchToolbar"));
    QHBoxLayout* layout = rowLayout(m_toolbar, 0, 0, 0, 0, 4);
    m_toolbarPages = new QStackedWidget(m_toolbar);
    buildToolbarPages(m_toolbarPages);
    layout->addWidget(m_toolbarPages, 1);
    layout->addWidget(createUndoRedoGroup(m_toolbar), 0);
    return m_toolbar;
}

QSplitter* Workbench::buildSplitter(QWidget* root)
{
    m_split = new QSplitter(Qt::Horizontal, root);
    m_split->setObjectName(QStringLiteral("WorkbenchSplit"));
    // Dragging the handle stops at a pane's minimum size instead of collapsing the sidebar or the
    // canvas to nothing.
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(buildSidebar(m_split));
    m_split->addWidget(buildCanvasColumn(m_split));
    // Set after both panes are added, as sizes apply to the panes present. QSplitter shares out
    // the real width in this proportion, so the sidebar starts with about a quarter: 328 of 1272.
    m_split->setSizes({328, 944});
    return m_split;
}

// Places the form's canvas between the capture bar and the timeline. The canvas is not created
// here but moved in from m_form, so it stays the same object that the other methods reach through
// the form.
QWidget* Workbench::buildCanvasColumn(QWidget* parent)
{
    m_canvasColumn = new QWidget(parent);
    auto* layout = new QVBoxLayout(m_canvasColumn);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    LightCanvasWidget* canvas = m_form->canvasWidget;
    canvas->setParent(m_canvasColumn);
    // Every resize of the canvas builds its multisampled framebuffers and draws its picture again,
    // and the window's layout settles in several rounds at its first show. The canvas keeps its room
    // but stays hidden until then, so that it is set up once, at its final size.
    QSizePolicy policy = canvas->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    canvas->setSizePolicy(policy);
    canvas->hide();
    // Records that the canvas was hidden only to wait for the first layout, so it still has to be
    // shown once the window has settled.
    m_canvasAwaitsLayout = true;
    layout->addWidget(canvas, 1);
    layout->addWidget(buildTimeline(m_canvasColumn), 0);
    // Inserted at index 0, so the bar stands above the canvas although it is built last.
    layout->insertWidget(0, buildCaptureBar(m_canvasColumn));
    return m_canvasColumn;
}

// Fills a panel of fixed height with the transport row, the ruler, the frame row, the effect
// choice and the frame list. Many of these widgets belong to m_form; adding them to a layout makes
// them children of the new row, while the objects and their existing connections stay the same.
QWidget* Workbench::buildTimeline(QWidget* parent)
{
    m_timeline = new QWidget(parent);
    m_timeline->setObjectName(QStringLiteral("WorkbenchTimeline"));
    m_timeline->setFixedHeight(300);
    auto* layout = new QVBoxLayout(m_timeline);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);

    auto* transport = new QWidget(m_timeline);
    QHBoxLayout* transportRow = rowLayout(transport, 0, 0, 0, 0, 4);
    // Pairs each form button with the action whose icon it shows. Only the looks are set here, not
    // what a click does, and the order of the table is the order on screen.
    const std::pair<QPushButton*, ActionCode> transportButtons[] = {
        {m_form->playPauseButton, ActionCode::Play},
        {m_form->firstFrameButton, ActionCode::FirstFrame},
        {m_form->previousFrameButton, ActionCode::PreviousFrame},
        {m_form->nextFrameButton, ActionCode::NextFrame},
        {m_form->lastFrameButton, ActionCode::LastFrame}};
    for (const auto& [button, code] : transportButtons) {
        button->setIcon(toolbarIcon(code, 32));
        button->setIconSize(QSize(24, 24));
        button->setMinimumSize(36, 34);
        transportRow->addWidget(button);
    }
    bindUiText(m_form->playPauseButton, QStringLiteral("播放"), "toolTip");
    QToolButton* stop = createToolButton(transport, QStringLiteral("停止"), ActionCode::Stop, false);
    stop->setIconSize(QSize(24, 24));
    stop->setMinimumHeight(34);
    transportRow->addWidget(stop);

    auto* zoomOut = new QToolButton(transport);
    zoomOut->setObjectName(QStringLiteral("TimelineZoomOut"));
    // U+2212 is the true minus sign, which matches the width of the plus on the other button
    // better than a hyphen does.
    zoomOut->setText(QString(QChar(0x2212)));
    bindUiText(zoomOut, QStringLiteral("缩小时间轴"), "toolTip");
    zoomOut->setFixedSize(28, 28);
    transportRow->addWidget(zoomOut);
    m_zoomLabel = new QLabel(transport);
    m_zoomLabel->setObjectName(QStringLiteral("TimelineZoomLabel"));
    // This is only the starting text; the ruler does the zooming, and this method does not connect
    // the label to it.
    bindUiText(m_zoomLabel, QStringLiteral("6 像素/帧"), "text");
    transportRow->addWidget(m_zoomLabel);
    auto* zoomIn = new QToolButton(transport);
    zoomIn->setObjectName(QStringLiteral("TimelineZoomIn"));
    zoomIn->setText(QStringLiteral("+"));
    bindUiText(zoomIn, QStringLiteral("放大时间轴"), "toolTip");
    zoomIn->setFixedSize(28, 28);
    transportRow->addWidget(zoomIn);
    m_playbackFps = new QDoubleSpinBox(transport);
    m_playbackFps->setObjectName(QStringLiteral("WorkbenchPlaybackFps"));
    // The range has to be set explicitly, as a QDoubleSpinBox otherwise stops at 99.99 and could
    // not reach 120.
    m_playbackFps->setRange(1, 120);
    m_playbackFps->setValue(25);
    m_playbackFps->setSuffix(QStringLiteral(" FPS"));
    transportRow->addWidget(m_playbackFps);
    transportRow->addStretch();
    transportRow->addWidget(m_form->frameCountLabel);
    layout->addWidget(transport);

    m_frameRuler = new FrameTimelineWidget(m_timeline);
    layout->addWidget(m_frameRuler);
    // The zoom buttons are connected here and not where they are made, because they stand above
    // the ruler and are built before it exists.
    connect(zoomOut, &QToolButton::clicked, m_frameRuler, &FrameTimelineWidget::zoomOut);
    connect(zoomIn, &QToolButton::clicked, m_frameRuler, &FrameTimelineWidget::zoomIn);

    auto* frames = new QWidget(m_timeline);
    QHBoxLayout* frameRow = rowLayout(frames, 0, 0, 0, 0, 4);
    const std::pair<QPushButton*, ActionCode> frameButtons[] = {
        {m_form->captureFrameButton, ActionCode::CaptureFrame},
        {m_form->copyFramesButton, ActionCode::CopyFrames},
        {m_form->pasteFramesButton, ActionCode::PasteFrames},
        {m_form->duplicateFramesButton, ActionCode::MultiplyFrames},
        {m_form->deleteFramesButton, ActionCode::DeleteFramesIcon}};
    for (const auto& [button, code] : frameButtons) {
        button->setIcon(toolbarIcon(code, 32));
        button->setIconSize(QSize(24, 24));
        button->setMinimumHeight(34);
        frameRow->addWidget(button);
    }
    // Pushes the duration label and its field to the right end, apart from the frame buttons.
    frameRow->addStretch();
    auto* durationLabel = new QLabel(frames);
    bindUiText(durationLabel, QStringLiteral("帧时长"), "text");
    frameRow->addWidget(durationLabel);
    frameRow->addWidget(m_form->frameDurationSpinBox);
    layout->addWidget(frames);

    layout->addWidget(m_form->effectComboBox);
    bindUiText(m_form->frameListWidget, QStringLiteral("选择连续帧范围；上方时间尺滚轮缩放、Shift+滚轮平移。"),
               "toolTip");
    layout->addWidget(m_form->frameListWidget);
    return m_timeline;
}

// Builds the bar for capturing an animation into the composite, hidden until something shows it.
// The choice is left empty here, and the button carries no action code and no connection yet; its
// object name allows it to be found later.
QWidget* Workbench::buildCaptureBar(QWidget* parent)
{
    m_captureBar = new QWidget(parent);
    m_captureBar->setObjectName(QStringLiteral("CompositeCaptureBar"));
    QHBoxLayout* layout = rowLayout(m_captureBar, 0, 0, 0, 0, 4);
    m_compositeChoice = new QComboBox(m_captureBar);
    m_compositeChoice->setObjectName(QStringLiteral("CompositeAnimationChoice"));
    layout->addWidget(m_compositeChoice);
    QToolButton* capture = createToolButton(m_captureBar, QStringLiteral("采集到综合"), ActionCode::None, false);
    capture->setObjectName(QStringLiteral("CompositeCaptureAnimation"));
    // An empty icon replaces whatever createToolButton() may have set, so only the caption
    // remains.
    capture->setIcon(QIcon());
    capture->setIconSize(QSize(14, 14));
    capture->setMinimumHeight(25);
    layout->addWidget(capture);
    m_captureStatus = new QLabel(m_captureBar);
    layout->addWidget(m_captureStatus);
    layout->addStretch();
    m_captureBar->hide();
    return m_captureBar;
}

// A row of fixed height with a label and an input. No stretch is needed, because a QLineEdit
// expands horizontally by itself and takes what the label leaves.
QWidget* Workbench::buildCommandBox(QWidget* root)
{
    m_commandBar = new QWidget(root);
    m_commandBar->setFixedHeight(36);
    QHBoxLayout* layout = rowLayout(m_commandBar, 0, 0, 0, 0, 4);
    auto* label = new QLabel(m_commandBar);
    bindUiText(label, QStringLiteral("命令框:"), "text");
    layout->addWidget(label);
    m_commandInput = new QLineEdit(m_commandBar);
    m_commandInput->setObjectName(QStringLiteral("WorkbenchCommandInput"));
    bindUiText(m_commandInput, QStringLiteral("输入命令…"), "placeholderText");
    layout->addWidget(m_commandInput);
    return m_commandBar;
}

QWidget* Workbench::buildFooter(QWidget* root)
{
    m_footer = new QWidget(root);
    m_footer->setObjectName(QStringLiteral("WorkbenchFooter"));
    m_footer->setFixedHeight(32);
    QHBoxLayout* layout = rowLayout(m_footer, 0, 0, 0, 0, 4);
    for (const ActionRow& row : workbenchActionRows()) {
        if (row.place == ActionPlace::Footer)
            layout->addWidget(createToolButton(m_footer, QString::fromUtf8(row.caption), row.code, false));
    }
    // The status line takes all spare width, which pushes the check boxes and the spacing field to
    // the right. It starts with a mouse hint, and later messages such as the calibration prompts
    // go to the same widget.
    m_status = new StatusLine(QStringLiteral("中键平移；滚轮缩放"), m_footer);
    layout->addWidget(m_status, 1);

    struct ToolEntry {
        int code;
        const char* caption;
    };
    // The code doubles as the index into boxNames: 0 gives WorkbenchSnap, 1 WorkbenchOrtho and 2
    // WorkbenchGrid. A new entry therefore needs the next number and a name at that position.
    const ToolEntry boxes[] = {{0, "网格捕捉"}, {1, "正交移动"}, {2, "辅助网格"}};
    const char* const boxNames[] = {"WorkbenchSnap", "WorkbenchOrtho", "WorkbenchGrid"};
    for (const ToolEntry& entry : boxes) {
        auto* box = new QCheckBox(m_footer);
        box->setObjectName(QLatin1String(boxNames[entry.code]));
        bindUiText(box, QString::fromUtf8(entry.caption), "text");
        // Only the grid box, code 2, starts checked; snapping and orthogonal movement start off.
        box->setChecked(entry.code == 2);
        layout->addWidget(box);
    }
    auto* spacingLabel = new QLabel(m_footer);
    bindUiText(spacingLabel, QStringLiteral("网格间距"), "text");
    layout->addWidget(spacingLabel);
    m_gridSpacing = new QLineEdit(QStringLiteral("20"), m_footer);
    m_gridSpacing->setObjectName(QStringLiteral("WorkbenchGridSpacing"));
    m_gridSpacing->setFixedWidth(64);
    layout->addWidget(m_gridSpacing);
    return m_footer;
}

// Shares the header's width between the two sides around the title. It measures size hints rather
// than current widths, because the widths are fixed by the previous call and would otherwise feed
// back into the result. It does nothing until both sides exist.
void Workbench::equalizeHeaderSideWidths()
{
    if (!m_headerBrand || !m_headerActions)
        return;
    const int brand = m_headerBrand->sizeHint().width();
    const int actions = m_headerActions->sizeHint().width();
    const int equal = std::max(brand, actions);
    // Equal sides keep the project title centred, but not at the cost of eliding a title that the
    // room a side does not need itself would show whole (long English captions on the right).
    int room = 2 * equal;
    // Without a title or a layout, room stays at twice the wider side, and both sides get equal
    // widths. Otherwise it is what remains for the sides once the whole title, the margins and the
    // two gaps between the three parts are taken off.
    if (m_projectTitle && m_header->layout()) {
        const QMargins margins = m_header->layout()->contentsMargins();
        room = m_header->width() - margins.left() - margins.right() - 2 * std::max(0, m_header->layout()->spacing()) -
               m_projectTitle->wholeTitleWidth();
    }
    // Say brand needs 150 and actions 400, so equal is 400. In a header 1280 wide with margins of
    // 24 and gaps of 8, a title of 300 leaves 948 and both sides get 400. A title of 600 leaves
    // 648, so brand drops to 248. A title of 900 leaves 348; brand stops at its own 150 and the
    // title is elided.
    const int brandWidth = std::clamp(room - actions, brand, equal);
    m_headerBrand->setFixedWidth(brandWidth);
    // Works from the brand width just chosen, so the actions side gives way only when it is the
    // one with width to spare. The lower bound cannot pass the upper one, as std::clamp requires,
    // because equal is the larger of the two hints.
    m_headerActions->setFixedWidth(std::clamp(room - brandWidth, actions, equal));
}

} // namespace orvane
