// The drawing tool's panel as a part of a stand-in work area, driven through its widgets by object
// name (controls without one through their captions): its rows at the start, shape kinds and their
// fields, the lamp-count lock, the reading of the panel, previews, finishing and cancelling drafts,
// the curve's control points and node commands, and the transform and delete codes.
#include "StandInWorkArea.h"

#include "i18n/UiLanguage.h"
#include "support/DocumentBuilders.h"
#include "support/EventCounter.h"
#include "support/StatusLineText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace orvane;
using testing::StandInWorkArea;

namespace {

// The refusals are compared word for word, so these three must match the texts that the tool
// throws or warns with.
const QString countRangeText = QStringLiteral("灯数量、行数和列数须为1至300000的整数。");
const QString controlPointsText = QStringLiteral("二次贝塞尔需3个控制点，三次贝塞尔需4个控制点。");
const QString invalidGeometryText = QStringLiteral("造型参数无效。");

// A curve line of `count` lamps from (x, y) along x, with its curve; lamp ids from `firstLampId`.
LightGraph curveLine(std::int32_t id, double y, std::uint64_t firstLampId, std::size_t count, bool closed,
                     double lampRadius, double edgeGap)
{
    // The lamps lie 10 apart. The count must be at least 1, because count - 1 below is unsigned
    // and would wrap round for 0.
    std::vector<LightPoint> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(testing::lamp(firstLampId + i, firstLampId + i, 10.0 * double(i), y, lampRadius));
    LightGraph line = testing::lampLine(id, std::move(points));
    BezierPath path;
    // The second node begins with the x of the last lamp, 10 * (count - 1), which is 40 for five
    // lamps.
    path.nodes = {BezierNode{0, y, 0, y, 10, y, 0}, BezierNode{10.0 * double(count - 1), y, 40, y, 50, y, 0}};
    path.closed = closed;
    path.lampRadius = lampRadius;
    path.edgeGap = edgeGap;
    line.bezier = path;
    return line;
}

QLineEdit* field(StandInWorkArea& area, int n)
{
    return area.panel().field(n);
}
// The object name is the contract between panel and test: findChild returns null for a name that
// no widget bears, and the callers use the pointer straight away. The same holds for the two
// finders below.
QComboBox* shapeKind(StandInWorkArea& area)
{
    return area.panel().findChild<QComboBox*>(QStringLiteral("WorkbenchShapeKind"));
}
QComboBox* bezierKind(StandInWorkArea& area)
{
    return area.panel().findChild<QComboBox*>(QStringLiteral("WorkbenchBezierKind"));
}
QCheckBox* lock(StandInWorkArea& area)
{
    return area.panel().findChild<QCheckBox*>(QStringLiteral("WorkbenchLampCountLock"));
}
QString status(StandInWorkArea& area)
{
    return testing::visibleStatusText(&area.window);
}

// The caption label of a field (its buddy).
QLabel* captionOf(StandInWorkArea& area, const QWidget* edit)
{
    // The search starts at the window and goes by the buddy link, not by the text, because some
    // captions change with the lock and the shape kind.
    for (QLabel* label : area.window.findChildren<QLabel*>()) {
        if (label->buddy() == edit)
            return label;
    }
    return nullptr;
}

// An unnamed control of the panel found by its caption.
template<typename T>
T* captioned(StandInWorkArea& area, const QString& caption)
{
    // The first control with exactly this text wins. Captions follow the language and, for the
    // selection label, the count, so a control has to be looked up while it still shows the text
    // asked for; the tests keep the pointer for later.
    for (T* widget : area.panel().findChildren<T*>()) {
        if (widget->text() == caption)
            return widget;
    }
    qWarning("no control captioned %s", qPrintable(caption));
    return nullptr;
}

// The paints of the count's label and of the panel and window under it, counted from once the
// window's first pictures have settled.
struct CountLabelPaints {
    // Label paints are counted apart from those underneath. Panel and window share the second
    // counter, so its 0 says that neither of them was painted.
    testing::EventCounter label{QEvent::Paint};
    testing::EventCounter under{QEvent::Paint};

    CountLabelPaints(StandInWorkArea& area, QLabel* countLabel)
    {
        countLabel->installEventFilter(&label);
        area.panel().installEventFilter(&under);
        area.window.installEventFilter(&under);
        // Paints still pending from showing the window are worked off during this wait. Without it
        // they would arrive after the counters are zeroed and look like repaints caused by the
        // step under test.
        QTest::qWait(100);
        label.count = 0;
        under.count = 0;
    }
};

// A line edit of the panel by the caption of its form row.
QLineEdit* formField(StandInWorkArea& area, const QString& caption)
{
    // A label with the right text but without a line edit as its buddy is passed over, and the
    // search goes on.
    for (QLabel* label : area.panel().findChildren<QLabel*>()) {
        if (label->text() == caption)
            if (auto* edit = qobject_cast<QLineEdit*>(label->buddy()))
                return edit;
    }
    qWarning("no field captioned %s", qPrintable(caption));
    return nullptr;
}

// The lines replace the whole list of the document through an ordinary edit. A failing QVERIFY2
// returns from this helper alone, so the calling test runs on, although it is already marked as
// failed.
void setLines(StandInWorkArea& area, std::vector<LightGraph> lines)
{
    QString error;
    QVERIFY2(area.session().editDocument(
                 QStringLiteral("set up"),
                 [&](ProjectDocument& document) -> std::optional<std::string> {
                     // The lambda reports a refusal as a string; the empty optional it returns
                     // lets the edit go through.
                     document.mutableGraphs() = lines;
                     return std::nullopt;
                 },
                 &error),
             qPrintable(error));
}

QList<int> visibleFields(const QList<QLineEdit*>& edits)
{
    QList<int> shown;
    // The hidden flag of each edit is read, which works whether or not the window is on screen.
    // The indices come out in ascending order, as the expected lists are written.
    for (int n = 0; n < edits.size(); ++n) {
        if (!edits[n]->isHidden())
            shown << n;
    }
    return shown;
}

// A snapshot of the fields 0 to 10, taken before and after a call to show that the call wrote into
// none of them.
QStringList fieldTexts(StandInWorkArea& area)
{
    QStringList texts;
    for (int i = 0; i <= 10; ++i)
        texts << field(area, i)->text();
    return texts;
}

} // namespace

// The tests start from a fresh work area and reach the panel through its widgets. Where a test is
// about the draft and not the gestures, it places the points with setShapeDraft and then has to
// ask for the preview itself.
class TestDrawingToolPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The captions serve to find controls as well as to check them, so the language must be
    // Chinese before the panel is built.
    void init() { setUiLanguage(false); }

    // The column n is the field's index as the panel numbers it. The tests below use these bare
    // numbers, so this table is the key to them: 0 to 3 are the corners, 4 the count, 6 and 7 the
    // grid.
    void panelStartsWithItsRows_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("initial");
        QTest::newRow("0 start x") << 0 << QStringLiteral("起点 / 圆心 X") << QStringLiteral("100");
        QTest::newRow("1 start y") << 1 << QStringLiteral("起点 / 圆心 Y") << QStringLiteral("100");
        QTest::newRow("2 end x") << 2 << QStringLiteral("终点 X") << QStringLiteral("115");
        QTest::newRow("3 end y") << 3 << QStringLiteral("终点 Y") << QStringLiteral("100");
        QTest::newRow("4 count") << 4 << QStringLiteral("灯数量（自动）") << QStringLiteral("16");
        QTest::newRow("5 circle radius") << 5 << QStringLiteral("圆周半径") << QStringLiteral("100");
        QTest::newRow("6 rows") << 6 << QStringLiteral("行数") << QStringLiteral("8");
        QTest::newRow("7 columns") << 7 << QStringLiteral("列数") << QStringLiteral("8");
        QTest::newRow("8 gap") << 8 << QStringLiteral("间距（圆边）") << QStringLiteral("0");
        QTest::newRow("9 row gap") << 9 << QStringLiteral("行间距（圆边）") << QStringLiteral("0");
        QTest::newRow("10 lamp radius") << 10 << QStringLiteral("灯半径") << QStringLiteral("0.5");
    }

    void panelStartsWithItsRows()
    {
        QFETCH(int, n);
        QFETCH(QString, caption);
        QFETCH(QString, initial);
        StandInWorkArea area;
        QCOMPARE(field(area, n)->text(), initial);
        // This check comes first because captionOf returns null for an edit that is no label's
        // buddy, and the next line reads through that pointer.
        QVERIFY(captionOf(area, field(area, n)));
        QCOMPARE(captionOf(area, field(area, n))->text(), caption);

        QCOMPARE(shapeKind(area)->currentIndex(), 0);
        QCOMPARE(shapeKind(area)->count(), 6);
        QVERIFY(!lock(area)->isChecked());
        QVERIFY(lock(area)->toolTip().startsWith(QStringLiteral("未锁定：")));
        QCOMPARE(area.panel().findChild<QComboBox*>(QStringLiteral("WorkbenchMatrixWiringMode"))->count(), 4);
        QCOMPARE(area.panel().findChild<QComboBox*>(QStringLiteral("WorkbenchMatrixStartCorner"))->itemText(3),
                 QStringLiteral("右下角"));
        QCOMPARE(bezierKind(area)->currentIndex(), 2);
        auto* options = area.panel().findChild<QWidget*>(QStringLiteral("WorkbenchWiringOptions"));
        // The boxes are told apart by their place among the children, so adding another check box
        // to this widget breaks the indices below.
        const QList<QCheckBox*> boxes = options->findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0]->text(), QStringLiteral("自动接线"));
        QCOMPARE(boxes[1]->text(), QStringLiteral("自动增加控制器"));
        QVERIFY(boxes[0]->isChecked() && boxes[1]->isChecked());
        QVERIFY(area.panel().findChild<QToolButton*>(QStringLiteral("WorkbenchGenerateLamps")));
        for (const QString& caption : {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("角度")})
            QCOMPARE(formField(area, caption)->text(), QStringLiteral("0"));
        QVERIFY(captioned<QLabel>(area, QStringLiteral("已选择0灯")));
    }

    // A gesture's new count repaints the label alone: neither the panel nor the window around it is
    // laid out again. A new language, whose caption may be wider, is.
    void selectionCountLaysNothingOut()
    {
        StandInWorkArea area;
        area.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area.window));
        auto* label = captioned<QLabel>(area, QStringLiteral("已选择0灯"));
        QVERIFY(label);
        // Qt sends a LayoutRequest to a widget whose layout has to be worked out again, which
        // makes the counter a direct measure of layout work in the panel and the window.
        testing::EventCounter requests(QEvent::LayoutRequest);
        area.panel().installEventFilter(&requests);
        area.window.installEventFilter(&requests);
        // The window's own layout settles after it is shown.
        QTest::qWait(100);
        requests.count = 0;
        const QRect panelBefore = area.panel().geometry();
        // A seven-digit count followed by 0 and 7 changes the text's width strongly both ways.
        // Events are processed after each count, so that a layout request posted by one of them is
        // delivered before the total is checked.
        for (const qsizetype count : {qsizetype(1000000), qsizetype(0), qsizetype(7)}) {
            area.panel().showSelectionCount(count);
            QCoreApplication::processEvents();
        }
        QCOMPARE(requests.count, 0);
        QCOMPARE(label->text(), QStringLiteral("已选择7灯"));
        QCOMPARE(area.panel().geometry(), panelBefore);
        // The label spans the panel's column as the other rows do, however long its count.
        QWidget* box = label->parentWidget();
        // The label fills its box exactly, and the box takes its width from the panel's column, so
        // the length of the text has no say in either.
        QCOMPARE(label->geometry(), box->rect());
        QCOMPARE(box->width(), area.panel().width() - 24);

        // The count 7 has to survive the change of language: retranslate is given no number, yet
        // the label must show it in the new caption.
        area.english = true;
        area.panel().retranslate();
        QCOMPARE(label->text(), QStringLiteral("7 lamps selected"));
        QCOMPARE(box->sizeHint(), label->sizeHint());
        // The request is posted and not sent at once, so the check waits for it instead of reading
        // the counter immediately.
        QTRY_VERIFY(requests.count > 0);
    }

    // A new count paints the label and its box alone, not the panel and the window under them,
    // although the label's background comes from its style sheet.
    void selectionCountPaintsItsBoxAlone()
    {
        StandInWorkArea area;
        area.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area.window));
        auto* label = captioned<QLabel>(area, QStringLiteral("已选择0灯"));
        QVERIFY(label);
        // The counters start after the window is exposed and has settled; only then can a count of
        // 0 underneath mean that nothing there was repainted.
        CountLabelPaints paints(area, label);
        area.panel().showSelectionCount(12);
        // Waiting for the label's own paint first gives the next line its meaning: the repaint has
        // taken place, and still nothing under the label was painted.
        QTRY_VERIFY(paints.label.count > 0);
        QCOMPARE(paints.under.count, 0);
        QCOMPARE(label->text(), QStringLiteral("已选择12灯"));
        // The box shows the label's background wherever the label does not cover it.
        QWidget* box = label->parentWidget();
        // With the label hidden, the picture shows what the box paints by itself. This comes after
        // the counters have been compared, because hiding, grabbing and showing cause paints of
        // their own.
        label->hide();
        const QImage shown = box->grab().toImage();
        label->show();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0x30, 0x34, 0x3f));
    }

    // Readying the count for its next change shows nothing made up: the label keeps its count and
    // its pixels, nothing is laid out again, and only the box and its label are painted again, as
    // they are. A new count after it still shows, in the language of the moment.
    void selectionCountWarmUpKeepsTheCount()
    {
        StandInWorkArea area;
        area.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area.window));
        // A count other than the starting 0 is shown first, so a warm-up that fell back to the
        // initial text would be noticed.
        area.panel().showSelectionCount(5);
        auto* label = captioned<QLabel>(area, QStringLiteral("已选择5灯"));
        QVERIFY(label);
        QWidget* box = label->parentWidget();
        testing::EventCounter requests(QEvent::LayoutRequest);
        area.panel().installEventFilter(&requests);
        area.window.installEventFilter(&requests);
        // The window's layout settles with its first pictures.
        CountLabelPaints paints(area, label);
        requests.count = 0;
        // The picture is taken before the warm-up and compared pixel by pixel with one taken after
        // it, which would reveal a left-over trial text that label->text() does not show.
        const QImage before = box->grab().toImage();

        area.panel().warmUpSelectionCount();
        QCOMPARE(label->text(), QStringLiteral("已选择5灯"));
        QTRY_VERIFY(paints.label.count > 0);
        QCOMPARE(paints.under.count, 0);
        QCOMPARE(requests.count, 0);
        QCOMPARE(box->grab().toImage(), before);

        // The warm-up is repeated in English to show that it does not bring back the caption of
        // the earlier language. That caption has a single form, so a count of 1 also reads
        // "lamps".
        area.english = true;
        area.panel().retranslate();
        area.panel().warmUpSelectionCount();
        area.panel().showSelectionCount(1);
        QCOMPARE(label->text(), QStringLiteral("1 lamps selected"));
    }

    void fieldsFollowTheShapeKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<bool>("lockShown");
        QTest::addColumn<bool>("matrixShown");
        QTest::addColumn<bool>("bezierShown");
        // A single lamp has a position and a radius and no count, so the lock is hidden along with
        // the count field.
        QTest::newRow("single lamp") << 0 << QList<int>{0, 1, 10} << false << false << false;
        QTest::newRow("line") << 1 << QList<int>{0, 1, 2, 3, 4, 8, 10} << true << false << false;
        QTest::newRow("circle") << 2 << QList<int>{0, 1, 4, 5, 8, 10} << true << false << false;
        QTest::newRow("matrix") << 3 << QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10} << true << true << false;
        // The path and the Bezier curve show the same fields; what sets them apart is the last
        // column, the choice of the curve kind.
        QTest::newRow("path") << 4 << QList<int>{0, 1, 4, 8, 10} << true << false << false;
        QTest::newRow("bezier") << 5 << QList<int>{0, 1, 4, 8, 10} << true << false << true;
    }

    void fieldsFollowTheShapeKind()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, fields);
        QFETCH(bool, lockShown);
        QFETCH(bool, matrixShown);
        QFETCH(bool, bezierShown);
        StandInWorkArea area;
        // The window is shown because the positions compared at the end exist only after a real
        // layout.
        area.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area.window));
        area.tool->selectShapeKind(kind);
        QList<QLineEdit*> edits;
        for (int n = 0; n <= 10; ++n)
            edits << field(area, n);
        QCOMPARE(visibleFields(edits), fields);
        QCOMPARE(!lock(area)->isHidden(), lockShown);
        // The whole matrix block is hidden through its parent. The selector's own hidden flag
        // would stay false then, so the parent is the one to ask; the curve options below work the
        // same way.
        QCOMPARE(!area.panel()
                      .findChild<QComboBox*>(QStringLiteral("WorkbenchMatrixWiringMode"))
                      ->parentWidget()
                      ->isHidden(),
                 matrixShown);
        QCOMPARE(!bezierKind(area)->isHidden(), bezierShown);
        // The continuous kind is chosen, so the curve options come with the Bezier kind.
        QCOMPARE(!captioned<QCheckBox>(area, QStringLiteral("闭合曲线"))->parentWidget()->isHidden(), bezierShown);
        // Kind 0 has a code of its own, 11, and the others follow on from 110: the matrix, kind 3,
        // is armed by 113.
        QCOMPARE(codeNumber(area.activeTool), kind == 0 ? 11 : 110 + kind);
        QVERIFY(area.tool->drawingActive());
        QVERIFY(area.drawingInput);

        // Fields pair up: caption above its edit, the second of a pair beside the first.
        QTRY_VERIFY(field(area, fields[0])->height() > 0);
        // Pairs are formed from the fields shown, not from their indices. For the circle, with 0,
        // 1, 4, 5, 8 and 10, the rows are 0 and 1, 4 and 5, 8 and 10, so the lamp radius moves up
        // beside the gap.
        for (int j = 0; j < fields.size(); ++j) {
            QLineEdit* current = edits[fields[j]];
            QVERIFY(captionOf(area, current)->y() < current->y());
            if (j % 2 == 1) {
                QLineEdit* left = edits[fields[j - 1]];
                QCOMPARE(current->y(), left->y());
                QVERIFY(current->x() > left->x());
            } else if (j > 0) {
                // The first field of a pair must lie below the first of the pair before it. At
                // this point j is even, but fields[j - 1] is level with its left neighbour, so
                // comparing with it is enough.
                QVERIFY(current->y() > edits[fields[j - 1]]->y());
            }
        }
    }

    void choosingAKindAlwaysResetsTheDraft()
    {
        StandInWorkArea area;
        // The spy separates the two ways a draft can be reset: by the selector's change signal,
        // and by selectShapeKind itself when the selector has nothing to change.
        QSignalSpy kindChanges(shapeKind(area), &QComboBox::currentIndexChanged);
        area.execute(ActionCode::Line);
        QCOMPARE(kindChanges.count(), 1);
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        area.tool->selectShapeKind(1); // the kind already shown
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QVERIFY(!area.tool->shapeDraftReady());
        // The count is still 1: the combo box emits nothing when its index stays the same, so the
        // draft was cleared without the signal's help.
        QCOMPARE(kindChanges.count(), 1);

        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        // Here the order is reversed: the selector changes first, as when a user picks an entry,
        // and has to clear the draft and arm the circle tool.
        shapeKind(area)->setCurrentIndex(2); // through the selector
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QCOMPARE(area.activeTool, ActionCode::Circle);

        // An index the selector lacks picks the nearest kind instead of blanking it.
        area.tool->selectShapeKind(9);
        QCOMPARE(shapeKind(area)->currentIndex(), 5);
        area.tool->selectShapeKind(-2);
        QCOMPARE(shapeKind(area)->currentIndex(), 0);

        // The single lamp tool arms drawing with kind 0.
        area.execute(ActionCode::SingleLamp);
        QCOMPARE(shapeKind(area)->currentIndex(), 0);
        QCOMPARE(area.activeTool, ActionCode::SingleLamp);
        QVERIFY(area.drawingInput);

        // The select tool discards the draft too.
        area.execute(ActionCode::Matrix);
        // The draft is given after the tool is armed, because arming it would have cleared the
        // draft.
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 20)}, true);
        area.execute(ActionCode::Select);
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QCOMPARE(area.activeTool, ActionCode::Select);
    }

    // A field is read-only when its value is computed. Locking a line frees its count, while
    // locking a matrix frees rows and columns and makes the end follow them.
    void lockDecidesWhatIsTyped_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("countCaption");
        QTest::addColumn<bool>("countReadOnly");
        QTest::addColumn<bool>("gridReadOnly");
        QTest::addColumn<bool>("endReadOnly");
        QTest::addColumn<QString>("gapCaption");
        const QString automatic = QStringLiteral("灯数量（自动）");
        const QString typed = QStringLiteral("灯数量");
        const QString gap = QStringLiteral("间距（圆边）");
        const QString columnGap = QStringLiteral("列间距（圆边）");
        QTest::newRow("line unlocked") << 1 << false << automatic << true << true << false << gap;
        QTest::newRow("line locked") << 1 << true << typed << false << false << false << gap;
        QTest::newRow("matrix unlocked") << 3 << false << automatic << true << true << false << columnGap;
        // The matrix count stays read-only even when locked, since it is rows times columns in
        // both states.
        QTest::newRow("matrix locked") << 3 << true << typed << true << false << true << columnGap;
    }

    void lockDecidesWhatIsTyped()
    {
        QFETCH(int, kind);
        QFETCH(bool, locked);
        QFETCH(QString, countCaption);
        QFETCH(bool, countReadOnly);
        QFETCH(bool, gridReadOnly);
        QFETCH(bool, endReadOnly);
        QFETCH(QString, gapCaption);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        lock(area)->setChecked(locked);
        QCOMPARE(captionOf(area, field(area, 4))->text(), countCaption);
        QCOMPARE(field(area, 4)->isReadOnly(), countReadOnly);
        QCOMPARE(field(area, 6)->isReadOnly(), gridReadOnly);
        QCOMPARE(field(area, 7)->isReadOnly(), gridReadOnly);
        QCOMPARE(field(area, 2)->isReadOnly(), endReadOnly);
        QCOMPARE(field(area, 3)->isReadOnly(), endReadOnly);
        QCOMPARE(captionOf(area, field(area, 8))->text(), gapCaption);
    }

    // Without the lock the count is computed, so a text that is no number does not matter.
    void unlockedLineIgnoresItsCountText()
    {
        StandInWorkArea area;
        area.tool->selectShapeKind(1);
        field(area, 4)->setText(QStringLiteral("abc"));
        const LampShapeParameters parameters = area.tool->shapeParameters();
        QCOMPARE(parameters.lampCount, 16); // 15 units at a pitch of 1
        field(area, 2)->clear();
        // The digits are typed as key presses because a line edit reports textEdited for typing
        // and not for setText. With the end at 125 the line is 25 long, and at a pitch of 1 that
        // makes 25 + 1 = 26 lamps.
        QTest::keyClicks(field(area, 2), QStringLiteral("125"));
        QCOMPARE(field(area, 4)->text(), QStringLiteral("26"));
    }

    // The typed end is used just for its direction. Eight columns at a pitch of 1 span 7, which
    // gives 100 + 7 = 107 to the right and 100 - 7 = 93 to the left; y is typed as 150 in both
    // rows and becomes 107.
    void lockedMatrixComputesItsEnd_data()
    {
        QTest::addColumn<QString>("typedEndX");
        QTest::addColumn<QString>("endX");
        QTest::addColumn<QString>("endY");
        QTest::newRow("drawn to the right") << QStringLiteral("150") << QStringLiteral("107") << QStringLiteral("107");
        QTest::newRow("drawn to the left") << QStringLiteral("50") << QStringLiteral("93") << QStringLiteral("107");
    }

    void lockedMatrixComputesItsEnd()
    {
        QFETCH(QString, typedEndX);
        QFETCH(QString, endX);
        QFETCH(QString, endY);
        StandInWorkArea area;
        area.tool->selectShapeKind(3);
        // The corner must be typed before the lock is set, because the end fields are read-only
        // for a locked matrix and would take no keys.
        field(area, 2)->clear();
        QTest::keyClicks(field(area, 2), typedEndX);
        field(area, 3)->clear();
        QTest::keyClicks(field(area, 3), QStringLiteral("150"));
        lock(area)->setChecked(true);
        // Rows and columns are typed now; the end and the count follow them.
        for (int n : {6, 7}) {
            field(area, n)->clear();
            QTest::keyClicks(field(area, n), QStringLiteral("8"));
        }
        QCOMPARE(field(area, 2)->text(), endX);
        QCOMPARE(field(area, 3)->text(), endY);
        QCOMPARE(field(area, 4)->text(), QStringLiteral("64"));
        // Three rows span 2, so the end y moves from 107 to 102, and the count becomes 3 * 8 = 24.
        // The columns keep their 8.
        field(area, 6)->clear();
        QTest::keyClicks(field(area, 6), QStringLiteral("3"));
        QCOMPARE(field(area, 3)->text(), QStringLiteral("102"));
        QCOMPARE(field(area, 4)->text(), QStringLiteral("24"));
    }

    void unlockedMatrixCountsFromItsCorners()
    {
        StandInWorkArea area;
        area.tool->selectShapeKind(3);
        field(area, 2)->clear();
        QTest::keyClicks(field(area, 2), QStringLiteral("109"));
        field(area, 3)->clear();
        QTest::keyClicks(field(area, 3), QStringLiteral("104"));
        // The corners lie 9 and 4 apart at a pitch of 1, and both ends carry a lamp: 9 + 1 = 10
        // columns, 4 + 1 = 5 rows, 50 lamps.
        QCOMPARE(field(area, 7)->text(), QStringLiteral("10"));
        QCOMPARE(field(area, 6)->text(), QStringLiteral("5"));
        QCOMPARE(field(area, 4)->text(), QStringLiteral("50"));
    }

    // Two refusals are kept apart. A text that is no finite number is invalid geometry, even in
    // the count field, whereas a number that is fractional or outside 1 to 300000 gets the range
    // text.
    void panelReadingRefusesBadCounts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("count 16.5") << 1 << 4 << QStringLiteral("16.5") << countRangeText;
        QTest::newRow("count 0") << 1 << 4 << QStringLiteral("0") << countRangeText;
        QTest::newRow("count 300001") << 2 << 4 << QStringLiteral("300001") << countRangeText;
        // The largest count allowed, next to the row with the first one refused. An empty refusal
        // means that the read succeeds.
        QTest::newRow("count 300000") << 2 << 4 << QStringLiteral("300000") << QString();
        QTest::newRow("rows 0") << 3 << 6 << QStringLiteral("0") << countRangeText;
        QTest::newRow("columns 2.5") << 3 << 7 << QStringLiteral("2.5") << countRangeText;
        QTest::newRow("count no number") << 1 << 4 << QStringLiteral("x") << invalidGeometryText;
        QTest::newRow("start x no number") << 1 << 0 << QStringLiteral("abc") << invalidGeometryText;
        QTest::newRow("end y infinite") << 1 << 3 << QStringLiteral("inf") << invalidGeometryText;
        QTest::newRow("lamp radius nan") << 1 << 10 << QStringLiteral("nan") << invalidGeometryText;
        QTest::newRow("lamp radius 0, checked downstream")
            << 1 << 10 << QStringLiteral("0")
            << QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。");
    }

    void panelReadingRefusesBadCounts()
    {
        QFETCH(int, kind);
        QFETCH(int, n);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        // The lock makes the count, or for the matrix the rows and columns, be read from the
        // fields at all; unlocked, the bad texts would go unnoticed.
        lock(area)->setChecked(true);
        field(area, n)->setText(text);
        // The snapshot is taken after the row's text is in, so a later difference can come from
        // the read alone, whether it succeeds or throws.
        const QStringList before = fieldTexts(area);
        QString thrown;
        try {
            const LampShapeParameters parameters = area.tool->shapeParameters();
            if (n == 4)
                QCOMPARE(parameters.lampCount, text.toInt());
        } catch (const std::invalid_argument& error) {
            thrown = QString::fromUtf8(error.what());
        }
        // The string stays empty when nothing was thrown, so this one comparison covers an
        // unexpected exception as well as a missing one.
        QCOMPARE(thrown, refusal);
        QCOMPARE(fieldTexts(area), before); // a read changes no field
    }

    // The number of points has to match exactly. A fourth point is not ignored by the quadratic
    // curve but refused, with the same text as a missing one for the cubic.
    void controlPointsMakeTheCurve_data()
    {
        QTest::addColumn<int>("curveKind");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("quadratic with 3") << 0 << 3 << QString();
        QTest::newRow("quadratic with 4") << 0 << 4 << controlPointsText;
        QTest::newRow("cubic with 4") << 1 << 4 << QString();
        QTest::newRow("cubic with 3") << 1 << 3 << controlPointsText;
    }

    void controlPointsMakeTheCurve()
    {
        QFETCH(int, curveKind);
        QFETCH(int, points);
        QFETCH(QString, refusal);
        StandInWorkArea area;
        area.tool->selectShapeKind(5);
        bezierKind(area)->setCurrentIndex(curveKind);
        const std::vector<QPointF> all = {QPointF(0, 0), QPointF(30, 60), QPointF(60, 0), QPointF(90, 30)};
        // The first three or all four points are taken, and the draft is marked ready so that
        // nothing but their number can be the reason for a refusal.
        area.tool->setShapeDraft(std::vector<QPointF>(all.begin(), all.begin() + points), true);
        try {
            const LampShapeParameters parameters = area.tool->shapeParameters();
            QVERIFY(refusal.isEmpty());
            QVERIFY(parameters.bezier);
            const std::vector<BezierNode>& nodes = parameters.bezier->nodes;
            QCOMPARE(nodes.size(), std::size_t(2));
            // The curve has two nodes, and the handles facing away from it rest on the nodes
            // themselves: the first node's incoming one and the last node's outgoing one.
            QCOMPARE(QPointF(nodes[0].inX, nodes[0].inY), all[0]);
            QCOMPARE(QPointF(nodes[1].x, nodes[1].y), all[std::size_t(points - 1)]);
            QCOMPARE(QPointF(nodes[1].outX, nodes[1].outY), all[std::size_t(points - 1)]);
            if (curveKind == 0) { // the control raised to the two cubic handles
                // Each cubic handle lies two thirds of the way from its end to the quadratic
                // control (30, 60). From (0, 0) that is (20, 40), and from (60, 0) it is (60 - 20,
                // 40) = (40, 40).
                QCOMPARE(QPointF(nodes[0].outX, nodes[0].outY), QPointF(20, 40));
                QCOMPARE(QPointF(nodes[1].inX, nodes[1].inY), QPointF(40, 40));
            } else {
                QCOMPARE(QPointF(nodes[0].outX, nodes[0].outY), all[1]);
                QCOMPARE(QPointF(nodes[1].inX, nodes[1].inY), all[2]);
            }
            QCOMPARE(parameters.bezier->lampRadius, 0.5);
            // The lock is off in this test, so no lamp count is fixed in the curve and 0 stands
            // for that.
            QCOMPARE(parameters.bezier->fixedLampCount, std::uint64_t(0));
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), refusal);
        }
    }

    // Choosing the continuous Bezier with lamps of curve lines selected edits the first of them.
    void continuousBezierLoadsTheFirstSelectedCurve()
    {
        StandInWorkArea area;
        // The line with id 7 comes first in the document although its id and its lamp ids are the
        // higher ones, so the order of the lines can be told apart from the order of the numbers.
        setLines(area, {curveLine(7, 50, 101, 5, true, 1.5, 2.25), curveLine(3, 0, 1, 4, false, 0.5, 0)});
        const ProjectDocument document = area.session().document();
        area.selection = {1, 2, 3, 4, (*document.graphs)[0].points[2].lampId};

        lock(area)->setChecked(true); // keeps the line's count instead of the one at the pitch
        area.execute(ActionCode::Bezier);
        QCOMPARE(area.tool->editedCurveLineId(), 7);
        // The whole curve is compared with the copy of the document made before, including its
        // nodes, its closed flag, radius and gap.
        QCOMPARE(area.tool->bezierDraft(), *(*document.graphs)[0].bezier);
        // The fields take over the loaded curve's values: five lamps, radius 1.5 and gap 2.25,
        // where the other line would have given 4, 0.5 and 0.
        QCOMPARE(field(area, 4)->text(), QStringLiteral("5"));
        QCOMPARE(field(area, 10)->text(), QStringLiteral("1.5"));
        QCOMPARE(field(area, 8)->text(), QStringLiteral("2.25"));
        QVERIFY(captioned<QCheckBox>(area, QStringLiteral("闭合曲线"))->isChecked());
        QVERIFY(area.curve.has_value());

        // Generating replaces that curve instead of adding a line.
        area.execute(ActionCode::GenerateLamps);
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(QLatin1Char('\n'))));
        // There are still two lines, and the replaced one kept its place at the front with the
        // five lamps that the lock holds.
        QCOMPARE(area.session().document().graphs->size(), std::size_t(2));
        QCOMPARE(area.session().document().graphs->front().points.size(), std::size_t(5));
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("生成布灯"));
        // The id -1 means that no existing line is being edited, so the next generation would add
        // a line.
        QCOMPARE(area.tool->editedCurveLineId(), -1);

        // Without a selection a fresh curve starts, and the closed box is cleared.
        area.selection.clear();
        area.execute(ActionCode::Bezier);
        QCOMPARE(area.tool->editedCurveLineId(), -1);
        QVERIFY(area.tool->bezierDraft().nodes.empty());
        // The fresh curve has the radius 0.5 again, not the 1.5 that was loaded from the selected
        // line.
        QCOMPARE(area.tool->bezierDraft().lampRadius, 0.5);
        QVERIFY(!captioned<QCheckBox>(area, QStringLiteral("闭合曲线"))->isChecked());
    }

    void nodeCommandsEditTheLoadedCurve()
    {
        StandInWorkArea area;
        setLines(area, {curveLine(7, 50, 101, 5, true, 0.5, 0)});
        // One lamp of the line is enough for its whole curve to be loaded.
        area.selection = {101};
        area.execute(ActionCode::Bezier);
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(2));

        // The node commands act on a current node, which after loading is the last one; that is
        // why the new kind is looked for at the back.
        captioned<QPushButton>(area, QStringLiteral("平滑"))->click();
        QCOMPARE(area.tool->bezierDraft().nodes.back().kind, 1u);
        captioned<QPushButton>(area, QStringLiteral("插入节点"))->click();
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(3));
        // Two deletions bring the three nodes down to one. A single node cannot be a closed curve,
        // so the closed flag of the draft and its check box are cleared with them.
        captioned<QPushButton>(area, QStringLiteral("删除节点"))->click();
        captioned<QPushButton>(area, QStringLiteral("删除节点"))->click();
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(1));
        QVERIFY(!area.tool->bezierDraft().closed);
        QVERIFY(!captioned<QCheckBox>(area, QStringLiteral("闭合曲线"))->isChecked());

        // Inserting needs a segment between two nodes. With one node left it is refused with a
        // warning, and the draft stays as it is.
        captioned<QPushButton>(area, QStringLiteral("插入节点"))->click();
        QCOMPARE(area.warnings, QStringList{QStringLiteral("至少绘制两个节点后才能插入曲线节点。")});
        QCOMPARE(area.tool->bezierDraft().nodes.size(), std::size_t(1));
    }

    // The pitch is 1, a radius of 0.5 without a gap. An open line needs one lamp more than its
    // length, 20 + 1 = 21, and the path of 10 + 10 likewise. The closed circle of radius 100 takes
    // its circumference of 628.3 rounded to 628, and the matrix has 5 * 3 = 15.
    void shapePreviewShowsTheDraft_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QPointF>>("draft");
        QTest::addColumn<int>("lamps");
        QTest::addColumn<int>("outlinePoints");
        QTest::newRow("line") << 1 << QList<QPointF>{{100, 100}, {120, 100}} << 21 << 2;
        QTest::newRow("circle") << 2 << QList<QPointF>{{100, 100}, {200, 100}} << 628 << 129;
        QTest::newRow("matrix") << 3 << QList<QPointF>{{100, 100}, {104, 102}} << 15 << 5;
        QTest::newRow("path") << 4 << QList<QPointF>{{0, 0}, {10, 0}, {10, 10}} << 21 << 3;
    }

    void shapePreviewShowsTheDraft()
    {
        QFETCH(int, kind);
        QFETCH(QList<QPointF>, draft);
        QFETCH(int, lamps);
        QFETCH(int, outlinePoints);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        // setShapeDraft stores points without touching the fields, but these shapes are computed
        // from the fields, so they are filled by hand here. The path takes its nodes from the
        // draft itself.
        if (kind != 4) { // the gestures mirror the drawn points into the fields
            field(area, 0)->setText(QString::number(draft[0].x()));
            field(area, 1)->setText(QString::number(draft[0].y()));
            field(area, 2)->setText(QString::number(draft[1].x()));
            field(area, 3)->setText(QString::number(draft[1].y()));
        }
        area.tool->setShapeDraft({draft.begin(), draft.end()}, true);
        area.tool->previewShapeDraft();
        QCOMPARE(int(area.previewLamps.size()), lamps);
        QCOMPARE(int(area.previewOutline.size()), outlinePoints);
        QCOMPARE(area.previewRadius, 0.5);
        // The count is unlocked, so the field must show the number of lamps that was computed for
        // the preview.
        QCOMPARE(field(area, 4)->text(), QString::number(lamps));
        QCOMPARE(status(area), QStringLiteral("造型草稿：%1灯；双击或 Enter 生成，右键或 Esc 取消。").arg(lamps));

        // An invalid radius has to clear the lamps of the earlier preview, not leave them
        // standing, and the reason goes to the status line.
        field(area, 10)->setText(QStringLiteral("-1"));
        area.tool->previewShapeDraft();
        QVERIFY(area.previewLamps.empty());
        QCOMPARE(status(area), QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。"));
    }

    void bezierPreviewShowsTheCurve()
    {
        StandInWorkArea area;
        area.tool->selectShapeKind(5);
        bezierKind(area)->setCurrentIndex(1);
        // Three points are one short of a cubic curve. The points placed so far are still shown as
        // path nodes, but no lamps are computed.
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(0, 30), QPointF(30, 30)}, false);
        area.tool->previewBezierDraft();
        QCOMPARE(area.pathNodes.size(), std::size_t(3));
        QVERIFY(area.previewLamps.empty()); // three of four control points

        area.tool->setShapeDraft({QPointF(0, 0), QPointF(0, 30), QPointF(30, 30), QPointF(30, 0)}, true);
        area.tool->previewBezierDraft();
        const std::size_t lamps = area.previewLamps.size();
        // The exact number depends on the measured length of the curve, so the test asks for more
        // than two lamps and then checks that field and status line agree with the preview.
        QVERIFY(lamps > 2);
        QVERIFY(area.curve.has_value());
        QCOMPARE(field(area, 4)->text(), QString::number(lamps));
        QCOMPARE(status(area),
                 QStringLiteral("贝塞尔预览：%1灯；调整控制柄，双击或 Enter 生成，右键或 Esc 取消。").arg(lamps));
    }

    // The ready flag decides for lines and circles. A path goes by its nodes: two of them suffice
    // although the flag is false. A quadratic curve needs both the flag and its three points.
    void finishingGeneratesOnlyCompleteDrafts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("curveKind");
        QTest::addColumn<QList<QPointF>>("draft");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("generated");
        const QList<QPointF> two = {{0, 0}, {20, 0}};
        // Even a draft marked ready is not generated for this kind when drawing is finished.
        QTest::newRow("single lamp never") << 0 << 2 << QList<QPointF>{{5, 5}} << true << false;
        QTest::newRow("line ready") << 1 << 2 << two << true << true;
        QTest::newRow("line still dragged") << 1 << 2 << two << false << false;
        QTest::newRow("circle ready") << 2 << 2 << two << true << true;
        QTest::newRow("path of one node") << 4 << 2 << QList<QPointF>{{0, 0}} << false << false;
        QTest::newRow("path of two nodes") << 4 << 2 << two << false << true;
        QTest::newRow("quadratic of two points") << 5 << 0 << two << true << false;
        QTest::newRow("quadratic ready") << 5 << 0 << QList<QPointF>{{0, 0}, {10, 20}, {20, 0}} << true << true;
        QTest::newRow("continuous without nodes") << 5 << 2 << QList<QPointF>{} << false << false;
    }

    void finishingGeneratesOnlyCompleteDrafts()
    {
        QFETCH(int, kind);
        QFETCH(int, curveKind);
        QFETCH(QList<QPointF>, draft);
        QFETCH(bool, ready);
        QFETCH(bool, generated);
        StandInWorkArea area;
        area.tool->selectShapeKind(kind);
        bezierKind(area)->setCurrentIndex(curveKind);
        // The shape kind is selected a second time after the curve kind, which leaves an empty
        // draft and the right tool armed, whatever the change of curve kind did.
        area.tool->selectShapeKind(kind);
        switchOffWiring(area);
        area.tool->setShapeDraft({draft.begin(), draft.end()}, ready);
        area.tool->finishDrawingIfComplete();
        // Finishing an incomplete draft must be silent: neither a warning nor a line, and the
        // points stay so that drawing can go on.
        QVERIFY2(area.warnings.isEmpty(), qPrintable(area.warnings.join(u'|')));
        QCOMPARE(area.session().document().graphs->size(), std::size_t(generated ? 1 : 0));
        // The draft is empty afterwards if it was generated or if it never held a point, as in the
        // row without nodes.
        QCOMPARE(area.tool->shapeDraftPoints().empty(), generated || draft.isEmpty());
        QVERIFY(area.tool->drawingActive());
    }

    // A quadratic curve with two of its three control points is not generated, not even with
    // a warning; once placed and released it is.
    void quadraticGeneratesOnlyWhenReady()
    {
        StandInWorkArea area;
        area.tool->selectShapeKind(5);
        bezierKind(area)->setCurrentIndex(0);
        area.tool->selectShapeKind(5);
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, false);
        // The draft is not marked ready, so the command stops before the control points are
        // counted: no warning appears and no undo entry is made.
        area.execute(ActionCode::GenerateLamps);
        QVERIFY(area.warnings.isEmpty());
        QVERIFY(area.session().undoStack().empty());
        // The same two points marked as ready get past that first check. Now their number is
        // looked at, and the refusal arrives as a warning.
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        area.execute(ActionCode::GenerateLamps);
        QCOMPARE(area.warnings, QStringList{controlPointsText});
        switchOffWiring(area);
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(10, 20), QPointF(20, 0)}, true);
        area.execute(ActionCode::GenerateLamps);
        QCOMPARE(area.session().document().graphs->size(), std::size_t(1));
        QVERIFY(area.session().document().graphs->front().bezier.has_value());
    }

    void cancellingKeepsDrawingArmed()
    {
        StandInWorkArea area;
        area.execute(ActionCode::Line);
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        // The preview is asked for so that there are lamps which the cancelling below has to
        // remove.
        area.tool->previewShapeDraft();
        QVERIFY(!area.previewLamps.empty());
        area.tool->cancelShapeDraft();
        QVERIFY(area.tool->shapeDraftPoints().empty());
        QVERIFY(area.previewLamps.empty());
        QVERIFY(area.drawingInput);
        QCOMPARE(area.activeTool, ActionCode::Line);
        QCOMPARE(status(area), QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));

        // With no drawing tool armed the select tool takes over.
        area.execute(ActionCode::Select);
        // The select tool has already switched drawing input off. It is switched on again by hand,
        // so that finding it off afterwards shows the effect of cancelling.
        area.setDrawingInput(true);
        area.tool->cancelShapeDraft();
        QCOMPARE(area.activeTool, ActionCode::Select);
        QVERIFY(!area.drawingInput);

        // Outside the design workspace nothing happens.
        area.mode = 2;
        // The draft is placed while the mode is already 2; its single point must survive the call.
        area.tool->setShapeDraft({QPointF(1, 1)}, false);
        area.tool->cancelShapeDraft();
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(1));
    }

    void failedGenerationKeepsTheDraft()
    {
        StandInWorkArea area;
        area.execute(ActionCode::Path);
        // Two nodes are enough for a path, even without the ready flag, so the radius of 0 is the
        // one thing that stops this generation.
        area.tool->setShapeDraft({QPointF(0, 0), QPointF(10, 0)}, false);
        field(area, 10)->setText(QStringLiteral("0"));
        area.execute(ActionCode::GenerateLamps);
        QCOMPARE(area.warnings, QStringList{QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。")});
        // Both points are still there after the refusal, so the radius can be corrected and the
        // lamps generated without drawing the path again.
        QCOMPARE(area.tool->shapeDraftPoints().size(), std::size_t(2));
        QVERIFY(area.session().document().graphs->empty());
    }

    // The lamps lie at x 0, 10 and 20, so turning and mirroring take place about their centre (10,
    // 0), and the offset is added afterwards.
    void transformCodesMoveTheSelection_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("angle");
        QTest::addColumn<QList<QPointF>>("expected");
        QTest::addColumn<QString>("warning");
        const QList<QPointF> unchanged = {{0, 0}, {10, 0}, {20, 0}};
        QTest::newRow("13 move") << 13 << QStringLiteral("5") << QStringLiteral("45")
                                 << QList<QPointF>{{5, 0}, {15, 0}, {25, 0}} << QString();
        // Moving does not apply the angle, as the 45 in the row above shows, but the three fields
        // are read together, so an empty angle refuses the move too.
        QTest::newRow("13 empty angle") << 13 << QStringLiteral("5") << QString() << unchanged
                                        << QStringLiteral("变换参数无效。");
        QTest::newRow("15 infinite x") << 15 << QStringLiteral("inf") << QStringLiteral("90") << unchanged
                                       << QStringLiteral("变换参数无效。");
        // The first lamp lies at (-10, 0) from the centre. Turned by 90 degrees that becomes (0,
        // -10), which is (10, -10) in the drawing, and the offset of 10 makes it (20, -10).
        QTest::newRow("15 rotate and move") << 15 << QStringLiteral("10") << QStringLiteral("90")
                                            << QList<QPointF>{{20, -10}, {20, 0}, {20, 10}} << QString();
        // Mirroring about x = 10 sends 0 to 20, and the offset of 1 makes it 21. The angle of 90
        // has no effect here, since y stays 0.
        QTest::newRow("16 mirror and move") << 16 << QStringLiteral("1") << QStringLiteral("90")
                                            << QList<QPointF>{{21, 0}, {11, 0}, {1, 0}} << QString();
    }

    void transformCodesMoveTheSelection()
    {
        QFETCH(int, code);
        QFETCH(QString, x);
        QFETCH(QString, angle);
        QFETCH(QList<QPointF>, expected);
        QFETCH(QString, warning);
        StandInWorkArea area;
        setLines(area, {testing::lampLine(
                           1, {testing::lamp(1, 1, 0, 0), testing::lamp(2, 2, 10, 0), testing::lamp(3, 3, 20, 0)})});
        area.selection = {1, 2, 3};
        formField(area, QStringLiteral("X"))->setText(x);
        formField(area, QStringLiteral("Y"))->setText(QStringLiteral("0"));
        formField(area, QStringLiteral("角度"))->setText(angle);
        area.execute(ActionCode(code));
        QCOMPARE(area.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
        const std::vector<LightPoint>& points = area.session().document().graphs->front().points;
        QCOMPARE(points.size(), std::size_t(3));
        // The positions are compared with a tolerance, because the sine and cosine of a right
        // angle worked out in floating point leave tiny remainders. On failure the message gives
        // the index and the position reached.
        for (std::size_t i = 0; i < points.size(); ++i) {
            QVERIFY2(qAbs(points[i].x - expected[qsizetype(i)].x()) < 1e-9 &&
                         qAbs(points[i].y - expected[qsizetype(i)].y()) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2, %3").arg(i).arg(points[i].x).arg(points[i].y)));
        }
        // The label is checked for successful rows alone; after a refusal no transform has been
        // made that could be undone.
        if (warning.isEmpty())
            QCOMPARE(area.session().undoStack().back().label, QStringLiteral("变换灯点"));
    }

    void deleteRemovesTheSelectedLamps()
    {
        StandInWorkArea area;
        setLines(area, {testing::numberedLine(1, 6)});
        // The selection holds lamp ids, not positions in the line. Taken as indices from 0, 2 and
        // 5 would have removed the lamps 3 and 6 instead.
        area.selection = {2, 5};
        area.execute(ActionCode::Delete);
        QVERIFY(area.warnings.isEmpty());
        std::vector<PointId> left;
        for (const LightPoint& point : area.session().document().graphs->front().points)
            left.push_back(point.lampId);
        // The remaining lamps keep their ids and their order; the gaps at 2 and 5 are not closed
        // by renumbering.
        QCOMPARE(left, (std::vector<PointId>{1, 3, 4, 6}));
        QCOMPARE(area.session().undoStack().back().label, QStringLiteral("删除灯点"));
    }
};

// As the class with Q_OBJECT stands in a .cpp file, its moc output is included after it; without
// that include its meta-object would be missing when linking.
ORVANE_TEST_MAIN(TestDrawingToolPanel)
#include "tst_drawingtoolpanel.moc"
