// The animation editor's language switch: captions, menu entries, chooser rows, units, placeholders
// and tooltips shown in Chinese or English.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationTimelineWidget.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "recording/ui/ScreenRecordingPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QToolButton>

#include <map>
#include <utility>

namespace orvane {

namespace {

// Where a widget or menu action keeps the Chinese caption it was built with, and a widget the
// tooltip it had on the first switch; both are captured once, so switching back restores them.
constexpr char ChineseLabelProperty[] = "animationChineseLabel";
constexpr char TooltipProperty[] = "animationTooltip";

using CaptionTable = std::map<QString, QString>;

// The editor's own captions, Chinese to English. Built on first use (a function-local static is
// initialised once even under concurrent first calls) and kept until exit.
const CaptionTable& captionTable()
{
    static const CaptionTable table = [] {
        static constexpr std::pair<const char*, const char*> rows[] = {
            {"＋ 动画", "＋ Animation"},
            {"导入素材", "Import media"},
            {"云视频", "Cloud video"},
            {"导出动画", "Export animation"},
            {"导出音频", "Export audio"},
            {"音量", "Volume"},
            {"启用声音", "Enable audio"},
            {"形状", "Shapes"},
            {"工程动画", "Project animations"},
            {"素材库", "Media library"},
            {"共享", "Shared"},
            {"图层属性", "Layer properties"},
            {"位置", "Position"},
            {"尺寸", "Size"},
            {"适配方式", "Fit mode"},
            {"不透明度 %", "Opacity %"},
            {"更多属性", "More properties"},
            {"灯点参照", "Lamp reference"},
            {"显示强度", "Strength"},
            {"参照灯点不参与采集", "Reference lamps are excluded from capture"},
            {"适应边界", "Fit bounds"},
            {"尚无素材。点击上方“导入素材”。", "No media yet. Use Import media above."},
            {"双击素材或拖入画布、时间轴建立图层。", "Double-click media or drag it to the canvas/timeline."},
            {"清理预览缓存", "Clear preview cache"},
            {"文字", "Text"},
            {"矩形", "Rectangle"},
            {"椭圆", "Ellipse"},
            {"纯色", "Solid"},
            {"适应画布", "Fit canvas"},
            {"采集到综合", "Capture"},
            {"工程浏览 /", "Project /"},
            {"属性参数 /", "Properties /"},
            {"复制动画", "Duplicate"},
            {"删除动画", "Delete animation"},
            {"素材库 · 拖入画布或时间轴", "Media · drag to canvas or timeline"},
            {"重定位", "Relocate"},
            {"收集素材", "Collect"},
            {"移除", "Remove"},
            {"录屏", "Screen recording"},
            {"画板", "Drawing board"},
            {"编辑颜色板", "Edit palette"},
            {"显示", "Visible"},
            {"锁定", "Locked"},
            {"独显", "Solo"},
            {"锁定比例", "Lock aspect ratio"},
            {"位置 X", "Position X"},
            {"位置 Y", "Position Y"},
            {"宽（像素）", "Width px"},
            {"高（像素）", "Height px"},
            {"旋转 °", "Rotation °"},
            {"透明度 %", "Opacity %"},
            {"入点", "In"},
            {"出点", "Out"},
            {"锚点 X/Y", "Pivot X/Y"},
            {"源偏移", "Source offset"},
            {"选择颜色", "Color"},
            {"复制", "Copy"},
            {"分割", "Split"},
            {"删除", "Delete"},
            {"向上", "Up"},
            {"向下", "Down"},
            {"轨道高度", "Track height"},
            {"添加标记", "Add marker"},
            {"自动分析", "Auto analyze"},
            {"吸附标记", "Snap to markers"},
            {"名称", "Name"},
            {"类型", "Type"},
            {"应用", "Apply"},
            {"定位", "Locate"},
            {"删除标记", "Delete markers"},
            {"收起", "Hide"},
            {"时间", "Time"},
            {"关键帧", "Keyframes"},
            {"添加关键帧", "Add keyframe"},
            {"删除关键帧", "Delete keyframe"},
            {"时长", "Duration"},
            {"匹配", "Fit"},
            {"停止", "Stop"},
            {"撤销", "Undo"},
            {"重做", "Redo"},
        };
        CaptionTable built;
        for (const auto& [chinese, english] : rows)
            built.emplace(QString::fromUtf8(chinese), QString::fromUtf8(english));
        return built;
    }();
    return table;
}

// The caption for `chinese` in the chosen language, or nothing when the table does not know it.
std::optional<QString> tableCaption(const QString& chinese, bool english)
{
    const CaptionTable& table = captionTable();
    const auto row = table.find(chinese);
    if (row == table.end())
        return std::nullopt;
    return english ? row->second : chinese;
}

// The text the caption step reads: a tool button's, a label's or a check box's; nothing for others.
QString widgetCaption(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QToolButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* check = qobject_cast<const QCheckBox*>(widget))
        return check->text();
    return {};
}

// The Chinese caption `object` was built with, captured from `current` the first time it is asked.
QString capturedChinese(QObject* object, const QString& current)
{
    QString stored = object->property(ChineseLabelProperty).toString();
    if (stored.isEmpty() && !current.isEmpty()) {
        object->setProperty(ChineseLabelProperty, current);
        stored = current;
    }
    return stored;
}

struct ChooserRow {
    const char* chinese;
    const char* english;
};

// Rewrites the chooser's first rows by position; rows it has beyond them (appended later) keep their text.
template<std::size_t N>
void rewriteRows(QComboBox* chooser, const ChooserRow (&rows)[N], bool english)
{
    if (!chooser)
        return;
    for (int i = 0; i < int(N) && i < chooser->count(); ++i)
        chooser->setItemText(i, pickLanguageText(english, rows[i].chinese, rows[i].english));
}

constexpr ChooserRow FitModeRows[] = {{"自由变换", "Free transform"},
                                      {"适应边界", "Fit bounds"},
                                      {"铺满边界", "Fill bounds"},
                                      {"拉伸到边界", "Stretch bounds"}};
constexpr ChooserRow LampReferenceRows[] = {{"隐藏灯点", "Hide lamps"},
                                            {"灯圆轮廓", "Lamp outlines"},
                                            {"圆心标记", "Center marks"},
                                            {"半透明灯圆", "Translucent lamps"}};
constexpr ChooserRow MarkerTypeRows[] = {{"普通标记", "Point"}, {"瞬态标记", "Onset"}, {"段落标记", "Section"}};
constexpr ChooserRow TrackHeightRows[] = {
    {"紧凑", "Compact"}, {"标准", "Standard"}, {"大", "Large"}, {"特大", "Extra large"}};
constexpr ChooserRow InterpolationRows[] = {{"线性", "Linear"}, {"缓入缓出", "Ease in/out"}, {"保持", "Hold"}};
constexpr ChooserRow SampleRateRows[] = {{"44.1 千赫", "44.1 kHz"}, {"48 千赫", "48 kHz"}};

} // namespace

void AnimationEditorWidget::applyLanguage(bool english)
{
    m_english = english;
    setUiLanguage(english);
    m_screenRecordingPanel->applyLanguage(english);
    m_timeline->applyLanguage(english);
    if (auto* panel = qobject_cast<MusicAnalysisPanel*>(m_musicAnalysisPanel))
        panel->applyLanguage(english);
    // The next preview refresh is a full one, so the texts it writes are rebuilt in the new language.
    m_lastPreviewRevision.reset();
    // Tooltips this switch sets itself, already in the chosen language: the catalogue does not translate
    // them again, as its reverse lookup may not lead back to the same text (a caption of the table that
    // the catalogue renders otherwise would stay English in Chinese).
    QSet<const QWidget*> tooltipSet;
    if (auto* last = findChild<QToolButton*>(QStringLiteral("AnimationLastFrame"))) {
        last->setToolTip(pickLanguageText(english, "末帧", "Last frame"));
        tooltipSet.insert(last);
    }
    // Its tooltip names what a click does, which depends on whether playback runs.
    m_playPauseButton->setToolTip(isPlaying() ? pickLanguageText(english, "暂停", "Pause")
                                              : pickLanguageText(english, "播放", "Play"));
    tooltipSet.insert(m_playPauseButton);

    // Captions: the walk also reaches the music analysis and recording panels, after their own switches.
    for (QWidget* widget : findChildren<QWidget*>()) {
        const QString chinese = capturedChinese(widget, widgetCaption(widget));
        const std::optional<QString> caption = tableCaption(chinese, english);
        if (!caption)
            continue;
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            button->setText(*caption);
            button->setToolTip(*caption);
            tooltipSet.insert(button);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(*caption);
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            check->setText(*caption);
        }
    }
    for (QMenu* menu : findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (const std::optional<QString> caption = tableCaption(capturedChinese(action, action->text()), english))
                action->setText(*caption);
        }
    }

    // Rewriting rows must not look like a choice of the user; the previous blocking is put back at the end.
    QComboBox* const blocked[] = {m_referenceModeCombo, m_fitModeCombo, m_interpolationCombo};
    bool wasBlocked[std::size(blocked)] = {};
    for (std::size_t i = 0; i < std::size(blocked); ++i)
        wasBlocked[i] = blocked[i]->blockSignals(true);

    rewriteRows(m_fitModeCombo, FitModeRows, english);
    rewriteRows(m_referenceModeCombo, LampReferenceRows, english);
    rewriteRows(m_markerTypeCombo, MarkerTypeRows, english);
    rewriteRows(m_trackHeightCombo, TrackHeightRows, english);
    rewriteRows(m_interpolationCombo, InterpolationRows, english);
    m_audioSampleRateCombo->setToolTip(
        pickLanguageText(english, "动画导出的音频采样率，与视频帧率独立。素材声音按此采样率混音。",
                         "Audio sample rate for animation export, independent of video FPS. Sources are mixed at "
                         "this rate."));
    tooltipSet.insert(m_audioSampleRateCombo);
    // Frame-rate rows are read back by their leading number, which stays as it is.
    const QString fpsUnit = pickLanguageText(english, " 帧/秒", " FPS");
    for (int i = 0; i < m_fpsCombo->count(); ++i)
        m_fpsCombo->setItemText(i, m_fpsCombo->itemText(i).section(QLatin1Char(' '), 0, 0) + fpsUnit);
    const QString seconds = pickLanguageText(english, " 秒", " s");
    for (QDoubleSpinBox* box : {m_playheadSpin, m_durationSpin, m_inPointSpin, m_outPointSpin, m_sourceOffsetSpin})
        box->setSuffix(seconds);
    rewriteRows(m_audioSampleRateCombo, SampleRateRows, english);
    m_textEdit->setPlaceholderText(pickLanguageText(english, "文字内容", "Text content"));
    m_fontFamilyEdit->setPlaceholderText(pickLanguageText(english, "字体名称", "Font family"));

    // Other tooltips go through the program's catalogue, which knows both directions.
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->toolTip().isEmpty() || tooltipSet.contains(widget))
            continue;
        QString source = widget->property(TooltipProperty).toString();
        if (source.isEmpty()) {
            source = widget->toolTip();
            widget->setProperty(TooltipProperty, source);
        }
        widget->setToolTip(translateUiText(source, uiLanguageIsEnglish()));
    }

    refresh();
    for (std::size_t i = 0; i < std::size(blocked); ++i)
        blocked[i]->blockSignals(wasBlocked[i]);
}

} // namespace orvane
