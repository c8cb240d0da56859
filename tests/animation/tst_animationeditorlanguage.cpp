// The animation editor's language switch: captions from its own table, menu entries, chooser rows,
// units, placeholders and tooltips, in both directions and repeatedly.
#include "AnimationFixtures.h"
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "recording/ui/ScreenRecordingPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A layer with a key at time 0, so the inspector's key controls hold a selection.
ProjectDocument keyedDocument()
{
    AnimationLayer box = boxLayer("box", 10, 10, 50, 40);
    box.property(AnimationPropertyIndex::X).keys = {{0, 10.0, AnimationInterpolation::Smooth},
                                                    {1'000'000, 40.0, AnimationInterpolation::Linear}};
    return canvasDocument(compositionOf({box}), 320, 240);
}

// Every text the switch may touch, one line per widget, menu action or chooser, in walk order.
QStringList shownTexts(const QWidget& editor)
{
    QStringList texts;
    // The search is recursive, so nested panels and menus are included. The order follows the
    // object tree, which lets two snapshots be compared line by line as long as no widget is added
    // or removed in between.
    for (const QWidget* widget : editor.findChildren<QWidget*>()) {
        // The class name leads the line, so a failed comparison shows what kind of widget differs.
        QString line = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->toolTip();
        // These checks are not exclusive branches; a widget contributes whatever it has.
        // QAbstractButton covers tool buttons, push buttons and check boxes alike.
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            line += QLatin1Char('|') + button->text();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            line += QLatin1Char('|') + label->text();
        if (const auto* box = qobject_cast<const QDoubleSpinBox*>(widget))
            line += QLatin1Char('|') + box->suffix();
        if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            line += QLatin1Char('|') + edit->placeholderText();
        // Takes in the rows that are not currently selected too, since the switch has to rewrite
        // the whole list.
        if (const auto* chooser = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < chooser->count(); ++i)
                line += QLatin1Char('|') + chooser->itemText(i);
        if (const auto* menu = qobject_cast<const QMenu*>(widget))
            for (const QAction* action : menu->actions())
                line += QLatin1Char('|') + action->text();
        texts << line;
    }
    return texts;
}

} // namespace

// Switches an idle editor with applyLanguage() and compares captions, rows, units and tooltips
// before and after. Many widgets are found by their Chinese text, so the tests look them up while
// the editor is still Chinese and keep the pointers across the switches. The language is also
// process-wide state, read through uiLanguageIsEnglish(), so each test starts from a reset in
// init().
class TestAnimationEditorLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void roundTripGivesIdenticalTexts();
    void captionsFromTheTable_data();
    void captionsFromTheTable();
    void opacityCaptionsShareTheirEnglish();
    void chooserRowsByPosition_data();
    void chooserRowsByPosition();
    void frameRateRowsKeepTheirNumber();
    void unitsPlaceholdersAndExportTooltip();
    void tooltipsThroughTheCatalogue();
    void choosersStayQuietDuringTheSwitch();
    void panelsSwitchBeforeTheTable();

private:
    // Keeps the temporary settings directory alive until the test object goes; QTemporaryDir
    // removes it on destruction.
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

void TestAnimationEditorLanguage::initTestCase()
{
    m_settingsFolder = isolateEditorSettings(QStringLiteral("tst_animationeditorlanguage"));
}

void TestAnimationEditorLanguage::init()
{
    // Editors must start out Chinese: the lookups by caption would find nothing if the previous
    // test's English carried over.
    setUiLanguage(false);
    QSettings().clear();
}

void TestAnimationEditorLanguage::roundTripGivesIdenticalTexts()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    // English comes first, so the Chinese snapshot below is taken after a switch back and the
    // second round repeats both directions from a switched state.
    editor->applyLanguage(true);
    QVERIFY(editor->isEnglish());
    // applyLanguage() changes the process-wide language as well as the editor's own flag.
    QVERIFY(uiLanguageIsEnglish());
    const QStringList english = shownTexts(*editor);
    editor->applyLanguage(false);
    QVERIFY(!uiLanguageIsEnglish());
    const QStringList chinese = shownTexts(*editor);
    // Without this, a switch that changed nothing would pass the two comparisons that follow.
    QVERIFY(english != chinese);
    editor->applyLanguage(true);
    QCOMPARE(shownTexts(*editor), english);
    editor->applyLanguage(false);
    QCOMPARE(shownTexts(*editor), chinese);
}

void TestAnimationEditorLanguage::captionsFromTheTable_data()
{
    // kind: "button" (object name; text and tooltip), "check" (object name), "label" (Chinese text),
    // "action" (object name), "submenu" (Chinese text of a menu's entry).
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    // Names and kinds are plain ASCII, but keys and captions contain Chinese and have to be
    // decoded as UTF-8.
    const auto row = [](const char* name, const char* kind, const char* key, const char* chinese, const char* english) {
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromUtf8(key) << QString::fromUtf8(chinese)
                            << QString::fromUtf8(english);
    };
    row("toolbar button", "button", "AnimationImportMedia", "导入素材", "Import media");
    row("palette button", "button", "AnimationCreatePaletteVideo", "画板", "Drawing board");
    row("tab", "button", "AnimationBrowserTab", "工程浏览 /", "Project /");
    row("stop", "button", "AnimationStop", "停止", "Stop");
    row("layer copy", "button", "AnimationDuplicateLayer", "复制", "Copy");
    row("check box", "check", "AnimationLayerVisible", "显示", "Visible");
    row("snap check box", "check", "AnimationSnapMarkers", "吸附标记", "Snap to markers");
    row("label", "label", "工程动画", "工程动画", "Project animations");
    row("long label", "label", "参照灯点不参与采集", "参照灯点不参与采集", "Reference lamps are excluded from capture");
    // A caption with no entry in the table must come through both directions unchanged.
    row("label not in the table", "label", "X", "X", "X");
    row("import menu", "action", "AnimationCollectMedia", "收集素材", "Collect");
    row("shape menu", "action", "AnimationAddSolid", "纯色", "Solid");
    row("key menu", "action", "AnimationAddKey5", "不透明度 %", "Opacity %");
    // The key is the entry's Chinese text rather than an object name, so it can be resolved only
    // before the first switch.
    row("key submenu", "submenu", "添加关键帧", "添加关键帧", "Add keyframe");
}

void TestAnimationEditorLanguage::captionsFromTheTable()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    // Each branch finds its object once, in Chinese, and leaves a closure over the pointer.
    // Reading again after a switch then needs no lookup by a text that has changed.
    std::function<QStringList()> read;
    if (kind == QLatin1String("button")) {
        auto* button = childNamed<QToolButton>(editor.get(), key);
        // A captioned button shows its caption as its tooltip too, so both are read and both must
        // follow the language.
        read = [button] { return QStringList{button->text(), button->toolTip()}; };
    } else if (kind == QLatin1String("check")) {
        auto* check = childNamed<QCheckBox>(editor.get(), key);
        read = [check] { return QStringList{check->text()}; };
    } else if (kind == QLatin1String("label")) {
        auto* label = childWithText<QLabel>(editor.get(), key);
        read = [label] { return QStringList{label->text()}; };
    } else if (kind == QLatin1String("action")) {
        auto* action = childNamed<QAction>(editor.get(), key);
        read = [action] { return QStringList{action->text()}; };
    } else {
        QAction* entry = nullptr;
        // A submenu shows up as an action in its parent menu, so the actions of all menus are
        // searched. If several match, the last one is kept.
        for (QMenu* menu : editor->findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                if (action->text() == key)
                    entry = action;
        QVERIFY(entry);
        read = [entry] { return QStringList{entry->text()}; };
    }
    const qsizetype size = read().size();
    // Repeats the expected text once per value read: two for a button (text and tooltip), one for
    // the other kinds.
    const auto expected = [size](const QString& text) { return QStringList(size, text); };
    editor->applyLanguage(true);
    QCOMPARE(read(), expected(english));
    editor->applyLanguage(false);
    QCOMPARE(read(), expected(chinese));
    // The second switch to English shows that going back to Chinese left the caption in a state
    // that can be translated again.
    editor->applyLanguage(true);
    QCOMPARE(read(), expected(english));
}

void TestAnimationEditorLanguage::opacityCaptionsShareTheirEnglish()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    // Found before the switch, while the label still has its Chinese text.
    auto* opacity = childWithText<QLabel>(editor.get(), QStringLiteral("不透明度 %"));
    editor->applyLanguage(true);
    QCOMPARE(opacity->text(), QStringLiteral("Opacity %"));
    // A widget made after the first switch is captured on the next one.
    auto* transparency = new QLabel(QStringLiteral("透明度 %"), editor.get());
    editor->applyLanguage(false);
    QCOMPARE(opacity->text(), QStringLiteral("不透明度 %"));
    QCOMPARE(transparency->text(), QStringLiteral("透明度 %"));
    editor->applyLanguage(true);
    QCOMPARE(opacity->text(), QStringLiteral("Opacity %"));
    // Two different Chinese captions now show the same English text.
    QCOMPARE(transparency->text(), QStringLiteral("Opacity %"));
    editor->applyLanguage(false);
    // The way back cannot be worked out from "Opacity %" alone, which stands for both captions;
    // this label has to return to its own original.
    QCOMPARE(transparency->text(), QStringLiteral("透明度 %"));
}

void TestAnimationEditorLanguage::chooserRowsByPosition_data()
{
    QTest::addColumn<QString>("name");
    // Row order matters in both lists: entry i is the text expected in the chooser's row i in that
    // language.
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("english");
    const auto texts = [](std::initializer_list<const char*> rows) {
        QStringList list;
        for (const char* row : rows)
            list << QString::fromUtf8(row);
        return list;
    };
    QTest::newRow("fit mode") << QStringLiteral("AnimationFitMode")
                              << texts({"自由变换", "适应边界", "铺满边界", "拉伸到边界"})
                              << texts({"Free transform", "Fit bounds", "Fill bounds", "Stretch bounds"});
    QTest::newRow("lamp reference") << QStringLiteral("AnimationLampReference")
                                    << texts({"隐藏灯点", "灯圆轮廓", "圆心标记", "半透明灯圆"})
                                    << texts({"Hide lamps", "Lamp outlines", "Center marks", "Translucent lamps"});
    QTest::newRow("marker type") << QStringLiteral("AnimationMarkerType") << texts({"普通标记", "瞬态标记", "段落标记"})
                                 << texts({"Point", "Onset", "Section"});
    QTest::newRow("track height") << QStringLiteral("AnimationTrackHeight") << texts({"紧凑", "标准", "大", "特大"})
                                  << texts({"Compact", "Standard", "Large", "Extra large"});
    QTest::newRow("interpolation") << QStringLiteral("AnimationInterpolation") << texts({"线性", "缓入缓出", "保持"})
                                   << texts({"Linear", "Ease in/out", "Hold"});
    QTest::newRow("export sample rate") << QStringLiteral("AnimationAudioSampleRate") << texts({"44.1 千赫", "48 千赫"})
                                        << texts({"44.1 kHz", "48 kHz"});
}

void TestAnimationEditorLanguage::chooserRowsByPosition()
{
    QFETCH(QString, name);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    auto* chooser = childNamed<QComboBox>(editor.get(), name);
    // A row added later (as the timeline adds an unlisted track height) keeps its text.
    chooser->addItem(QStringLiteral("64"));
    // Reads the rows afresh on each call, so the same lambda serves both languages.
    const auto rows = [chooser] {
        QStringList list;
        for (int i = 0; i < chooser->count(); ++i)
            list << chooser->itemText(i);
        return list;
    };
    editor->applyLanguage(true);
    // The built-in rows change by position and the added one stays last and untouched: the track
    // height chooser, for example, has its four names in rows 0 to 3 and "64" in row 4.
    QCOMPARE(rows(), english + QStringList{QStringLiteral("64")});
    editor->applyLanguage(false);
    QCOMPARE(rows(), chinese + QStringList{QStringLiteral("64")});
}

void TestAnimationEditorLanguage::frameRateRowsKeepTheirNumber()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    auto* fps = childNamed<QComboBox>(editor.get(), "AnimationFps");
    fps->addItem(QStringLiteral("12 帧/秒")); // as for a composition at an unlisted rate
    editor->applyLanguage(true);
    // Row 3 is one of the built-in rates; only the unit changes and the number stays.
    QCOMPARE(fps->itemText(3), QStringLiteral("25 FPS"));
    // The added row is translated here, unlike the "64" in the other choosers: the unit is
    // replaced around whatever number the row has, so a rate outside the built-in list works too.
    QCOMPARE(fps->itemText(fps->count() - 1), QStringLiteral("12 FPS"));
    editor->applyLanguage(false);
    QCOMPARE(fps->itemText(0), QStringLiteral("10 帧/秒"));
    QCOMPARE(fps->itemText(fps->count() - 1), QStringLiteral("12 帧/秒"));
}

void TestAnimationEditorLanguage::unitsPlaceholdersAndExportTooltip()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    // These spin boxes hold times and share one unit. Their object names do not depend on the
    // language, so they can be looked up again after each switch.
    const char* timeBoxes[] = {"AnimationPlayhead", "AnimationDuration", "AnimationInPoint", "AnimationOutPoint",
                               "AnimationSourceOffset"};
    auto* text = childNamed<QLineEdit>(editor.get(), "AnimationLayerText");
    auto* font = childNamed<QLineEdit>(editor.get(), "AnimationFontFamily");
    auto* rate = childNamed<QComboBox>(editor.get(), "AnimationAudioSampleRate");
    // English comes up twice, so it is reached once from the initial state and once after a return
    // to Chinese.
    for (const bool english : {true, false, true}) {
        editor->applyLanguage(english);
        for (const char* name : timeBoxes)
            QCOMPARE(childNamed<QDoubleSpinBox>(editor.get(), name)->suffix(),
                     english ? QStringLiteral(" s") : QStringLiteral(" 秒"));
        QCOMPARE(text->placeholderText(), english ? QStringLiteral("Text content") : QStringLiteral("文字内容"));
        QCOMPARE(font->placeholderText(), english ? QStringLiteral("Font family") : QStringLiteral("字体名称"));
        QCOMPARE(rate->toolTip(),
                 english ? QStringLiteral("Audio sample rate for animation export, independent of video FPS. "
                                          "Sources are mixed at this rate.")
                         : QStringLiteral("动画导出的音频采样率，与视频帧率独立。素材声音按此采样率混音。"));
    }
}

void TestAnimationEditorLanguage::tooltipsThroughTheCatalogue()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    // Icon-only transport buttons have no caption; their tooltips go through the catalogue.
    const QStringList chinese{QStringLiteral("第一帧"),
                              QStringLiteral("上一帧"),
                              QStringLiteral("播放"),
                              QStringLiteral("下一帧"),
                              QStringLiteral("末帧"),
                              QStringLiteral("新建动画"),
                              QStringLiteral("启用 / 关闭属性动画")};
    const QStringList english{QStringLiteral("First frame"),
                              QStringLiteral("Previous frame"),
                              QStringLiteral("Play"),
                              QStringLiteral("Next frame"),
                              QStringLiteral("Last frame"),
                              QStringLiteral("New animation"),
                              QStringLiteral("Enable / disable property animation")};
    // Filled in the order of the Chinese list, so index i means the same button in buttons,
    // chinese and english.
    QList<QToolButton*> buttons;
    for (const QString& tip : chinese) {
        QToolButton* found = nullptr;
        for (QToolButton* button : editor->findChildren<QToolButton*>())
            if (!found && button->toolTip() == tip)
                found = button;
        // Prints the tooltip that was not found, as the loop alone would not tell which entry
        // failed.
        QVERIFY2(found, qPrintable(tip));
        buttons << found;
    }
    // Captions are recorded before any switch, because translating the tooltips must not put text
    // on these buttons or alter what is there.
    const QStringList textsBefore = [&buttons] {
        QStringList texts;
        for (QToolButton* button : buttons)
            texts << button->text();
        return texts;
    }();
    for (const bool toEnglish : {true, false, true, false}) {
        editor->applyLanguage(toEnglish);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->toolTip(), toEnglish ? english[i] : chinese[i]);
            QCOMPARE(buttons[i]->text(), textsBefore[i]);
        }
    }
    QCOMPARE(childNamed<QToolButton>(editor.get(), "AnimationLastFrame")->text(), QString());

    // While playing, the play button offers to pause, in either language.
    auto* play = childNamed<QToolButton>(editor.get(), "AnimationPlayPause");
    editor->play();
    // The tooltip checks below depend on playback having started, so this is confirmed first.
    QVERIFY(editor->isPlaying());
    editor->applyLanguage(true);
    // The tooltip depends on playback state as well as language; a switch must not put back the
    // "Play" text the button had when it was idle.
    QCOMPARE(play->toolTip(), QStringLiteral("Pause"));
    editor->applyLanguage(false);
    QCOMPARE(play->toolTip(), QStringLiteral("暂停"));
    editor->pause();
    // Pausing changes the tooltip by itself, in the language current at that moment, without
    // another applyLanguage() call.
    QCOMPARE(play->toolTip(), QStringLiteral("播放"));
}

void TestAnimationEditorLanguage::choosersStayQuietDuringTheSwitch()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    editor->selectLayer(QStringLiteral("box"));
    auto* interpolation = childNamed<QComboBox>(editor.get(), "AnimationInterpolation");
    auto* fitMode = childNamed<QComboBox>(editor.get(), "AnimationFitMode");
    auto* reference = childNamed<QComboBox>(editor.get(), "AnimationLampReference");
    // Both choosers are moved before the spies exist, so these changes are not counted.
    interpolation->setCurrentIndex(1);
    reference->setCurrentIndex(2);
    fitMode->blockSignals(true); // blocked by someone else: stays so
    // Read after the reference chooser has moved, so anything that move may have stored is part of
    // the baseline. The undo count is taken here for the same reason.
    const QVariant storedMode = QSettings().value(QStringLiteral("animation/referenceMode"));
    const std::size_t undoSteps = session->undoStack().size();
    // QSignalSpy is a QObject and cannot be copied, so the list holds shared pointers to the
    // spies.
    QList<std::shared_ptr<QSignalSpy>> spies;
    // Rewriting a row's text can emit currentTextChanged even when the index stays put, so all
    // three signals are watched on each chooser.
    for (QComboBox* chooser : {interpolation, fitMode, reference}) {
        spies << std::make_shared<QSignalSpy>(chooser, &QComboBox::activated)
              << std::make_shared<QSignalSpy>(chooser, &QComboBox::currentIndexChanged)
              << std::make_shared<QSignalSpy>(chooser, &QComboBox::currentTextChanged);
    }

    editor->applyLanguage(true);
    editor->applyLanguage(false);

    // A signal here would look like a user's choice to whatever is connected and could edit the
    // layer or store a setting, which the next two checks also rule out.
    for (const auto& spy : spies)
        QCOMPARE(spy->count(), 0);
    QCOMPARE(session->undoStack().size(), undoSteps);
    QCOMPARE(QSettings().value(QStringLiteral("animation/referenceMode")), storedMode);
    QVERIFY(!interpolation->signalsBlocked());
    QVERIFY(!reference->signalsBlocked());
    // Each chooser must get back the blocking state it had before: unblocking them all after the
    // switch would break the block set above, and leaving them blocked would fail the two checks
    // before this one.
    QVERIFY(fitMode->signalsBlocked());
    fitMode->blockSignals(false);
}

void TestAnimationEditorLanguage::panelsSwitchBeforeTheTable()
{
    auto session = sessionHolding(keyedDocument());
    auto editor = idleEditorOn(*session);
    // The recording panel is a child of the editor, so one applyLanguage() call on the editor has
    // to reach the panel's captions as well.
    auto* panel = editor->findChild<ScreenRecordingPanel*>();
    auto* start = childNamed<QPushButton>(panel, "RecordingStart");
    // A caption of a panel that is also a row of the editor's table ends as the table has it.
    auto* hide = new QToolButton(panel);
    hide->setText(QStringLiteral("收起"));
    editor->applyLanguage(true);
    // The expected text comes from the shared catalogue rather than a literal, so rewording the
    // translation there does not break this test.
    QCOMPARE(start->text(), translateUiText(QStringLiteral("● 开始录制"), true));
    // Makes sure the catalogue has an entry; if it returned the Chinese text unchanged, the
    // comparison above would pass without any translation.
    QVERIFY(start->text() != QStringLiteral("● 开始录制"));
    QCOMPARE(hide->text(), QStringLiteral("Hide"));
    editor->applyLanguage(false);
    // Both captions must find their way back, the one translated through the catalogue and the one
    // that is a row of the editor's table.
    QCOMPARE(start->text(), QStringLiteral("● 开始录制"));
    QCOMPARE(hide->text(), QStringLiteral("收起"));
}

ORVANE_TEST_MAIN(TestAnimationEditorLanguage)
#include "tst_animationeditorlanguage.moc"
