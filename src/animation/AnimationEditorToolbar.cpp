// The animation editor's toolbar and its lamp-reference overlay controls.
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationExportDialog.h"
#include "i18n/UiText.h"
#include "media/AnimationPreviewController.h"
#include "platform/DialogStartPath.h"
#include "recording/ui/ScreenRecordingPanel.h"
#include "session/ProjectSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

// Builds the toolbar row and the lamp-reference group, and decides which row that group stands in.
// buildToolbar fills m_toolbar with the buttons, the group, a stretch and the capture button;
// buildToolbarOverflow adds a second row that starts hidden. The event filter installed on the
// toolbar calls placeReferenceGroup on a resize or layout request, which compares
// toolbarOneRowWidth with the real width and moves the group. The group's controls all end in
// applyLampReference, connected after the stored values are restored. The button handlers run on
// later clicks, so they may use members the constructor creates after this call.
QWidget* AnimationEditorWidget::buildToolbar()
{
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("AnimationToolbar"));
    m_toolbar = toolbar;
    auto* layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(3);
    // The constructor clears m_iconProvider once its children are built, so icons can be taken
    // from it here but not in a handler that runs later.
    const EditorIconProvider& icons = m_iconProvider;

    // The last two arguments of importFiles are false and -1 here; a drop on the canvas passes
    // true and -1, and a drop on the timeline passes true with the time it was dropped at.
    QToolButton* import = makeToolbarButton(toolbar, icons, 1, QStringLiteral("导入素材"), [this] {
        const QStringList paths = QFileDialog::getOpenFileNames(
            this, pickLanguageText(m_english, "导入素材", "Import media"), usableDialogStart(QString()),
            pickLanguageText(m_english,
                             "视频、音频和图片 (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.aiff *.mp4 *.mov *.mkv *.avi "
                             "*.webm *.m4v *.png *.jpg *.jpeg *.bmp *.webp);;所有文件 (*.*)",
                             "Video, audio and images (*.mp3 *.wav *.m4a *.aac *.flac *.ogg *.aiff *.mp4 *.mov "
                             "*.mkv *.avi *.webm *.m4v *.png *.jpg *.jpeg *.bmp *.webp);;All files (*.*)"));
        // A cancelled dialog returns an empty list, which must not start an import.
        if (!paths.isEmpty())
            importFiles(paths, false, -1);
    });
    import->setObjectName(QStringLiteral("AnimationImportMedia"));
    // With MenuButtonPopup a click on the button itself opens the file dialog, and the arrow
    // beside it opens this menu.
    auto* importMenu = new QMenu(import);
    QAction* collect = importMenu->addAction(QStringLiteral("收集素材"));
    collect->setObjectName(QStringLiteral("AnimationCollectMedia"));
    connect(collect, &QAction::triggered, this, &AnimationEditorWidget::collectAssets);
    import->setMenu(importMenu);
    import->setPopupMode(QToolButton::MenuButtonPopup);
    layout->addWidget(import);

    QToolButton* cloud = makeToolbarButton(toolbar, icons, 183, QStringLiteral("云视频"), [this] {
        // The callback is optional in the constructor, and calling an empty std::function throws,
        // so it is tested on each click before use.
        if (!m_pickCloudVideo) {
            showStatus(QStringLiteral("云视频入口暂不可用。"));
            return;
        }
        // An empty path means there is nothing to import. Otherwise the single path takes the same
        // route as files from the import dialog.
        const QString path = m_pickCloudVideo(this);
        if (!path.isEmpty())
            importFiles(QStringList{path}, false, -1);
    });
    cloud->setObjectName(QStringLiteral("AnimationCloudVideo"));
    layout->addWidget(cloud);

    QToolButton* text =
        makeToolbarButton(toolbar, icons, 41, QStringLiteral("文字"), [this] { addBuiltin(AnimationLayerKind::Text); });
    text->setObjectName(QStringLiteral("AnimationAddText"));
    layout->addWidget(text);

    // The button gets no handler of its own: InstantPopup below opens the menu as soon as it is
    // pressed, and the menu entries do the adding.
    QToolButton* shapes = makeToolbarButton(toolbar, icons, 184, QStringLiteral("形状"), {});
    shapes->setObjectName(QStringLiteral("AnimationShapeMenu"));
    auto* shapeMenu = new QMenu(shapes);
    addShapeAction(shapeMenu, icons, QStringLiteral("矩形"), 184, QStringLiteral("AnimationAddRectangle"),
                   [this] { addBuiltin(AnimationLayerKind::Rectangle); });
    addShapeAction(shapeMenu, icons, QStringLiteral("椭圆"), 185, QStringLiteral("AnimationAddEllipse"),
                   [this] { addBuiltin(AnimationLayerKind::Ellipse); });
    addShapeAction(shapeMenu, icons, QStringLiteral("纯色"), 186, QStringLiteral("AnimationAddSolid"),
                   [this] { addBuiltin(AnimationLayerKind::Solid); });
    shapes->setMenu(shapeMenu);
    shapes->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(shapes);

    QToolButton* fit =
        makeToolbarButton(toolbar, icons, 22, QStringLiteral("适应画布"), [this] { m_canvas->resetView(); });
    fit->setObjectName(QStringLiteral("AnimationFitCanvas"));
    layout->addWidget(fit);

    // Playback stops before the cache is released. The redraw and the status message come from the
    // cacheCleared handler set up in connectChildSignals.
    QToolButton* clearCache = makeToolbarButton(toolbar, icons, 155, QStringLiteral("清理预览缓存"), [this] {
        pause();
        m_previewController->releaseCache();
    });
    clearCache->setObjectName(QStringLiteral("AnimationClearPreviewCache"));
    layout->addWidget(clearCache);

    QToolButton* palette =
        makeToolbarButton(toolbar, icons, 186, QStringLiteral("画板"), [this] { createPaletteVideo(QString()); });
    palette->setObjectName(QStringLiteral("AnimationCreatePaletteVideo"));
    layout->addWidget(palette);

    QToolButton* recording =
        makeToolbarButton(toolbar, icons, 54, QStringLiteral("录屏"), [this] { toggleRecordingPanel(); });
    recording->setObjectName(QStringLiteral("AnimationScreenRecording"));
    // Replaces the icon just taken for number 54, which the export button below uses as well, so
    // the two buttons can be told apart.
    recording->setIcon(drawRecordingIcon());
    layout->addWidget(recording);

    QToolButton* exportVideo =
        makeToolbarButton(toolbar, icons, 54, QStringLiteral("导出动画"), [this] { openExportDialog(); });
    // placeReferenceGroup finds the export button by this name to put the lamp-reference group
    // back behind it. Change the name in both places.
    exportVideo->setObjectName(QStringLiteral("AnimationExportVideo"));
    layout->addWidget(exportVideo);

    // Lamp-reference group.
    auto* reference = new QWidget(toolbar);
    reference->setObjectName(QStringLiteral("AnimationLampReferenceGroup"));
    // Kept as a member because the group moves between this toolbar and the overflow row while its
    // controls and their connections stay the same.
    m_referenceGroup = reference;
    auto* referenceLayout = new QVBoxLayout(reference);
    referenceLayout->setContentsMargins(8, 4, 8, 4);
    referenceLayout->setSpacing(4);
    auto* firstRow = new QHBoxLayout;
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(5);
    m_referenceCheck = new QCheckBox(QStringLiteral("灯点参照"), reference);
    m_referenceCheck->setObjectName(QStringLiteral("AnimationLampReferenceEnabled"));
    m_referenceModeCombo = new QComboBox(reference);
    m_referenceModeCombo->setObjectName(QStringLiteral("AnimationLampReference"));
    // As wide as its longest row in the language shown, also after a switch rewrote the rows.
    m_referenceModeCombo->setMinimumContentsLength(8);
    m_referenceModeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The row number is the mode itself: it goes to the canvas as it is and is stored in the
    // settings. Row 0 must stay the hidden mode, and a new order would change what stored values
    // mean.
    m_referenceModeCombo->addItems({QStringLiteral("隐藏灯点"), QStringLiteral("灯圆轮廓"), QStringLiteral("圆心标记"),
                                    QStringLiteral("半透明灯圆")});
    firstRow->addWidget(m_referenceCheck);
    firstRow->addWidget(m_referenceModeCombo);
    referenceLayout->addLayout(firstRow);
    auto* secondRow = new QHBoxLayout;
    secondRow->setContentsMargins(0, 0, 0, 0);
    secondRow->setSpacing(5);
    secondRow->addWidget(new QLabel(QStringLiteral("显示强度"), reference));
    m_referenceSlider = new QSlider(Qt::Horizontal, reference);
    m_referenceSlider->setObjectName(QStringLiteral("AnimationLampReferenceStrength"));
    m_referenceSlider->setRange(0, 100);
    m_referenceSlider->setFixedWidth(90);
    secondRow->addWidget(m_referenceSlider);

    // The stored values are set before the connects below, so no handler runs yet. The constructor
    // calls applyLampReference itself once the other children exist.
    QSettings settings;
    // A missing value gives 1, text that is not a number gives 0, and a number outside the rows is
    // pulled in, so 7 becomes 3.
    const int mode = std::clamp(settings.value(QStringLiteral("animation/referenceMode"), 1).toInt(), 0, 3);
    m_referenceModeCombo->setCurrentIndex(mode);
    m_referenceCheck->setChecked(mode != 0);
    m_referenceSlider->setValue(
        std::clamp(settings.value(QStringLiteral("animation/referenceOpacity"), 35).toInt(), 0, 100));
    // Created after the slider has its stored value, so the first text is right without a signal,
    // for example 35%.
    m_referencePercentLabel = new QLabel(QString::number(m_referenceSlider->value()) + QLatin1Char('%'), reference);
    m_referencePercentLabel->setObjectName(QStringLiteral("AnimationLampReferencePercent"));
    m_referencePercentLabel->setMinimumWidth(36);
    secondRow->addWidget(m_referencePercentLabel);
    referenceLayout->addLayout(secondRow);
    layout->addWidget(reference);

    // Choosing row 0 is the same as switching the overlay off, so the box is cleared too. The
    // blocker keeps the box's toggled handler from applying the settings a second time.
    connect(m_referenceModeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == 0) {
            const QSignalBlocker block(m_referenceCheck);
            m_referenceCheck->setChecked(false);
        }
        applyLampReference();
    });
    // Ticking the box while row 0 is chosen would show nothing, so row 1 is taken. That change
    // runs the combo handler first, and the call below then applies the same values again.
    connect(m_referenceCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_referenceModeCombo->currentIndex() == 0)
            m_referenceModeCombo->setCurrentIndex(1);
        applyLampReference();
    });
    connect(m_referenceSlider, &QSlider::valueChanged, this, [this] { applyLampReference(); });

    // The stretch takes up spare width and pushes the capture button to the right edge.
    // toolbarOneRowWidth counts the gap it adds.
    layout->addStretch();
    QToolButton* capture =
        makeToolbarButton(toolbar, icons, 151, QStringLiteral("采集到综合"), [this] { captureToComposite(); });
    layout->addWidget(capture);
    // Lets eventFilter see the toolbar's size changes. Handling them needs m_toolbarOverflow,
    // which the constructor builds right after this method returns.
    toolbar->installEventFilter(this);
    return toolbar;
}

// Makes the second row that takes the lamp-reference group when the toolbar is too narrow. It
// starts hidden because buildToolbar places the group in the toolbar, and its stretch stays behind
// the group.
QWidget* AnimationEditorWidget::buildToolbarOverflow()
{
    m_toolbarOverflow = new QWidget(this);
    m_toolbarOverflow->setObjectName(QStringLiteral("AnimationToolbarOverflow"));
    auto* layout = new QHBoxLayout(m_toolbarOverflow);
    layout->setContentsMargins(6, 0, 6, 2);
    layout->setSpacing(3);
    layout->addStretch();
    m_toolbarOverflow->hide();
    return m_toolbarOverflow;
}

// Gives the width the toolbar would need with the group in it, wherever the group stands now.
// Because the answer does not depend on the present row, moving the group cannot by itself reverse
// the decision. With 11 items, spacing 3 adds 33 and the side margins add 12 to the item widths.
int AnimationEditorWidget::toolbarOneRowWidth() const
{
    const QLayout* layout = m_toolbar->layout();
    const QMargins margins = layout->contentsMargins();
    // As the layout sizes an item: its size hint, but not below its minimum size.
    const auto itemWidth = [](const QWidget* item) { return item->sizeHint().expandedTo(item->minimumSize()).width(); };
    int width = margins.left() + margins.right() + itemWidth(m_referenceGroup);
    int items = 1;
    for (const QWidget* child : m_toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The group was counted before the loop and would be added twice while it stands in the
        // toolbar. Hidden children take no room in the layout.
        if (child == m_referenceGroup || child->isHidden())
            continue;
        width += itemWidth(child);
        ++items;
    }
    // Between the items and on both sides of the stretch before the capture button.
    return width + layout->spacing() * items;
}

// Moves the group to the row where it fits. The move can cause new layout requests that lead back
// here through eventFilter; the early return when nothing has to change ends that chain.
void AnimationEditorWidget::placeReferenceGroup()
{
    // The group's parent is the record of where it stands, so there is no separate flag to keep in
    // step.
    const bool inToolbar = m_referenceGroup->parentWidget() == m_toolbar;
    const bool fits = toolbarOneRowWidth() <= m_toolbar->width();
    if (fits == inToolbar)
        return;
    // The casts hold because both build methods give their row a QHBoxLayout. A different layout
    // type there would make them invalid.
    auto* toolbarLayout = static_cast<QHBoxLayout*>(m_toolbar->layout());
    auto* overflowLayout = static_cast<QHBoxLayout*>(m_toolbarOverflow->layout());
    if (fits) {
        overflowLayout->removeWidget(m_referenceGroup);
        const auto* exportButton = m_toolbar->findChild<QWidget*>(QStringLiteral("AnimationExportVideo"));
        // Position 1 past the export button is the group's first place, before the stretch: with
        // the button at index 8 the group goes to index 9.
        toolbarLayout->insertWidget(toolbarLayout->indexOf(exportButton) + 1, m_referenceGroup);
    } else {
        toolbarLayout->removeWidget(m_referenceGroup);
        // Index 0 puts the group before the row's stretch, and the left alignment keeps it at its
        // own width.
        overflowLayout->insertWidget(0, m_referenceGroup, 0, Qt::AlignLeft);
    }
    m_referenceGroup->show(); // a widget given another parent is hidden
    m_toolbarOverflow->setVisible(!fits);
}

// Watches without consuming: the event goes on to the base class whatever was done here.
// LayoutRequest matters beside Resize because an item can change its width, for example through a
// new text, while the row keeps its size.
bool AnimationEditorWidget::eventFilter(QObject* watched, QEvent* event)
{
    const bool sized = event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest;
    if (watched == m_toolbar && sized)
        placeReferenceGroup();
    else if (watched == m_transportRow && sized)
        placeTransportTail();
    return QWidget::eventFilter(watched, event);
}

// Opens the panel at any time but hides it only when recording is idle, so a click during a
// recording leaves the panel in view.
void AnimationEditorWidget::toggleRecordingPanel()
{
    if (m_screenRecordingPanel->isHidden()) {
        m_screenRecordingPanel->show();
        return;
    }
    if (recordingIdle())
        m_screenRecordingPanel->hide();
}

void AnimationEditorWidget::readAudioSampleRate()
{
    // Index 0 stands for 44100 and index 1 for anything else, including a missing setting, which
    // reads as 48000.
    const int rate = QSettings().value(QStringLiteral("animation/audioSampleRate"), 48000).toInt();
    m_audioSampleRateCombo->setCurrentIndex(rate == 44100 ? 0 : 1);
}

// Stops playback first, then passes the document and the current composition's id to the dialog.
// Without a composition no dialog opens.
void AnimationEditorWidget::openExportDialog()
{
    pause();
    if (currentComposition())
        showAnimationExportDialog(this, m_session->document(), m_currentCompositionId, m_english);
    // The combo is set from the settings again after the dialog call, so it shows the rate stored
    // by then.
    readAudioSampleRate();
}

} // namespace orvane
