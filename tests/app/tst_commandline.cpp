// The command box in the work area, typed into "WorkbenchCommandInput" and run with Return: copies
// and arrays of the canvas selection in the real document, frame commands on the effect chosen in
// the selector, drawn lines handing over to the select tool, moves through the transform group,
// and the copy and array dialogs. The command words themselves are tested on the part alone.
#include "support/DocumentBuilders.h"
#include "controllers/ui/CopyPointsDialog.h"
#include "support/GlDriverPin.h"
#include "support/ModalDialogs.h"
#include "tst_sharedwindow_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <memory>

using namespace orvane;
using testing::BoxAnswerer;

namespace {

// Lamps 1-3 of line 1 at (0, 0), (1, 0), (2, 0); line 7 of 12 lamps from (0, 50) to (110, 50).
std::vector<LightGraph> commandLines()
{
    std::vector<LightPoint> path;
    for (int i = 0; i < 12; ++i)
        path.push_back(testing::lamp(PointId(101 + i), std::uint64_t(101 + i), 10.0 * i, 50));
    return {testing::numberedLine(1, 3, 1), testing::lampLine(7, std::move(path))};
}

} // namespace

// One window serves all tests, and init gives it a fresh project before each test and each data
// row. A test then calls buildProject, makes its selection, types a line and reads the document,
// the status text and the box straight afterwards. Baselines are taken after the set-up, so its
// own undo steps are not counted.
class TestCommandLine : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    QLineEdit* box() { return named<QLineEdit>(QStringLiteral("WorkbenchCommandInput")); }

    std::size_t lampCount()
    {
        std::size_t lamps = 0;
        for (const LightGraph& line : *session().document().graphs)
            lamps += line.points.size();
        return lamps;
    }

    // Lines 1 and 7, effect 0 with 10 frames and an empty effect 1; the drawing panel's lamp count
    // locked at 8 so that generated shapes stay small.
    void buildProject()
    {
        QString error;
        QVERIFY(session().editDocument(
            QStringLiteral("set up"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                // Replaces the whole list of lines, so nothing the fresh project may hold mixes
                // with the ids and counts expected later.
                document.mutableGraphs() = commandLines();
                return std::nullopt;
            },
            &error));
        QVERIFY2(session().addEffect(QStringLiteral("Wave"), &error), qPrintable(error));
        // Ten frames go into effect 0 before the second effect is added, so effect 1 stays without
        // frames for the DEL row.
        for (int i = 0; i < 10; ++i)
            QVERIFY2(session().captureFrame(0, 40, &error), qPrintable(error));
        QVERIFY2(session().addEffect(QStringLiteral("Empty"), &error), qPrintable(error));
        named<QCheckBox>(QStringLiteral("WorkbenchLampCountLock"))->setChecked(true);
        named<QLineEdit>(QStringLiteral("WorkbenchGeometry4"))->setText(QStringLiteral("8"));
    }

    // A field of the drawing panel's transform group by its caption.
    QLineEdit* transformField(const QString& caption)
    {
        // Finds the group by its Chinese title and then the label by its caption; the label's
        // buddy is the field it names. Gives null when no label matches or the buddy is no line
        // edit, so the window must be in Chinese for this to work.
        for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
            if (group->title() != QStringLiteral("变换"))
                continue;
            for (QLabel* label : group->findChildren<QLabel*>()) {
                if (label->text() == caption)
                    return qobject_cast<QLineEdit*>(label->buddy());
            }
        }
        return nullptr;
    }

    // Replaces whatever an earlier command left in the box. keyClick delivers the key before it
    // returns, so results can be checked at once; a modal dialog opened by the command holds this
    // call until it is closed.
    void type(const QString& line)
    {
        box()->setText(line);
        QTest::keyClick(box(), Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase() { openSharedWindow(); }
    void init() { freshProject(); }
    void cleanupTestCase() { closeWindow(); }

    // status: exact, a prefix when it ends with "*", or null for "unchanged".
    void commands_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<int>("undoSteps");
        QTest::addColumn<int>("newLamps");
        QTest::addColumn<int>("frames"); // of effect 0 afterwards
        // effect: the one chosen in the effect selector; -1 removes both.

        const QString copied = QStringLiteral("已复制3节点，位移X=5、Y=5；*");

        // The defaults describe a command that leaves frames alone: effect 0 chosen, its 10 frames
        // unchanged and an empty frame clipboard.
        const auto row = [](const char* name, int mode, bool selected, const QString& line, const QString& status,
                            bool cleared, int undoSteps, int newLamps, int frames = 10, int effect = 0,
                            bool clipboard = false) {
            QTest::newRow(name) << mode << effect << selected << clipboard << line << status << cleared << undoSteps
                                << newLamps << frames;
        };
        // Copies and arrays of the selection.
        row("OPY", 0, true, "OPY 5 5", copied, true, 1, 3);
        row("COPY in design", 0, true, "COPY 5 5", copied, true, 1, 3);
        // A refused command stays in the box, and neither the undo stack nor the lines change.
        row("AR without a selection", 0, false, "AR 3 4 10 10", "请先选择要阵列的灯点。", false, 0, 0);
        // 3 by 4 makes 12 places, one of them the original: 11 copies of 3 lamps are 33.
        row("AR", 0, true, "AR 3 4 10 10", "矩形阵列完成*", true, 1, 33);
        row("ARRAY PA", 0, true, "ARRAY PA 7 5", "路径阵列完成*", true, 1, 12);
        row("ARRAYPATH measure", 0, true, "ARRAYPATH 7 measure 12.5", "路径阵列完成*", true, 1, 24);
        row("ARRAYPATH 07", 0, true, "ARRAYPATH 07 5", "路径阵列完成*", true, 1, 12);
        // Six places round the centre include the original: 5 copies of 3 lamps make 15.
        row("ARRAYPOLAR NOROTATE", 0, true, "ARRAYPOLAR 0 0 6 NOROTATE", "环形阵列完成*", true, 1, 15);
        // Frames of the effect chosen in the selector, and the session's frame clipboard.
        row("paste 10 appends", 2, false, "paste 10", "帧已插入，后续帧顺延；可撤销。", true, 1, 0, 12, 0, true);
        // Effect 1 has no frames. Unlike a refusal, the box is emptied here, though no undo step
        // is made and effect 0 keeps its 10 frames.
        row("DEL with no frames", 2, false, "DEL", "当前花样没有帧，无需删除。", true, 0, 0, 10, 1);
    }

    void commands()
    {
        QFETCH(int, mode);
        QFETCH(int, effect);
        QFETCH(bool, selected);
        QFETCH(bool, clipboard);
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(bool, cleared);
        QFETCH(int, undoSteps);
        QFETCH(int, newLamps);
        QFETCH(int, frames);
        buildProject();
        QString error;
        if (clipboard)
            QVERIFY2(session().copyFrames(0, 0, 1, &error), qPrintable(error));
        work().setWorkspaceMode(mode);
        if (effect < 0) { // no effect left to choose
            QVERIFY2(session().removeEffect(1, &error) && session().removeEffect(0, &error), qPrintable(error));
        } else {
            named<QComboBox>(QStringLiteral("effectComboBox"))->setCurrentIndex(effect);
        }
        if (selected)
            canvas()->setSelection({1, 2, 3}, false);
        const QString statusBefore = statusText();
        // Read after all set-up, so only the typed command's own steps count. Most rows expect
        // exactly one, which means a whole array is undone at once.
        const std::size_t steps = session().undoStack().size();
        const std::size_t lamps = lampCount();

        // Has to exist before the line is typed, as a modal box would otherwise hold up the key
        // press with nobody to answer it. No command here may open one.
        BoxAnswerer boxes;
        type(line);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
        if (status.isNull())
            ; // the action reports for itself
        else if (status.endsWith(QLatin1Char('*')))
            QVERIFY2(statusText().startsWith(status.chopped(1)), qPrintable(statusText()));
        else
            QCOMPARE(statusText(), status);
        if (line.trimmed().isEmpty())
            QCOMPARE(statusText(), statusBefore);
        QCOMPARE(box()->text().isEmpty(), cleared);
        QCOMPARE(int(session().undoStack().size() - steps), undoSteps);
        // Both counts become signed before the subtraction, so a command that lost lamps would
        // show a negative number instead of a huge unsigned one.
        QCOMPARE(qint64(lampCount()) - qint64(lamps), qint64(newLamps));
        if (effect >= 0)
            QCOMPARE(int(session().document().effects[0].frames.size()), frames);
    }

    void drawingCommandsLeaveTheSelectionTool()
    {
        buildProject();
        type(QStringLiteral("LINE 0.1 -2 100 0"));
        QCOMPARE(work().activeTool(), 10);
        QVERIFY(!work().drawingToolActive());
        // The drawn line is added after the two existing ones. Its 8 lamps come from the lamp
        // count locked in buildProject.
        const LightGraph& line = session().document().graphs->back();
        QCOMPARE(line.points.size(), std::size_t(8));
        QCOMPARE(QPointF(line.points.front().x, line.points.front().y), QPointF(0.1, -2));
        // Written with 17 digits, so the panel reads back exactly what was typed.
        QCOMPARE(named<QLineEdit>(QStringLiteral("WorkbenchGeometry0"))->text(), QString::number(0.1, 'g', 17));
    }

    void moveWritesTheTransformFields()
    {
        buildProject();
        canvas()->setSelection({1, 2, 3}, false);
        type(QStringLiteral("MOVE 0.1 -3"));
        // Seventeen significant digits are enough to bring any double back unchanged, so the field
        // holds 0.10000000000000001 rather than 0.1.
        QCOMPARE(transformField(QStringLiteral("X"))->text(), QString::number(0.1, 'g', 17));
        QCOMPARE(transformField(QStringLiteral("Y"))->text(), QStringLiteral("-3"));
        // Lamp 1 starts at (0, 0), so its new position is the offset itself.
        const LightPoint& first = session().document().graphs->front().points.front();
        QCOMPARE(QPointF(first.x, first.y), QPointF(0.1, -3));
        QVERIFY(box()->text().isEmpty());
    }

    void polarCopiesKeepTheirTurnWithNorotate_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("turned");
        QTest::newRow("NOROTATE") << "ARRAYPOLAR 0 0 4 NOROTATE" << false;
        // Lower case on purpose: the option is matched whatever its case, and gives the same turn
        // as leaving it out.
        QTest::newRow("ROTATE") << "ARRAYPOLAR 0 0 4 rotate" << true;
        QTest::newRow("default") << "ARRAYPOLAR 0 0 4" << true;
    }

    // A copy a quarter turn round (0, 0) lies along y when turned and along x when not.
    void polarCopiesKeepTheirTurnWithNorotate()
    {
        QFETCH(QString, line);
        QFETCH(bool, turned);
        buildProject();
        canvas()->setSelection({1, 2, 3}, false);
        type(line);
        QVERIFY(box()->text().isEmpty());
        const auto& lines = *session().document().graphs;
        QCOMPARE(lines.size(), std::size_t(5)); // two lines and three copies
        // The first copy, a quarter turn round. A half turn would not do for this check, since the
        // copy would lie along x whether turned or not.
        const LightGraph& copy = lines[2];
        const double dx = copy.points[2].x - copy.points[0].x;
        const double dy = copy.points[2].y - copy.points[0].y;
        // Lamps 1 and 3 are 2 apart along x. Turned, that becomes 2 along y with dx near 0; the
        // tolerance absorbs the rounding of sine and cosine.
        QVERIFY2(turned ? std::abs(dx) < 1e-9 : std::abs(dy) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2").arg(dx).arg(dy)));
    }

    void wordsAloneOpenTheDialogs_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("transformX");
        QTest::addColumn<double>("offsetX"); // of the copy dialog; NaN: an array dialog
        QTest::newRow("CO with the transform fields") << "CO"
                                                      << "7.5" << 7.5;
        // Text that is no number counts as an offset of 0; the dialog still opens.
        QTest::newRow("CP with an unreadable field") << "CP"
                                                     << "abc" << 0.0;
        QTest::newRow("ARRAYPOLAR") << "ARRAYPOLAR"
                                    << "0" << qQNaN();
        QTest::newRow("ARRAY PATH") << "array path"
                                    << "0" << qQNaN();
    }

    void wordsAloneOpenTheDialogs()
    {
        QFETCH(QString, line);
        QFETCH(QString, transformX);
        QFETCH(double, offsetX);
        buildProject();
        canvas()->setSelection({1, 2, 3}, false);
        QLineEdit* xField = transformField(QStringLiteral("X"));
        QVERIFY(xField);
        xField->setText(transformX);
        QString title;
        // Starts as NaN so that a dialog other than the copy dialog cannot pass the offset check
        // by chance.
        double seenOffset = qQNaN();
        // Set up before typing, because the dialog runs inside type(). It notes what the dialog
        // shows and then cancels it, which lets the key press return.
        testing::ModalDialogDriver driver([&](QDialog* dialog) {
            title = dialog->windowTitle();
            if (auto* copy = qobject_cast<CopyPointsDialog*>(dialog))
                seenOffset = copy->offsetX();
            dialog->reject();
        });
        type(line);
        QCOMPARE(driver.handled, 1);
        // NaN equals nothing, not even itself, so the array rows have to be told apart with isnan.
        if (std::isnan(offsetX))
            QVERIFY2(title.endsWith(QStringLiteral("阵列")), qPrintable(title));
        else
            QCOMPARE(seenOffset, offsetX);
        QVERIFY(box()->text().isEmpty());
        // Still the 15 lamps of buildProject: a cancelled dialog adds none, though the box has
        // been emptied.
        QCOMPARE(lampCount(), std::size_t(15));
    }
};

ORVANE_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
