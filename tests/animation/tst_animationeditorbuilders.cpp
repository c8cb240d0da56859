// The animation editor's control builders and drawn icons.
#include "animation/AnimationEditorBuilders.h"
#include "animation/AuthoringTab.h"
#include "animation/CaptureToolButton.h"

#include <QDoubleSpinBox>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace orvane;

// Checks the widgets and icons that the editor's builder functions return, by calling each builder
// directly and reading back properties, without showing a window. Qt Test runs each private slot
// as a separate test, except that editorButtonClass_data supplies the rows for editorButtonClass.
// The slots share no members: each one makes its own parent, menu and counters on the stack, so
// they don't depend on their order.
class TestAnimationEditorBuilders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editorButtonClass_data();
    void editorButtonClass();
    void editorButtonLookAndClick();
    void toolbarAndShapeIconsWithoutProvider();
    void providerIconsAreUsed();
    void transportButtonKeepsTextAsTooltip();
    void timeRowAndSeparator();
    void drawnIconSizes();
    void languagePick();
};

void TestAnimationEditorBuilders::editorButtonClass_data()
{
    // Column names and types must match the QFETCH calls in editorButtonClass, which runs once per
    // row.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("className");
    QTest::newRow("browser tab") << QStringLiteral("工程浏览 /") << QStringLiteral("orvane::AuthoringTab");
    QTest::newRow("properties tab") << QStringLiteral("属性参数 /") << QStringLiteral("orvane::AuthoringTab");
    QTest::newRow("capture") << QStringLiteral("采集到综合") << QStringLiteral("orvane::CaptureToolButton");
    // One trailing blank is enough to lose the special class, so the capture caption has to match
    // exactly.
    QTest::newRow("capture with blank") << QStringLiteral("采集到综合 ") << QStringLiteral("QToolButton");
    QTest::newRow("plain") << QStringLiteral("撤销") << QStringLiteral("QToolButton");
}

void TestAnimationEditorBuilders::editorButtonClass()
{
    QFETCH(QString, text);
    QFETCH(QString, className);
    QWidget parent;
    QToolButton* button = makeEditorButton(&parent, text, {});
    // The meta-object gives the namespaced name of the nearest class with Q_OBJECT. A subclass
    // without that macro would report its base here.
    QCOMPARE(QString::fromLatin1(button->metaObject()->className()), className);
    QCOMPARE(button->parent(), &parent);
}

void TestAnimationEditorBuilders::editorButtonLookAndClick()
{
    QWidget parent;
    int clicks = 0;
    QToolButton* button = makeEditorButton(&parent, QStringLiteral("撤销"), [&clicks] { ++clicks; });
    QCOMPARE(button->text(), QStringLiteral("撤销"));
    QCOMPARE(button->toolTip(), QStringLiteral("撤销"));
    QVERIFY(button->autoRaise());
    QCOMPARE(button->minimumHeight(), 25);
    QCOMPARE(button->iconSize(), QSize(14, 14));
    // click() emits synchronously, so the counter can be read on the next line without an event
    // loop.
    button->click();
    QCOMPARE(clicks, 1);
}

void TestAnimationEditorBuilders::toolbarAndShapeIconsWithoutProvider()
{
    QWidget parent;
    QToolButton* button = makeToolbarButton(&parent, {}, 1, QStringLiteral("导入素材"), {});
    // With an empty provider the toolbar button still gets an icon, while the shape action below
    // is left with a null one.
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(button->iconSize(), QSize(40, 40));
    QCOMPARE(button->minimumSize(), QSize(80, 80));
    QMenu menu;
    int added = 0;
    QAction* action = addShapeAction(&menu, {}, QStringLiteral("矩形"), 184, QStringLiteral("AnimationAddRectangle"),
                                     [&added] { ++added; });
    QVERIFY(action->icon().isNull());
    QCOMPARE(action->objectName(), QStringLiteral("AnimationAddRectangle"));
    action->trigger();
    QCOMPARE(added, 1);
}

void TestAnimationEditorBuilders::providerIconsAreUsed()
{
    // Records each number the builders request, in call order, so the final comparison catches a
    // wrong, missing, repeated or reordered request.
    QList<int> asked;
    const EditorIconProvider provider = [&asked](int number) {
        asked << number;
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    };
    QWidget parent;
    makeToolbarButton(&parent, provider, 183, QStringLiteral("云视频"), {});
    QMenu menu;
    // The call inside the macro also adds 185 to the list, so dropping this check would break the
    // comparison at the end.
    QVERIFY(!addShapeAction(&menu, provider, QStringLiteral("椭圆"), 185, QStringLiteral("e"), [] {})->icon().isNull());
    makeTransportButton(&parent, provider, QStringLiteral("播放"), 43, QStyle::SP_MediaPlay, {});
    QCOMPARE(asked, (QList<int>{183, 185, 43}));
}

void TestAnimationEditorBuilders::transportButtonKeepsTextAsTooltip()
{
    QWidget parent;
    QToolButton* button =
        makeTransportButton(&parent, {}, QStringLiteral("上一帧"), 45, QStyle::SP_MediaSeekBackward, {});
    // The caption goes only to the tooltip, unlike makeEditorButton, which sets both.
    QVERIFY(button->text().isEmpty());
    QCOMPARE(button->toolTip(), QStringLiteral("上一帧"));
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->iconSize(), QSize(24, 24));
    QCOMPARE(button->minimumSize(), QSize(36, 34));
    QCOMPARE(button->styleSheet(), QStringLiteral("padding:5px;"));
}

void TestAnimationEditorBuilders::timeRowAndSeparator()
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    QDoubleSpinBox* spin = makeTimeRow(&parent, layout, QStringLiteral("入点"));
    QCOMPARE(spin->maximum(), 3600.0);
    QCOMPARE(spin->decimals(), 3);
    // The parent is never shown, so the width has to come from the builder and not from a layout
    // pass.
    QCOMPARE(spin->width(), 82);
    // With tracking off, valueChanged waits until typing is finished instead of firing for each
    // keystroke.
    QVERIFY(!spin->keyboardTracking());
    addSeparator(&parent, layout);
    // The time row takes one layout item and the separator another. The separator is therefore
    // item 1, and must be a widget, since widget() returns null for a nested layout.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(1)->widget()->maximumHeight(), 1);
}

void TestAnimationEditorBuilders::drawnIconSizes()
{
    // The explicit ratio of 2.0 doubles the logical size, 16 to 32 pixels, whatever the screen.
    const QPixmap stopwatch = drawKeyIcon(true, false).pixmap(QSize(16, 16), 2.0);
    QCOMPARE(stopwatch.size(), QSize(32, 32));
    const QImage outlined = drawKeyIcon(false, false).pixmap(QSize(18, 18), 2.0).toImage();
    const QImage filled = drawKeyIcon(false, true).pixmap(QSize(18, 18), 2.0).toImage();
    QCOMPARE(outlined.size(), QSize(36, 36));
    // The filled diamond is #a1d0e2 in its middle; the outlined one is empty there.
    QCOMPARE(QColor(filled.pixel(18, 18)), QColor("#a1d0e2"));
    // Pixel (18, 18) is logical (9, 9), the centre of the 18 by 18 icon.
    QCOMPARE(qAlpha(outlined.pixel(18, 18)), 0);
    // The up arrow's shaft runs at x 8 from y 3 to 13; the down arrow mirrors its head to the bottom.
    const QImage up = drawActionIcon(EditorActionIcon::Up).pixmap(QSize(16, 16), 2.0).toImage();
    const QImage down = drawActionIcon(EditorActionIcon::Down).pixmap(QSize(16, 16), 2.0).toImage();
    QVERIFY(qAlpha(up.pixel(8, 14)) > 0);   // head at logical (4, 7)
    QVERIFY(qAlpha(down.pixel(8, 18)) > 0); // mirrored head at logical (4, 9)
    // Mirroring about y 8 takes logical 7 to 9, or pixel row 14 to 18. The row that holds the up
    // arrow's head must be empty here, which proves the head moved and wasn't drawn at both ends.
    QCOMPARE(qAlpha(down.pixel(8, 14)), 0);
}

void TestAnimationEditorBuilders::languagePick()
{
    QCOMPARE(pickLanguageText(false, "播放", "Play"), QStringLiteral("播放"));
    QCOMPARE(pickLanguageText(true, "播放", "Play"), QStringLiteral("Play"));
    // A null English text gives an empty string, with no fallback to the Chinese one.
    QCOMPARE(pickLanguageText(true, "播放", nullptr), QString());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file
// rather than a header.
ORVANE_TEST_MAIN(TestAnimationEditorBuilders)
#include "tst_animationeditorbuilders.moc"
