// The directional effect editor driven through its controls: closing rules, passes and capacity,
// beats, channel mode, custom colours, presets, gradients, palette files and palette video mode.
#include "effects/ui/DirectionalEffectDialog.h"

#include "effects/EffectPalettes.h"
#include "effects/EffectTestSupport.h"
#include "i18n/UiLanguage.h"
#include "support/DocumentBuilders.h"
#include "support/MessageBoxAnswers.h"
#include "support/ScriptedFileDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace orvane;
using orvane::testing::MessageBoxAnswers;
using orvane::testing::ScriptedFileDialogsScope;

// QTest::addColumn and QFETCH store table values in a QVariant, so the beat column of
// savePalette_data needs this type registered. The macro specialises a Qt template, so it stands
// at global scope, outside the anonymous namespace, and spells out the full type.
Q_DECLARE_METATYPE(std::vector<orvane::Color>)

namespace {

// The first three members are red, green and blue, and the last is the white level, which tooltips
// show as "W:". The fourth stays 255 in the colours this file builds.
const Color Red{255, 0, 0, 255, 0};
const Color Green{0, 255, 0, 255, 0};
const Color Blue{0, 0, 255, 255, 0};

// 4 x 4 lamps 10 apart at canvas spacing 10: a 4 x 4 effect grid.
ProjectDocument gridDocument()
{
    ProjectDocument document = effecttest::matrixDocument(4, 4, 10, 16);
    // With the spacing equal to the lamp pitch, the dialog proposes 4 columns and 4 rows. The
    // tests count on 16 colours per frame and on index 3 being the right end of the first row.
    document.canvas.spacing = 10;
    return document;
}

// Looks a child up by object name at any depth, so the tests depend on names rather than on
// layout. T can be any QObject type, not just a widget: playback fetches the play timer this way.
// The result is never null, so callers use it unchecked.
template<typename T>
T* find(const QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    // QVERIFY returns without a value and cannot be used in a function that returns one. A wrong
    // name therefore ends the run here, with the name in the message, instead of crashing later on
    // a null pointer.
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QPushButton* button(const QWidget& dialog, const char* name)
{
    return find<QPushButton>(dialog, name);
}

// Reads the beats in list order, from what the list items hold. It throws std::invalid_argument if
// an item holds no valid beat, which editingABeat provokes on purpose.
std::vector<Color> colours(const DirectionalEffectDialog& dialog)
{
    return dialog.paletteColors();
}

QStringList itemTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Runs `act` on the next modal dialog of type T once it is open.
template<typename T>
void whenModal(std::function<void(T*)> act)
{
    // Call this before the statement that opens the dialog: a modal dialog blocks that statement
    // in its own event loop, and the timer fires inside that loop. The timer has no parent and
    // deletes itself after acting.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // Pointer and function are captured by value because whenModal has long returned when the
    // timer fires. Whatever the caller's own lambda captures by reference must live until the
    // dialog has closed.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        // No modal window yet, or one of another type, gives null here, and the next tick tries
        // again.
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopping first makes sure that act runs once, even if it lets events through.
            // Deletion is deferred because the timer is still emitting the signal that runs this
            // lambda.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

// An effect of `frames` frames of 16 lamps sharing one colour list, the last lasting `lastMs`.
EffectRecord effectOf(std::size_t frames, std::uint32_t lastMs = 40)
{
    EffectRecord effect;
    effect.name = "e";
    const AnimationFrame frame = orvane::testing::residentFrame(16);
    // Each entry is a copy of one frame, and the copies share its colours. This keeps the 99,750
    // frames of capacityFollowsPasses cheap to build.
    effect.frames.assign(frames, frame);
    // back() on an empty vector is undefined, and the row "effect without frames" does pass 0.
    if (frames > 0)
        effect.frames.back().durationMs = lastMs;
    return effect;
}

// The spin box clamps the value to its current range, so a request beyond the remaining capacity
// is cut down silently. Tests that need an exact count stay within the maximum.
void setFrameCount(const QWidget& dialog, int frames)
{
    find<QSpinBox>(dialog, "directionalEffectFrameCount")->setValue(frames);
}

} // namespace

// Every test builds its own dialog on the stack and drives it by object name, mostly by clicking
// buttons and setting spin boxes. Functions ending in _data fill the table for the test of the
// same name, which then runs once per row. Tests that expect a warning put a MessageBoxAnswers in
// scope first, then check which boxes it recorded.
class TestDirectionalEffectDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void windowOfEachMode_data();
    void windowOfEachMode();
    void textsAreRenderedOnceWhenBuilt();
    void closingResult_data();
    void closingResult();
    void durationStart_data();
    void durationStart();
    void capacityFollowsPasses();
    void passesReadTheDialogsOwnCopy();
    void failingPreviewKeepsThePass();
    void wholeModeFillsEveryLamp();
    void emptyPaletteRefusesAPass();
    void settingsToggle();

    void insertModes_data();
    void insertModes();
    void deleteAndClear();
    void channelSwitch();
    void customHexEntry_data();
    void customHexEntry();
    void decimalAndHexStayInStep();
    void editingABeat();
    void reorderRenumbersOnlyPaletteVideos();

    void presetButtons();
    void whiteFadePreset();
    void gradientFromPickedColours();

    void openPalette_data();
    void openPalette();
    void savePalette_data();
    void savePalette();

    void recipeMethodsNeedVideoMode();
    void recipeRoundTrip();
    void nameOfSpacesDisablesActions();
    void actionPressOnlyStoresTheDirection();
    void previewAndStatus();
    void playback_data();
    void playback();
    void finishingAVideo();
};

void TestDirectionalEffectDialog::initTestCase()
{
    // Sends QStandardPaths to separate test locations, so anything stored through it stays out of
    // the real user's directories.
    QStandardPaths::setTestModeEnabled(true);
}

void TestDirectionalEffectDialog::init()
{
    // Runs before every test and every data row. The expected texts are Chinese, so this also
    // undoes the English setting should textsAreRenderedOnceWhenBuilt stop halfway.
    setUiLanguage(false);
}

void TestDirectionalEffectDialog::windowOfEachMode_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::newRow("effect") << false << "directionalEffectDialog"
                            << "效果编辑" << QSize(650, 728);
    QTest::newRow("palette video") << true << "paletteVideoDialog"
                                   << "画板" << QSize(900, 860);
}

void TestDirectionalEffectDialog::windowOfEachMode()
{
    QFETCH(bool, video);
    QFETCH(QString, objectName);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    // The index -1 stands for a new effect, the null pointer is the parent, and the last argument
    // selects palette video mode.
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, video);
    QCOMPARE(dialog.objectName(), objectName);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.minimumSize(), QSize(620, 680));
    // The style rules are scoped by object name. Since the name differs per mode, the sheet has to
    // be built with the current one or its rules would match nothing.
    QVERIFY(dialog.styleSheet().contains(QLatin1Char('#') + objectName + QStringLiteral(" QGroupBox")));
    QCOMPARE(dialog.styleSheet().contains(QStringLiteral("#directionalEffectDialog")), !video);
    // The video controls do not exist at all in effect mode, so looking one up there gives null
    // rather than a hidden widget.
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("PaletteVideoPreview")) != nullptr, video);
    // The light texts sit on the dialog's own dark background, not on a light scroll area.
    auto* scroll = dialog.findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(!scroll->widget()->autoFillBackground());
    QVERIFY(!scroll->viewport()->autoFillBackground());
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("PaletteVideoGenerate")) != nullptr, video);
    auto* steps = find<QSpinBox>(dialog, "directionalEffectSteps");
    QCOMPARE(steps->minimum(), 8);
    QCOMPARE(steps->maximum(), 256);
    QCOMPARE(steps->value(), 32);
    auto* channel = find<QComboBox>(dialog, "effectChannelMode");
    // A palette video works in RGB only, so its channel box has a single entry and is locked.
    QCOMPARE(channel->count(), video ? 1 : 2);
    QCOMPARE(channel->isEnabled(), !video);
    // The grid starts at the lamp layout of gridDocument, and the colour count at 0 because no
    // beat has been added.
    QCOMPARE(find<QSpinBox>(dialog, "directionalEffectColumns")->value(), 4);
    QCOMPARE(find<QSpinBox>(dialog, "directionalEffectRows")->value(), 4);
    QCOMPARE(find<QLineEdit>(dialog, "effectColorCount")->text(), QStringLiteral("0"));
}

void TestDirectionalEffectDialog::textsAreRenderedOnceWhenBuilt()
{
    setUiLanguage(true);
    DirectionalEffectDialog dialog(gridDocument(), -1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Effect Editor"));
    QCOMPARE(button(dialog, "effectClose")->text(), QStringLiteral("Close"));
    // Changing the language now must not touch the open dialog: its texts were fixed while it was
    // built, so the title remains English.
    setUiLanguage(false);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Effect Editor"));
}

void TestDirectionalEffectDialog::closingResult_data()
{
    QTest::addColumn<int>("rows");    // 0: no pass
    QTest::addColumn<bool>("escape"); // close with Escape rather than the close button
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("frames");
    QTest::newRow("close at once") << 0 << false << int(QDialog::Rejected) << 0;
    QTest::newRow("one pass, then Escape") << 4 << true << int(QDialog::Accepted) << 30;
    QTest::newRow("one pass, then close") << 4 << false << int(QDialog::Accepted) << 30;
    // One row is too few for lamps that fill four, so the pass is refused. With no frames stored,
    // closing then counts as a cancel.
    QTest::newRow("failed pass, then close") << 1 << false << int(QDialog::Rejected) << 0;
}

void TestDirectionalEffectDialog::closingResult()
{
    QFETCH(int, rows);
    QFETCH(bool, escape);
    QFETCH(int, result);
    QFETCH(int, frames);
    // Takes the place of the user for message boxes, so the failing row does not wait for a click,
    // and records each box for the checks at the end.
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.show();
    // The simulated Escape needs a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (rows > 0) {
        dialog.addBeats({Red, Green}, true);
        setFrameCount(dialog, 30);
        // For the failing row this shrinks the grid below the lamp area. The other rows with a
        // pass set 4, the value the box already has.
        find<QSpinBox>(dialog, "directionalEffectRows")->setValue(rows);
        button(dialog, "effectMoveLeft")->click();
    }
    // Escape makes a QDialog reject itself. The dialog still has to report Accepted once frames
    // exist, otherwise a habitual Escape would throw the generated work away.
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        button(dialog, "effectClose")->click();
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.takeGeneratedFrames().size(), std::size_t(frames));
    // The first call hands the frames over and leaves the dialog empty, so a caller must keep that
    // result: asking again gives nothing.
    QCOMPARE(dialog.takeGeneratedFrames().size(), std::size_t(0));
    if (rows == 1) {
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("生成失败")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral(
                                    "效果网格不能小于灯点空间范围，单轴不得超过8192，总格数不得超过8,388,608。")});
        // A refused pass must not lock the settings, unlike a successful one, or the user could
        // not correct the grid.
        QVERIFY(find<QComboBox>(dialog, "effectChannelMode")->isEnabled());
    } else {
        QVERIFY(boxes.seen.isEmpty());
    }
}

void TestDirectionalEffectDialog::durationStart_data()
{
    QTest::addColumn<int>("effectIndex");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("duration");
    QTest::newRow("new effect") << -1 << 3 << 40;
    QTest::newRow("index past the effects") << 5 << 3 << 40;
    QTest::newRow("effect without frames") << 0 << 0 << 40;
    QTest::newRow("last frame of 125 ms") << 0 << 3 << 125;
}

void TestDirectionalEffectDialog::durationStart()
{
    QFETCH(int, effectIndex);
    QFETCH(int, frames);
    QFETCH(int, duration);
    ProjectDocument document = gridDocument();
    // The document holds one effect, so index 0 is the only valid one. Its last frame lasts 125
    // ms, while the earlier frames keep their own duration, so a box showing 125 proves that the
    // last frame was read.
    document.effects.push_back(effectOf(std::size_t(frames), 125));
    DirectionalEffectDialog dialog(document, effectIndex);
    auto* box = find<QSpinBox>(dialog, "directionalEffectDuration");
    QCOMPARE(box->value(), duration);
    QCOMPARE(box->minimum(), 1);
    QCOMPARE(box->maximum(), 60000);
}

void TestDirectionalEffectDialog::capacityFollowsPasses()
{
    // 99,750 frames stored: room for 250 more in this effect.
    ProjectDocument document = gridDocument();
    // The limit that follows is 99,750 + 250 = 100,000 frames in one effect, and both stored
    // frames and frames still held by the dialog count towards it.
    document.effects.push_back(effectOf(99750));
    DirectionalEffectDialog dialog(document, 0);
    std::vector<std::vector<Color>> previews;
    // Collects what each pass shows on the canvas, to be compared with the stored frames at the
    // end.
    dialog.setPreviewCallback([&](const std::vector<Color>& colors) { previews.push_back(colors); });
    auto* count = find<QSpinBox>(dialog, "directionalEffectFrameCount");
    auto* status = find<QLabel>(dialog, "effectGenerationStatus");
    auto* left = button(dialog, "effectMoveLeft");
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 250);
    QCOMPARE(count->value(), 250);
    // Room for frames is not enough: without beats the action buttons stay off.
    QVERIFY(!left->isEnabled()); // no beats yet
    QCOMPARE(status->text(), QStringLiteral("选择颜色后按动作按钮生成；关闭窗口时写入当前花样。"));

    dialog.addBeats({Red, Green, Blue}, true);
    QVERIFY(left->isEnabled());
    count->setValue(100);
    left->click();
    // 250 - 100 = 150. The room shrinks as soon as the pass is generated, not when the dialog
    // closes.
    QCOMPARE(count->maximum(), 150);
    // A pass of 100 frames calls the preview once, with its last frame, and not once per frame.
    QCOMPARE(previews.size(), std::size_t(1));
    QCOMPARE(previews[0].size(), std::size_t(16));
    // After 100 frames moving left the right column shows the first colour again (100 = 33 x 3 + 1).
    QCOMPARE(previews[0][3], Red);
    // The column to the left is one beat behind in the cycle of three, so next to Red stands Blue.
    QCOMPARE(previews[0][2], Blue);
    // The first stored pass fixes channel mode and grid, so that all later passes of this dialog
    // are made with the same ones.
    QVERIFY(!find<QComboBox>(dialog, "effectChannelMode")->isEnabled());
    QVERIFY(!find<QSpinBox>(dialog, "directionalEffectRows")->isEnabled());
    QVERIFY(!find<QSpinBox>(dialog, "directionalEffectColumns")->isEnabled());

    count->setValue(50);
    button(dialog, "effectMoveDown")->click();
    // The status counts the frames of all passes together: 100 + 50.
    QCOMPARE(status->text(), QStringLiteral("已生成 150 帧；可继续按动作按钮追加，关闭窗口后写入当前花样。"));
    QCOMPARE(count->maximum(), 100);
    count->setValue(100);
    button(dialog, "effectMoveUp")->click();
    // No room is left, but the box cannot go below its minimum of 1. The disabled buttons, not the
    // maximum, are what now prevents another pass.
    QCOMPARE(count->maximum(), 1);
    for (const char* name : {"effectMoveLeft", "effectMoveRight", "effectMoveUp", "effectMoveDown"})
        QVERIFY2(!button(dialog, name)->isEnabled(), name);
    QCOMPARE(status->text(), QStringLiteral("已生成 250 帧；可继续按动作按钮追加，关闭窗口后写入当前花样。"));

    // Even a plain reject() ends as Accepted when frames are waiting.
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::vector<AnimationFrame> frames = dialog.takeGeneratedFrames();
    QCOMPARE(frames.size(), std::size_t(250));
    // The first pass filled indexes 0 to 99, so frame 99 is its last and has to equal the first
    // preview. The passes are joined in the order they were made.
    QCOMPARE(copyFrameColors(frames[99].colors), previews[0]);
    QCOMPARE(copyFrameColors(frames.back().colors), previews.back());
}

void TestDirectionalEffectDialog::passesReadTheDialogsOwnCopy()
{
    // The project the dialog was opened for is replaced (as a received live-sync project would be):
    // passes keep working on the project as it was, with its 16 lamps.
    auto document = std::make_unique<ProjectDocument>(gridDocument());
    // The dialog takes a reference but must copy what it needs. The document is first overwritten
    // with an empty one and then destroyed, so a kept reference would find no lamps or freed
    // memory.
    DirectionalEffectDialog dialog(*document, -1);
    *document = ProjectDocument();
    document.reset();
    dialog.addBeats({Red, Green}, true);
    setFrameCount(dialog, 4);
    button(dialog, "effectMoveRight")->click();
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::vector<AnimationFrame> frames = dialog.takeGeneratedFrames();
    QCOMPARE(frames.size(), std::size_t(4));
    // Sixteen colours can only come from the copied lamp layout, since the replacing document has
    // no lamps.
    QCOMPARE(copyFrameColors(frames.back().colors).size(), std::size_t(16));
}

void TestDirectionalEffectDialog::failingPreviewKeepsThePass()
{
    // The canvas preview is a courtesy: when showing the frame fails, the frames stay and the
    // dialog goes on.
    DirectionalEffectDialog dialog(gridDocument(), -1);
    int calls = 0;
    dialog.setPreviewCallback([&](const std::vector<Color>&) {
        ++calls;
        // The exception has to be caught within the click handling. Leaving a slot through Qt's
        // signal delivery is not supported and would end the test here.
        throw std::runtime_error("no preview");
    });
    dialog.addBeats({Red, Blue}, true);
    setFrameCount(dialog, 5);
    button(dialog, "effectMoveLeft")->click();
    // Shows that the callback did run and throw, so the checks below really cover the failing
    // case.
    QCOMPARE(calls, 1);
    QCOMPARE(find<QLabel>(dialog, "effectGenerationStatus")->text(),
             QStringLiteral("已生成 5 帧；可继续按动作按钮追加，关闭窗口后写入当前花样。"));
    dialog.reject();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.takeGeneratedFrames().size(), std::size_t(5));
}

void TestDirectionalEffectDialog::wholeModeFillsEveryLamp()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats({Red, Green}, true);
    // Index 1 is the whole mode, in which all lamps take the same beat. Index 0 is movement.
    find<QComboBox>(dialog, "effectActionMode")->setCurrentIndex(1);
    auto* left = button(dialog, "effectMoveLeft");
    // The left button doubles as the only action of this mode, with its own text and tooltip, and
    // the other three disappear.
    QCOMPARE(left->text(), QStringLiteral("整体换色"));
    QCOMPARE(left->toolTip(), QStringLiteral("整屏使用色板当前颜色；每帧换下一个颜色。"));
    // The dialog is never shown, so isVisible() would be false for every child. isHidden() tells
    // whether the widget itself was hidden.
    for (const char* name : {"effectMoveRight", "effectMoveUp", "effectMoveDown"})
        QVERIFY2(button(dialog, name)->isHidden(), name);
    setFrameCount(dialog, 3);
    left->click();
    dialog.reject();
    const std::vector<AnimationFrame> frames = dialog.takeGeneratedFrames();
    QCOMPARE(frames.size(), std::size_t(3));
    // Frame i takes beat i modulo the number of beats: with two beats, frames 0, 1 and 2 use beats
    // 0, 1 and 0.
    const Color expected[] = {Red, Green, Red};
    for (std::size_t i = 0; i < frames.size(); ++i)
        QCOMPARE(copyFrameColors(frames[i].colors), std::vector<Color>(16, expected[i]));

    find<QComboBox>(dialog, "effectActionMode")->setCurrentIndex(0);
    QCOMPARE(left->text(), QStringLiteral("← CTRL"));
    QVERIFY(!button(dialog, "effectMoveDown")->isHidden());
}

void TestDirectionalEffectDialog::emptyPaletteRefusesAPass()
{
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    // The buttons are disabled while the list is empty, so the call goes straight to generate() to
    // reach its own check.
    dialog.generate(ShiftLeft);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("色板为空")});
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先选择或加入颜色。")});
    QVERIFY(dialog.takeGeneratedFrames().empty());

    // Lamps that give no grid: moving is refused on the status line, the whole mode stays usable.
    DirectionalEffectDialog noLamps(ProjectDocument(), -1);
    // The beat rules out an empty palette as the reason for the disabled button, leaving only the
    // missing grid.
    noLamps.addBeats({Red}, true);
    QCOMPARE(find<QLabel>(noLamps, "effectGenerationStatus")->text(),
             QStringLiteral("灯点位置无法建立效果网格，或网格超出可用范围。"));
    QVERIFY(!button(noLamps, "effectMoveLeft")->isEnabled());
}

void TestDirectionalEffectDialog::settingsToggle()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    auto* toggle = button(dialog, "effectMoreSettings");
    auto* extra = find<QWidget>(dialog, "effectExtraSettings");
    // The optional settings start folded, and the arrow in the button's text follows the state at
    // each click.
    QVERIFY(extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("更多设置 ▾"));
    toggle->click();
    QVERIFY(!extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("收起设置 ▴"));
    toggle->click();
    QVERIFY(extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("更多设置 ▾"));
}

void TestDirectionalEffectDialog::insertModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("source"); // "custom", "single" (red fade) or "full" (rainbow)
    QTest::addColumn<int>("firstNew");   // row of the first of the 8 added beats among 13
    // Five beats are present at the start, so appended ones begin at row 5, and 5 + 8 gives the 13
    // rows checked below.
    QTest::newRow("custom, append") << 0 << "custom" << 5;
    QTest::newRow("custom, before row 2") << 1 << "custom" << 2;
    QTest::newRow("custom, after row 2") << 2 << "custom" << 3;
    QTest::newRow("single colour, before row 2") << 1 << "single" << 2;
    // The mode asks for "before row 2", yet the beats go to the end: full colour presets ignore
    // the insert mode.
    QTest::newRow("full colour always appends") << 1 << "full" << 5;
}

void TestDirectionalEffectDialog::insertModes()
{
    QFETCH(int, mode);
    QFETCH(QString, source);
    QFETCH(int, firstNew);
    DirectionalEffectDialog dialog(gridDocument(), -1);
    std::vector<Color> start;
    // Five different greys, so that any beat out of place shows in the comparison. The counter is
    // a std::uint8_t because braces do not allow narrowing from int.
    for (std::uint8_t i = 1; i <= 5; ++i)
        start.push_back(Color{i, i, i, 255, 0});
    dialog.addBeats(start, true);
    auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
    // The current row is the reference for "before" and "after". Appending ignores it.
    list->setCurrentRow(2);
    find<QComboBox>(dialog, "effectPaletteInsertMode")->setCurrentIndex(mode);
    // The presets make 8 beats from the step count. The custom colour ignores this and gets its 8
    // from the repeat box.
    find<QSpinBox>(dialog, "directionalEffectSteps")->setValue(8);

    std::vector<Color> added;
    if (source == QLatin1String("custom")) {
        find<QSpinBox>(dialog, "effectCustomRed")->setValue(1);
        find<QSpinBox>(dialog, "effectCustomGreen")->setValue(2);
        find<QSpinBox>(dialog, "effectCustomBlue")->setValue(3);
        find<QSpinBox>(dialog, "effectCustomRepeat")->setValue(8);
        button(dialog, "effectAddCustomColor")->click();
        added.assign(8, Color{1, 2, 3, 255, 0});
    } else if (source == QLatin1String("single")) {
        button(dialog, "effectPreset_0_0_0")->click();
        added = singleColorFade(0, 8, false);
    } else {
        // The digits of a preset's name are tab, entry and direction. Here entry 2 with direction
        // 1 matches the arguments 2 and true of the palette function.
        button(dialog, "effectPreset_1_2_1")->click();
        added = legacyRainbowSegment(2, 8, true);
    }
    std::vector<Color> expected = start;
    // Inserting before row 2 puts the new beats at rows 2 to 9 and moves the old row 2 to row 10.
    // Inserting after it starts at row 3.
    expected.insert(expected.begin() + firstNew, added.begin(), added.end());
    QCOMPARE(colours(dialog), expected);
    QCOMPARE(find<QLineEdit>(dialog, "effectColorCount")->text(), QStringLiteral("13"));
    // The labels run from 1 to 13 wherever the beats went in, so an insertion renumbers the whole
    // list.
    QCOMPARE(itemTexts(list).first(), QStringLiteral("1"));
    QCOMPARE(itemTexts(list).last(), QStringLiteral("13"));
}

void TestDirectionalEffectDialog::deleteAndClear()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats({Red, Green, Blue, Red}, true);
    auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
    list->item(1)->setSelected(true);
    // Two rows that do not touch: once row 1 is gone, the old row 3 has become row 2, so a removal
    // that ignores the shift would take the wrong beat or miss one.
    list->item(3)->setSelected(true);
    button(dialog, "effectRemovePaletteColors")->click();
    QCOMPARE(colours(dialog), (std::vector<Color>{Red, Blue}));
    // The remaining beats are numbered without a gap.
    QCOMPARE(itemTexts(list), (QStringList{"1", "2"}));
    button(dialog, "effectClearPalette")->click();
    QVERIFY(colours(dialog).empty());
    QCOMPARE(find<QLineEdit>(dialog, "effectColorCount")->text(), QStringLiteral("0"));
    QVERIFY(!button(dialog, "effectMoveLeft")->isEnabled());

    // The list holds at most 4096 beats.
    MessageBoxAnswers boxes;
    dialog.addBeats(std::vector<Color>(4096, Red), true);
    // Filling the list to exactly 4096 is accepted without a message. One beat more is refused
    // with the single box checked below, and the list stays as it was.
    dialog.addBeats({Green}, true);
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("色板已满")});
    QCOMPARE(list->count(), 4096);
}

void TestDirectionalEffectDialog::channelSwitch()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats({Red, Green}, true);
    auto* channel = find<QComboBox>(dialog, "effectChannelMode");
    auto* tabs = find<QTabWidget>(dialog, "effectPresetTabs");
    auto* white = find<QSpinBox>(dialog, "effectCustomWhite");
    QVERIFY(white->isHidden());
    channel->setCurrentIndex(1);
    // Changing the channel mode empties the list in both directions, so a list never carries beats
    // over from the other mode.
    QVERIFY(colours(dialog).empty());
    QVERIFY(!tabs->isTabEnabled(1));
    QVERIFY(!white->isHidden());
    QVERIFY(!button(dialog, "effectCustomColor")->isEnabled());
    QVERIFY(!find<QTabWidget>(dialog, "effectCustomTabs")->isEnabled());
    QVERIFY(!button(dialog, "effectPreset_0_0_0")->isEnabled());
    // Entry 6 is the white fade, the one single colour preset that also makes sense for a white
    // channel, so both its directions stay enabled.
    QVERIFY(button(dialog, "effectPreset_0_6_0")->isEnabled());
    QVERIFY(button(dialog, "effectPreset_0_6_1")->isEnabled());

    white->setValue(128);
    find<QSpinBox>(dialog, "effectCustomRepeat")->setValue(3);
    button(dialog, "effectAddCustomColor")->click();
    // In white mode the RGB members are 0 and only the last one carries the level.
    QCOMPARE(colours(dialog), std::vector<Color>(3, Color{0, 0, 0, 255, 128}));
    auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("W:128"));
    // A white beat has no RGB colour of its own, so its swatch shows the level as grey: 128 gives
    // (128, 128, 128).
    QCOMPARE(list->item(0)->icon().pixmap(QSize(28, 22)).toImage().pixelColor(5, 5), QColor(128, 128, 128));

    channel->setCurrentIndex(0);
    QVERIFY(colours(dialog).empty());
    QVERIFY(tabs->isTabEnabled(1));
    QVERIFY(button(dialog, "effectPreset_0_0_0")->isEnabled());
    QVERIFY(white->isHidden());
}

void TestDirectionalEffectDialog::customHexEntry_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("added");
    // The short form doubles each digit, so F00 reads as FF0000.
    QTest::newRow("three digits") << "F00" << true;
    QTest::newRow("six digits") << "FF0000" << true;
    QTest::newRow("two digits") << "F0" << false;
}

void TestDirectionalEffectDialog::customHexEntry()
{
    QFETCH(QString, hex);
    QFETCH(bool, added);
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    find<QSpinBox>(dialog, "effectCustomRed")->setValue(9); // not what "加入" reads on the HEX tab
    find<QTabWidget>(dialog, "effectCustomTabs")->setCurrentIndex(1);
    // setText() does not emit editingFinished, so the decimal boxes have not followed. The button
    // must read the HEX field itself.
    find<QLineEdit>(dialog, "effectCustomHex")->setText(hex);
    button(dialog, "effectAddCustomColor")->click();
    if (added) {
        QCOMPARE(colours(dialog), std::vector<Color>{Red});
        QVERIFY(boxes.seen.isEmpty());
    } else {
        // Refused input adds nothing: the decimal red of 9 set above must not slip in instead.
        QVERIFY(colours(dialog).empty());
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("颜色无效")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请输入六位 RGB 十六进制颜色。")});
    }
}

void TestDirectionalEffectDialog::decimalAndHexStayInStep()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    auto* hex = find<QLineEdit>(dialog, "effectCustomHex");
    auto* green = find<QSpinBox>(dialog, "effectCustomGreen");
    QCOMPARE(hex->text(), QStringLiteral("FF0000"));
    green->setValue(171);
    // 171 is AB in hexadecimal, and only the green pair changes.
    QCOMPARE(hex->text(), QStringLiteral("FFAB00"));
    hex->setText(QStringLiteral("0a141e"));
    // Text set by code does not count as finished editing, so the signal is emitted by hand, as if
    // the user had left the field. The pairs 0a, 14 and 1e become 10, 20 and 30, and the field is
    // rewritten in capitals.
    Q_EMIT hex->editingFinished();
    QCOMPARE(find<QSpinBox>(dialog, "effectCustomRed")->value(), 10);
    QCOMPARE(green->value(), 20);
    QCOMPARE(find<QSpinBox>(dialog, "effectCustomBlue")->value(), 30);
    QCOMPARE(hex->text(), QStringLiteral("0A141E"));
    QCOMPARE(button(dialog, "effectCustomColor")->icon().pixmap(QSize(28, 22)).toImage().pixelColor(3, 3),
             QColor(10, 20, 30));
    button(dialog, "effectAddCustomColor")->click(); // DEC tab current
    QCOMPARE(colours(dialog), (std::vector<Color>{{10, 20, 30, 255, 0}}));
}

void TestDirectionalEffectDialog::editingABeat()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats({Color{10, 20, 30, 255, 40}}, true);
    auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
    QColor offered;
    // Set up before the double click below, because the colour dialog blocks that line until this
    // function has closed it.
    whenModal<QColorDialog>([&](QColorDialog* box) {
        offered = box->currentColor();
        box->setCurrentColor(QColor(1, 2, 3));
        box->accept();
    });
    Q_EMIT list->itemDoubleClicked(list->item(0));
    // An RGB picker cannot show white separately, so the white level is added to each channel: 10
    // + 40, 20 + 40 and 30 + 40.
    QCOMPARE(offered, QColor(50, 60, 70));
    // The accepted colour replaces the whole beat, so the white level of 40 becomes 0.
    QCOMPARE(colours(dialog), (std::vector<Color>{{1, 2, 3, 255, 0}}));
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("#010203"));

    // Cancelling the picker must leave the beat unchanged.
    whenModal<QColorDialog>([](QColorDialog* box) { box->reject(); });
    Q_EMIT list->itemDoubleClicked(list->item(0));
    QCOMPARE(colours(dialog), (std::vector<Color>{{1, 2, 3, 255, 0}}));

    // The switch empties the list, so the white beat added next is item 0 again. In this mode a
    // double click asks for a number, not a colour.
    find<QComboBox>(dialog, "effectChannelMode")->setCurrentIndex(1);
    dialog.addBeats({Color{0, 0, 0, 255, 200}}, true);
    int offeredWhite = -1;
    whenModal<QInputDialog>([&](QInputDialog* box) {
        offeredWhite = box->intValue();
        box->setIntValue(77);
        box->accept();
    });
    Q_EMIT list->itemDoubleClicked(list->item(0));
    QCOMPARE(offeredWhite, 200);
    QCOMPARE(colours(dialog), (std::vector<Color>{{0, 0, 0, 255, 77}}));

    // An item that holds no beat is left alone.
    list->item(0)->setData(Qt::UserRole, QByteArray("xy"));
    // No helper is waiting this time: if the double click opened a dialog, nothing would close it
    // and the test would hang.
    Q_EMIT list->itemDoubleClicked(list->item(0));
    // Reading the list reports the damaged item with an exception rather than skipping it, which
    // would silently shorten the palette.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dialog.paletteColors());
}

void TestDirectionalEffectDialog::reorderRenumbersOnlyPaletteVideos()
{
    for (const bool video : {false, true}) {
        DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, video);
        dialog.addBeats({Red, Green, Blue}, true);
        auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
        // The destination counts rows before the move, so 3 means behind the last of three rows,
        // and Red goes to the end.
        QVERIFY(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
        QCOMPARE(colours(dialog), (std::vector<Color>{Green, Blue, Red}));
        // The beats follow the new order in both modes. Only the labels differ: effect mode keeps
        // the old numbers with their beats, video mode counts again from 1.
        QCOMPARE(itemTexts(list), (video ? QStringList{"1", "2", "3"} : QStringList{"2", "3", "1"}));
    }
}

void TestDirectionalEffectDialog::presetButtons()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    const auto buttons =
        find<QTabWidget>(dialog, "effectPresetTabs")
            ->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^effectPreset_\\d_\\d_\\d$")));
    // Two tabs with seven entries in two directions: 2 x 7 x 2 = 28.
    QCOMPARE(buttons.size(), 28);
    const struct {
        const char* name;
        const char* tip;
    } samples[] = {{"effectPreset_0_0_0", "红渐亮"},
                   {"effectPreset_0_4_1", "洋红渐暗"},
                   {"effectPreset_1_0_0", "红到黄正向"},
                   {"effectPreset_1_6_1", "白到红反向"}};
    for (const auto& sample : samples) {
        QPushButton* preset = button(dialog, sample.name);
        QCOMPARE(preset->toolTip(), QString::fromUtf8(sample.tip));
        QCOMPARE(preset->accessibleName(), preset->toolTip());
        QCOMPARE(preset->iconSize(), QSize(112, 17));
    }
    // The icon's columns follow the 32-colour form: the red fade-in starts dark and ends bright.
    const QImage icon = button(dialog, "effectPreset_0_0_0")->icon().pixmap(QSize(112, 17)).toImage();
    const std::vector<Color> fade = singleColorFade(0, 32, false);
    QCOMPARE(icon.pixelColor(0, 8), QColor(fade[0].r, fade[0].g, fade[0].b));
    QCOMPARE(icon.pixelColor(111, 8), QColor(fade[31].r, fade[31].g, fade[31].b));
    // The 112 columns share 32 colours, 3.5 columns each. Column x shows colour x * 32 / 112
    // rounded down, so 56 gives 16 and 111 gives 31.
    QCOMPARE(icon.pixelColor(56, 0), QColor(fade[16].r, fade[16].g, fade[16].b));
}

void TestDirectionalEffectDialog::whiteFadePreset()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    // The mode comes first because switching it later would empty the list.
    find<QComboBox>(dialog, "effectChannelMode")->setCurrentIndex(1);
    find<QSpinBox>(dialog, "directionalEffectSteps")->setValue(8);
    button(dialog, "effectPreset_0_6_0")->click();
    const std::vector<Color> fade = singleColorFade(6, 8, false);
    std::vector<Color> expected;
    // In white mode the fade is stored as white levels: the red channel of the RGB fade supplies
    // the level, and the RGB members stay 0.
    for (const Color& c : fade)
        expected.push_back(Color{0, 0, 0, 255, c.r});
    QCOMPARE(colours(dialog), expected);
}

void TestDirectionalEffectDialog::gradientFromPickedColours()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    find<QSpinBox>(dialog, "directionalEffectSteps")->setValue(16);
    QString title;
    whenModal<QColorDialog>([&](QColorDialog* box) {
        title = box->windowTitle();
        box->setCurrentColor(QColor(0, 0, 255));
        box->accept();
    });
    // Opens the colour picker that the function above answers. Only the end colour is chosen; the
    // start colour keeps its initial red, which the expected gradient relies on.
    button(dialog, "effectGradientEnd")->click();
    QCOMPARE(title, QStringLiteral("终点颜色"));
    QCOMPARE(button(dialog, "effectGradientEnd")->icon().pixmap(QSize(28, 22)).toImage().pixelColor(3, 3),
             QColor(0, 0, 255));
    dialog.addBeats({Green}, true);
    auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
    list->setCurrentRow(0);
    // Asks for insertion before row 0, where Green stands. The gradient still lands behind Green,
    // so gradients append whatever the insert mode says.
    find<QComboBox>(dialog, "effectPaletteInsertMode")->setCurrentIndex(1);
    button(dialog, "effectAddGradient")->click();
    std::vector<Color> expected{Green};
    const std::vector<Color> gradient = rgbGradientPalette(Red, Blue, 16);
    expected.insert(expected.end(), gradient.begin(), gradient.end());
    QCOMPARE(colours(dialog), expected);
}

void TestDirectionalEffectDialog::openPalette_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("existing");
    QTest::addColumn<QString>("message"); // empty: opened
    QTest::newRow("one colour with white") << QByteArray::fromHex("010000000a141e28") << 0 << QString();
    // A count of 1 calls for 4 + 4 = 8 bytes. Twelve bytes contradict it, so the file is refused
    // rather than read in part.
    QTest::newRow("12 bytes with count 1") << QByteArray::fromHex("010000000a141e2801020304") << 0
                                           << ".cli 的颜色数量或文件长度无效，或加入后超过4096节拍。";
    QTest::newRow("7 bytes") << QByteArray::fromHex("010000000a141e") << 0 << ".cli 文件长度无效。";
    // The file itself is valid, but 4096 + 1 beats exceed the list. It shares its message with the
    // wrong count.
    QTest::newRow("overfills the list") << QByteArray::fromHex("010000000a141e28") << 4096
                                        << ".cli 的颜色数量或文件长度无效，或加入后超过4096节拍。";
}

void TestDirectionalEffectDialog::openPalette()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, existing);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.cli"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes, so the dialog reads the complete file.
    file.close();
    ScriptedFileDialogsScope files;
    // The path answers the one open request, and the scope also records the title and filter that
    // were asked for.
    files.dialogs->answers = {path};
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats(std::vector<Color>(std::size_t(existing), Red), true);
    button(dialog, "effectOpenPalette")->click();
    QCOMPARE(files.dialogs->requests.size(), 1);
    QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("打开 Rarovo 色板"));
    QCOMPARE(files.dialogs->requests[0].filter, QStringLiteral("Rarovo 色板 (*.cli)"));
    if (message.isEmpty()) {
        QVERIFY(boxes.seen.isEmpty());
        // The fourth value of an entry is the white level, so a palette file can carry RGB and
        // white in the same beat, as the tooltip shows.
        QCOMPARE(colours(dialog), (std::vector<Color>{{10, 20, 30, 255, 40}}));
        QCOMPARE(find<QListWidget>(dialog, "directionalEffectPalette")->item(0)->toolTip(),
                 QStringLiteral("#0A141E + W:40"));
    } else {
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("色板无效")});
        QCOMPARE(boxes.texts(), QStringList{message});
        // A refused file leaves the beats already in the list alone.
        QCOMPARE(colours(dialog).size(), std::size_t(existing));
    }
}

void TestDirectionalEffectDialog::savePalette_data()
{
    QTest::addColumn<std::vector<Color>>("beats");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written"); // file name expected on disk; empty: nothing written
    QTest::addColumn<QString>("title");   // warning title; empty: none
    std::vector<Color> seventeen;
    // Seventeen is one more than fits on a line of the text format, so the file has to break
    // exactly once.
    for (int i = 0; i < 17; ++i)
        seventeen.push_back(Color{std::uint8_t(i), 0, 255, 255, 0});
    const std::vector<Color> withWhite{Red, Color{0, 0, 0, 255, 90}};
    // The chosen name has no suffix, so the selected filter decides it and "p" becomes "p.txt".
    QTest::newRow("17 colours as text") << seventeen << "p"
                                        << "RGB 文本 (*.txt)"
                                        << "p.txt" << QString();
    // The text format holds only RGB, so a beat with white is refused rather than saved without
    // it.
    QTest::newRow("white as text") << withWhite << "p.txt"
                                   << "RGB 文本 (*.txt)" << QString() << "格式不支持 W";
    QTest::newRow("white as palette") << withWhite << "p"
                                      << "Rarovo 色板 (*.cli)"
                                      << "p.cli" << QString();
    // A suffix that is neither of the two known ones is refused, not replaced or extended.
    QTest::newRow("other suffix") << withWhite << "p.PAL"
                                  << "Rarovo 色板 (*.cli)" << QString() << "扩展名无效";
    QTest::newRow("empty list") << std::vector<Color>{} << "p.cli"
                                << "Rarovo 色板 (*.cli)" << QString() << "色板为空";
}

void TestDirectionalEffectDialog::savePalette()
{
    QFETCH(std::vector<Color>, beats);
    QFETCH(QString, chosen);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, title);
    QTemporaryDir dir;
    ScriptedFileDialogsScope files;
    // The first answer is for saving. The second is used only by rows that reopen the palette at
    // the end of the test.
    files.dialogs->answers = {dir.filePath(chosen), dir.filePath(written)};
    files.dialogs->selectedFilters = {filter};
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.addBeats(beats, true);
    button(dialog, "effectSavePalette")->click();
    QCOMPARE(boxes.titles(), title.isEmpty() ? QStringList() : QStringList{title});
    // Comparing the complete directory also catches stray files, such as one saved under the name
    // without its suffix, or a file left behind by a refused save.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), written.isEmpty() ? QStringList() : QStringList{written});
    if (written.isEmpty())
        return;
    QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("保存 Rarovo 色板"));
    QCOMPARE(files.dialogs->requests[0].filter, QStringLiteral("Rarovo 色板 (*.cli);;RGB 文本 (*.txt)"));
    if (written.endsWith(QLatin1String(".txt"))) {
        QFile file(dir.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Sixteen colours stand on the first line and the seventeenth on the second. The break
        // separates lines and does not end the last one.
        QCOMPARE(text.count('\n'), 1);
        QVERIFY(text.startsWith("0,0,255,1,0,255,"));
        QVERIFY(text.endsWith("15,0,255,\n16,0,255,"));
        return;
    }
    // The palette opens again unchanged.
    dialog.addBeats({Green}, true);
    // Empties the list before reopening, so that the beats compared below can only come from the
    // file.
    button(dialog, "effectClearPalette")->click();
    button(dialog, "effectOpenPalette")->click();
    QCOMPARE(colours(dialog), beats);
}

void TestDirectionalEffectDialog::recipeMethodsNeedVideoMode()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    const QString message = QStringLiteral("This dialog is not in video material mode.");
    // Both methods throw outside video mode instead of returning or ignoring a meaningless recipe.
    QCOMPARE(effecttest::thrownText([&] { dialog.paletteVideoRecipe(); }), message);
    QCOMPARE(effecttest::thrownText([&] { dialog.setPaletteVideoRecipe(PaletteVideoRecipe()); }), message);

    // An invalid recipe changes nothing.
    DirectionalEffectDialog video(gridDocument(), -1, nullptr, true);
    const PaletteVideoRecipe before = video.paletteVideoRecipe();
    PaletteVideoRecipe bad = before;
    // Only the empty palette makes the recipe invalid. The changed name would be acceptable, so
    // finding the old name afterwards shows that everything is checked before anything is applied.
    bad.palette.clear();
    bad.name = QStringLiteral("changed");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, video.setPaletteVideoRecipe(bad));
    QCOMPARE(video.paletteVideoRecipe(), before);
}

void TestDirectionalEffectDialog::recipeRoundTrip()
{
    const ProjectDocument document = gridDocument();
    DirectionalEffectDialog dialog(document, -1, nullptr, true);
    PaletteVideoRecipe recipe = defaultPaletteVideoRecipe(document);
    PaletteVideoRecipe shown = recipe;
    shown.palette.clear(); // the beats come with setPaletteVideoRecipe
    // A new dialog shows the default recipe of its document but has no beats yet. Reading such a
    // recipe is allowed, although setting one with an empty palette throws.
    QCOMPARE(dialog.paletteVideoRecipe(), shown);
    // The surrounding spaces are trimmed when the recipe is read back. The other fields have to
    // return exactly as set.
    recipe.name = QStringLiteral("  band  ");
    recipe.direction = WholeColor;
    recipe.palette = {Red, Green, Blue};
    recipe.frameCount = 120;
    recipe.bandWidth = 3;
    recipe.fps = 30;
    recipe.rows = 6;
    recipe.columns = 7;
    recipe.keepParameters = false;
    dialog.setPaletteVideoRecipe(recipe);
    auto* mode = find<QComboBox>(dialog, "effectActionMode");
    QCOMPARE(mode->currentIndex(), 1);
    QCOMPARE(button(dialog, "effectMoveLeft")->text(), QStringLiteral("整体换色"));
    QVERIFY(button(dialog, "effectMoveRight")->isHidden());
    // The step applies to movement only, so its box is off while all lamps change together and
    // comes back with the movement mode below.
    QVERIFY(!find<QSpinBox>(dialog, "PaletteVideoStep")->isEnabled());

    PaletteVideoRecipe expected = recipe;
    expected.name = QStringLiteral("band");
    QCOMPARE(dialog.paletteVideoRecipe(), expected);

    mode->setCurrentIndex(0);
    QCOMPARE(button(dialog, "effectMoveLeft")->text(), QStringLiteral("← 左移"));
    QVERIFY(find<QSpinBox>(dialog, "PaletteVideoStep")->isEnabled());
    // Leaving the whole mode does not bring back an earlier direction: the recipe now moves left.
    QCOMPARE(dialog.paletteVideoRecipe().direction, int(ShiftLeft));
}

void TestDirectionalEffectDialog::nameOfSpacesDisablesActions()
{
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, true);
    dialog.addBeats({Red}, true);
    auto* generate = button(dialog, "PaletteVideoGenerate");
    // One beat and the default name are enough, so the name set next is the only thing that can
    // disable the button.
    QVERIFY(generate->isEnabled());
    // Names are trimmed, so three spaces count as no name at all.
    find<QLineEdit>(dialog, "PaletteVideoName")->setText(QStringLiteral("   "));
    QVERIFY(!generate->isEnabled());
    for (const char* name : {"effectMoveLeft", "effectMoveRight", "effectMoveUp", "effectMoveDown"})
        QVERIFY2(!button(dialog, name)->isEnabled(), name);

    // White beats do not belong in a video palette.
    MessageBoxAnswers boxes;
    dialog.addBeats({Color{0, 0, 0, 255, 5}}, true);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("视频色板使用RGB颜色，请选择RGB色板。")});
    // The refused white beat leaves the palette as it was.
    QCOMPARE(colours(dialog), std::vector<Color>{Red});
}

void TestDirectionalEffectDialog::actionPressOnlyStoresTheDirection()
{
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, true);
    dialog.addBeats({Red}, true);
    // In video mode an action button generates nothing. It records the direction for the recipe
    // and the preview, and frames are made only on request.
    button(dialog, "effectMoveUp")->click();
    QCOMPARE(dialog.paletteVideoRecipe().direction, int(ShiftUp));
    QVERIFY(find<QLabel>(dialog, "effectGenerationStatus")->text().startsWith(QStringLiteral("上移 · ")));
    QVERIFY(dialog.takeGeneratedFrames().empty());
    dialog.reject();
    // No frames are waiting, so closing is a real cancel here, unlike in effect mode after a pass.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestDirectionalEffectDialog::previewAndStatus()
{
    const ProjectDocument document = gridDocument();
    DirectionalEffectDialog dialog(document, -1, nullptr, true);
    PaletteVideoRecipe recipe = defaultPaletteVideoRecipe(document);
    recipe.width = 1920;
    recipe.height = 1080;
    recipe.frameCount = 100;
    recipe.fps = 30;
    recipe.direction = ShiftDown;
    dialog.setPaletteVideoRecipe(recipe);
    auto* preview = find<QLabel>(dialog, "PaletteVideoPreview");
    auto* slider = find<QSlider>(dialog, "PaletteVideoPreviewFrame");
    auto* status = find<QLabel>(dialog, "effectGenerationStatus");
    // The preview is 160 high and keeps the video's shape: 160 x 1920 / 1080 = 284.4, cut to 284.
    QCOMPARE(preview->pixmap().size(), QSize(284, 160));
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), 48);
    // The running time is frames divided by rate: 100 / 30 = 3.33 seconds.
    QCOMPARE(status->text(),
             QStringLiteral("下移 · 预览帧 48/100 · 3.33 秒 · 1920 × 1080 px\n生成后加入动画区左下方素材库。"));
    // The slider counts from 1 and the renderer from 0, so position 48 is frame 47. Both images
    // are converted to the same format, because QImage also compares formats.
    const QImage expected =
        renderPaletteVideoFrame(dialog.paletteVideoRecipe(), 47, QSize(284, 160)).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32), expected);

    find<QSpinBox>(dialog, "directionalEffectFrameCount")->setValue(20);
    QCOMPARE(slider->maximum(), 20);
    // The old position of 48 lies beyond the shorter video, so the slider moves to the new last
    // frame.
    QCOMPARE(slider->value(), 20);

    button(dialog, "effectClearPalette")->click();
    // Without beats the old picture has to go too, or it would show a palette that no longer
    // exists.
    QVERIFY(preview->pixmap().isNull());
    QCOMPARE(status->text(), QStringLiteral("选择颜色后可预览，完成后生成到动画素材库。"));
    QVERIFY(!button(dialog, "PaletteVideoGenerate")->isEnabled());
}

void TestDirectionalEffectDialog::playback_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("interval");
    QTest::newRow("25 fps") << 25 << 40;
    // The timer takes whole milliseconds: 1000 / 25 is exactly 40, while 1000 / 120 = 8.33 is cut
    // to 8.
    QTest::newRow("120 fps") << 120 << 8;
}

void TestDirectionalEffectDialog::playback()
{
    QFETCH(int, fps);
    QFETCH(int, interval);
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, true);
    dialog.addBeats({Red, Green}, true);
    find<QSpinBox>(dialog, "PaletteVideoFps")->setValue(fps);
    find<QSpinBox>(dialog, "directionalEffectFrameCount")->setValue(5);
    auto* slider = find<QSlider>(dialog, "PaletteVideoPreviewFrame");
    auto* play = button(dialog, "PaletteVideoPlay");
    auto* timer = find<QTimer>(dialog, "PaletteVideoPlayTimer");
    QCOMPARE(slider->value(), 5); // at the end: playing starts again from frame 1
    play->click();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(play->text(), QStringLiteral("暂停"));
    // The jump to frame 1 happens in the click itself, before the first timer tick.
    QCOMPARE(slider->value(), 1);
    // Runs the event loop until the button offers to play again. Playback ends by itself on the
    // last frame and does not repeat.
    QTRY_COMPARE(play->text(), QStringLiteral("播放"));
    QCOMPARE(slider->value(), 5);
    QVERIFY(!timer->isActive());

    slider->setValue(2);
    // From a position before the end, playing continues there instead of starting again.
    play->click();
    // No events are processed between the two clicks, so the timer cannot tick in between, and the
    // single step leads from 2 to exactly 3. Stepping by hand also ends playback.
    button(dialog, "PaletteVideoNextFrame")->click();
    QVERIFY(!timer->isActive());
    QCOMPARE(play->text(), QStringLiteral("播放"));
    QCOMPARE(slider->value(), 3);
    slider->setValue(5);
    button(dialog, "PaletteVideoNextFrame")->click();
    // On the last frame the step button does nothing. It neither wraps round nor runs past the
    // end.
    QCOMPARE(slider->value(), 5);
}

void TestDirectionalEffectDialog::finishingAVideo()
{
    {
        DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, true);
        dialog.addBeats({Red}, true);
        button(dialog, "PaletteVideoGenerate")->click();
        // With a usable recipe, generating closes the dialog as Accepted, and the caller then
        // reads the recipe from it.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // Without lamps the placeholder recipe has no video size: refused, the dialog stays open.
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(ProjectDocument(), -1, nullptr, true);
    // Shown first, because the last check is that the dialog is still visible after the refusal.
    dialog.show();
    dialog.addBeats({Red}, true);
    // Even without lamps the recipe can be read and has a default name, so the refusal below is
    // not caused by an empty one.
    QCOMPARE(dialog.paletteVideoRecipe().name, QStringLiteral("颜色板视频"));
    button(dialog, "PaletteVideoGenerate")->click();
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("生成参数无效")});
    QVERIFY(dialog.isVisible());
}

// The class is declared in a source file rather than a header, so the generated moc file has to be
// included below it for its signals and slots to link.
ORVANE_TEST_MAIN(TestDirectionalEffectDialog)
#include "tst_directionaleffectdialog.moc"
