// The animation editor's authoring panel: the project browser and the layer properties.
#include "animation/AnimationEditorWidget.h"
#include "animation/AssetList.h"
#include "animation/AuthoringTab.h"
#include "i18n/UiText.h"
#include "media/AnimationPreviewController.h"
#include "session/ProjectSession.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <bit>
#include <cmath>

namespace orvane {

// Builds two tab buttons above a stacked widget that holds the project browser as page 0 and the
// scrollable layer properties as page 1. A tab click changes the stack's index, and the stack's
// currentChanged signal then sets the checked state of both buttons. The page controls are stored
// in members, and their handlers either call an editing method or take a copy of the selected
// layer, change it and pass it to editLayer. The tab lambdas read m_authoringStack when clicked,
// so the stack can be created after the buttons.
QWidget* AnimationEditorWidget::buildAuthoringPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);
    auto* tabs = new QWidget(panel);
    auto* tabLayout = new QHBoxLayout(tabs);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    QToolButton* browserTab =
        makeEditorButton(tabs, QStringLiteral("工程浏览 /"), [this] { m_authoringStack->setCurrentIndex(0); });
    browserTab->setObjectName(QStringLiteral("AnimationBrowserTab"));
    QToolButton* propertiesTab =
        makeEditorButton(tabs, QStringLiteral("属性参数 /"), [this] { m_authoringStack->setCurrentIndex(1); });
    propertiesTab->setObjectName(QStringLiteral("AnimationPropertiesTab"));
    for (QToolButton* tab : {browserTab, propertiesTab}) {
        tab->setCheckable(true);
        tab->setMinimumWidth(0);
        tabLayout->addWidget(tab);
    }
    // The stack emits currentChanged when its first page is added, but that happens before the
    // handler below is connected, so the initial tab has to be checked by hand.
    browserTab->setChecked(true);
    layout->addWidget(tabs);

    m_authoringStack = new QStackedWidget(panel);
    m_authoringStack->setObjectName(QStringLiteral("AnimationAuthoringStack"));
    m_authoringStack->addWidget(buildProjectBrowser());
    auto* scroll = new QScrollArea(m_authoringStack);
    // With no horizontal scroll bar, the properties page has to shrink to the panel's width. That
    // is why the spin boxes on it use an Ignored horizontal size policy.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The page is created without a parent, and the scroll area takes ownership of it here.
    scroll->setWidget(buildLayerProperties());
    m_authoringStack->addWidget(scroll);
    // Both buttons are set from the new index, so a page change made in code moves the highlight
    // just as a click does. The indexes 0 and 1 follow the order of the addWidget calls above.
    connect(m_authoringStack, &QStackedWidget::currentChanged, this, [browserTab, propertiesTab](int index) {
        browserTab->setChecked(index == 0);
        propertiesTab->setChecked(index == 1);
    });
    layout->addWidget(m_authoringStack, 1);
    return panel;
}

// Builds the page without a parent, so the caller must hand it to a container that takes
// ownership, as addWidget on the stack does. List rows are tied to the document by an id string in
// Qt::UserRole, which the handlers read back instead of relying on row numbers.
QWidget* AnimationEditorWidget::buildProjectBrowser()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);

    auto* header = new QWidget(page);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(2, 0, 2, 0);
    headerLayout->addWidget(new QLabel(QStringLiteral("工程动画"), header));
    headerLayout->addStretch();
    QToolButton* add = makeEditorButton(header, QStringLiteral("＋"), [this] { newComposition(); });
    add->setObjectName(QStringLiteral("AnimationNewComposition"));
    add->setToolTip(QStringLiteral("新建动画"));
    headerLayout->addWidget(add);
    layout->addWidget(header);

    m_compositionList = new QListWidget(page);
    m_compositionList->setObjectName(QStringLiteral("AnimationCompositionList"));
    m_compositionList->setIconSize(QSize(24, 24));
    m_compositionList->setMinimumHeight(104);
    m_compositionList->setMaximumHeight(210);
    // currentItemChanged also fires when code fills or clears the list. The m_refreshing test
    // keeps such changes from being taken as a user's choice, and the null test covers a list that
    // has no current row.
    connect(m_compositionList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item && !m_refreshing)
            selectComposition(item->data(Qt::UserRole).toString().toStdString());
    });
    layout->addWidget(m_compositionList, 1);

    auto* compositionRow = new QWidget(page);
    auto* compositionLayout = new QHBoxLayout(compositionRow);
    compositionLayout->setContentsMargins(0, 0, 0, 0);
    compositionLayout->setSpacing(0);
    compositionLayout->addWidget(
        makeEditorButton(compositionRow, QStringLiteral("复制动画"), [this] { duplicateComposition(); }));
    compositionLayout->addWidget(
        makeEditorButton(compositionRow, QStringLiteral("删除动画"), [this] { deleteComposition(); }));
    layout->addWidget(compositionRow);
    auto* rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);

    auto* libraryHeader = new QWidget(page);
    auto* libraryHeaderLayout = new QHBoxLayout(libraryHeader);
    libraryHeaderLayout->setContentsMargins(2, 0, 2, 0);
    libraryHeaderLayout->addWidget(new QLabel(QStringLiteral("素材库"), libraryHeader));
    libraryHeaderLayout->addStretch();
    libraryHeaderLayout->addWidget(new QLabel(QStringLiteral("共享"), libraryHeader));
    layout->addWidget(libraryHeader);
    m_emptyLibraryLabel = new QLabel(QStringLiteral("尚无素材。点击上方“导入素材”。"), page);
    m_emptyLibraryLabel->setObjectName(QStringLiteral("AnimationEmptyLibrary"));
    m_emptyLibraryLabel->setWordWrap(true);
    layout->addWidget(m_emptyLibraryLabel);

    m_assetLibrary = new AssetList(page);
    m_assetLibrary->setObjectName(QStringLiteral("AnimationAssetLibrary"));
    m_assetLibrary->setIconSize(QSize(28, 28));
    m_assetLibrary->setDragEnabled(true);
    m_assetLibrary->setAcceptDrops(true);
    // filesDropped is a callable member and not a Qt signal, so assigning it again would replace
    // this handler instead of adding a second one.
    m_assetLibrary->filesDropped = [this](const QStringList& paths) { importFiles(paths, false, -1); };
    connect(m_assetLibrary, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { addAssetLayer(item->data(Qt::UserRole).toString().toStdString()); });
    // Stretch 2 against the composition list's 1 gives the library the larger share of spare
    // height, and the other list also stops growing at 210 pixels.
    layout->addWidget(m_assetLibrary, 2);
    auto* hint = new QLabel(QStringLiteral("双击素材或拖入画布、时间轴建立图层。"), page);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* libraryRow = new QWidget(page);
    auto* libraryLayout = new QHBoxLayout(libraryRow);
    libraryLayout->setContentsMargins(0, 0, 0, 0);
    libraryLayout->setSpacing(0);
    libraryLayout->addWidget(makeEditorButton(libraryRow, QStringLiteral("重定位"), [this] { relocateAsset(); }));
    libraryLayout->addWidget(makeEditorButton(libraryRow, QStringLiteral("收集素材"), [this] { collectAssets(); }));
    libraryLayout->addWidget(makeEditorButton(libraryRow, QStringLiteral("移除"), [this] { removeAsset(); }));
    layout->addWidget(libraryRow);

    // The selected row gives only an asset id, so the document's asset list is searched for the
    // matching path. Nothing happens if no row is current, if the document has no animation
    // authoring data, or if the id is not found.
    QToolButton* palette = makeEditorButton(page, QStringLiteral("编辑颜色板"), [this] {
        const QListWidgetItem* item = m_assetLibrary->currentItem();
        const auto& authoring = m_session->document().animationAuthoring;
        if (!item || !authoring)
            return;
        const std::string id = item->data(Qt::UserRole).toString().toStdString();
        for (const AnimationAsset& asset : authoring->assets)
            if (asset.id == id) {
                // The path is converted to a separate QString before the call, and the return that
                // follows ends the walk over the assets, so nothing in the list is read after the
                // call.
                createPaletteVideo(QString::fromStdString(asset.path));
                return;
            }
    });
    palette->setObjectName(QStringLiteral("AnimationEditPaletteVideo"));
    layout->addWidget(palette);
    return page;
}

// Builds the label, number box, animation toggle and keyframe button for one property. The
// property number is 0 for X, 1 for Y, 2 for width, 3 for height, 4 for rotation and 5 for
// opacity. It indexes the three member arrays and is part of the object names, so call this once
// per number; a second call would overwrite the stored pointers.
QWidget* AnimationEditorWidget::makePropertyField(int property, const QString& label, QWidget* parent)
{
    auto* field = new QWidget(parent);
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(label, field));
    auto* inner = new QWidget(field);
    auto* innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    auto* spin = new QDoubleSpinBox(inner);
    spin->setDecimals(2);
    // Width and height start at 0.01, the smallest step two decimals can show, so a size of zero
    // cannot be entered. Opacity is held as a percentage from 0 to 100, while position and
    // rotation may be negative.
    if (property == 2 || property == 3)
        spin->setRange(0.01, 1'000'000);
    else if (property == 5)
        spin->setRange(0, 100);
    else
        spin->setRange(-1'000'000, 1'000'000);
    // Without keyboard tracking, valueChanged waits for Enter or loss of focus. Otherwise typing
    // 150 would submit 1, 15 and 150 as separate edits.
    spin->setKeyboardTracking(false);
    spin->setMinimumWidth(40);
    // The Ignored policy drops the wide size hint that comes from a range of a million, so two
    // fields fit side by side in a narrow panel. The minimum width of 40 still applies.
    spin->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    spin->setObjectName(QStringLiteral("AnimationProperty%1").arg(property));
    m_propertySpins[property] = spin;
    innerLayout->addWidget(spin, 1);

    QToolButton* toggle = makeEditorButton(inner, QString(), [this, property] { togglePropertyAnimation(property); });
    toggle->setObjectName(QStringLiteral("AnimationToggleKey%1").arg(property));
    toggle->setFixedSize(20, 25);
    toggle->setStyleSheet(QStringLiteral("padding:0;"));
    toggle->setIconSize(QSize(16, 16));
    toggle->setIcon(drawKeyIcon(true, false));
    toggle->setCheckable(true);
    toggle->setToolTip(QStringLiteral("启用 / 关闭属性动画"));
    m_keyToggleButtons[property] = toggle;
    innerLayout->addWidget(toggle);
    QToolButton* diamond = makeEditorButton(inner, QString(), [this, property] { addKeyframe(property); });
    diamond->setObjectName(QStringLiteral("AnimationKeyDiamond%1").arg(property));
    diamond->setFixedSize(20, 25);
    diamond->setStyleSheet(QStringLiteral("padding:0;"));
    diamond->setIconSize(QSize(18, 18));
    diamond->setIcon(drawKeyIcon(false, false));
    diamond->setToolTip(QStringLiteral("添加 / 更新当前时间关键帧"));
    m_keyDiamondButtons[property] = diamond;
    innerLayout->addWidget(diamond);
    layout->addWidget(inner);
    // Connected last because setRange can itself change the value: a width box moves from 0 to
    // 0.01 when its range is set, and that must not count as an edit. Later, m_refreshing filters
    // out values that are written by code, since valueChanged does not tell them apart from
    // typing.
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, property](double value) {
        if (!m_refreshing)
            setMaterialProperty(property, value);
    });
    return field;
}

// Lays out a title row with two property fields of equal width below it. The widgets are parented
// to m_transformSection, so that section must exist before the call. With withLockAspect set,
// m_lockAspectCheck must exist too.
void AnimationEditorWidget::makePropertyPair(QVBoxLayout* layout, const QString& title, int a, const QString& labelA,
                                             int b, const QString& labelB, bool withLockAspect)
{
    auto* header = new QWidget(m_transformSection);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new QLabel(title, header));
    headerLayout->addStretch();
    if (withLockAspect)
        headerLayout->addWidget(m_lockAspectCheck);
    layout->addWidget(header);
    auto* pair = new QWidget(m_transformSection);
    auto* grid = new QGridLayout(pair);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->addWidget(makePropertyField(a, labelA, pair), 0, 0);
    grid->addWidget(makePropertyField(b, labelB, pair), 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(pair);
}

// Creates one styled button and records it in m_layerActionButtons under the given index.
// Placement is left to the caller, which adds the returned button to the grid with its own row,
// column and span.
QToolButton* AnimationEditorWidget::makeLayerActionButton(QWidget* actions, QGridLayout* grid, int index,
                                                          const QString& text, const QString& objectName,
                                                          EditorActionIcon icon, std::function<void()> onClick)
{
    QToolButton* button = makeEditorButton(actions, text, std::move(onClick));
    button->setObjectName(objectName);
    button->setIcon(drawActionIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumHeight(28);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral(
        "QToolButton {border:1px solid #526071;border-radius:3px;padding:2px 4px;} QToolButton:hover "
        "{background:#4b576a;border-color:#758ba0;} QToolButton:disabled {color:#8492a4;border-color:#465363;}"));
    m_layerActionButtons[index] = button;
    Q_UNUSED(grid);
    return button;
}

// Builds the properties page in display order, and some steps depend on earlier ones:
// m_transformSection comes before the property pairs, and m_lockAspectCheck before the size pair.
// Most handlers fetch the selected layer as an optional copy, so changing its fields has no effect
// on the document until the copy is passed to editLayer.
QWidget* AnimationEditorWidget::buildLayerProperties()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("AnimationLayerProperties"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("图层属性"), page));

    m_layerNameEdit = new QLineEdit(page);
    m_layerNameEdit->setObjectName(QStringLiteral("AnimationLayerName"));
    // editingFinished fires on Enter and when focus leaves the box. The name is trimmed, so "  Sky
    // " is stored as "Sky", and a name made only of spaces becomes an empty string.
    connect(m_layerNameEdit, &QLineEdit::editingFinished, this, [this] {
        std::optional<AnimationLayer> layer = selectedLayer();
        if (m_refreshing || !layer)
            return;
        layer->name = m_layerNameEdit->text().trimmed().toStdString();
        editLayer(*layer, pickLanguageText(m_english, "图层名称", "Layer name"));
    });
    layout->addWidget(m_layerNameEdit);

    auto* flags = new QWidget(page);
    auto* flagsLayout = new QHBoxLayout(flags);
    flagsLayout->setContentsMargins(0, 0, 0, 0);
    flagsLayout->setSpacing(3);
    m_visibleCheck = new QCheckBox(QStringLiteral("显示"), flags);
    m_visibleCheck->setObjectName(QStringLiteral("AnimationLayerVisible"));
    m_lockedCheck = new QCheckBox(QStringLiteral("锁定"), flags);
    m_lockedCheck->setObjectName(QStringLiteral("AnimationLayerLocked"));
    m_soloCheck = new QCheckBox(QStringLiteral("独显"), flags);
    m_soloCheck->setObjectName(QStringLiteral("AnimationLayerSolo"));
    for (QCheckBox* check : {m_visibleCheck, m_lockedCheck, m_soloCheck}) {
        flagsLayout->addWidget(check);
        // clicked is emitted for user actions and not for setChecked, so no m_refreshing test is
        // needed. One click writes all three flags from the boxes. The locked state is not tested
        // here, since such a test would keep the lock box from unlocking a layer.
        connect(check, &QCheckBox::clicked, this, [this] {
            std::optional<AnimationLayer> layer = selectedLayer();
            if (!layer)
                return;
            layer->visible = m_visibleCheck->isChecked();
            layer->locked = m_lockedCheck->isChecked();
            layer->solo = m_soloCheck->isChecked();
            editLayer(*layer, pickLanguageText(m_english, "图层状态", "Layer state"));
        });
    }
    layout->addWidget(flags);

    m_transformSection = new QWidget(page);
    auto* transform = new QVBoxLayout(m_transformSection);
    transform->setContentsMargins(0, 0, 0, 0);
    transform->setSpacing(6);
    transform->addWidget(new QLabel(QStringLiteral("适配方式"), m_transformSection));
    m_fitModeCombo = new QComboBox(m_transformSection);
    m_fitModeCombo->setObjectName(QStringLiteral("AnimationFitMode"));
    m_fitModeCombo->addItems({QStringLiteral("自由变换"), QStringLiteral("适应边界"), QStringLiteral("铺满边界"),
                              QStringLiteral("拉伸到边界")});
    // activated fires when the user picks an entry, even the one already shown, so the same fit
    // can be applied again after a layer has been moved. Setting the index from code does not
    // trigger it.
    connect(m_fitModeCombo, &QComboBox::activated, this, [this](int index) { fitMaterial(index); });
    transform->addWidget(m_fitModeCombo);
    makePropertyPair(transform, QStringLiteral("位置"), 0, QStringLiteral("X"), 1, QStringLiteral("Y"), false);
    // Must be created before the size pair below, because makePropertyPair puts this check box in
    // that pair's title row.
    m_lockAspectCheck = new QCheckBox(QStringLiteral("锁定比例"), m_transformSection);
    m_lockAspectCheck->setObjectName(QStringLiteral("AnimationLockAspect"));
    // Changes one field of the layer inside the composition, found by id, instead of submitting a
    // whole layer copy. The callback holds id by reference, so it is valid only while this handler
    // is running.
    connect(m_lockAspectCheck, &QCheckBox::clicked, this, [this](bool checked) {
        if (!selectedLayer())
            return;
        const std::string id = m_selectedLayerId;
        editComposition(
            pickLanguageText(m_english, "锁定比例", "Lock aspect ratio"),
            [&id, checked](AnimationComposition& composition) {
                for (AnimationLayer& layer : composition.layers)
                    if (layer.id == id)
                        layer.lockAspect = checked;
            },
            false);
    });
    makePropertyPair(transform, QStringLiteral("尺寸"), 2, QStringLiteral("宽（像素）"), 3,
                     QStringLiteral("高（像素）"), true);
    transform->addWidget(makePropertyField(4, QStringLiteral("旋转 °"), m_transformSection));
    transform->addWidget(makePropertyField(5, QStringLiteral("不透明度 %"), m_transformSection));
    m_opacitySlider = new QSlider(Qt::Horizontal, m_transformSection);
    m_opacitySlider->setObjectName(QStringLiteral("AnimationOpacitySlider"));
    // Whole percentages on the same 0 to 100 scale as the opacity number box, so a value can pass
    // between the two without conversion.
    m_opacitySlider->setRange(0, 100);
    connect(m_opacitySlider, &QSlider::valueChanged, this, &AnimationEditorWidget::onOpacitySliderChanged);
    // While the handle is dragged, onOpacitySliderChanged only previews, so the release is what
    // commits the final value. The signal carries no value, hence the read from the slider.
    connect(m_opacitySlider, &QSlider::sliderReleased, this,
            [this] { setMaterialProperty(5, m_opacitySlider->value()); });
    transform->addWidget(m_opacitySlider);

    auto* keyRow = new QWidget(m_transformSection);
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(4);
    m_keyStatusLabel = new QLabel(keyRow);
    m_keyStatusLabel->setStyleSheet(QStringLiteral("color:#aab8c9;"));
    keyLayout->addWidget(m_keyStatusLabel);
    keyLayout->addStretch();
    // No click action is passed, because the button's job is to open the menu attached below.
    m_keyframeMenuButton = makeEditorButton(keyRow, QStringLiteral("关键帧"), {});
    m_keyframeMenuButton->setObjectName(QStringLiteral("AnimationKeyframeMenu"));
    m_keyframeMenuButton->setIcon(drawKeyIcon(false, false));
    m_keyframeMenuButton->setIconSize(QSize(16, 16));
    m_keyframeMenuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* keyMenu = new QMenu(m_keyframeMenuButton);
    QMenu* addMenu = keyMenu->addMenu(QStringLiteral("添加关键帧"));
    QMenu* deleteMenu = keyMenu->addMenu(QStringLiteral("删除关键帧"));
    // The order must match the property numbers used by makePropertyField, since the loop index is
    // both the position in this array and the number passed to addKeyframe and deleteKeyframe.
    // Entry 4, for example, is rotation in both places.
    const QString names[] = {QStringLiteral("位置 X"),     QStringLiteral("位置 Y"), QStringLiteral("宽（像素）"),
                             QStringLiteral("高（像素）"), QStringLiteral("旋转 °"), QStringLiteral("不透明度 %")};
    for (int i = 0; i < 6; ++i) {
        m_addKeyActions[i] = addMenu->addAction(names[i]);
        m_addKeyActions[i]->setObjectName(QStringLiteral("AnimationAddKey%1").arg(i));
        connect(m_addKeyActions[i], &QAction::triggered, this, [this, i] { addKeyframe(i); });
        m_deleteKeyActions[i] = deleteMenu->addAction(names[i]);
        m_deleteKeyActions[i]->setObjectName(QStringLiteral("AnimationDeleteKey%1").arg(i));
        // Deletion needs a time as well as a property, and layerTime() is read when the entry is
        // chosen, not when the menu is built. The selection test comes first, so the time is not
        // requested without a layer.
        connect(m_deleteKeyActions[i], &QAction::triggered, this, [this, i] {
            if (selectedLayer())
                deleteKeyframe(i, layerTime());
        });
    }
    m_keyframeMenuButton->setMenu(keyMenu);
    // InstantPopup opens the menu on press. The default mode would need the button to be held
    // down.
    m_keyframeMenuButton->setPopupMode(QToolButton::InstantPopup);
    keyLayout->addWidget(m_keyframeMenuButton);
    transform->addWidget(keyRow);
    layout->addWidget(m_transformSection);

    m_audioEnabledCheck = new QCheckBox(QStringLiteral("启用声音"), page);
    m_audioEnabledCheck->setObjectName(QStringLiteral("AnimationAudioEnabled"));
    layout->addWidget(m_audioEnabledCheck);
    m_audioVolumeLabel = new QLabel(QStringLiteral("音量"), page);
    layout->addWidget(m_audioVolumeLabel);
    m_audioVolumeSpin = new QDoubleSpinBox(page);
    m_audioVolumeSpin->setObjectName(QStringLiteral("AnimationAudioVolume"));
    m_audioVolumeSpin->setRange(0, 100);
    m_audioVolumeSpin->setSuffix(QStringLiteral(" %"));
    m_audioVolumeSpin->setKeyboardTracking(false);
    layout->addWidget(m_audioVolumeSpin);
    connect(m_audioEnabledCheck, &QCheckBox::clicked, this, [this] { applyAudioProperties(); });
    // The volume is applied when editing ends, while the check box above applies at once. Both go
    // through the same method, which reads both controls.
    connect(m_audioVolumeSpin, &QDoubleSpinBox::editingFinished, this, [this] { applyAudioProperties(); });

    addSeparator(page, layout);
    auto* actions = new QWidget(page);
    actions->setObjectName(QStringLiteral("AnimationLayerActions"));
    auto* grid = new QGridLayout(actions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    // Six equal columns let both rows fill the width: three buttons spanning two columns each,
    // then two buttons spanning three each.
    for (int column = 0; column < 6; ++column)
        grid->setColumnStretch(column, 1);
    // Finds the selected layer's current index and asks for that index plus delta. A layer at
    // index 2 goes to 3 with Up and to 1 with Down, so Up means later in the layers vector. No
    // clamping is done here: Down at index 0 passes -1 to moveLayerTo. The button lambdas capture
    // moveBy by value because this local is gone by the time they run.
    auto moveBy = [this](int delta) {
        const AnimationComposition* composition = currentComposition();
        if (!composition)
            return;
        for (std::size_t k = 0; k < composition->layers.size(); ++k)
            if (composition->layers[k].id == m_selectedLayerId) {
                moveLayerTo(m_selectedLayerId, int(k) + delta);
                // Leaves the loop at once, so the composition pointer is not used again after the
                // layers may have been reordered.
                return;
            }
    };
    grid->addWidget(makeLayerActionButton(actions, grid, 0, QStringLiteral("复制"),
                                          QStringLiteral("AnimationDuplicateLayer"), EditorActionIcon::Duplicate,
                                          [this] { duplicateLayer(); }),
                    0, 0, 1, 2);
    grid->addWidget(makeLayerActionButton(actions, grid, 1, QStringLiteral("分割"),
                                          QStringLiteral("AnimationSplitLayer"), EditorActionIcon::Split,
                                          [this] { splitLayer(); }),
                    0, 2, 1, 2);
    grid->addWidget(makeLayerActionButton(actions, grid, 2, QStringLiteral("删除"),
                                          QStringLiteral("AnimationDeleteLayer"), EditorActionIcon::Delete,
                                          [this] { deleteLayer(); }),
                    0, 4, 1, 2);
    grid->addWidget(makeLayerActionButton(actions, grid, 3, QStringLiteral("向上"),
                                          QStringLiteral("AnimationMoveLayerUp"), EditorActionIcon::Up,
                                          [moveBy] { moveBy(1); }),
                    1, 0, 1, 3);
    grid->addWidget(makeLayerActionButton(actions, grid, 4, QStringLiteral("向下"),
                                          QStringLiteral("AnimationMoveLayerDown"), EditorActionIcon::Down,
                                          [moveBy] { moveBy(-1); }),
                    1, 3, 1, 3);
    layout->addWidget(actions);
    addSeparator(page, layout);

    // Created before the toggle button because the toggle's lambda captures the pointer. It joins
    // the layout at the end of the method, which places it below the button.
    auto* advanced = new QWidget(page);
    QToolButton* advancedToggle = makeEditorButton(page, QStringLiteral("更多属性"), {});
    advancedToggle->setObjectName(QStringLiteral("AnimationAdvancedToggle"));
    advancedToggle->setCheckable(true);
    advancedToggle->setIcon(drawActionIcon(EditorActionIcon::ChevronRight));
    advancedToggle->setIconSize(QSize(16, 16));
    advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(advancedToggle, &QToolButton::toggled, this, [advanced, advancedToggle](bool on) {
        advanced->setVisible(on);
        advancedToggle->setIcon(drawActionIcon(on ? EditorActionIcon::ChevronDown : EditorActionIcon::ChevronRight));
    });
    layout->addWidget(advancedToggle, 0, Qt::AlignLeft);

    advanced->setObjectName(QStringLiteral("AnimationAdvancedProperties"));
    // Matches the toggle's starting state of unchecked with a right-pointing chevron. No toggled
    // signal has fired yet, so the section has to be hidden explicitly.
    advanced->hide();
    auto* advancedLayout = new QVBoxLayout(advanced);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->setSpacing(5);
    m_interpolationCombo = new QComboBox(advanced);
    m_interpolationCombo->setObjectName(QStringLiteral("AnimationInterpolation"));
    // applyInterpolation casts the chosen row number straight to AnimationInterpolation, so the
    // order of these entries is bound to the numeric values of that enum.
    m_interpolationCombo->addItems({QStringLiteral("线性"), QStringLiteral("缓入缓出"), QStringLiteral("保持")});
    connect(m_interpolationCombo, &QComboBox::activated, this, [this](int index) { applyInterpolation(index); });
    advancedLayout->addWidget(m_interpolationCombo);

    auto* pivotRow = new QWidget(advanced);
    m_pivotRow = pivotRow;
    pivotRow->setObjectName(QStringLiteral("AnimationPivotRow"));
    auto* pivotGrid = new QGridLayout(pivotRow);
    pivotGrid->setContentsMargins(0, 0, 0, 0);
    pivotGrid->addWidget(new QLabel(QStringLiteral("锚点 X/Y"), pivotRow), 0, 0, 1, 2);
    m_pivotXSpin = new QDoubleSpinBox(pivotRow);
    m_pivotYSpin = new QDoubleSpinBox(pivotRow);
    int column = 0;
    // The boxes show percentages, while the layer stores fractions: 50 becomes 0.5, the middle of
    // the range. A change in either box writes both anchors, so each must show the selected
    // layer's value before the other is edited.
    for (QDoubleSpinBox* spin : {m_pivotXSpin, m_pivotYSpin}) {
        spin->setRange(0, 100);
        spin->setSuffix(QStringLiteral("%"));
        spin->setValue(50);
        spin->setKeyboardTracking(false);
        spin->setMinimumWidth(0);
        spin->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        pivotGrid->addWidget(spin, 1, column++);
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this] {
            std::optional<AnimationLayer> layer = selectedLayer();
            if (m_refreshing || !layer)
                return;
            layer->anchorX = m_pivotXSpin->value() / 100;
            layer->anchorY = m_pivotYSpin->value() / 100;
            editLayer(*layer, pickLanguageText(m_english, "图层锚点", "Layer pivot"));
        });
    }
    m_pivotXSpin->setObjectName(QStringLiteral("AnimationPivotX"));
    m_pivotYSpin->setObjectName(QStringLiteral("AnimationPivotY"));
    advancedLayout->addWidget(pivotRow);

    // The three time boxes hold seconds, which applyTrim multiplies by a million for the layer's
    // microsecond fields. They share one handler because the duration depends on both the in point
    // and the out point.
    m_inPointSpin = makeTimeRow(advanced, advancedLayout, QStringLiteral("入点"));
    m_inPointSpin->setObjectName(QStringLiteral("AnimationInPoint"));
    m_outPointSpin = makeTimeRow(advanced, advancedLayout, QStringLiteral("出点"));
    m_outPointSpin->setObjectName(QStringLiteral("AnimationOutPoint"));
    m_sourceOffsetSpin = makeTimeRow(advanced, advancedLayout, QStringLiteral("源偏移"));
    m_sourceOffsetSpin->setObjectName(QStringLiteral("AnimationSourceOffset"));
    for (QDoubleSpinBox* spin : {m_inPointSpin, m_outPointSpin, m_sourceOffsetSpin})
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this] { applyTrim(); });

    m_textEdit = new QLineEdit(advanced);
    m_textEdit->setObjectName(QStringLiteral("AnimationLayerText"));
    m_textEdit->setPlaceholderText(QStringLiteral("文字内容"));
    m_fontFamilyEdit = new QLineEdit(advanced);
    m_fontFamilyEdit->setObjectName(QStringLiteral("AnimationFontFamily"));
    m_fontFamilyEdit->setPlaceholderText(QStringLiteral("字体名称"));
    m_fontSizeSpin = new QDoubleSpinBox(advanced);
    m_fontSizeSpin->setObjectName(QStringLiteral("AnimationFontSize"));
    m_fontSizeSpin->setRange(1, 4096);
    m_fontSizeSpin->setKeyboardTracking(false);
    advancedLayout->addWidget(m_textEdit);
    advancedLayout->addWidget(m_fontFamilyEdit);
    advancedLayout->addWidget(m_fontSizeSpin);
    // The three text controls share one handler that rewrites text, font and size together, so
    // finishing an edit in one also submits what the other two show.
    connect(m_textEdit, &QLineEdit::editingFinished, this, [this] { applyTextProperties(); });
    connect(m_fontFamilyEdit, &QLineEdit::editingFinished, this, [this] { applyTextProperties(); });
    connect(m_fontSizeSpin, &QDoubleSpinBox::editingFinished, this, [this] { applyTextProperties(); });
    QToolButton* color = makeEditorButton(advanced, QStringLiteral("选择颜色"), [this] { chooseLayerColor(); });
    color->setObjectName(QStringLiteral("AnimationLayerColor"));
    advancedLayout->addWidget(color);
    layout->addWidget(advanced);
    // The trailing stretch takes up the spare height, which keeps the rows packed at the top when
    // the advanced section is hidden.
    layout->addStretch();
    return page;
}

// Copies both audio controls into the selected layer, turning the percentage into a fraction, so
// 80 is stored as 0.8. It returns early during a refresh, when the controls may not yet match the
// layer, and it leaves a locked layer unchanged.
void AnimationEditorWidget::applyAudioProperties()
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (m_refreshing || !layer || layer->locked)
        return;
    layer->audioEnabled = m_audioEnabledCheck->isChecked();
    layer->audioVolume = m_audioVolumeSpin->value() / 100;
    editLayer(*layer, pickLanguageText(m_english, "声音属性", "Audio properties"));
}

// Turns the in point, out point and source offset from seconds into whole microseconds. The layer
// stores a start and a duration, not an end: in 1.5 and out 4.0 give a start of 1500000 and a
// duration of 2500000. Moving the in point to 2.0 therefore shortens the duration to 2000000 and
// leaves the end where it was.
void AnimationEditorWidget::applyTrim()
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (m_refreshing || !layer)
        return;
    const double in = m_inPointSpin->value();
    // Rounding matters because a decimal such as 0.1 has no exact binary form. A cast would cut a
    // product that falls just below a whole number down by a full microsecond.
    layer->startUs = std::llround(in * 1e6);
    layer->durationUs = std::llround((m_outPointSpin->value() - in) * 1e6);
    layer->sourceOffsetUs = std::llround(m_sourceOffsetSpin->value() * 1e6);
    editLayer(*layer, pickLanguageText(m_english, "裁剪图层", "Trim layer"));
}

void AnimationEditorWidget::applyTextProperties()
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (m_refreshing || !layer)
        return;
    layer->text = m_textEdit->text().toStdString();
    layer->fontFamily = m_fontFamilyEdit->text().toStdString();
    layer->fontSize = m_fontSizeSpin->value();
    editLayer(*layer, pickLanguageText(m_english, "文字属性", "Text properties"));
}

// Sets the interpolation on the keys at the current layer time, across every property of the layer
// and not just one. Times are integer microseconds compared for equality, so a key even one
// microsecond away is left as it is.
void AnimationEditorWidget::applyInterpolation(int index)
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer)
        return;
    const std::int64_t time = layerTime();
    for (AnimatedProperty& property : layer->properties)
        for (AnimationKey& key : property.keys)
            if (key.timeUs == time)
                key.interpolation = static_cast<AnimationInterpolation>(index);
    editLayer(*layer, pickLanguageText(m_english, "关键帧插值", "Keyframe interpolation"));
}

void AnimationEditorWidget::chooseLayerColor()
{
    std::optional<AnimationLayer> layer = selectedLayer();
    if (!layer)
        return;
    // The layer packs its color as RRGGBBAA, while Qt's QRgb is AARRGGBB. Rotating right by 8 bits
    // moves alpha to the top, so 0x11223380 becomes 0x80112233. fromRgba is needed because the
    // QColor constructor that takes a QRgb ignores alpha.
    const QColor start = QColor::fromRgba(std::rotr(layer->rgba, 8));
    const QColor chosen = QColorDialog::getColor(start, this, pickLanguageText(m_english, "图层颜色", "Layer color"),
                                                 QColorDialog::ShowAlphaChannel);
    // Cancelling the dialog returns an invalid color, and the layer then keeps the one it had.
    if (!chosen.isValid())
        return;
    // The reverse rotation puts alpha back in the low byte: 0x80112233 becomes 0x11223380.
    // std::rotl accepts unsigned types only, and the 32-bit width is what makes the bits wrap at
    // the right place.
    layer->rgba = std::rotl(static_cast<std::uint32_t>(chosen.rgba()), 8);
    editLayer(*layer, pickLanguageText(m_english, "图层颜色", "Layer color"));
}

// Separates dragging from finished changes. While the handle is held, each step updates the number
// box and asks for a preview, and the sliderReleased handler commits the result. Any other change
// is committed at once. Values set during a refresh, or while the selected layer is locked, are
// ignored.
void AnimationEditorWidget::onOpacitySliderChanged(int value)
{
    const std::optional<AnimationLayer> layer = selectedLayer();
    if (m_refreshing || !layer || layer->locked)
        return;
    if (!m_opacitySlider->isSliderDown()) {
        // A click on the track or a key press is a finished choice.
        setMaterialProperty(5, value);
        return;
    }
    {
        // Without the blocker, setValue would emit valueChanged, whose handler calls
        // setMaterialProperty, and every drag step would become a committed edit. The inner braces
        // end the block right after the value is set, so the box reports later input again.
        const QSignalBlocker block(m_propertySpins[5]);
        m_propertySpins[5]->setValue(value);
    }
    const std::int64_t time = layerTime();
    const std::string id = m_selectedLayerId;
    // The lambda captures time, id and value by reference, so it must not be kept and run after
    // this method returns.
    requestLivePreview([&](AnimationComposition& composition) {
        // The layer is looked up by id in the composition handed to the callback, because the
        // layer fetched above is a separate copy and changing it would not show in the preview.
        for (AnimationLayer& candidate : composition.layers)
            if (candidate.id == id)
                candidate.property(AnimationPropertyIndex::Opacity).setValueAt(time, value / 100.0);
    });
}

} // namespace orvane
