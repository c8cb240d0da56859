// The animation editor's preview and timeline area: composition picker, canvas, transport, marker tools,
// timeline, marker editor and scrub bar.
#include "animation/AnimationCanvasWidget.h"
#include "animation/AnimationEditorWidget.h"
#include "animation/AnimationTimelineWidget.h"
#include "i18n/UiText.h"
#include "session/ProjectSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane {

// Builds the picker header, the canvas and the footer from top to bottom. The canvas alone has a
// stretch factor, so it takes the spare height. The picker, canvas and info label are kept as
// members because other methods read or fill them, while Qt's parent chain owns the widgets.
QWidget* AnimationEditorWidget::buildPreviewArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(area);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 2, 8, 2);
    m_compositionChoice = new QComboBox(header);
    m_compositionChoice->setObjectName(QStringLiteral("AnimationCompositionChoice"));
    // The picker's line edit doubles as the rename field. NoInsert keeps Enter from adding the
    // typed name as a new item, so a rename goes through renameComposition alone.
    m_compositionChoice->setEditable(true);
    m_compositionChoice->setInsertPolicy(QComboBox::NoInsert);
    m_compositionChoice->setMinimumWidth(160);
    headerLayout->addWidget(m_compositionChoice);
    headerLayout->addStretch();
    layout->addWidget(header);
    // currentIndexChanged also fires when code changes the list, so m_refreshing must be set while
    // it is refilled. Index -1 means no current item. The id comes from the item's user data, not
    // from its text, which the user can overwrite.
    connect(m_compositionChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !m_refreshing)
            selectComposition(m_compositionChoice->itemData(index, Qt::UserRole).toString().toStdString());
    });
    // editingFinished comes on Enter and on loss of focus, so renameComposition must cope with
    // text nobody changed.
    connect(m_compositionChoice->lineEdit(), &QLineEdit::editingFinished, this,
            &AnimationEditorWidget::renameComposition);

    m_canvas = new AnimationCanvasWidget(area);
    layout->addWidget(m_canvas, 1);

    auto* footer = new QWidget(area);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(8, 2, 8, 2);
    footerLayout->addWidget(new QLabel(QStringLiteral("参照灯点不参与采集"), footer));
    footerLayout->addStretch();
    m_canvasInfoLabel = new QLabel(footer);
    m_canvasInfoLabel->setObjectName(QStringLiteral("AnimationCanvasInfo"));
    footerLayout->addWidget(m_canvasInfoLabel);
    footerLayout->addStretch();
    footerLayout->addWidget(makeEditorButton(footer, QStringLiteral("适应边界"), [this] { m_canvas->resetView(); }));
    layout->addWidget(footer);
    return area;
}

// Turns the picker's text into a rename of the current composition. It does nothing during a
// refresh, when the text may change under program control, or without a composition.
void AnimationEditorWidget::renameComposition()
{
    if (m_refreshing)
        return;
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    // The edit callback below captures this local by reference, so it is only valid if
    // editComposition runs it before returning. The other edits here capture their numbers by
    // value.
    const QString name = m_compositionChoice->lineEdit()->text().trimmed();
    // Blank or unchanged text makes no edit and leads to a refresh instead. Trimming comes first,
    // so " Intro " counts as unchanged for a composition named "Intro".
    if (name.isEmpty() || name.toStdString() == composition->name) {
        refresh();
        return;
    }
    // A new name is no new content: captures of the composition stay current.
    editComposition(
        pickLanguageText(m_english, "动画名称", "Animation name"),
        [&name](AnimationComposition& edited) { edited.name = name.toStdString(); }, false);
}

// Stacks the rows around the timeline. buildMarkerTools must run before the timeline is set up,
// because the snap check box and the height combo it creates are used below. Button handlers in
// the earlier rows may mention m_timeline since they only run on a click.
QWidget* AnimationEditorWidget::buildTimelineArea()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->setSpacing(2);
    layout->addWidget(buildTransportRow(area));
    layout->addWidget(buildMarkerTools(area));
    layout->addWidget(buildMusicAnalysisPanel(area));

    m_timeline = new AnimationTimelineWidget(area);
    m_timeline->setObjectName(QStringLiteral("AnimationTimeline"));
    // The saved row height is applied first and 56 is the default. The combo index further down is
    // worked out from rowHeight(), so it follows the height the timeline really took.
    m_timeline->setRowHeight(QSettings().value(QStringLiteral("animation/trackHeight"), 56).toInt());
    m_timeline->setSnapEnabled(m_snapMarkersCheck->isChecked());
    layout->addWidget(m_timeline, 1);
    // Maps a height to one of the four presets by integer division: 32 gives 0, 56 gives 1, 80
    // gives 2 and 112 gives 80 / 24 = 3. A height in between falls to the lower preset, so 79
    // gives 1, and the clamp keeps very small or large heights on a valid index.
    m_trackHeightCombo->setCurrentIndex(std::clamp((m_timeline->rowHeight() - 32) / 24, 0, 3));
    // activated reports user choices only, so the setCurrentIndex call above does not replace an
    // in-between height with the preset's.
    connect(m_trackHeightCombo, &QComboBox::activated, this,
            [this](int index) { m_timeline->setRowHeight(m_trackHeightCombo->itemData(index).toInt()); });

    layout->addWidget(buildMarkerEditor(area));
    layout->addWidget(buildScrubBar(area));
    return area;
}

// Builds the row as two separate widgets, lead and tail, so that placeTransportTail can measure
// each and move the tail as one piece.
QWidget* AnimationEditorWidget::buildTransportRow(QWidget* parent)
{
    // Transport, time and rate first; zoom, undo and redo after the stretch, or on a line of their
    // own when the row is too narrow for both (placeTransportTail).
    auto* row = new QWidget(parent);
    m_transportRow = row;
    row->setObjectName(QStringLiteral("AnimationTransportRow"));
    // placeTransportTail casts the row's layout back to QBoxLayout and switches its direction, so
    // the layout must stay of this type.
    auto* rowLayout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    m_transportLead = new QWidget(row);
    auto* layout = new QHBoxLayout(m_transportLead);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_transportTail = new QWidget(row);
    auto* tail = new QHBoxLayout(m_transportTail);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(2);
    rowLayout->addWidget(m_transportLead, 1);
    rowLayout->addWidget(m_transportTail, 0, Qt::AlignRight);
    // Lets this object's eventFilter see the row's events first. Whether the tail fits depends on
    // the row's own width, whose changes are reported to the row and not to the editor.
    row->installEventFilter(this);
    const EditorIconProvider& icons = m_iconProvider;
    QWidget* const lead = m_transportLead;

    layout->addWidget(makeTransportButton(lead, icons, QStringLiteral("第一帧"), 55, QStyle::SP_MediaSkipBackward,
                                          [this] { setCurrentTime(0); }));
    layout->addWidget(makeTransportButton(lead, icons, QStringLiteral("上一帧"), 45, QStyle::SP_MediaSeekBackward,
                                          [this] { stepFrame(-1); }));
    // One button serves both ways: the running playback timer is the state that decides between
    // pause() and play(), so no separate flag can drift from it.
    m_playPauseButton = makeTransportButton(lead, icons, QStringLiteral("播放"), 43, QStyle::SP_MediaPlay, [this] {
        if (m_playbackTimer->isActive())
            pause();
        else
            play();
    });
    m_playPauseButton->setObjectName(QStringLiteral("AnimationPlayPause"));
    // Keeps the icon the button was made with beside the pause icon, so both are ready when the
    // button has to change its look.
    m_playIcon = m_playPauseButton->icon();
    m_pauseIcon = providerIcon(icons, 150, QStyle::SP_MediaPause);
    layout->addWidget(m_playPauseButton);
    layout->addWidget(makeTransportButton(lead, icons, QStringLiteral("下一帧"), 46, QStyle::SP_MediaSeekForward,
                                          [this] { stepFrame(1); }));
    QToolButton* last = makeTransportButton(lead, icons, QStringLiteral("末帧"), 56, QStyle::SP_MediaSkipForward,
                                            [this] { goToLastFrame(); });
    last->setObjectName(QStringLiteral("AnimationLastFrame"));
    layout->addWidget(last);
    // Makes the same pause() call as the toggle button does during playback. The handler itself
    // does not send the playhead back to 0.
    QToolButton* stop =
        makeTransportButton(lead, icons, QStringLiteral("停止"), 44, QStyle::SP_MediaStop, [this] { pause(); });
    stop->setObjectName(QStringLiteral("AnimationStop"));
    stop->setText(QStringLiteral("停止"));
    stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(stop);

    m_playheadSpin = new QDoubleSpinBox(lead);
    m_playheadSpin->setObjectName(QStringLiteral("AnimationPlayhead"));
    m_playheadSpin->setRange(0, 3600);
    m_playheadSpin->setDecimals(3);
    m_playheadSpin->setSuffix(QStringLiteral(" s"));
    // Without keyboard tracking valueChanged waits for Enter, loss of focus or a step. Typing 12.5
    // then seeks once instead of going through 1 and 12 first.
    m_playheadSpin->setKeyboardTracking(false);
    layout->addWidget(m_playheadSpin);
    // valueChanged is also emitted when code sets the value, so m_refreshing keeps a refresh from
    // seeking back through this handler.
    connect(m_playheadSpin, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        const AnimationComposition* composition = currentComposition();
        if (m_refreshing || !composition)
            return;
        // The end of a composition is exclusive, so the last valid time is one microsecond before
        // it: a 10 s composition ends at 9,999,999. Entering 10 there is clamped to that value. A
        // duration of 0 gives 0 rather than -1.
        const std::int64_t last = std::max<std::int64_t>(0, composition->durationUs - 1);
        setCurrentTime(std::clamp<std::int64_t>(std::llround(seconds * 1e6), 0, last));
    });

    layout->addWidget(new QLabel(QStringLiteral("时长"), lead));
    m_durationSpin = new QDoubleSpinBox(lead);
    m_durationSpin->setObjectName(QStringLiteral("AnimationDuration"));
    // The lower limit keeps a duration entered here at 1,000 microseconds or more, never zero.
    m_durationSpin->setRange(0.001, 3600);
    m_durationSpin->setDecimals(3);
    m_durationSpin->setValue(10);
    m_durationSpin->setSuffix(QStringLiteral(" s"));
    m_durationSpin->setKeyboardTracking(false);
    layout->addWidget(m_durationSpin);
    // editingFinished is a user event and does not follow setValue. The last argument of
    // editComposition is true because a new duration changes the content, whereas a rename passes
    // false.
    connect(m_durationSpin, &QDoubleSpinBox::editingFinished, this, [this] {
        if (m_refreshing)
            return;
        const std::int64_t duration = std::llround(m_durationSpin->value() * 1e6);
        editComposition(
            pickLanguageText(m_english, "动画时长", "Animation duration"),
            [duration](AnimationComposition& c) { c.durationUs = duration; }, true);
    });

    m_fitDurationButton = makeEditorButton(lead, QStringLiteral("匹配"), [this] {
        const AnimationComposition* composition = currentComposition();
        // With no layers the search below would end at 0, so an empty composition keeps its
        // duration.
        if (!composition || composition->layers.empty())
            return;
        std::int64_t end = 0;
        // Finds the latest layer end, not the end of the last layer in the list. Layers of 0 to 3
        // s and 2 to 6 s give 6 s in either order.
        for (const AnimationLayer& layer : composition->layers)
            end = std::max(end, layer.startUs + layer.durationUs);
        // A duration that already fits causes neither a pause nor an edit.
        if (end == composition->durationUs)
            return;
        // Playback stops before the duration changes, so the timer does not run on across the new
        // end.
        pause();
        editComposition(
            pickLanguageText(m_english, "匹配图层时长", "Fit duration to layers"),
            [end](AnimationComposition& c) { c.durationUs = end; }, true);
    });
    m_fitDurationButton->setObjectName(QStringLiteral("AnimationFitDuration"));
    m_fitDurationButton->setIcon(drawActionIcon(EditorActionIcon::FitLength));
    m_fitDurationButton->setIconSize(QSize(16, 16));
    m_fitDurationButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(m_fitDurationButton);

    m_fpsCombo = new QComboBox(lead);
    m_fpsCombo->setObjectName(QStringLiteral("AnimationFps"));
    for (int fps : {10, 20, 24, 25, 30, 40, 50, 60, 100})
        m_fpsCombo->addItem(QString::number(fps) + QStringLiteral(" 帧/秒"));
    // Index 3 is 25 in the list above and has to move with it if rates are inserted before it.
    m_fpsCombo->setCurrentIndex(3);
    layout->addWidget(m_fpsCombo);
    connect(m_fpsCombo, &QComboBox::activated, this, [this](int index) {
        // A rate that is no number becomes 0, which the document's validation refuses with its own text.
        bool ok = false;
        // The rate is read from the label, so the number must stay first and be followed by a
        // space: the part before the first space of the 25 entry is "25".
        int fps = m_fpsCombo->itemText(index).section(QLatin1Char(' '), 0, 0).toInt(&ok, 10);
        if (!ok)
            fps = 0;
        editComposition(
            pickLanguageText(m_english, "动画帧率", "Animation FPS"), [fps](AnimationComposition& c) { c.fps = fps; },
            true);
    });

    layout->addStretch();
    // The timeline keeps the zoom within its own limits.
    auto zoom = [this](double factor) { m_timeline->setPixelsPerSecond(m_timeline->pixelsPerSecond() * factor); };
    // The handlers copy the local zoom lambda because it is gone once this method returns. The two
    // factors are inverses, so a scale of 100 goes to 125 and back to 100 unless a timeline limit
    // cuts a step short.
    QToolButton* zoomOut = makeEditorButton(m_transportTail, QStringLiteral("−"), [zoom] { zoom(1 / 1.25); });
    zoomOut->setObjectName(QStringLiteral("AnimationZoomOut"));
    zoomOut->setFixedSize(28, 28);
    tail->addWidget(zoomOut);
    QToolButton* zoomIn = makeEditorButton(m_transportTail, QStringLiteral("＋"), [zoom] { zoom(1.25); });
    zoomIn->setObjectName(QStringLiteral("AnimationZoomIn"));
    zoomIn->setFixedSize(28, 28);
    tail->addWidget(zoomIn);
    // undo() reports failure by its return value and fills in the text, which goes to the status
    // display. Redo works the same way.
    QToolButton* undo = makeEditorButton(m_transportTail, QStringLiteral("撤销"), [this] {
        QString error;
        if (!m_session->undo(&error))
            showStatus(error);
    });
    undo->setObjectName(QStringLiteral("AnimationUndo"));
    tail->addWidget(undo);
    QToolButton* redo = makeEditorButton(m_transportTail, QStringLiteral("重做"), [this] {
        QString error;
        if (!m_session->redo(&error))
            showStatus(error);
    });
    redo->setObjectName(QStringLiteral("AnimationRedo"));
    tail->addWidget(redo);
    return row;
}

// Puts the tail beside the lead if both fit at their minimum widths, otherwise below it. With 700
// for the lead, 2 spacing and 150 for the tail, a row 852 wide still holds one line and 851 does
// not. The sum does not depend on the present direction, so the choice cannot flip back and forth
// at one width.
void AnimationEditorWidget::placeTransportTail()
{
    // Needs a row already built by buildTransportRow, which sets the member and installs the
    // QBoxLayout this unchecked cast relies on.
    auto* layout = static_cast<QBoxLayout*>(m_transportRow->layout());
    const int oneLine =
        m_transportLead->minimumSizeHint().width() + layout->spacing() + m_transportTail->minimumSizeHint().width();
    const QBoxLayout::Direction direction =
        oneLine <= m_transportRow->width() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Setting the direction starts a new layout pass, so it is done only on a real change.
    if (layout->direction() != direction)
        layout->setDirection(direction);
}

// Moves the playhead by one frame length, with -1 for back and 1 for forward. The step starts from
// the current time and does not snap to a frame: at 25 fps, 10,000 becomes 50,000.
void AnimationEditorWidget::stepFrame(int direction)
{
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    // The length is in whole microseconds, 40,000 at 25 fps, with any fraction dropped. A rate of
    // 0 or less gives a step of 0 instead of a division by zero.
    const std::int64_t step = composition->fps > 0 ? 1'000'000 / composition->fps : 0;
    const std::int64_t last = std::max<std::int64_t>(0, composition->durationUs - 1);
    setCurrentTime(std::clamp<std::int64_t>(m_currentTimeUs + direction * step, 0, last));
}

// Seeks to the start of the last frame, not to the last microsecond that stepFrame allows.
void AnimationEditorWidget::goToLastFrame()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    const std::int64_t n = frameCount(*composition);
    // Without frames there is no last one, and n - 1 would give a negative time. The division
    // below also relies on frameCount being positive only for a nonzero rate.
    if (n <= 0)
        return;
    // Multiplying before dividing keeps the rounding to one step. For 250 frames at 25 fps this is
    // 249 * 1,000,000 / 25 = 9,960,000.
    setCurrentTime((n - 1) * 1'000'000 / composition->fps);
}

// Builds the height, marker and snap controls. It runs before m_timeline is created, so nothing
// here may touch the timeline outside a handler.
QWidget* AnimationEditorWidget::buildMarkerTools(QWidget* parent)
{
    auto* tools = new QWidget(parent);
    tools->setObjectName(QStringLiteral("AnimationMarkerTools"));
    auto* layout = new QHBoxLayout(tools);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("轨道高度"), tools));
    m_trackHeightCombo = new QComboBox(tools);
    m_trackHeightCombo->setObjectName(QStringLiteral("AnimationTrackHeight"));
    m_trackHeightCombo->setMinimumWidth(100);
    // The item data is the row height that buildTimelineArea passes on. Its index formula assumes
    // these values, so a changed preset needs a matching change there.
    m_trackHeightCombo->addItem(QStringLiteral("紧凑"), 32);
    m_trackHeightCombo->addItem(QStringLiteral("标准"), 56);
    m_trackHeightCombo->addItem(QStringLiteral("大"), 80);
    m_trackHeightCombo->addItem(QStringLiteral("特大"), 112);
    layout->addWidget(m_trackHeightCombo);
    // The arrows change the height by 8, which reaches heights between the presets: three steps
    // span the 24 from 56 down to 32.
    QToolButton* lower =
        makeEditorButton(tools, QStringLiteral("↓"), [this] { m_timeline->setRowHeight(m_timeline->rowHeight() - 8); });
    lower->setToolTip(QStringLiteral("降低轨道高度"));
    layout->addWidget(lower);
    QToolButton* higher =
        makeEditorButton(tools, QStringLiteral("↑"), [this] { m_timeline->setRowHeight(m_timeline->rowHeight() + 8); });
    higher->setToolTip(QStringLiteral("增加轨道高度"));
    layout->addWidget(higher);
    layout->addStretch();
    // The owner and the time are read at the click, so the marker goes to the layer selected then,
    // at the playhead's position then.
    QToolButton* addMarkerButton = makeEditorButton(tools, QStringLiteral("添加标记"), [this] {
        addMarker(QString::fromStdString(m_selectedLayerId), m_currentTimeUs);
    });
    addMarkerButton->setObjectName(QStringLiteral("AnimationAddMarker"));
    layout->addWidget(addMarkerButton);
    m_analyzeMusicButton = makeEditorButton(tools, QStringLiteral("自动分析"), [this] { toggleMusicAnalysisPanel(); });
    m_analyzeMusicButton->setObjectName(QStringLiteral("AnimationAnalyzeMusic"));
    layout->addWidget(m_analyzeMusicButton);
    m_snapMarkersCheck = new QCheckBox(QStringLiteral("吸附标记"), tools);
    m_snapMarkersCheck->setObjectName(QStringLiteral("AnimationSnapMarkers"));
    // The saved state is set before the handler is connected. Otherwise setChecked could call
    // m_timeline before it exists; buildTimelineArea passes the initial state on instead.
    m_snapMarkersCheck->setChecked(QSettings().value(QStringLiteral("animation/snapMarkers"), true).toBool());
    connect(m_snapMarkersCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_timeline->setSnapEnabled(on);
        QSettings().setValue(QStringLiteral("animation/snapMarkers"), on);
    });
    layout->addWidget(m_snapMarkersCheck);
    return tools;
}

// Builds the marker form, hidden at first. Its fields hold a draft: nothing reaches the project
// until applyMarkerEdit reads them.
QWidget* AnimationEditorWidget::buildMarkerEditor(QWidget* parent)
{
    m_markerEditor = new QWidget(parent);
    m_markerEditor->setObjectName(QStringLiteral("AnimationMarkerEditor"));
    m_markerEditor->hide();
    auto* grid = new QGridLayout(m_markerEditor);
    grid->setContentsMargins(6, 3, 6, 3);
    m_markerEditorTitle = new QLabel(m_markerEditor);
    // Plain text shows a title containing something like <b> literally instead of as formatting.
    m_markerEditorTitle->setTextFormat(Qt::PlainText);
    grid->addWidget(m_markerEditorTitle, 0, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("名称"), m_markerEditor), 1, 0);
    m_markerNameEdit = new QLineEdit(m_markerEditor);
    m_markerNameEdit->setObjectName(QStringLiteral("AnimationMarkerName"));
    m_markerNameEdit->setMaxLength(256);
    grid->addWidget(m_markerNameEdit, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("时间"), m_markerEditor), 1, 2);
    m_markerTimeSpin = new QDoubleSpinBox(m_markerEditor);
    m_markerTimeSpin->setObjectName(QStringLiteral("AnimationMarkerTime"));
    // Six decimals match the microsecond storage, so 1.234567 s stands for exactly 1,234,567 and
    // opening and applying a marker need not round its time.
    m_markerTimeSpin->setDecimals(6);
    m_markerTimeSpin->setRange(0, 3600);
    m_markerTimeSpin->setKeyboardTracking(false);
    m_markerTimeSpin->setMaximumWidth(145);
    grid->addWidget(m_markerTimeSpin, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("类型"), m_markerEditor), 2, 0);
    m_markerTypeCombo = new QComboBox(m_markerEditor);
    m_markerTypeCombo->setObjectName(QStringLiteral("AnimationMarkerType"));
    // applyMarkerEdit casts the combo index straight to AnimationMarkerType, so the entries must
    // stay in the order of that enum's values.
    m_markerTypeCombo->addItems({QStringLiteral("普通标记"), QStringLiteral("瞬态标记"), QStringLiteral("段落标记")});
    grid->addWidget(m_markerTypeCombo, 2, 1);
    m_applyMarkerButton = makeEditorButton(m_markerEditor, QStringLiteral("应用"), [this] { applyMarkerEdit(); });
    m_applyMarkerButton->setObjectName(QStringLiteral("AnimationApplyMarker"));
    grid->addWidget(m_applyMarkerButton, 1, 4);
    grid->addWidget(makeEditorButton(m_markerEditor, QStringLiteral("定位"), [this] { locateMarker(); }), 1, 5);
    // Deleting takes the whole selection, while applying needs exactly one selected marker.
    m_deleteMarkersButton = makeEditorButton(m_markerEditor, QStringLiteral("删除标记"),
                                             [this] { deleteMarkers(m_markerSelectionOwner, m_selectedMarkerIds); });
    m_deleteMarkersButton->setObjectName(QStringLiteral("AnimationDeleteMarkers"));
    grid->addWidget(m_deleteMarkersButton, 2, 4);
    grid->addWidget(makeEditorButton(m_markerEditor, QStringLiteral("收起"),
                                     [this] {
                                         // The editor and the timeline each hold a marker
                                         // selection, so both are cleared. The form is refreshed
                                         // last so that it sees the empty one.
                                         m_selectedMarkerIds.clear();
                                         m_timeline->clearMarkerSelection();
                                         refreshMarkerEditor();
                                     }),
                    2, 5);
    return m_markerEditor;
}

// Builds the export rate choice and the time slider. The slider counts frames, not time;
// onTimeSliderChanged converts its value.
QWidget* AnimationEditorWidget::buildScrubBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("AnimationScrubBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("导出音频"), bar));
    m_audioSampleRateCombo = new QComboBox(bar);
    m_audioSampleRateCombo->setObjectName(QStringLiteral("AnimationAudioSampleRate"));
    m_audioSampleRateCombo->addItem(QStringLiteral("44.1 千赫"), 44100);
    m_audioSampleRateCombo->addItem(QStringLiteral("48 千赫"), 48000);
    m_audioSampleRateCombo->setToolTip(
        QStringLiteral("动画导出的音频采样率，与视频帧率独立。素材声音按此采样率混音。"));
    readAudioSampleRate();
    // The setting stores the item data, such as 48000, rather than the label, so the label can
    // change without making saved values unreadable.
    connect(m_audioSampleRateCombo, &QComboBox::activated, this, [this](int index) {
        QSettings().setValue(QStringLiteral("animation/audioSampleRate"), m_audioSampleRateCombo->itemData(index));
    });
    layout->addWidget(m_audioSampleRateCombo);
    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("时间"), bar));
    m_timeSlider = new QSlider(Qt::Horizontal, bar);
    m_timeSlider->setObjectName(QStringLiteral("AnimationTimeSlider"));
    // Only position 0 exists until the range is set for a composition's frames.
    m_timeSlider->setRange(0, 0);
    m_timeSlider->setSingleStep(1);
    m_timeSlider->setFixedWidth(180);
    m_timeSlider->setToolTip(QStringLiteral("拖动预览时间；左右方向键逐帧移动"));
    connect(m_timeSlider, &QSlider::sliderPressed, this, [this] {
        // The state has to be read before pause() stops the timer, and the flag set after it,
        // since pause() would clear it again.
        const bool playing = m_playbackTimer->isActive();
        pause(); // clears the flag
        m_resumeAfterScrub = playing;
    });
    connect(m_timeSlider, &QSlider::valueChanged, this, &AnimationEditorWidget::onTimeSliderChanged);
    connect(m_timeSlider, &QSlider::sliderReleased, this, [this] {
        // Playback resumes only if it ran when the drag began. Another pause() during the drag
        // clears the flag, and then the release leaves playback stopped.
        if (m_resumeAfterScrub)
            play();
        m_resumeAfterScrub = false;
    });
    layout->addWidget(m_timeSlider);
    m_timeReadout = new QLabel(QStringLiteral("0.00 秒"), bar);
    m_timeReadout->setObjectName(QStringLiteral("AnimationTimeReadout"));
    m_timeReadout->setMinimumWidth(78);
    layout->addWidget(m_timeReadout);
    return bar;
}

// Takes the slider value as a frame index, moves the current time to that frame's start and
// refreshes the inspector and preview itself. Code that moves the slider during playback must hold
// m_refreshing, or the change would come back here as a user action.
void AnimationEditorWidget::onTimeSliderChanged(int value)
{
    const AnimationComposition* composition = currentComposition();
    if (m_refreshing || !composition)
        return;
    const std::int64_t n = frameCount(*composition);
    if (n <= 0)
        return;
    // A drag has already paused through sliderPressed. This covers arrow keys and other moves
    // without a held handle, which pause playback and do not resume it.
    if (!m_timeSlider->isSliderDown())
        pause();
    // At 25 fps, frame 10 becomes 400,000. The min keeps a value beyond a shortened composition on
    // its last frame: 300 with 250 frames gives frame 249.
    m_currentTimeUs = std::min<std::int64_t>(value, n - 1) * 1'000'000 / composition->fps;
    refreshInspector();
    refreshPreview();
}

// Writes the form into the single selected marker. It changes a copy of the owner's whole marker
// list and hands that to editMarkers, so the stored document is not touched directly. With several
// markers selected it does nothing, as one name and time cannot serve them all.
void AnimationEditorWidget::applyMarkerEdit()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition || m_selectedMarkerIds.size() != 1)
        return;
    std::vector<AnimationMarker> markers;
    // An empty owner id stands for the composition's own markers; any other id names a layer.
    if (m_markerSelectionOwner.isEmpty()) {
        markers = composition->markers;
    } else {
        const auto layer = std::find_if(composition->layers.begin(), composition->layers.end(),
                                        [this](const auto& l) { return l.id == m_markerSelectionOwner.toStdString(); });
        // The layer may be gone since the marker was selected, and a locked layer's markers must
        // not change.
        if (layer == composition->layers.end() || layer->locked)
            return;
        markers = layer->markers;
    }
    const std::string selected = m_selectedMarkerIds.front().toStdString();
    for (AnimationMarker& marker : markers) {
        if (marker.id != selected)
            continue;
        marker.name = m_markerNameEdit->text().trimmed().toStdString();
        // The value is stored in the owner's own time without a shift, so 1.5 gives 1,500,000. For
        // a layer's marker that is not the timeline position; locateMarker does that conversion.
        marker.timeUs = std::llround(1e6 * m_markerTimeSpin->value());
        marker.type = static_cast<AnimationMarkerType>(m_markerTypeCombo->currentIndex());
        // Set on each apply, whichever field was changed.
        marker.edited = true;
    }
    editMarkers(m_markerSelectionOwner, markers);
}

// Moves the playhead to the selected marker. Unlike applyMarkerEdit it accepts several selected
// markers and a locked layer, since it edits nothing.
void AnimationEditorWidget::locateMarker()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition || m_selectedMarkerIds.isEmpty())
        return;
    std::int64_t offset = 0;
    // Points into the stored document to avoid a copy, so the composition must not change before
    // the marker's time has been read.
    const std::vector<AnimationMarker>* markers = &composition->markers;
    if (!m_markerSelectionOwner.isEmpty()) {
        const auto layer = std::find_if(composition->layers.begin(), composition->layers.end(),
                                        [this](const auto& l) { return l.id == m_markerSelectionOwner.toStdString(); });
        if (layer == composition->layers.end())
            return;
        markers = &layer->markers;
        // A layer's markers count in source time, so the layer's start is added and its trimmed
        // lead-in taken off. With a start of 5 s and a source offset of 2 s, a marker at 3 s lies
        // at 6 s on the timeline.
        offset = layer->startUs - layer->sourceOffsetUs;
    }
    // The first marker the user selected, not the earliest of the selection.
    const std::string first = m_selectedMarkerIds.front().toStdString();
    const auto marker = std::find_if(markers->begin(), markers->end(),
                                     [&first](const AnimationMarker& candidate) { return candidate.id == first; });
    if (marker == markers->end())
        return;
    // A marker may lie outside the visible range, for example in the trimmed part of a layer. With
    // start 0, offset 2 s and a marker at 1 s the sum is -1 s, and the playhead goes to 0.
    const std::int64_t last = std::max<std::int64_t>(0, composition->durationUs - 1);
    setCurrentTime(std::clamp<std::int64_t>(offset + marker->timeUs, 0, last));
}

} // namespace orvane
