// The drawing tool panel in the work area, driven through its widgets by object name (controls
// without one through their captions): the generate button in the work area's look and width, the
// single-lamp tool's button, the Bezier popup of the toolbar, the language switch, the canvas
// selection count, and generated lamps wired to a new controller. The panel's own behaviour is
// tested on the part alone.
#include "support/DocumentBuilders.h"
#include "support/EventCounter.h"
#include "support/GlDriverPin.h"
#include "tst_sharedwindow_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace orvane;
using testing::BoxAnswerer;

namespace {

std::vector<PointId> lampIdsOf(const LightGraph& line)
{
    std::vector<PointId> ids;
    for (const LightPoint& point : line.points)
        ids.push_back(point.lampId);
    return ids;
}

} // namespace

class TestDrawingPanel : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    QLineEdit* field(int n) { return named<QLineEdit>(QStringLiteral("WorkbenchGeometry%1").arg(n)); }
    QComboBox* shapeKind() { return named<QComboBox>(QStringLiteral("WorkbenchShapeKind")); }
    QComboBox* bezierKind() { return named<QComboBox>(QStringLiteral("WorkbenchBezierKind")); }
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

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }
    void cleanupTestCase() { closeWindow(); }

    void generateButtonHasTheWorkAreaLook()
    {
        auto* generate = named<QToolButton>(QStringLiteral("WorkbenchGenerateLamps"));
        QCOMPARE(generate->property("actionCode").toInt(), 12);
        QCOMPARE(generate->height(), 37);
        QCOMPARE(generate->iconSize(), QSize(32, 32));
        QVERIFY(generate->styleSheet().startsWith(QStringLiteral("QToolButton { background:#46515f;")));
    }

    // The single lamp tool arms drawing with kind 0 and checks its toolbar button.
    void singleLampToolChecksItsButton()
    {
        work().execute(ActionCode::Line);
        work().execute(ActionCode::SingleLamp);
        QCOMPARE(shapeKind()->currentIndex(), 0);
        QCOMPARE(work().activeTool(), 11);
        QVERIFY(canvas()->drawingInput());
        QVERIFY(named<QToolButton>(QStringLiteral("WorkbenchAction11"))->isChecked());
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
        // Back in Chinese, the same count shown again and a new one both in the new language.
        work().setInterfaceLanguage(false);
        QCOMPARE(label->text(), QStringLiteral("已选择0灯"));
        canvas()->setSelection({2, 3}, false);
        QCOMPARE(label->text(), QStringLiteral("已选择2灯"));
    }

    // A project that came readies the count for its first change, once the project's first pictures
    // are drawn: the count's label is painted again, its text unchanged, before any gesture.
    void selectionCountIsReadiedAfterAProjectCame()
    {
        auto* label = captioned<QLabel>(QStringLiteral("已选择0灯"));
        QVERIFY(label);
        testing::EventCounter paints(QEvent::Paint);
        label->installEventFilter(&paints);
        // What the case's start readied for its own new project comes first.
        QTest::qWait(1500);
        paints.count = 0;
        session().newProject();
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, 5000);
        QCOMPARE(label->text(), QStringLiteral("已选择0灯"));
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
};

ORVANE_TEST_MAIN(TestDrawingPanel)
#include "tst_drawingpanel.moc"
