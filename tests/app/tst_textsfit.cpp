// Controls are as wide as their texts need in either interface language, and the animation
// timeline keeps several tracks in view when the marker and music panels are open.
#include "animation/AnimationExportDialog.h"
#include "animation/AnimationTimelineWidget.h"
#include "effects/ui/DirectionalEffectDialog.h"
#include "i18n/UiLanguage.h"
#include "recording/ui/RecordingRegionSelector.h"
#include "session/ProjectSession.h"
#include "session/ui/StatusLine.h"
#include "support/PaintedTexts.h"
#include "support/ScreenTexts.h"
#include "support/SessionFixtures.h"
#include "tst_workbench_support.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QStandardPaths>

#include <algorithm>

using namespace orvane;

namespace {

// The text of a line edit is shown whole: its advance fits the room inside the frame and margins.
bool lineEditShowsAll(const QLineEdit* edit)
{
    // QLineEdit keeps its own initStyleOption() protected, so the option is filled in by hand with
    // the values the style needs to work out the contents rectangle.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // Beyond the text margins another 4 pixels are held back. With a contents width of 200 and no
    // margins, a text up to 196 pixels wide passes and one of 197 fails.
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= room.width() - margins.left() - margins.right() - 4;
}

// True as soon as one character lies in the range, so a mixed text such as "25 帧/秒" counts as
// Chinese. An empty text gives false, and so does full-width punctuation such as "，", which lies
// above the range.
bool hasChinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff; });
}

// A label shows its whole text: nothing of it lies outside what its parents let show, and it is
// as tall as its (wrapped) text needs.
QString labelCut(const QLabel* label)
{
    // Hidden comes first because a hidden label has an empty visible region, which would otherwise
    // be reported as a clipped size. An empty result means the label is whole; any other result is
    // the reason for the test's failure message.
    if (!label->isVisible())
        return QStringLiteral("hidden");
    // The visible region is already cut to what the parents show and uses the label's own
    // coordinates, so it can be compared with rect() directly.
    const QRect shown = label->visibleRegion().boundingRect();
    if (shown != label->rect())
        return QStringLiteral("shows %1,%2 %3x%4 of %5x%6")
            .arg(shown.x())
            .arg(shown.y())
            .arg(shown.width())
            .arg(shown.height())
            .arg(label->width())
            .arg(label->height());
    // The height a wrapped label needs depends on its present width, while a label on one line has
    // a fixed hint.
    const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    if (label->height() < needed)
        return QStringLiteral("%1 tall, needs %2").arg(label->height()).arg(needed);
    // Too little width only cuts a label that does not wrap; a wrapped one grows taller instead,
    // which the height check above covers.
    if (!label->wordWrap() && label->width() < label->sizeHint().width())
        return QStringLiteral("%1 wide, needs %2").arg(label->width()).arg(label->sizeHint().width());
    return QString();
}

} // namespace

// The window is opened inside the cases and not in an init(), because some rows need only a dialog
// and others must choose the language before the window exists. The checks read real geometry, so
// each control is shown and given time for its layout before it is measured.
class TestTextsFit : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        closeWindow();
        // The language is shared by everything in the process, dialogs included, so it goes back
        // to Chinese for the next row.
        setUiLanguage(false);
    }

    void textsFit_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("english");
        // These names are also the keys textsFit() branches on. "effect selector" has no
        // comparison of its own and is handled by the final else, so a further name needs its own
        // branch before that one.
        for (const char* control : {"confirm region", "animation export logo", "effect selector",
                                    "directional effect status", "animation toolbar", "design toolbar"}) {
            QTest::addRow("%s, Chinese", control) << QString::fromLatin1(control) << false;
            QTest::addRow("%s, English", control) << QString::fromLatin1(control) << true;
        }
    }

    void textsFit()
    {
        QFETCH(QString, control);
        QFETCH(bool, english);
        // Set before a control is built, since a dialog such as the directional effect one is not
        // told the language in its constructor.
        setUiLanguage(english);
        if (control == QLatin1String("confirm region")) {
            RecordingRegionSelector selector(QGuiApplication::primaryScreen(), QRect(200, 200, 400, 300));
            selector.show();
            // Widths are only meaningful once the window is on screen and laid out, so the case
            // waits for that before it measures.
            QVERIFY(QTest::qWaitForWindowExposed(&selector));
            for (const char* name : {"RecordingRegionConfirm", ""}) {
                const QList<QPushButton*> buttons = selector.findChildren<QPushButton*>();
                for (QPushButton* button : buttons) {
                    if (*name && button->objectName() != QLatin1String(name))
                        continue;
                    QVERIFY2(button->width() >= button->sizeHint().width(),
                             qPrintable(QStringLiteral("%1: %2 < %3")
                                            .arg(button->text())
                                            .arg(button->width())
                                            .arg(button->sizeHint().width())));
                }
            }
            // Ties the width check to the right language: a button still showing the other
            // language's text could fit while this one would not.
            QCOMPARE(selector.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"))->text(),
                     english ? QStringLiteral("Confirm region") : QStringLiteral("确认区域"));
        } else if (control == QLatin1String("animation export logo")) {
            ProjectDocument document;
            AnimationExportDialog dialog(document, std::string(), QSize(640, 360), english);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* source = dialog.findChild<QLineEdit*>(QStringLiteral("VideoExportLogoSource"));
            QVERIFY(source);
            // The exact wording is checked in English only; that the text fits the field is
            // checked in both languages.
            if (english)
                QCOMPARE(source->text(), QStringLiteral("Orvane software Logo"));
            QVERIFY2(lineEditShowsAll(source), qPrintable(QString::number(source->width())));
        } else if (control == QLatin1String("directional effect status")) {
            ProjectDocument document = testing::documentWithLines({testing::numberedLine(1, 16, 1)});
            DirectionalEffectDialog dialog(document, -1);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* status = dialog.findChild<QLabel*>(QStringLiteral("effectGenerationStatus"));
            QVERIFY(status);
            QVERIFY(!status->text().isEmpty());
            // The script must match the language both ways: Chinese characters in a Chinese
            // dialog, none in an English one.
            QCOMPARE(hasChinese(status->text()), !english);
            const QString cut = labelCut(status);
            QVERIFY2(cut.isEmpty(), qPrintable(status->text() + QStringLiteral(": ") + cut));
            // Nothing lies under the scroll bar: the controls are as wide as they need.
            auto* scroll = dialog.findChild<QScrollArea*>();
            QVERIFY(scroll);
            // A horizontal scroll bar appears when the contents need more width than the viewport
            // has. The failure message gives both numbers, the room and the need.
            QVERIFY2(!scroll->horizontalScrollBar()->isVisible(),
                     qPrintable(QStringLiteral("%1 < %2")
                                    .arg(scroll->viewport()->width())
                                    .arg(scroll->widget()->minimumSizeHint().width())));
        } else if (control == QLatin1String("animation toolbar")) {
            openWindow();
            work().setInterfaceLanguage(english);
            work().setWorkspaceMode(1);
            // The smallest window the work area allows and a wide one.
            for (const int width : {1000, 1600}) {
                window->resize(width, 760);
                // The resize only takes full effect once events have run. Without the wait the
                // controls could still have the geometry of the previous width.
                QTest::qWait(50);
                auto* toolbar = named<QWidget>(QStringLiteral("AnimationToolbar"));
                // The lamp-reference group: the check box's parent.
                auto* check = named<QWidget>(QStringLiteral("AnimationLampReferenceEnabled"));
                QWidget* reference = check ? check->parentWidget() : nullptr;
                QVERIFY(toolbar && reference && toolbar->isVisible() && reference->isVisible());
                QList<QWidget*> controls;
                // Direct children only, so inner parts of compound controls are not measured as
                // controls of their own. The lamp-reference group is one level deeper, so its
                // children are added separately.
                for (QToolButton* button : toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
                    controls << button;
                for (QWidget* item : reference->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                    controls << item;
                for (QWidget* item : std::as_const(controls)) {
                    // Read as a property because the list mixes widget classes. A control without
                    // a "text" property yields an empty string, and the failure message then falls
                    // back to its object name.
                    const QString text = item->property("text").toString();
                    if (english)
                        QVERIFY2(!hasChinese(text), qPrintable(text));
                    // Two separate ways to lose text: the control is narrower than its hint, or it
                    // is wide enough but a parent cuts part of it off.
                    QVERIFY2(item->width() >= item->sizeHint().width() &&
                                 item->visibleRegion().boundingRect() == item->rect(),
                             qPrintable(QStringLiteral("%1 at %2: %3 wide, needs %4, shows %5")
                                            .arg(text.isEmpty() ? item->objectName() : text)
                                            .arg(width)
                                            .arg(item->width())
                                            .arg(item->sizeHint().width())
                                            .arg(item->visibleRegion().boundingRect().width())));
                }
            }
        } else if (control == QLatin1String("design toolbar")) {
            openWindow();
            work().setInterfaceLanguage(english);
            work().setWorkspaceMode(0);
            // Each tool family's page; the first again with each kind of curve, which renames its button.
            QList<std::pair<int, QString>> pages;
            for (int family = 0; family < 6; ++family)
                pages.append({family, QString()});
            for (const char* kind : {"WorkbenchBezierQuadratic", "WorkbenchBezierCubic", "WorkbenchBezierContinuous"})
                pages.append({0, QString::fromLatin1(kind)});
            for (const int width : {1000, 1600}) {
                window->resize(width, 760);
                for (const auto& [family, curveKind] : std::as_const(pages)) {
                    // The code is the base value plus the family number, so the six family codes
                    // must stay consecutive and in page order.
                    work().execute(ActionCode(codeNumber(ActionCode::GeometryFamily) + family));
                    if (!curveKind.isEmpty()) {
                        auto* kind = window->findChild<QAction*>(curveKind);
                        QVERIFY(kind);
                        // Triggering the action picks the curve kind, and the button then carries
                        // that kind's name, whose width may differ from the one measured before.
                        kind->trigger();
                    }
                    QTest::qWait(20);
                    auto* toolbar = named<QWidget>(QStringLiteral("WorkbenchToolbar"));
                    QVERIFY(toolbar && toolbar->isVisible());
                    QList<QToolButton*> buttons;
                    for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
                        // Only visible buttons that draw their caption under the icon are of
                        // interest; a button that shows just an icon cannot cut its text.
                        if (button->isVisible() && button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                            buttons << button;
                    }
                    // With an empty list the loop below would check nothing and the row would pass
                    // without having measured a button.
                    QVERIFY(!buttons.isEmpty());
                    for (QToolButton* button : std::as_const(buttons)) {
                        const QString text = button->text();
                        QCOMPARE(hasChinese(text), !english);
                        QVERIFY2(button->width() >= button->sizeHint().width() &&
                                     button->visibleRegion().boundingRect() == button->rect(),
                                 qPrintable(QStringLiteral("%1 at %2: %3 wide, needs %4, shows %5")
                                                .arg(text)
                                                .arg(width)
                                                .arg(button->width())
                                                .arg(button->sizeHint().width())
                                                .arg(button->visibleRegion().boundingRect().width())));
                    }
                }
            }
        } else {
            // The effect selector lives in the third mode and needs an effect with a long name
            // before its width says anything.
            openWindow();
            work().setInterfaceLanguage(english);
            work().setWorkspaceMode(2);
            QString error;
            QVERIFY2(session().editDocument(
                         QStringLiteral("effects"),
                         [english](ProjectDocument& document) -> std::optional<std::string> {
                             EffectRecord effect;
                             effect.id = 1;
                             effect.name = english ? "Video capture · palette video 12 · 250 frames"
                                                   : "视频采集 · 颜色板视频 12 · 250 帧";
                             // One frame is enough although the name speaks of 250: only the width
                             // of the name matters here, and the number in it is plain text.
                             effect.frames = {testing::residentFrame(0)};
                             effect.frames.front().id = 1;
                             document.effects = {effect};
                             return std::nullopt;
                         },
                         &error),
                     qPrintable(error));
            QTest::qWait(20);
            auto* combo = named<QComboBox>(QStringLiteral("effectComboBox"));
            QVERIFY(combo->isVisible());
            QVERIFY2(combo->width() >= combo->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2").arg(combo->width()).arg(combo->sizeHint().width())));
        }
    }

    // The inspector's tab row shows every caption whole at the smallest and a wide window, whether
    // the work area started in the language or switched to it.
    void inspectorTabsShowWhole_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<int>("width");
        // Two languages, two ways of reaching them and two widths make eight rows.
        for (const bool english : {false, true}) {
            for (const bool switched : {false, true}) {
                for (const int width : {1000, 1600})
                    QTest::addRow("%s, %s, %d", english ? "English" : "Chinese", switched ? "switched" : "at start",
                                  width)
                        << english << switched << width;
            }
        }
    }

    void inspectorTabsShowWhole()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        QFETCH(int, width);
        setUiLanguage(english);
        // A switched row opens in the opposite language and changes over afterwards. For English
        // and switched the window starts in Chinese, and setInterfaceLanguage(true) follows once
        // it is on screen.
        window = testing::mainWindowIn(switched ? !english : english);
        QVERIFY(testing::showExposed(*window));
        if (switched)
            work().setInterfaceLanguage(english);
        window->resize(width, 760);
        // Runs the Properties action so that the inspector is in view; a hidden tab bar has no
        // visible region to compare the tabs with.
        work().execute(ActionCode::Properties);
        QTest::qWait(50);
        auto* inspector = named<QTabWidget>(QStringLiteral("WorkbenchInspector"));
        QVERIFY(inspector && inspector->isVisible());
        QTabBar* bar = inspector->tabBar();
        QCOMPARE(bar->count(), 6);
        // The part of the bar that is on screen, in the bar's own coordinates, which are also
        // those of tabRect().
        const QRect shown = bar->visibleRegion().boundingRect();
        for (int i = 0; i < bar->count(); ++i) {
            QCOMPARE(hasChinese(bar->tabText(i)), !english);
            const QRect tab = bar->tabRect(i);
            // The whole tab must lie inside the visible part, so a tab pushed beyond the edge or
            // only half shown fails.
            QVERIFY2(shown.contains(tab), qPrintable(QStringLiteral("%1: %2..%3 of %4")
                                                         .arg(bar->tabText(i))
                                                         .arg(tab.left())
                                                         .arg(tab.right())
                                                         .arg(shown.right())));
            // tabText() returns the full caption even where the bar paints it shortened, so the
            // width is compared with the measured text. A caption of 60 pixels needs a tab of at
            // least 84.
            QVERIFY2(tab.width() >= bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + 24,
                     qPrintable(bar->tabText(i)));
        }
    }

    // The animation area's transport row (playhead, duration, frame rate) and its lamp-reference
    // group show their texts whole in the smallest window, started in the language or switched to
    // it, before or after the editor was built.
    void animationAreaShowsItsTextsWhole_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        // Switched once the editor had been built in the other language, not before it.
        QTest::addColumn<bool>("editorFirst");
        // Three rows for each language. There is none with the editor built first and no switch,
        // since that order only matters when the language changes afterwards.
        for (const bool english : {false, true}) {
            QTest::addRow("%s, at start", english ? "English" : "Chinese") << english << false << false;
            QTest::addRow("%s, switched", english ? "English" : "Chinese") << english << true << false;
            QTest::addRow("%s, switched with the editor built", english ? "English" : "Chinese")
                << english << true << true;
        }
    }

    void animationAreaShowsItsTextsWhole()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        QFETCH(bool, editorFirst);
        // True only for English at the start. In a switched row the window opens in the other
        // language and reaches the wanted one through setInterfaceLanguage().
        setUiLanguage(english && !switched);
        window = testing::mainWindowIn(switched ? !english : english);
        QVERIFY(testing::showExposed(*window));
        window->resize(1000, 760);
        if (editorFirst) {
            // Entering this mode builds the editor while the window still has its first language,
            // so the switch below has to reach texts that already exist.
            work().setWorkspaceMode(1);
            QTest::qWait(50);
        }
        if (switched)
            work().setInterfaceLanguage(english);
        // The rows that did not build the editor earlier do so here, after the switch; for the
        // others the mode is already set.
        work().setWorkspaceMode(1);
        QTest::qWait(50);
        // The transport row: the widget holding both ends of it.
        QWidget* transport = named<QWidget>(QStringLiteral("AnimationDuration"));
        auto* redo = named<QWidget>(QStringLiteral("AnimationRedo"));
        // Climbs from the duration field to the nearest parent that also holds the redo button. If
        // the parents run out first, the pointer ends as null and the check below fails.
        while (transport && redo && !transport->isAncestorOf(redo))
            transport = transport->parentWidget();
        auto* reference = named<QWidget>(QStringLiteral("AnimationLampReferenceGroup"));
        QVERIFY(transport && transport->isVisible() && reference && reference->isVisible());
        // Both boxes hold entries that differ by language, so the current text shows that the
        // entries followed the switch and not just the labels around them.
        QCOMPARE(named<QComboBox>(QStringLiteral("AnimationFps"))->currentText(),
                 english ? QStringLiteral("25 FPS") : QStringLiteral("25 帧/秒"));
        QCOMPARE(named<QComboBox>(QStringLiteral("AnimationLampReference"))->currentText(),
                 english ? QStringLiteral("Lamp outlines") : QStringLiteral("灯圆轮廓"));
        // Faults from both parts are gathered and reported together, so one failing run lists
        // every text that does not fit instead of stopping at the first.
        QStringList faults;
        for (QWidget* part : {transport, reference}) {
            faults += testing::screenTextFaults(part, english);
            faults += testing::clippedWidgets(part);
        }
        // Every way of showing the lamps fits when chosen, not only the one chosen now.
        faults += testing::cutComboRows(reference);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // In the work area each source text has one English text, whether the work area started in
    // English or switched to it with the animation editor already built: the File menu's and the
    // main menu's "退出" closes the program ("Exit"), the undo buttons beside the canvas read
    // "Undo", and "适合画布" is "Fit view".
    void workAreaShowsOneEnglishPerText_data()
    {
        QTest::addColumn<bool>("switched");
        QTest::newRow("English at start") << false;
        QTest::newRow("switched to English") << true;
    }

    void workAreaShowsOneEnglishPerText()
    {
        QFETCH(bool, switched);
        setUiLanguage(!switched);
        // The argument is true for English, so the switched row opens in Chinese and the other one
        // in English.
        window = testing::mainWindowIn(!switched);
        QVERIFY(testing::showExposed(*window));
        // The animation editor is built on first need, here before the switch.
        work().setWorkspaceMode(1);
        if (switched)
            work().setInterfaceLanguage(true);
        // Back to the design mode, so that the texts are read with the canvas in view while the
        // animation editor already exists behind it.
        work().setWorkspaceMode(0);
        QTest::qWait(50);
        QCOMPARE(named<QAction>(QStringLiteral("actionExit"))->text(), QStringLiteral("Exit"));
        // Maps each Chinese source text to the different texts shown for it. A list with exactly
        // one entry means that every place showing this source agrees.
        const QMap<QString, QStringList> shown = testing::shownSourceTexts(window.get());
        QCOMPARE(shown.value(QStringLiteral("退出")), QStringList{"Exit"});
        QCOMPARE(shown.value(QStringLiteral("撤销")), QStringList{"Undo"});
        QCOMPARE(shown.value(QStringLiteral("适合画布")), QStringList{"Fit view"});
        // The three texts above are checked by name; this covers the remaining ones in the window
        // and lists any source that appears in two wordings.
        const QStringList twoWays = testing::textsShownTwoWays(window.get());
        QVERIFY2(twoWays.isEmpty(), qPrintable(twoWays.join(QLatin1Char('\n'))));
    }

    // A status message longer than the footer's room at the smallest window ends in an ellipsis
    // instead of being cut off, and the controls beside it keep their room; the line still holds
    // the whole message, which its tool tip shows.
    void footerStatusEndsInAnEllipsis_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("switched");
        for (const bool english : {false, true}) {
            for (const bool switched : {false, true})
                QTest::addRow("%s, %s", english ? "English" : "Chinese", switched ? "switched" : "at start")
                    << english << switched;
        }
    }

    void footerStatusEndsInAnEllipsis()
    {
        QFETCH(bool, english);
        QFETCH(bool, switched);
        setUiLanguage(english && !switched);
        window = testing::mainWindowIn(switched ? !english : english);
        QVERIFY(testing::showExposed(*window));
        const QString source = QStringLiteral("连接所选设备，同步当前作品并启用消息、文件传送？对方确认后生效。");
        // The message is shown before the switch, so in the switched rows the status line must
        // translate what it already holds, not a new message.
        work().statusLine()->showMessage(source);
        if (switched)
            work().setInterfaceLanguage(english);
        window->resize(1000, 760);
        QTest::qWait(50);
        QLabel* line = work().statusLine();
        // text() must return the whole translated message even when the label paints less of it. A
        // line that stored its shortened form would fail here.
        QCOMPARE(line->text(), translateUiText(source, english));
        auto* footer = named<QWidget>(QStringLiteral("WorkbenchFooter"));
        // Looks at the whole footer and not just the line, so a long message that squeezes the
        // controls beside it is noticed too.
        QStringList faults = testing::screenTextFaults(footer, english) + testing::clippedWidgets(footer);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // What the label really draws, joined in case it is painted in several pieces. It may
        // differ from text() only by the shortening.
        const QString painted = testing::paintedTexts(line).join(QString());
        // Whether the message fits depends on the language and the font, so both outcomes are
        // allowed: shortened when it is wider than the label's contents, drawn whole when not.
        if (line->fontMetrics().horizontalAdvance(line->text()) > line->contentsRect().width()) {
            QVERIFY2(painted.endsWith(QChar(0x2026)), qPrintable(painted));
            // Without its last character, the ellipsis, the painted text must be the beginning of
            // the message. "abc…" passes for "abcdef", while a text shortened in the middle does
            // not.
            QVERIFY2(line->text().startsWith(painted.chopped(1)), qPrintable(painted));
        } else {
            QCOMPARE(painted, line->text());
        }
        // A label squeezed to a few pixels could still end in a proper ellipsis, so it must also
        // keep more than 100 pixels.
        QVERIFY(line->isVisible() && line->width() > 100);
    }

    // The marker and music panels share the column with the timeline; it still shows three tracks.
    void timelineKeepsTracksBesidePanels_data()
    {
        // Both row heights face the same column, and the taller rows are the harder case because
        // fewer of them fit.
        QTest::addColumn<int>("trackHeight");
        QTest::newRow("standard") << 56;
        QTest::newRow("compact") << 32;
    }

    void timelineKeepsTracksBesidePanels()
    {
        QFETCH(int, trackHeight);
        openWindow();
        window->resize(1280, 760);
        work().setWorkspaceMode(1);
        auto* timeline = named<AnimationTimelineWidget>(QStringLiteral("AnimationTimeline"));
        QVERIFY(timeline);
        timeline->setRowHeight(trackHeight);
        // The panels are shown directly instead of through their buttons, so the case depends only
        // on how the column shares out its height.
        named<QWidget>(QStringLiteral("MusicAnalysisPanel"))->setVisible(true);
        named<QWidget>(QStringLiteral("AnimationMarkerEditor"))->setVisible(true);
        QTest::qWait(50);
        QVERIFY(timeline->isVisible());
        // Integer division counts whole tracks only. With 180 pixels left under the ruler, rows of
        // 56 give 3 and rows of 32 give 5; a track that is partly visible does not count.
        const int tracks = (timeline->viewport()->height() - AnimationTimelineWidget::RulerHeight) / trackHeight;
        QVERIFY2(tracks >= AnimationTimelineWidget::MinimumVisibleTracks, qPrintable(QString::number(tracks)));
    }
};

ORVANE_TEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
