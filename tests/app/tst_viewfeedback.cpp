// What the user sees after acting in the design workspace: the view fitted to a project just opened
// or a drawing just imported, the fit offered in the layer family, a refusal replaced by a later
// good edit, and transformed lamps still selected so the transform can be repeated.
#include "session/ProjectSession.h"
#include "support/FileBytes.h"
#include "support/DocumentBuilders.h"
#include "support/ScriptedFileDialogs.h"
#include "support/SettingsSandbox.h"
#include "support/StatusLineText.h"
#include "tst_workbench_support.h"

#include <QComboBox>
#include <QFormLayout>
#include <QTabWidget>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QToolButton>

#include <cmath>

using namespace orvane;
using testing::BoxAnswerer;
using testing::ScriptedFileDialogsScope;
using testing::statusKind;
using testing::visibleStatusText;

namespace {

// Lamps far from the origin: shown unfitted (zoom 1, pan 40, 40) they lie off the canvas.
ProjectDocument farLamps()
{
    // The centres run from (4000, 2500) to (4400, 2580), a span of 400 by 80, so the width
    // normally decides the fitted zoom.
    std::vector<LightPoint> points;
    for (int i = 0; i < 5; ++i)
        points.push_back(testing::lamp(PointId(i + 1), std::uint64_t(i + 1), 4000.0 + 100.0 * i, 2500.0 + 20.0 * i, 2));
    return testing::documentWithLines({testing::lampLine(1, std::move(points))});
}

// An edit that gives the document those lamps.
std::optional<std::string> putFarLamps(ProjectDocument& document)
{
    // Replaces whatever lines the document had. The empty result means no error, so the edit goes
    // through.
    document.mutableGraphs() = *farLamps().graphs;
    return std::nullopt;
}

// A drawing of one 400-unit line far from the origin, imported by geometry sampling.
QByteArray farLineDrawing()
{
    // Group codes 10 and 20 give the start (3000, 1800), 11 and 21 the end (3400, 1800), and 8 the
    // layer name. The line is flat, so its height comes only from the lamp radius.
    return QByteArrayLiteral("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n3000\n20\n1800\n11\n3400\n21\n1800\n"
                             "0\nENDSEC\n0\nEOF\n");
}

// Picks the geometry sampling entry of the DXF mode dialog when it appears.
class SamplingModeAnswer : public QObject {
public:
    // Polls because the click that starts the import returns only after its dialogs are closed.
    // The object must therefore exist before the click.
    SamplingModeAnswer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // Other modal windows, such as the import report, are left to whatever else the test
            // has set up.
            if (!dialog || dialog->objectName() != QLatin1String("DxfImportModeDialog"))
                return;
            // The entry is picked by its position, the second in the list, so reordering the modes
            // of the dialog changes what these tests import.
            dialog->setTextValue(dialog->comboBoxItems().value(1));
            dialog->accept();
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

// World bounds of every lamp of the document, radius included.
QRectF worldLampBounds(const ProjectDocument& document)
{
    // The first disc starts the bounds, so the world origin is not drawn into them.
    QRectF bounds;
    for (const LightGraph& line : *document.graphs) {
        for (const LightPoint& point : line.points) {
            const QRectF disc(point.x - point.radius, point.y - point.radius, 2 * point.radius, 2 * point.radius);
            bounds = bounds.isNull() ? disc : bounds.united(disc);
        }
    }
    return bounds;
}

} // namespace

// init() opens a window for each test and cleanup() closes it, so no view, selection or message
// carries over. The folder is shared by the tests, which is why each writes a file name of its
// own.
class TestViewFeedback : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

    QTemporaryDir m_folder;

    // A code can have several buttons with the same object name, and only a visible one can be
    // clicked as a user would. Buttons that belong to a family need that family opened first.
    QToolButton* visibleButton(int code)
    {
        for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("WorkbenchAction%1").arg(code))) {
            if (button->isVisible())
                return button;
        }
        qWarning("no visible button %d", code);
        return nullptr;
    }

    QLineEdit* transformField(const QString& caption)
    {
        for (QFormLayout* form : window->findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                // itemAt() gives null for an empty cell, so both cells of a row are checked before
                // their widget is asked for.
                auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)
                                                        ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                                                        : nullptr);
                auto* field = form->itemAt(row, QFormLayout::FieldRole)
                                  ? qobject_cast<QLineEdit*>(form->itemAt(row, QFormLayout::FieldRole)->widget())
                                  : nullptr;
                // The caption alone is not enough, as a short one like "X" may occur in other
                // forms; only a field placed directly in a group box is taken.
                if (label && field && label->text() == caption && field->parentWidget()->inherits("QGroupBox"))
                    return field;
            }
        }
        qWarning("no transform field %s", qPrintable(caption));
        return nullptr;
    }

    // The view shows the lamps of the document the way a fit does: centred, the larger extent
    // filling the canvas less its 64-pixel margins.
    void verifyFitted()
    {
        const QRectF world = worldLampBounds(session().document());
        QVERIFY(!world.isEmpty());
        LightCanvasWidget* view = canvas();
        // Each axis allows (canvas - 128) / world, and the smaller one wins. Lamps spanning 400 by
        // 100 on a canvas of 1128 by 628 give min(500 / 100, 1000 / 400) = 2.5. The lower bounds
        // of 1 keep a flat drawing or a tiny canvas from dividing by zero or turning the zoom
        // negative.
        const double expectedZoom = std::min(std::max(view->height() - 128.0, 1.0) / std::max(world.height(), 1.0),
                                             std::max(view->width() - 128.0, 1.0) / std::max(world.width(), 1.0));
        QVERIFY2(std::abs(view->zoom() - expectedZoom) < 1e-6 * expectedZoom,
                 qPrintable(QStringLiteral("zoom %1, expected %2").arg(view->zoom()).arg(expectedZoom)));
        // A world point appears on the canvas at point * zoom + pan. The centre of the lamps must
        // land within half a pixel of the canvas centre.
        const QPointF centre = world.center() * view->zoom() + view->pan();
        QVERIFY(std::abs(centre.x() - view->width() / 2.0) < 0.5);
        QVERIFY(std::abs(centre.y() - view->height() / 2.0) < 0.5);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before init() opens the first window, so each window already finds the temporary
        // settings folder.
        QVERIFY(m_folder.isValid());
        testing::useSettingsFolder(m_folder.path());
    }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void openedProjectIsFitted()
    {
        const QString path = m_folder.filePath(QStringLiteral("far.vqx"));
        {
            // A separate session writes the file, so the window has never held these lamps and its
            // fit can come only from opening the project.
            ProjectSession writer;
            QString error;
            QVERIFY2(writer.editDocument(QStringLiteral("lamps"), putFarLamps, &error), qPrintable(error));
            QVERIFY2(writer.saveCopyAs(path, &error), qPrintable(error));
        }
        ScriptedFileDialogsScope files;
        // The path is queued before the click, because the file dialog is answered while the click
        // is still being handled.
        files.dialogs->answers << path;
        BoxAnswerer boxes;
        QTest::mouseClick(visibleButton(1), Qt::LeftButton);
        QCOMPARE(session().filePath(), path);
        verifyFitted();
    }

    void importedDrawingIsFitted()
    {
        const QString path = m_folder.filePath(QStringLiteral("far.dxf"));
        QVERIFY(testing::writeFileBytes(path, farLineDrawing()));
        ScriptedFileDialogsScope files;
        files.dialogs->answers << path;
        SamplingModeAnswer mode;
        BoxAnswerer boxes;
        QTest::mouseClick(visibleButton(3), Qt::LeftButton);
        // More than two points shows that the line was sampled along its length and did not give
        // only its ends.
        QVERIFY(session().document().pointCount() > 2);
        verifyFitted();
    }

    // The import report stands over the drawing already framed, not over an empty canvas.
    void importReportStandsOverTheDrawing()
    {
        const QString path = m_folder.filePath(QStringLiteral("report.dxf"));
        QVERIFY(testing::writeFileBytes(path, farLineDrawing()));
        ScriptedFileDialogsScope files;
        files.dialogs->answers << path;
        SamplingModeAnswer mode;
        BoxAnswerer boxes;
        // Stays false if no report appears at all, so a missing box fails the test as well.
        bool framed = false;
        QString title;
        boxes.onShown = [&](QMessageBox* box) {
            title = box->windowTitle();
            // Checked while the report is still on screen; after the click returns, the box is
            // gone and the order of framing and report could no longer be told.
            verifyFitted();
            // A failed check inside verifyFitted() returns only from that function, so the outcome
            // has to be asked for here.
            framed = !QTest::currentTestFailed();
        };
        QTest::mouseClick(visibleButton(3), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("DXF导入报告"));
        QVERIFY(framed);
    }

    // A peer's project is framed when it is first shown; its later updates leave the view alone.
    void peerProjectIsFramedOnce()
    {
        QCOMPARE(canvas()->zoom(), 1.0);
        session().adoptRemoteProject(farLamps());
        QVERIFY(session().isShowingPeerProject());
        // Lets the event loop run, so that a view change queued by the session has happened before
        // the check. The wait after the later update serves the opposite check, that nothing
        // moved.
        QTest::qWait(20);
        verifyFitted();

        // The user zooms in.
        const double fittedZoom = canvas()->zoom();
        // An angle delta of 120 is one notch of an ordinary wheel, turned forward to zoom in.
        QWheelEvent wheel(QPointF(10, 10), canvas()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &wheel);
        const double chosenZoom = canvas()->zoom();
        const QPointF chosenPan = canvas()->pan();
        QVERIFY(chosenZoom > fittedZoom);

        ProjectDocument update = farLamps();
        // Moves the first lamp from x = 4000 to -3000, which widens the span from 400 to 7400. A
        // second fit would change zoom and pan far too much to go unnoticed.
        update.mutableGraphs()[0].points[0].x = -3000;
        session().adoptRemoteProject(update);
        QTest::qWait(20);
        QCOMPARE(canvas()->zoom(), chosenZoom);
        QCOMPARE(canvas()->pan(), chosenPan);

        // Back home and out to a peer again: a first showing once more.
        session().restoreLocalProject();
        session().adoptRemoteProject(farLamps());
        QTest::qWait(20);
        verifyFitted();
    }

    // The layer family, where reference images are placed, offers the fit of the command FIT.
    void layerFamilyOffersTheFit()
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("lamps"), putFarLamps, &error), qPrintable(error));
        QCOMPARE(canvas()->zoom(), 1.0); // an edit does not move the view
        // Opens the layer family; button 22 is looked up only afterwards because visibleButton()
        // skips hidden ones.
        QTest::mouseClick(visibleButton(135), Qt::LeftButton);
        QToolButton* fit = visibleButton(22);
        QVERIFY(fit);
        QCOMPARE(fit->text(), QStringLiteral("适合画布"));
        QTest::mouseClick(fit, Qt::LeftButton);
        verifyFitted();
    }

    // The controller setup opens its page and says what the selectors set; another choice says so too.
    void controllerSetupSaysWhatItSets()
    {
        QTest::mouseClick(visibleButton(134), Qt::LeftButton);
        // Button 121 belongs to the family opened just before and is expected to bring up the
        // second inspector page, index 1.
        QTest::mouseClick(visibleButton(121), Qt::LeftButton);
        QCOMPARE(named<QTabWidget>(QStringLiteral("WorkbenchInspector"))->currentIndex(), 1);
        auto* model = named<QComboBox>(QStringLiteral("WorkbenchModel"));
        auto* chip = named<QComboBox>(QStringLiteral("WorkbenchProfile"));
        // Two models are needed, or the key press below could not choose another one.
        QVERIFY(model->isVisible() && model->count() >= 2);
        // Reads both selectors at each call, so the expected text follows the model and also any
        // chip that changes along with it.
        const auto expected = [&] {
            return QStringLiteral("新增控制器将使用：%1 · %2。已有控制器请用“应用型号转换”。")
                .arg(model->currentText(), chip->currentText());
        };
        QCOMPARE(visibleStatusText(window.get()), expected());
        const QString before = model->currentText();

        model->setFocus();
        // Steps down, or up when the last model is already chosen, so that the choice changes in
        // either case.
        QTest::keyClick(model, model->currentIndex() + 1 < model->count() ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(model->currentText() != before);
        QCOMPARE(visibleStatusText(window.get()), expected());
        QVERIFY(visibleStatusText(window.get()).contains(model->currentText()));

        work().setInterfaceLanguage(true);
        // The message already shown is rewritten in the new language with the present model and
        // chip; no selector was touched in between.
        QCOMPARE(visibleStatusText(window.get()),
                 QStringLiteral("New controllers will use: %1 · %2. Change existing controllers with Apply model "
                                "conversion.")
                     .arg(model->currentText(), chip->currentText()));
        QVERIFY(!session().canUndo()); // nothing of the project changed
    }

    void goodTransformReplacesTheRefusalAndKeepsTheSelection_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QPointF>("afterOnce"); // first lamp, at (0, 0) before
        QTest::addColumn<QPointF>("afterTwice");
        // The three lamps lie at x = 0, 10, 20: their centroid is (10, 0).
        QTest::newRow("move") << 13 << QPointF(5, 1) << QPointF(10, 2);
        // Half a turn about the centroid (10, 0) takes the lamp at x = 0 to 20, and a second one
        // brings it back. The origin as pivot would have left it in place.
        QTest::newRow("rotate") << 15 << QPointF(20, 0) << QPointF(0, 0);
        // Mirroring across the vertical through x = 10 gives 20 - 0 = 20, then 20 - 20 = 0.
        QTest::newRow("mirror") << 16 << QPointF(20, 0) << QPointF(0, 0);
    }

    void goodTransformReplacesTheRefusalAndKeepsTheSelection()
    {
        QFETCH(int, code);
        QFETCH(QPointF, afterOnce);
        QFETCH(QPointF, afterTwice);
        QString error;
        QVERIFY2(session().editDocument(
                     QStringLiteral("lamps"),
                     [](ProjectDocument& document) -> std::optional<std::string> {
                         std::vector<LightPoint> points;
                         for (int i = 0; i < 3; ++i)
                             points.push_back(testing::lamp(PointId(i + 1), std::uint64_t(i + 1), 10.0 * i, 0, 1));
                         document.mutableGraphs() = {testing::lampLine(1, std::move(points))};
                         return std::nullopt;
                     },
                     &error),
                 qPrintable(error));
        QTest::mouseClick(visibleButton(131), Qt::LeftButton);
        const bool move = code == 13;
        // The same three fields are filled for each row: the move uses 5 and 1, the others get
        // zeros there, and the angle of 180 matters to the rotation.
        transformField(QStringLiteral("X"))->setText(move ? QStringLiteral("5") : QStringLiteral("0"));
        transformField(QStringLiteral("Y"))->setText(move ? QStringLiteral("1") : QStringLiteral("0"));
        transformField(QStringLiteral("角度"))->setText(QStringLiteral("180"));
        {
            // Lives only in this block, so the answerer created further down starts without the
            // refusal in its list.
            BoxAnswerer boxes;
            QTest::mouseClick(visibleButton(code), Qt::LeftButton);
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先选择灯点。")});
        }
        QCOMPARE(visibleStatusText(window.get()), QStringLiteral("请先选择灯点。"));
        QCOMPARE(statusKind(window.get()), QStringLiteral("warning"));

        const std::vector<PointId> selection{1, 2, 3};
        canvas()->setSelection(selection, false);
        BoxAnswerer boxes;
        QTest::mouseClick(visibleButton(code), Qt::LeftButton);
        // Reads the document anew at each call, since each transform changes the lamp it looks at.
        const auto firstLamp = [this] {
            const LightPoint& point = session().document().graphs->front().points.front();
            return QPointF(point.x, point.y);
        };
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(std::abs(firstLamp().x() - afterOnce.x()) < 1e-9 && std::abs(firstLamp().y() - afterOnce.y()) < 1e-9);
        QVERIFY(visibleStatusText(window.get()) != QStringLiteral("请先选择灯点。"));
        // The refusal set the kind to "warning"; the good edit must replace the kind as well as
        // the text.
        QCOMPARE(statusKind(window.get()), QStringLiteral("message"));
        QCOMPARE(canvas()->selectedIds(), selection);

        // Repeating needs no new selection.
        QTest::mouseClick(visibleButton(code), Qt::LeftButton);
        QVERIFY(boxes.texts().isEmpty());
        QVERIFY(std::abs(firstLamp().x() - afterTwice.x()) < 1e-9 && std::abs(firstLamp().y() - afterTwice.y()) < 1e-9);
        QCOMPARE(canvas()->selectedIds(), selection);
        // The edit that placed the lamps and two transforms. The refused press at the start added
        // no step.
        QCOMPARE(session().undoStack().size(), std::size_t(3));
    }
};

ORVANE_TEST_MAIN(TestViewFeedback)
#include "tst_viewfeedback.moc"
