// The work area's timeline and canvas-setting handlers through their controls by object
// name: play state, playback speed, ruler zoom and frame picks, the footer's canvas settings
// and grid spacing, the effect tree beside the effect selector, and the template height link.
#include "app/MainWindow.h"
#include "app/icons/ToolbarIcon.h"
#include "app/timeline/FrameTimelineWidget.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "tst_framecommands_support.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <limits>

using namespace orvane;
using namespace orvane::testing;

namespace {

// QIcon has no comparison of its own, so both icons are drawn at the same fixed size and compared
// as images.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24)).toImage();
}

} // namespace

// All cases share one window and init() renews only the project, so language, zoom and typed
// values live on from case to case. The cases act through the controls or their signals and then
// compare the session, the undo stack and the other controls that should follow.
class TestTimelineHandlers : public QObject, MainWindowFixture {
    Q_OBJECT
    FrameTimelineWidget* ruler() { return window->workArea()->frameTimeline(); }
    QLabel* statusLabel() { return named<QLabel>(window.get(), "WorkbenchStatus"); }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init()
    {
        freshProject();
        // The speed box keeps the rate an earlier case typed; a new window shows 25.
        auto* speed = named<QDoubleSpinBox>(window.get(), "WorkbenchPlaybackFps");
        // Blocks the signal, because the speed box edits the current effect when its value
        // changes. The reset must not count as an edit or leave an undo step.
        const QSignalBlocker blocker(speed);
        speed->setValue(25);
    }

    void playStateIconAndTooltip()
    {
        QVERIFY(buildProject(session(), 3));
        window->workArea()->setWorkspaceMode(2);
        window->refreshEffects(0, 0);
        QPushButton* play = button("playPauseButton");
        const QImage playIcon = iconImage(toolbarIcon(43, 32));
        const QImage pauseIcon = iconImage(toolbarIcon(150, 32));
        // If the two images were equal, the icon checks below would pass whatever the button
        // showed.
        QVERIFY(playIcon != pauseIcon);
        QCOMPARE(iconImage(play->icon()), playIcon);

        // setChecked() emits toggled() as a click would, so the handler that swaps icon and
        // tooltip runs.
        play->setChecked(true);
        QCOMPARE(iconImage(play->icon()), pauseIcon);
        QCOMPARE(play->toolTip(), QStringLiteral("暂停"));
        // The tooltip is bound: it follows a language switch.
        window->workArea()->setInterfaceLanguage(true);
        QCOMPARE(play->toolTip(), QStringLiteral("Pause"));
        // The window is shared, so the language goes back to Chinese here and not only at the end
        // of the run.
        window->workArea()->setInterfaceLanguage(false);

        play->setChecked(false);
        QCOMPARE(iconImage(play->icon()), playIcon);
        QCOMPARE(play->toolTip(), QStringLiteral("播放"));

        // Playback stopped by a document change shows the play icon again.
        play->setChecked(true);
        QString error;
        QVERIFY(session().addEffect(QStringLiteral("Third"), &error));
        QVERIFY(!play->isChecked());
        QCOMPARE(iconImage(play->icon()), playIcon);
        QCOMPARE(play->toolTip(), QStringLiteral("播放"));

        // An effect without frames does not start: the icon stays at play.
        window->refreshEffects(1, 0);
        // Emitted by hand, so the handler is asked to start while the button itself stays
        // unchecked. The second effect has no frames, so the handler has nothing to play.
        Q_EMIT play->toggled(true);
        QCOMPARE(iconImage(play->icon()), playIcon);
    }

    void playbackSpeed_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("durationMs");
        // The expected time is 1000 / fps, rounded to whole milliseconds: 1000 / 120 = 8.33
        // becomes 8, and 1000 / 30 = 33.3 becomes 33.
        QTest::newRow("25 FPS") << 25.0 << 40;
        QTest::newRow("120 FPS") << 120.0 << 8;
        QTest::newRow("1 FPS") << 1.0 << 1000;
        QTest::newRow("30 FPS") << 30.0 << 33;
        QTest::newRow("80 FPS rounds half up") << 80.0 << 13; // 12.5 ms
    }

    void playbackSpeed()
    {
        QFETCH(double, fps);
        QFETCH(int, durationMs);
        QVERIFY(buildProject(session(), 3));
        QString error;
        // Gives the second effect one frame of 77 ms, a duration that no row produces, so a speed
        // change that spills over to it is noticed.
        QVERIFY(session().captureFrame(1, 77, &error));
        window->refreshEffects(0, 0);
        auto* speed = named<QDoubleSpinBox>(window.get(), "WorkbenchPlaybackFps");
        {
            const QSignalBlocker blocker(speed);
            // setValue() emits nothing when the value stays the same, and init() left the box at
            // 25, the rate of the first row. The box is first moved to 60, or to 50 for a row that
            // tests 60, without telling the handler.
            speed->setValue(fps == 60.0 ? 50.0 : 60.0);
        }
        const std::size_t undoSteps = session().undoStack().size();
        speed->setValue(fps);
        // One undo step covers the whole change, however many frames the effect has.
        QCOMPARE(session().undoStack().size(), undoSteps + 1);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("播放速度"));
        for (const AnimationFrame& frame : session().document().effects[0].frames)
            QCOMPARE(frame.durationMs, std::uint32_t(durationMs));
        // Only the current effect changes.
        QCOMPARE(session().document().effects[1].frames[0].durationMs, 77u);
    }

    void playbackSpeedWithoutEffectChangesNothing()
    {
        const std::uint64_t revision = session().revision();
        // init() left the box at 25, so this is a real change that reaches the handler. A fresh
        // project has no effect to change, and the revision must stand still.
        named<QDoubleSpinBox>(window.get(), "WorkbenchPlaybackFps")->setValue(50);
        QCOMPARE(session().revision(), revision);
    }

    // A refused edit is reported; the box keeps the rate the user set.
    void playbackSpeedRefusedWhilePeerProjectIsShown()
    {
        QVERIFY(buildProject(session(), 2));
        ProjectDocument peer = session().document();
        // The project is adopted from a copy of the session's own document. Its contents stay the
        // same, but from now on it counts as the peer's and edits are refused.
        session().adoptRemoteProject(peer);
        window->refreshEffects(0, 0);
        auto* speed = named<QDoubleSpinBox>(window.get(), "WorkbenchPlaybackFps");
        // Must exist before the value changes, because the message box waits for an answer inside
        // that call.
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        speed->setValue(50);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("Orvane"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
        QCOMPARE(speed->value(), 50.0);
        // 40 ms is the duration for 25 FPS. At 50 FPS it would have become 20, so the refused rate
        // did not reach the frames.
        QCOMPARE(session().document().effects[0].frames[0].durationMs, 40u);
    }

    // The label keeps one decimal for 0.2 and 0.5, while 6, 7.5 and 32 are written without any, so
    // 7.5 shows as 8.
    void zoomLabel_data()
    {
        QTest::addColumn<double>("pixelsPerFrame");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("0.2 keeps one decimal") << 0.2 << "0.2 像素/帧"
                                               << "0.2 pixels/frame";
        QTest::newRow("0.5") << 0.5 << "0.5 像素/帧"
                             << "0.5 pixels/frame";
        QTest::newRow("32 has none") << 32.0 << "32 像素/帧"
                                     << "32 pixels/frame";
        QTest::newRow("6") << 6.0 << "6 像素/帧"
                           << "6 pixels/frame";
        QTest::newRow("7.5 rounds") << 7.5 << "8 像素/帧"
                                    << "8 pixels/frame";
    }

    void zoomLabel()
    {
        QFETCH(double, pixelsPerFrame);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        auto* label = named<QLabel>(window.get(), "TimelineZoomLabel");
        // The signal is sent by hand, so the label's wording is checked for exact values without
        // changing the ruler's own zoom.
        Q_EMIT ruler()->zoomChanged(pixelsPerFrame);
        QCOMPARE(label->text(), chinese);
        window->workArea()->setInterfaceLanguage(true);
        QCOMPARE(label->text(), english);
        window->workArea()->setInterfaceLanguage(false);
    }

    void zoomButtonsReachTheLabel()
    {
        // The window is shared and may have been zoomed before, so the default of 6 can only be
        // expected in a new one.
        QVERIFY(startFromNewWindow()); // the ruler's first zoom
        auto* label = named<QLabel>(window.get(), "TimelineZoomLabel");
        QCOMPARE(label->text(), QStringLiteral("6 像素/帧"));
        named<QToolButton>(window.get(), "TimelineZoomIn")->click();
        // The expected text is taken from the ruler's new zoom and not from a fixed step. The
        // check after it makes sure the zoom moved at all.
        QCOMPARE(label->text(), QStringLiteral("%1 像素/帧").arg(ruler()->pixelsPerFrame(), 0, 'f', 0));
        QVERIFY(label->text() != QStringLiteral("6 像素/帧"));
    }

    void rulerAndFrameList()
    {
        QVERIFY(buildProject(session(), 6));
        window->refreshEffects(0, 1);
        QCOMPARE(ruler()->frameCount(), 6);
        QCOMPARE(ruler()->currentFrame(), 1);

        // The ruler picks a frame: it becomes the list's current row, and the ruler follows.
        Q_EMIT ruler()->frameRequested(4);
        QCOMPARE(frameList()->currentRow(), 4);
        QCOMPARE(ruler()->currentFrame(), 4);
        // Six frames are numbered 0 to 5, so 6 is one past the end and the pick is ignored.
        Q_EMIT ruler()->frameRequested(6);
        QCOMPARE(frameList()->currentRow(), 4);

        // A row change in the list updates the ruler.
        frameList()->setCurrentRow(2);
        QCOMPARE(ruler()->currentFrame(), 2);
        // A refill hands over the new count.
        QVERIFY(session().captureFrame(0, 90, nullptr));
        QCOMPARE(ruler()->frameCount(), 7);
    }

    void canvasSettingToggle_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<bool>("ortho");
        QTest::addColumn<bool>("grid");
        // From the defaults: no snap, no orthogonal move, grid shown.
        QTest::newRow("snap") << "WorkbenchSnap" << true << false << true;
        QTest::newRow("ortho changes only orthogonal") << "WorkbenchOrtho" << false << true << true;
        QTest::newRow("grid") << "WorkbenchGrid" << false << false << false;
    }

    void canvasSettingToggle()
    {
        QFETCH(QString, boxName);
        QFETCH(bool, snap);
        QFETCH(bool, ortho);
        QFETCH(bool, grid);
        // Starts from a copy of all canvas settings, so the final compare also fails if the click
        // changes one that is not listed here, such as the grid spacing.
        CanvasSettings expected = session().document().canvas;
        expected.snapToGrid = snap;
        expected.orthogonal = ortho;
        expected.showGrid = grid;
        auto* box = named<QCheckBox>(window.get(), boxName.toLatin1().constData());
        const std::size_t undoSteps = session().undoStack().size();
        // A real click flips the box and runs its handler. All three boxes share one undo label,
        // so the settings themselves must show which one was changed.
        box->click();
        QCOMPARE(session().undoStack().size(), undoSteps + 1);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("辅助网格"));
        QCOMPARE(session().document().canvas, expected);
    }

    // A refused toggle is reported and the box shows the project's setting again.
    void refusedToggleRestoresTheBox()
    {
        QVERIFY(buildProject(session(), 1));
        // Adopting the session's own document as a remote one leaves the contents alone and makes
        // the next edit a refused one.
        session().adoptRemoteProject(session().document());
        auto* box = named<QCheckBox>(window.get(), "WorkbenchOrtho");
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        box->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].title, QStringLiteral("Orvane"));
        QCOMPARE(answers.seen[0].text, QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
        // The click itself had already checked the box, so an unchecked box here means the handler
        // put it back after the refusal.
        QVERIFY(!box->isChecked());
        QVERIFY(!session().document().canvas.orthogonal);
        QCOMPARE(statusLabel()->text(), QStringLiteral("正在接收对方作品；设计和动画由对方编辑。"));
    }

    void gridSpacing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("spacing");
        // A spacing must be a finite number of at least 0.000001, and that least value itself is
        // accepted. "inf" has its own row because number parsing can accept it as a value. The
        // last row shows that blanks around the number do no harm.
        QTest::newRow("zero") << "0" << false << 0.0;
        QTest::newRow("not a number") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("negative") << "-5" << false << 0.0;
        QTest::newRow("infinite") << "inf" << false << 0.0;
        QTest::newRow("below the least") << "0.0000009" << false << 0.0;
        QTest::newRow("the least accepted") << "0.000001" << true << 0.000001;
        QTest::newRow("decimal") << " 12.5 " << true << 12.5;
    }

    void gridSpacing()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(double, spacing);
        auto* edit = named<QLineEdit>(window.get(), "WorkbenchGridSpacing");
        const std::size_t undoSteps = session().undoStack().size();
        const double before = session().document().canvas.gridSpacing;
        // Stands ready for the error box of a refused text. In an accepted row no box may appear,
        // so the prepared answer stays unused.
        ModalAnswers answers({ModalAnswers::click(QMessageBox::Ok)});
        edit->setText(text);
        // setText() does not emit editingFinished(), so the signal is sent by hand, as if the user
        // had left the field.
        Q_EMIT edit->editingFinished();
        if (accepted) {
            QVERIFY(answers.seen.isEmpty());
            QCOMPARE(session().undoStack().size(), undoSteps + 1);
            QCOMPARE(session().undoStack().back().label, QStringLiteral("网格间距"));
            QCOMPARE(session().document().canvas.gridSpacing, spacing);
        } else {
            // A refused text is reported in both places, the message box and the status line, and
            // leaves neither an undo step nor a new spacing.
            QCOMPARE(answers.seen.size(), 1);
            QCOMPARE(answers.seen[0].text, QStringLiteral("网格间距无效。"));
            QCOMPARE(statusLabel()->text(), QStringLiteral("网格间距无效。"));
            QCOMPARE(session().undoStack().size(), undoSteps);
            QCOMPARE(session().document().canvas.gridSpacing, before);
            // The text stays as the user typed it.
            QCOMPARE(edit->text(), text);
        }
    }

    void effectTreeAndSelectorFollowEachOther()
    {
        QVERIFY(buildProject(session(), 2));
        QString error;
        QVERIFY(session().addEffect(QStringLiteral("Third"), &error));
        window->refreshEffects(0, 0);
        auto* tree = named<QTreeWidget>(window.get(), "WorkbenchEffectTree");
        // The tree is filled by hand with one item for each of the three effects. The link to the
        // selector is the effect index kept under Qt::UserRole in column 0, not the item's text or
        // position.
        tree->clear();
        for (int i = 0; i < 3; ++i) {
            auto* item = new QTreeWidgetItem(tree, QStringList{QString::number(i)});
            item->setData(0, Qt::UserRole, i);
        }
        tree->setCurrentItem(tree->topLevelItem(2));
        QCOMPARE(effectBox()->currentIndex(), 2);
        tree->setCurrentItem(tree->topLevelItem(0));
        QCOMPARE(effectBox()->currentIndex(), 0);
        // The first effect has two frames, so the change made in the tree went past the selector
        // and refilled the frame list too.
        QCOMPARE(frameList()->count(), 2);

        // An item whose index the selector does not hold changes nothing.
        tree->setCurrentItem(tree->topLevelItem(2));
        auto* stale = new QTreeWidgetItem(tree, QStringList{QStringLiteral("stale")});
        // The selector holds the indexes 0 to 2, so 7 points at nothing.
        stale->setData(0, Qt::UserRole, 7);
        tree->setCurrentItem(stale);
        QCOMPARE(effectBox()->currentIndex(), 2);
        // Deleting an item also takes it out of the tree, which leaves only the three real ones
        // for the other direction.
        delete stale;

        effectBox()->setCurrentIndex(1);
        QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
        // An index without an item leaves the tree as it is.
        delete tree->takeTopLevelItem(2);
        effectBox()->setCurrentIndex(2);
        QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    }

    // The header keeps its two sides equally wide when one of them grows later, as far as the
    // project title keeps its room.
    void headerSidesFollowTheirContent()
    {
        windowChanged(); // the header keeps the wide widget
        window->resize(1900, 900);
        auto* brand = named<QWidget>(window.get(), "WorkbenchHeaderBrand");
        auto* actions = named<QWidget>(window.get(), "WorkbenchHeaderActions");
        QVERIFY(actions->layout());
        auto* wide = new QWidget(actions);
        // The fixed width is 150 more than the left side has now, so the right side must grow and
        // cannot absorb the widget in spare room.
        wide->setFixedWidth(brand->width() + 150);
        actions->layout()->addWidget(wide);
        // The right side grows to its content; the left matches it unless that would leave the
        // project title too little room, and then it gives up only what the title needs.
        QTRY_VERIFY(actions->width() >= wide->width());
        auto* title = named<QToolButton>(window.get(), "WorkbenchProjectName");
        // Either outcome is right: both sides are equally wide, or the left one is narrower but
        // still as wide as its hint while the title shows its full name. The layout settles
        // through later events, hence the repeated check.
        QTRY_VERIFY(brand->width() == actions->width() ||
                    (brand->width() >= brand->sizeHint().width() && title->text() == title->accessibleName()));
    }

    void templateHeight_data()
    {
        // The expected height is round(ratio * (width - 2 * margin)) + 2 * margin, held between 1
        // and 8192. The row with margins gives 0.5 * 800 + 200 = 600. In the first row the inner
        // width is -50 and is not raised to zero, so the result is -50 + 200 = 150.
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("margin");
        QTest::addColumn<int>("height");
        QTest::newRow("margins wider than the width") << 1.0 << 150 << 100 << 150;
        QTest::newRow("half as high") << 0.5 << 2048 << 0 << 1024;
        QTest::newRow("with margins") << 0.5 << 1000 << 100 << 600;
        QTest::newRow("9000 is held at 8192") << 9.0 << 1000 << 0 << 8192;
        // 0.5 * 5 = 2.5 becomes 3. Rounding halves to the even number would give 2.
        QTest::newRow("rounds half away from zero") << 0.5 << 5 << 0 << 3;
        QTest::newRow("flat layout gives 1") << 0.0 << 2048 << 0 << 1;
        QTest::newRow("one stays 1") << 0.001 << 1000 << 0 << 1;
        QTest::newRow("two stays 2") << 0.002 << 1000 << 0 << 2;
        // A ratio that is not a number fails every comparison, so plain limits would not catch it;
        // the result has to be the least height, 1.
        QTest::newRow("no ratio gives 1") << std::numeric_limits<double>::quiet_NaN() << 1000 << 0 << 1;
        QTest::newRow("endless ratio is held") << std::numeric_limits<double>::infinity() << 1000 << 0 << 8192;
    }

    void templateHeight()
    {
        QFETCH(double, ratio);
        QFETCH(int, width);
        QFETCH(int, margin);
        QFETCH(int, height);
        QCOMPARE(Workbench::templateAspectHeight(ratio, width, margin), height);
    }

    void templateHeightBox()
    {
        // The ranges are set before the values because a new spin box ends at 99 and would hold
        // 2048 down to that.
        QSpinBox widthBox, marginBox, heightBox;
        widthBox.setRange(1, 8192);
        marginBox.setRange(0, 1024);
        heightBox.setRange(1, 8192);
        widthBox.setValue(2048);
        marginBox.setValue(24);
        // Width and margin are read from their boxes and the result is written to the height box,
        // whose range must reach 8192 so that it does not shorten the result itself.
        Workbench::syncTemplateAspect(&widthBox, &marginBox, &heightBox, 0.25);
        QCOMPARE(heightBox.value(), 548); // round(0.25 * 2000) + 48
    }
};

ORVANE_TEST_MAIN(TestTimelineHandlers)
#include "tst_timelinehandlers.moc"
