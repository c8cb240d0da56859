// The drawing tool panel of the work area, driven through its widgets by object name (controls
// without one through their captions): shape kinds and their fields, the lamp-count lock, the
// reading of the panel, previews, finishing and cancelling drafts, the Bezier popup, generating
// lamps with wiring, and the transform and delete codes.
#include "support/DocumentBuilders.h"
#include "support/GlDriverPin.h"
#include "tst_workbench_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace orvane;
using testing::BoxAnswerer;

namespace {

const QString countRangeText = QStringLiteral("灯数量、行数和列数须为1至300000的整数。");
const QString controlPointsText = QStringLiteral("二次贝塞尔需3个控制点，三次贝塞尔需4个控制点。");
const QString invalidGeometryText = QStringLiteral("造型参数无效。");

// A curve line of `count` lamps from (x, y) along x, with its curve; lamp ids from `firstLampId`.
LightGraph curveLine(std::int32_t id, double y, std::uint64_t firstLampId, std::size_t count, bool closed,
                     double lampRadius, double edgeGap)
{
    std::vector<LightPoint> points;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(testing::lamp(firstLampId + i, firstLampId + i, 10.0 * double(i), y, lampRadius));
    LightGraph line = testing::lampLine(id, std::move(points));
    BezierPath path;
    path.nodes = {BezierNode{0, y, 0, y, 10, y, 0}, BezierNode{10.0 * double(count - 1), y, 40, y, 50, y, 0}};
    path.closed = closed;
    path.lampRadius = lampRadius;
    path.edgeGap = edgeGap;
    line.bezier = path;
    return line;
}

std::vector<PointId> lampIdsOf(const LightGraph& line)
{
    std::vector<PointId> ids;
    for (const LightPoint& point : line.points)
        ids.push_back(point.lampId);
    return ids;
}

} // namespace

class TestDrawingPanel : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

    QLineEdit* field(int n) { return named<QLineEdit>(QStringLiteral("WorkbenchGeometry%1").arg(n)); }
    QComboBox* shapeKind() { return named<QComboBox>(QStringLiteral("WorkbenchShapeKind")); }
    QComboBox* bezierKind() { return named<QComboBox>(QStringLiteral("WorkbenchBezierKind")); }
    QCheckBox* lock() { return named<QCheckBox>(QStringLiteral("WorkbenchLampCountLock")); }
    QWidget* panel() { return shapeKind()->parentWidget(); }

    // The caption label of a field (its buddy).
    QLabel* captionOf(const QWidget* edit)
    {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->buddy() == edit)
                return label;
        }
        return nullptr;
    }

    // An unnamed control of the panel found by its caption.
    template<typename T>
    T* captioned(const QString& caption)
    {
        for (T* widget : panel()->findChildren<T*>()) {
            if (widget->text() == caption)
                return widget;
        }
        qWarning("no control captioned %s", qPrintable(caption));
        return nullptr;
    }

    // A line edit of the panel by the caption of its form row.
    QLineEdit* formField(const QString& caption)
    {
        for (QLabel* label : panel()->findChildren<QLabel*>()) {
            if (label->text() == caption)
                if (auto* edit = qobject_cast<QLineEdit*>(label->buddy()))
                    return edit;
        }
        qWarning("no field captioned %s", qPrintable(caption));
        return nullptr;
    }

    void edit(const std::function<std::optional<std::string>(ProjectDocument&)>& change)
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("set up"), change, &error), qPrintable(error));
    }

    void setLines(std::vector<LightGraph> lines)
    {
        edit([&](ProjectDocument& document) -> std::optional<std::string> {
            document.mutableGraphs() = lines;
            return std::nullopt;
        });
    }

    // Expected fields by index for a shape kind, with the lock box and the kind-specific groups.
    static QList<int> visibleFields(QList<QLineEdit*> edits)
    {
        QList<int> shown;
        for (int n = 0; n < edits.size(); ++n) {
            if (!edits[n]->isHidden())
                shown << n;
        }
        return shown;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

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
        QCOMPARE(field(n)->text(), initial);
        QVERIFY(captionOf(field(n)));
        QCOMPARE(captionOf(field(n))->text(), caption);

        QCOMPARE(shapeKind()->currentIndex(), 0);
        QCOMPARE(shapeKind()->count(), 6);
        QVERIFY(!lock()->isChecked());
        QVERIFY(lock()->toolTip().startsWith(QStringLiteral("未锁定：")));
        QCOMPARE(named<QComboBox>(QStringLiteral("WorkbenchMatrixWiringMode"))->count(), 4);
        QCOMPARE(named<QComboBox>(QStringLiteral("WorkbenchMatrixStartCorner"))->itemText(3), QStringLiteral("右下角"));
        QCOMPARE(bezierKind()->currentIndex(), 2);
        auto* options = named<QWidget>(QStringLiteral("WorkbenchWiringOptions"));
        const QList<QCheckBox*> boxes = options->findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0]->text(), QStringLiteral("自动接线"));
        QCOMPARE(boxes[1]->text(), QStringLiteral("自动增加控制器"));
        QVERIFY(boxes[0]->isChecked() && boxes[1]->isChecked());

        auto* generate = named<QToolButton>(QStringLiteral("WorkbenchGenerateLamps"));
        QCOMPARE(generate->property("actionCode").toInt(), 12);
        QCOMPARE(generate->height(), 37);
        QCOMPARE(generate->iconSize(), QSize(32, 32));
        QVERIFY(generate->styleSheet().startsWith(QStringLiteral("QToolButton { background:#46515f;")));
        for (const QString& caption : {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("角度")})
            QCOMPARE(formField(caption)->text(), QStringLiteral("0"));
        QVERIFY(captioned<QLabel>(QStringLiteral("已选择0灯")));
    }

    void fieldsFollowTheShapeKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<bool>("lockShown");
        QTest::addColumn<bool>("matrixShown");
        QTest::addColumn<bool>("bezierShown");
        QTest::newRow("single lamp") << 0 << QList<int>{0, 1, 10} << false << false << false;
        QTest::newRow("line") << 1 << QList<int>{0, 1, 2, 3, 4, 8, 10} << true << false << false;
        QTest::newRow("circle") << 2 << QList<int>{0, 1, 4, 5, 8, 10} << true << false << false;
        QTest::newRow("matrix") << 3 << QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10} << true << true << false;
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
        work().selectShapeKind(kind);
        QList<QLineEdit*> edits;
        for (int n = 0; n <= 10; ++n)
            edits << field(n);
        QCOMPARE(visibleFields(edits), fields);
        QCOMPARE(!lock()->isHidden(), lockShown);
        QCOMPARE(!named<QComboBox>(QStringLiteral("WorkbenchMatrixWiringMode"))->parentWidget()->isHidden(),
                 matrixShown);
        QCOMPARE(!bezierKind()->isHidden(), bezierShown);
        // The continuous kind is chosen, so the curve options come with the Bezier kind.
        QCOMPARE(!captioned<QCheckBox>(QStringLiteral("闭合曲线"))->parentWidget()->isHidden(), bezierShown);
        QCOMPARE(work().activeTool(), kind == 0 ? 11 : 110 + kind);
        QVERIFY(work().drawingToolActive());
        QVERIFY(canvas()->drawingInput());

        // Fields pair up: caption above its edit, the second of a pair beside the first.
        QTRY_VERIFY(field(fields[0])->height() > 0);
        for (int j = 0; j < fields.size(); ++j) {
            QLineEdit* current = edits[fields[j]];
            QVERIFY(captionOf(current)->y() < current->y());
            if (j % 2 == 1) {
                QLineEdit* left = edits[fields[j - 1]];
                QCOMPARE(current->y(), left->y());
                QVERIFY(current->x() > left->x());
            } else if (j > 0) {
                QVERIFY(current->y() > edits[fields[j - 1]]->y());
            }
        }
    }

    void choosingAKindAlwaysResetsTheDraft()
    {
        QSignalSpy kindChanges(shapeKind(), &QComboBox::currentIndexChanged);
        work().execute(ActionCode::Line);
        QCOMPARE(kindChanges.count(), 1);
        work().setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        work().selectShapeKind(1); // the kind already shown
        QVERIFY(work().shapeDraftPoints().empty());
        QVERIFY(!work().shapeDraftReady());
        QCOMPARE(kindChanges.count(), 1);

        work().setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        shapeKind()->setCurrentIndex(2); // through the selector
        QVERIFY(work().shapeDraftPoints().empty());
        QCOMPARE(work().activeTool(), 112);

        // An index the selector lacks picks the nearest kind instead of blanking it.
        work().selectShapeKind(9);
        QCOMPARE(shapeKind()->currentIndex(), 5);
        work().selectShapeKind(-2);
        QCOMPARE(shapeKind()->currentIndex(), 0);

        // The single lamp tool arms drawing with kind 0.
        work().execute(ActionCode::SingleLamp);
        QCOMPARE(shapeKind()->currentIndex(), 0);
        QCOMPARE(work().activeTool(), 11);
        QVERIFY(canvas()->drawingInput());
        QVERIFY(named<QToolButton>(QStringLiteral("WorkbenchAction11"))->isChecked());

        // The select tool discards the draft too.
        work().execute(ActionCode::Matrix);
        work().setShapeDraft({QPointF(0, 0), QPointF(20, 20)}, true);
        work().execute(ActionCode::Select);
        QVERIFY(work().shapeDraftPoints().empty());
        QCOMPARE(work().activeTool(), 10);
    }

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
        work().selectShapeKind(kind);
        lock()->setChecked(locked);
        QCOMPARE(captionOf(field(4))->text(), countCaption);
        QCOMPARE(field(4)->isReadOnly(), countReadOnly);
        QCOMPARE(field(6)->isReadOnly(), gridReadOnly);
        QCOMPARE(field(7)->isReadOnly(), gridReadOnly);
        QCOMPARE(field(2)->isReadOnly(), endReadOnly);
        QCOMPARE(field(3)->isReadOnly(), endReadOnly);
        QCOMPARE(captionOf(field(8))->text(), gapCaption);
    }

    // Without the lock the count is computed, so a text that is no number does not matter.
    void unlockedLineIgnoresItsCountText()
    {
        work().selectShapeKind(1);
        field(4)->setText(QStringLiteral("abc"));
        const LampShapeParameters parameters = work().shapeParametersFromPanel();
        QCOMPARE(parameters.lampCount, 16); // 15 units at a pitch of 1
        field(2)->clear();
        QTest::keyClicks(field(2), QStringLiteral("125"));
        QCOMPARE(field(4)->text(), QStringLiteral("26"));
    }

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
        work().selectShapeKind(3);
        field(2)->clear();
        QTest::keyClicks(field(2), typedEndX);
        field(3)->clear();
        QTest::keyClicks(field(3), QStringLiteral("150"));
        lock()->setChecked(true);
        // Rows and columns are typed now; the end and the count follow them.
        for (int n : {6, 7}) {
            field(n)->clear();
            QTest::keyClicks(field(n), QStringLiteral("8"));
        }
        QCOMPARE(field(2)->text(), endX);
        QCOMPARE(field(3)->text(), endY);
        QCOMPARE(field(4)->text(), QStringLiteral("64"));
        field(6)->clear();
        QTest::keyClicks(field(6), QStringLiteral("3"));
        QCOMPARE(field(3)->text(), QStringLiteral("102"));
        QCOMPARE(field(4)->text(), QStringLiteral("24"));
    }

    void unlockedMatrixCountsFromItsCorners()
    {
        work().selectShapeKind(3);
        field(2)->clear();
        QTest::keyClicks(field(2), QStringLiteral("109"));
        field(3)->clear();
        QTest::keyClicks(field(3), QStringLiteral("104"));
        QCOMPARE(field(7)->text(), QStringLiteral("10"));
        QCOMPARE(field(6)->text(), QStringLiteral("5"));
        QCOMPARE(field(4)->text(), QStringLiteral("50"));
    }

    void panelReadingRefusesBadCounts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("count 16.5") << 1 << 4 << QStringLiteral("16.5") << countRangeText;
        QTest::newRow("count 0") << 1 << 4 << QStringLiteral("0") << countRangeText;
        QTest::newRow("count 300001") << 2 << 4 << QStringLiteral("300001") << countRangeText;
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
        work().selectShapeKind(kind);
        lock()->setChecked(true);
        field(n)->setText(text);
        const QStringList before = [&] {
            QStringList texts;
            for (int i = 0; i <= 10; ++i)
                texts << field(i)->text();
            return texts;
        }();
        QString thrown;
        try {
            const LampShapeParameters parameters = work().shapeParametersFromPanel();
            if (n == 4)
                QCOMPARE(parameters.lampCount, text.toInt());
        } catch (const std::invalid_argument& error) {
            thrown = QString::fromUtf8(error.what());
        }
        QCOMPARE(thrown, refusal);
        for (int i = 0; i <= 10; ++i)
            QCOMPARE(field(i)->text(), before[i]); // a read changes no field
    }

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
        work().selectShapeKind(5);
        bezierKind()->setCurrentIndex(curveKind);
        const std::vector<QPointF> all = {QPointF(0, 0), QPointF(30, 60), QPointF(60, 0), QPointF(90, 30)};
        work().setShapeDraft(std::vector<QPointF>(all.begin(), all.begin() + points), true);
        try {
            const LampShapeParameters parameters = work().shapeParametersFromPanel();
            QVERIFY(refusal.isEmpty());
            QVERIFY(parameters.bezier);
            const std::vector<BezierNode>& nodes = parameters.bezier->nodes;
            QCOMPARE(nodes.size(), std::size_t(2));
            QCOMPARE(QPointF(nodes[0].inX, nodes[0].inY), all[0]);
            QCOMPARE(QPointF(nodes[1].x, nodes[1].y), all[std::size_t(points - 1)]);
            QCOMPARE(QPointF(nodes[1].outX, nodes[1].outY), all[std::size_t(points - 1)]);
            if (curveKind == 0) { // the control raised to the two cubic handles
                QCOMPARE(QPointF(nodes[0].outX, nodes[0].outY), QPointF(20, 40));
                QCOMPARE(QPointF(nodes[1].inX, nodes[1].inY), QPointF(40, 40));
            } else {
                QCOMPARE(QPointF(nodes[0].outX, nodes[0].outY), all[1]);
                QCOMPARE(QPointF(nodes[1].inX, nodes[1].inY), all[2]);
            }
            QCOMPARE(parameters.bezier->lampRadius, 0.5);
            QCOMPARE(parameters.bezier->fixedLampCount, std::uint64_t(0));
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), refusal);
        }
    }

    // Choosing the continuous Bezier with lamps of curve lines selected edits the first of them.
    void continuousBezierLoadsTheFirstSelectedCurve()
    {
        setLines({curveLine(7, 50, 101, 5, true, 1.5, 2.25), curveLine(3, 0, 1, 4, false, 0.5, 0)});
        const ProjectDocument document = session().document();
        std::vector<PointId> both = lampIdsOf((*document.graphs)[1]);
        both.push_back((*document.graphs)[0].points[2].lampId);
        canvas()->setSelection(both, false);
        QCOMPARE(canvas()->selectedIds().size(), std::size_t(5));

        lock()->setChecked(true); // keeps the line's count instead of the one at the pitch
        work().execute(ActionCode::Bezier);
        QCOMPARE(work().editedCurveLineId(), 7);
        QCOMPARE(work().bezierDraft(), *(*document.graphs)[0].bezier);
        QCOMPARE(field(4)->text(), QStringLiteral("5"));
        QCOMPARE(field(10)->text(), QStringLiteral("1.5"));
        QCOMPARE(field(8)->text(), QStringLiteral("2.25"));
        QVERIFY(captioned<QCheckBox>(QStringLiteral("闭合曲线"))->isChecked());
        QVERIFY(canvas()->bezierDraft().has_value());

        // Generating replaces that curve instead of adding a line.
        BoxAnswerer boxes;
        work().execute(ActionCode::GenerateLamps);
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(session().document().graphs->size(), std::size_t(2));
        QCOMPARE(session().document().graphs->front().points.size(), std::size_t(5));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("生成布灯"));
        QCOMPARE(work().editedCurveLineId(), -1);

        // Without a selection a fresh curve starts, and the closed box is cleared.
        canvas()->setSelection({}, false);
        work().execute(ActionCode::Bezier);
        QCOMPARE(work().editedCurveLineId(), -1);
        QVERIFY(work().bezierDraft().nodes.empty());
        QCOMPARE(work().bezierDraft().lampRadius, 0.5);
        QVERIFY(!captioned<QCheckBox>(QStringLiteral("闭合曲线"))->isChecked());
    }

    void nodeCommandsEditTheLoadedCurve()
    {
        setLines({curveLine(7, 50, 101, 5, true, 0.5, 0)});
        canvas()->setSelection({101}, false);
        work().execute(ActionCode::Bezier);
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(2));

        captioned<QPushButton>(QStringLiteral("平滑"))->click();
        QCOMPARE(work().bezierDraft().nodes.back().kind, 1u);
        captioned<QPushButton>(QStringLiteral("插入节点"))->click();
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(3));
        captioned<QPushButton>(QStringLiteral("删除节点"))->click();
        captioned<QPushButton>(QStringLiteral("删除节点"))->click();
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(1));
        QVERIFY(!work().bezierDraft().closed);
        QVERIFY(!captioned<QCheckBox>(QStringLiteral("闭合曲线"))->isChecked());

        BoxAnswerer boxes;
        captioned<QPushButton>(QStringLiteral("插入节点"))->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("至少绘制两个节点后才能插入曲线节点。")});
        QCOMPARE(work().bezierDraft().nodes.size(), std::size_t(1));
    }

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
        work().selectShapeKind(kind);
        if (kind != 4) { // the gestures mirror the drawn points into the fields
            field(0)->setText(QString::number(draft[0].x()));
            field(1)->setText(QString::number(draft[0].y()));
            field(2)->setText(QString::number(draft[1].x()));
            field(3)->setText(QString::number(draft[1].y()));
        }
        work().setShapeDraft({draft.begin(), draft.end()}, true);
        work().previewShapeDraft();
        QCOMPARE(int(canvas()->draftLamps().size()), lamps);
        QCOMPARE(int(canvas()->draftPolyline().size()), outlinePoints);
        QCOMPARE(canvas()->draftRadius(), 0.5);
        QCOMPARE(field(4)->text(), QString::number(lamps));
        QCOMPARE(statusText(), QStringLiteral("造型草稿：%1灯；双击或 Enter 生成，右键或 Esc 取消。").arg(lamps));

        field(10)->setText(QStringLiteral("-1"));
        work().previewShapeDraft();
        QVERIFY(canvas()->draftLamps().empty());
        QCOMPARE(statusText(), QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。"));
    }

    void bezierPreviewShowsTheCurve()
    {
        work().selectShapeKind(5);
        bezierKind()->setCurrentIndex(1);
        work().setShapeDraft({QPointF(0, 0), QPointF(0, 30), QPointF(30, 30)}, false);
        work().previewBezierDraft();
        QCOMPARE(canvas()->draftPathNodes().size(), std::size_t(3));
        QVERIFY(canvas()->draftLamps().empty()); // three of four control points

        work().setShapeDraft({QPointF(0, 0), QPointF(0, 30), QPointF(30, 30), QPointF(30, 0)}, true);
        work().previewBezierDraft();
        const std::size_t lamps = canvas()->draftLamps().size();
        QVERIFY(lamps > 2);
        QVERIFY(canvas()->bezierDraft().has_value());
        QCOMPARE(field(4)->text(), QString::number(lamps));
        QCOMPARE(statusText(),
                 QStringLiteral("贝塞尔预览：%1灯；调整控制柄，双击或 Enter 生成，右键或 Esc 取消。").arg(lamps));
    }

    void finishingGeneratesOnlyCompleteDrafts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("curveKind");
        QTest::addColumn<QList<QPointF>>("draft");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("generated");
        const QList<QPointF> two = {{0, 0}, {20, 0}};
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
        work().selectShapeKind(kind);
        bezierKind()->setCurrentIndex(curveKind);
        work().selectShapeKind(kind);
        named<QWidget>(QStringLiteral("WorkbenchWiringOptions"))->findChildren<QCheckBox*>()[0]->setChecked(false);
        work().setShapeDraft({draft.begin(), draft.end()}, ready);
        BoxAnswerer boxes;
        work().finishDrawingIfComplete();
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(session().document().graphs->size(), std::size_t(generated ? 1 : 0));
        QCOMPARE(work().shapeDraftPoints().empty(), generated || draft.isEmpty());
        QVERIFY(work().drawingToolActive());
    }

    // A quadratic curve with two of its three control points is not generated, not even with
    // a warning; once placed and released it is.
    void quadraticGeneratesOnlyWhenReady()
    {
        work().selectShapeKind(5);
        bezierKind()->setCurrentIndex(0);
        work().selectShapeKind(5);
        work().setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, false);
        BoxAnswerer boxes;
        work().execute(ActionCode::GenerateLamps);
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(session().undoStack().empty());
        work().setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        work().execute(ActionCode::GenerateLamps);
        QCOMPARE(boxes.texts(), QStringList{controlPointsText});
        work().setShapeDraft({QPointF(0, 0), QPointF(10, 20), QPointF(20, 0)}, true);
        work().execute(ActionCode::GenerateLamps);
        QCOMPARE(session().document().graphs->size(), std::size_t(1));
        QVERIFY(session().document().graphs->front().bezier.has_value());
    }

    void cancellingKeepsDrawingArmed()
    {
        work().execute(ActionCode::Line);
        work().setShapeDraft({QPointF(0, 0), QPointF(20, 0)}, true);
        work().previewShapeDraft();
        QVERIFY(!canvas()->draftLamps().empty());
        work().cancelShapeDraft();
        QVERIFY(work().shapeDraftPoints().empty());
        QVERIFY(canvas()->draftLamps().empty());
        QVERIFY(canvas()->drawingInput());
        QCOMPARE(work().activeTool(), 111);
        QCOMPARE(statusText(), QStringLiteral("已取消本次绘制；可以继续绘图，双击或 Enter 生成。"));

        // With no drawing tool armed the select tool takes over.
        work().execute(ActionCode::Select);
        canvas()->setDrawingInput(true);
        work().cancelShapeDraft();
        QCOMPARE(work().activeTool(), 10);
        QVERIFY(!canvas()->drawingInput());

        // Outside the design workspace nothing happens.
        work().setWorkspaceMode(2);
        work().setShapeDraft({QPointF(1, 1)}, false);
        work().cancelShapeDraft();
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(1));
    }

    void bezierPopupChoosesTheCurveKind_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("curveKind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::newRow("quadratic") << QStringLiteral("WorkbenchBezierQuadratic") << 0 << QStringLiteral("二次贝塞尔")
                                   << QStringLiteral("拖出两个端点，再拖动中间控制柄；右侧箭头选择曲线类型。");
        QTest::newRow("cubic") << QStringLiteral("WorkbenchBezierCubic") << 1 << QStringLiteral("三次贝塞尔")
                               << QStringLiteral("拖出两个端点，再拖动两个控制柄；右侧箭头选择曲线类型。");
        QTest::newRow("continuous") << QStringLiteral("WorkbenchBezierContinuous") << 2 << QStringLiteral("连续贝塞尔")
                                    << QStringLiteral("单击角点，拖动平滑点，连续绘制；Enter完成，点击起点闭合。");
    }

    void bezierPopupChoosesTheCurveKind()
    {
        QFETCH(QString, action);
        QFETCH(int, curveKind);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        bezierKind()->setCurrentIndex(curveKind == 0 ? 1 : 0);
        named<QAction>(action)->trigger();
        QCOMPARE(bezierKind()->currentIndex(), curveKind);
        QCOMPARE(shapeKind()->currentIndex(), 5);
        QCOMPARE(work().activeTool(), 115);
        QToolButton* button = work().bezierToolButton();
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->property("sourceCaption").toString(), caption);
        QCOMPARE(shapeKind()->itemText(5), caption);
        QVERIFY(button->isChecked());
        for (QAction* entry : named<QMenu>(QStringLiteral("WorkbenchBezierPopup"))->actions())
            QCOMPARE(entry->isChecked(), entry->objectName() == action);
        QCOMPARE(!captioned<QCheckBox>(QStringLiteral("闭合曲线"))->parentWidget()->isHidden(), curveKind == 2);

        // A language switch keeps the chosen kind's caption.
        work().setInterfaceLanguage(true);
        QCOMPARE(button->text(), bezierKind()->itemText(curveKind));
        QVERIFY(button->text().endsWith(QStringLiteral("Bezier")));
    }

    void languageSwitchRendersThePanel()
    {
        work().setInterfaceLanguage(true);
        auto* modes = named<QComboBox>(QStringLiteral("WorkbenchMatrixWiringMode"));
        auto* corners = named<QComboBox>(QStringLiteral("WorkbenchMatrixStartCorner"));
        QCOMPARE(modes->itemText(0), QStringLiteral("Serpentine rows"));
        QCOMPARE(modes->itemText(3), QStringLiteral("One-way columns"));
        QCOMPARE(corners->itemText(1), QStringLiteral("Top right"));
        QCOMPARE(qobject_cast<QGroupBox*>(modes->parentWidget())->title(), QStringLiteral("Matrix wiring"));
        QCOMPARE(captionOf(modes)->text(), QStringLiteral("Wiring order"));
        QCOMPARE(captionOf(corners)->text(), QStringLiteral("Start corner"));
        QCOMPARE(shapeKind()->itemText(1), QStringLiteral("Line"));
        QCOMPARE(shapeKind()->itemText(5), QStringLiteral("Continuous Bezier"));
        QCOMPARE(captionOf(field(4))->text(), QStringLiteral("Lamp count (automatic)"));
        work().setInterfaceLanguage(false);
        QCOMPARE(modes->itemText(0), QStringLiteral("折返（行）"));
        QCOMPARE(captionOf(modes)->text(), QStringLiteral("布线方式"));
        QCOMPARE(shapeKind()->itemText(1), QStringLiteral("直线"));
    }

    void selectionCountFollowsTheCanvas()
    {
        setLines({testing::numberedLine(1, 6)});
        canvas()->setSelection({2, 3, 4}, false);
        auto* label = captioned<QLabel>(QStringLiteral("已选择3灯"));
        QVERIFY(label);
        work().setInterfaceLanguage(true);
        QCOMPARE(label->text(), QStringLiteral("3 lamps selected"));
        canvas()->clearSelection();
        QCOMPARE(label->text(), QStringLiteral("0 lamps selected"));
    }

    void generateButtonTakesMostOfTheSidebar()
    {
        auto* sidebar = named<QWidget>(QStringLiteral("WorkbenchSidebar"));
        // The English captions need a wider sidebar than the Chinese ones.
        sidebar->setMaximumWidth(501);
        sidebar->resize(501, sidebar->height());
        QCOMPARE(named<QToolButton>(QStringLiteral("WorkbenchGenerateLamps"))->width(), 401);
    }

    // A typed line with the generate button: one undo step adds the line and, in an empty
    // project, the controller it is wired to.
    void generatedLineIsWiredToANewController_data()
    {
        QTest::addColumn<bool>("autoWire");
        QTest::addColumn<int>("controllers");
        QTest::newRow("auto wiring") << true << 1;
        QTest::newRow("without wiring") << false << 0;
    }

    void generatedLineIsWiredToANewController()
    {
        QFETCH(bool, autoWire);
        QFETCH(int, controllers);
        work().execute(ActionCode::Line);
        named<QWidget>(QStringLiteral("WorkbenchWiringOptions"))->findChildren<QCheckBox*>()[0]->setChecked(autoWire);
        field(2)->clear();
        QTest::keyClicks(field(2), QStringLiteral("131"));
        QCOMPARE(field(4)->text(), QStringLiteral("32"));
        BoxAnswerer boxes;
        QTest::mouseClick(named<QToolButton>(QStringLiteral("WorkbenchGenerateLamps")), Qt::LeftButton);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'|')));

        const ProjectDocument document = session().document();
        QCOMPARE(document.graphs->size(), std::size_t(1));
        const LightGraph& line = document.graphs->front();
        QCOMPARE(line.points.size(), std::size_t(32));
        QCOMPARE(line.points.back().x, 131.0);
        QCOMPARE(int(document.controllers->size()), controllers);
        if (controllers > 0)
            QCOMPARE(document.controllers->front().portRoutes.front(), lampIdsOf(line));
        QCOMPARE(session().undoStack().size(), std::size_t(1));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("生成布灯"));
        QCOMPARE(work().activeTool(), 111);
        QVERIFY(work().drawingToolActive());

        QString error;
        QVERIFY(session().undo(&error));
        QVERIFY(session().document().graphs->empty());
        QVERIFY(session().document().controllers->empty());
    }

    void failedGenerationKeepsTheDraft()
    {
        work().execute(ActionCode::Path);
        work().setShapeDraft({QPointF(0, 0), QPointF(10, 0)}, false);
        field(10)->setText(QStringLiteral("0"));
        BoxAnswerer boxes;
        work().execute(ActionCode::GenerateLamps);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("灯半径须大于零，圆边间距须非负，灯心间距不能超过 1e9。")});
        QCOMPARE(work().shapeDraftPoints().size(), std::size_t(2));
        QVERIFY(session().document().graphs->empty());
    }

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
        QTest::newRow("13 empty angle") << 13 << QStringLiteral("5") << QString() << unchanged
                                        << QStringLiteral("变换参数无效。");
        QTest::newRow("15 infinite x") << 15 << QStringLiteral("inf") << QStringLiteral("90") << unchanged
                                       << QStringLiteral("变换参数无效。");
        QTest::newRow("15 rotate and move") << 15 << QStringLiteral("10") << QStringLiteral("90")
                                            << QList<QPointF>{{20, -10}, {20, 0}, {20, 10}} << QString();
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
        setLines({testing::lampLine(
            1, {testing::lamp(1, 1, 0, 0), testing::lamp(2, 2, 10, 0), testing::lamp(3, 3, 20, 0)})});
        canvas()->setSelection({1, 2, 3}, false);
        formField(QStringLiteral("X"))->setText(x);
        formField(QStringLiteral("Y"))->setText(QStringLiteral("0"));
        formField(QStringLiteral("角度"))->setText(angle);
        BoxAnswerer boxes;
        work().execute(ActionCode(code));
        QCOMPARE(boxes.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        const std::vector<LightPoint>& points = session().document().graphs->front().points;
        QCOMPARE(points.size(), std::size_t(3));
        for (std::size_t i = 0; i < points.size(); ++i) {
            QVERIFY2(qAbs(points[i].x - expected[qsizetype(i)].x()) < 1e-9 &&
                         qAbs(points[i].y - expected[qsizetype(i)].y()) < 1e-9,
                     qPrintable(QStringLiteral("%1: %2, %3").arg(i).arg(points[i].x).arg(points[i].y)));
        }
        if (warning.isEmpty())
            QCOMPARE(session().undoStack().back().label, QStringLiteral("变换灯点"));
    }

    void deleteRemovesTheSelectedLamps()
    {
        setLines({testing::numberedLine(1, 6)});
        canvas()->setSelection({2, 5}, false);
        BoxAnswerer boxes;
        work().execute(ActionCode::Delete);
        QVERIFY(boxes.texts().isEmpty());
        QCOMPARE(lampIdsOf(session().document().graphs->front()), (std::vector<PointId>{1, 3, 4, 6}));
        QCOMPARE(session().undoStack().back().label, QStringLiteral("删除灯点"));
    }
};

ORVANE_TEST_MAIN(TestDrawingPanel)
#include "tst_drawingpanel.moc"
