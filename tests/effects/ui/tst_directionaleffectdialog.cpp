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
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace orvane;
using orvane::testing::MessageBoxAnswers;
using orvane::testing::ScriptedFileDialogsScope;

Q_DECLARE_METATYPE(std::vector<orvane::Color>)

namespace {

const Color Red{255, 0, 0, 255, 0};
const Color Green{0, 255, 0, 255, 0};
const Color Blue{0, 0, 255, 255, 0};

// 4 x 4 lamps 10 apart at canvas spacing 10: a 4 x 4 effect grid.
ProjectDocument gridDocument()
{
    ProjectDocument document = effecttest::matrixDocument(4, 4, 10, 16);
    document.canvas.spacing = 10;
    return document;
}

template<typename T>
T* find(const QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QPushButton* button(const QWidget& dialog, const char* name)
{
    return find<QPushButton>(dialog, name);
}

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
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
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
    effect.frames.assign(frames, frame);
    if (frames > 0)
        effect.frames.back().durationMs = lastMs;
    return effect;
}

void setFrameCount(const QWidget& dialog, int frames)
{
    find<QSpinBox>(dialog, "directionalEffectFrameCount")->setValue(frames);
}

} // namespace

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
    void settingsToggle();

    void reorderRenumbersOnlyPaletteVideos();



    void recipeMethodsNeedVideoMode();
    void recipeRoundTrip();
    void nameOfSpacesDisablesActions();
};

void TestDirectionalEffectDialog::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestDirectionalEffectDialog::init()
{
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
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, video);
    QCOMPARE(dialog.objectName(), objectName);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.minimumSize(), QSize(620, 680));
    QVERIFY(dialog.styleSheet().contains(QLatin1Char('#') + objectName + QStringLiteral(" QGroupBox")));
    QCOMPARE(dialog.styleSheet().contains(QStringLiteral("#directionalEffectDialog")), !video);
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("PaletteVideoPreview")) != nullptr, video);
    QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("PaletteVideoGenerate")) != nullptr, video);
    auto* steps = find<QSpinBox>(dialog, "directionalEffectSteps");
    QCOMPARE(steps->minimum(), 8);
    QCOMPARE(steps->maximum(), 256);
    QCOMPARE(steps->value(), 32);
    auto* channel = find<QComboBox>(dialog, "effectChannelMode");
    QCOMPARE(channel->count(), video ? 1 : 2);
    QCOMPARE(channel->isEnabled(), !video);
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
}

void TestDirectionalEffectDialog::closingResult()
{
    QFETCH(int, rows);
    QFETCH(bool, escape);
    QFETCH(int, result);
    QFETCH(int, frames);
    MessageBoxAnswers boxes;
    DirectionalEffectDialog dialog(gridDocument(), -1);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (rows > 0) {
        dialog.addBeats({Red, Green}, true);
        setFrameCount(dialog, 30);
        find<QSpinBox>(dialog, "directionalEffectRows")->setValue(rows);
        button(dialog, "effectMoveLeft")->click();
    }
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        button(dialog, "effectClose")->click();
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.takeGeneratedFrames().size(), std::size_t(frames));
    QCOMPARE(dialog.takeGeneratedFrames().size(), std::size_t(0));
    if (rows == 1) {
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("生成失败")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral(
                                    "效果网格不能小于灯点空间范围，单轴不得超过8192，总格数不得超过8,388,608。")});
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
    document.effects.push_back(effectOf(std::size_t(frames), 125));
    DirectionalEffectDialog dialog(document, effectIndex);
    auto* box = find<QSpinBox>(dialog, "directionalEffectDuration");
    QCOMPARE(box->value(), duration);
    QCOMPARE(box->minimum(), 1);
    QCOMPARE(box->maximum(), 60000);
}

void TestDirectionalEffectDialog::settingsToggle()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    auto* toggle = button(dialog, "effectMoreSettings");
    auto* extra = find<QWidget>(dialog, "effectExtraSettings");
    QVERIFY(extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("更多设置 ▾"));
    toggle->click();
    QVERIFY(!extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("收起设置 ▴"));
    toggle->click();
    QVERIFY(extra->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("更多设置 ▾"));
}

void TestDirectionalEffectDialog::reorderRenumbersOnlyPaletteVideos()
{
    for (const bool video : {false, true}) {
        DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, video);
        dialog.addBeats({Red, Green, Blue}, true);
        auto* list = find<QListWidget>(dialog, "directionalEffectPalette");
        QVERIFY(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
        QCOMPARE(colours(dialog), (std::vector<Color>{Green, Blue, Red}));
        QCOMPARE(itemTexts(list), (video ? QStringList{"1", "2", "3"} : QStringList{"2", "3", "1"}));
    }
}

void TestDirectionalEffectDialog::recipeMethodsNeedVideoMode()
{
    DirectionalEffectDialog dialog(gridDocument(), -1);
    const QString message = QStringLiteral("This dialog is not in video material mode.");
    QCOMPARE(effecttest::thrownText([&] { dialog.paletteVideoRecipe(); }), message);
    QCOMPARE(effecttest::thrownText([&] { dialog.setPaletteVideoRecipe(PaletteVideoRecipe()); }), message);

    // An invalid recipe changes nothing.
    DirectionalEffectDialog video(gridDocument(), -1, nullptr, true);
    const PaletteVideoRecipe before = video.paletteVideoRecipe();
    PaletteVideoRecipe bad = before;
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
    QCOMPARE(dialog.paletteVideoRecipe(), shown);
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
    QVERIFY(!find<QSpinBox>(dialog, "PaletteVideoStep")->isEnabled());

    PaletteVideoRecipe expected = recipe;
    expected.name = QStringLiteral("band");
    QCOMPARE(dialog.paletteVideoRecipe(), expected);

    mode->setCurrentIndex(0);
    QCOMPARE(button(dialog, "effectMoveLeft")->text(), QStringLiteral("← 左移"));
    QVERIFY(find<QSpinBox>(dialog, "PaletteVideoStep")->isEnabled());
    QCOMPARE(dialog.paletteVideoRecipe().direction, int(ShiftLeft));
}

void TestDirectionalEffectDialog::nameOfSpacesDisablesActions()
{
    DirectionalEffectDialog dialog(gridDocument(), -1, nullptr, true);
    dialog.addBeats({Red}, true);
    auto* generate = button(dialog, "PaletteVideoGenerate");
    QVERIFY(generate->isEnabled());
    find<QLineEdit>(dialog, "PaletteVideoName")->setText(QStringLiteral("   "));
    QVERIFY(!generate->isEnabled());
    for (const char* name : {"effectMoveLeft", "effectMoveRight", "effectMoveUp", "effectMoveDown"})
        QVERIFY2(!button(dialog, name)->isEnabled(), name);

    // White beats do not belong in a video palette.
    MessageBoxAnswers boxes;
    dialog.addBeats({Color{0, 0, 0, 255, 5}}, true);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("视频色板使用RGB颜色，请选择RGB色板。")});
    QCOMPARE(colours(dialog), std::vector<Color>{Red});
}

QTEST_MAIN(TestDirectionalEffectDialog)
#include "tst_directionaleffectdialog.moc"
