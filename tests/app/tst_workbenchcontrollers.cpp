// The work area's controller panel over the real main window: the catalog's model and chip
// selectors and the records made from them.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"
#include "support/WorkbenchWindowFixture.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace orvane;

// Drives the work area's two combo boxes and checks the catalog entries they show and the
// controller record built from the current selection. A new main window is built before each test
// function and data row and destroyed after it, so a changed selection or an edited project cannot
// reach the next row. The selector tests change the model box and read the chip box straight
// afterwards, with no event loop in between, so the refill has to happen inside the index change.
// The record test first arranges the project document, then asks the work area for a record and
// compares it with the selection and with that document.
class TestWorkbenchControllers : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

    Workbench* work() { return window->workArea(); }
    // Finds the box by object name anywhere below the window. If there is none, the warning names
    // it in the test log before null is returned.
    QComboBox* combo(const char* name)
    {
        auto* box = window->findChild<QComboBox*>(QLatin1String(name));
        if (!box)
            qWarning("missing combo box %s", name);
        return box;
    }

private Q_SLOTS:
    // Runs once, before the first window exists, so the standard paths already point at Qt's test
    // locations when a window looks them up.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() { window = testing::chineseMainWindow(); }

    // Without this reset, the assignment in init() would build the next window while the previous
    // one was still alive.
    void cleanup() { window.reset(); }

    void modelSelectorListsTheCatalog()
    {
        const ControllerCatalog& catalog = work()->controllerCatalog();
        // Checked first and used as the message, so a catalog that failed to load reports its own
        // reason and not just a wrong count below.
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        QComboBox* models = combo("WorkbenchModel");
        QCOMPARE(models->count(), 6);
        QStringList names;
        QStringList ids;
        // Shown names and stored ids are collected side by side, so the two comparisons fix the
        // order of the entries as well as both of their values.
        for (int i = 0; i < models->count(); ++i) {
            names << models->itemText(i);
            ids << models->itemData(i).toString();
        }
        QCOMPARE(names, (QStringList{"VQ-UC-1", "VQ-PX-1", "VQ-PX-8", "VQ-PX-8W", "VQ-RV-1", "VQ-PX-16"}));
        QCOMPARE(ids, (QStringList{"vq-uc-1", "vq-px-1", "vq-px-8", "vq-px-8w", "vq-rv-1", "vq-px-16"}));
        // The preselected model is the fourth entry, not the first. The chip checks below and the
        // record test rely on this default.
        QCOMPARE(models->currentData().toString(), QStringLiteral("vq-px-8w"));

        QComboBox* chips = combo("WorkbenchProfile");
        QCOMPARE(chips->count(), 26);
        QCOMPARE(chips->itemText(0), QStringLiteral("WS2811"));
        QCOMPARE(chips->itemData(0).toString(), QStringLiteral("vq-px-8w/ws2811/legacy"));
        QCOMPARE(chips->itemText(25), QStringLiteral("SM512"));
    }

    void chipsFollowTheModel_data()
    {
        QTest::addColumn<QString>("modelId");
        // Holds only the leading chips to compare by name, while count covers the whole list: the
        // vq-uc-1 row names 2 chips out of 11.
        QTest::addColumn<QStringList>("firstChips");
        QTest::addColumn<int>("count");
        QTest::newRow("single chip") << "vq-rv-1" << QStringList{"WS2811"} << 1;
        QTest::newRow("inherited chips") << "vq-uc-1" << QStringList{"LDP6803", "WS2801"} << 11;
        QTest::newRow("sixteen ports") << "vq-px-16" << QStringList{"WS2811", "MT1836E", "KXRSL9837B"} << 3;
    }

    void chipsFollowTheModel()
    {
        QFETCH(QString, modelId);
        QFETCH(QStringList, firstChips);
        QFETCH(int, count);
        QComboBox* models = combo("WorkbenchModel");
        QComboBox* chips = combo("WorkbenchProfile");
        // Moves off index 0 so that finding 0 later proves a reset. In the vq-uc-1 row index 5
        // would still be valid among 11 chips, so that row rules out a mere range correction. The
        // spy is created after this line and does not count the change.
        chips->setCurrentIndex(5);
        QSignalSpy chipSignals(chips, &QComboBox::currentIndexChanged);

        // Selects by the id stored in the item data, so the rows do not depend on an entry's
        // position or its display name.
        models->setCurrentIndex(models->findData(modelId));
        QCOMPARE(chips->count(), count);
        for (int i = 0; i < firstChips.size(); ++i) {
            QCOMPARE(chips->itemText(i), firstChips[i]);
            QVERIFY(chips->itemData(i).toString().startsWith(modelId + QLatin1Char('/')));
        }
        // Refilled with its signals blocked, and the previous choice is not carried over.
        QCOMPARE(chipSignals.count(), 0);
        QCOMPARE(chips->currentIndex(), 0);
        // No row uses vq-px-8w, so this is a real model change. Getting exactly 26 chips again
        // shows that the list is replaced, not appended to.
        models->setCurrentIndex(models->findData(QStringLiteral("vq-px-8w")));
        QCOMPARE(chips->count(), 26);
        QCOMPARE(chips->currentIndex(), 0);
    }

    void recordFromTheCatalogSelection_data()
    {
        QTest::addColumn<QString>("projectModel"); // model of the project's one controller; empty: none
        QTest::addColumn<int>("projectPorts");
        QTest::addColumn<QList<int>>("projectLimits");
        QTest::addColumn<QList<int>>("limits");
        QTest::addColumn<QString>("refusal");
        // Eight entries, one for each port of the selected vq-px-8w. The single non-zero limit,
        // 300 on the third port, makes it visible whether the preset was passed on.
        const QList<int> preset{0, 0, 300, 0, 0, 0, 0, 0};
        QTest::newRow("empty project") << "" << 0 << QList<int>{} << QList<int>{} << "";
        QTest::newRow("same model passes its preset on") << "vq-px-8w" << 8 << preset << preset << "";
        QTest::newRow("another model's preset is not taken") << "vq-px-8" << 8 << preset << QList<int>{} << "";
        QTest::newRow("same model with other ports")
            << "vq-px-8w" << 4 << QList<int>{} << QList<int>{}
            << "工程中同型号预设的端口配置与当前型号不一致，请先检查控制器设置。";
        QTest::newRow("no chip chosen") << "no chip" << 0 << QList<int>{} << QList<int>{}
                                        << "请选择目录中的型号与芯片组合。";
    }

    void recordFromTheCatalogSelection()
    {
        QFETCH(QString, projectModel);
        QFETCH(int, projectPorts);
        QFETCH(QList<int>, projectLimits);
        QFETCH(QList<int>, limits);
        QFETCH(QString, refusal);
        const ControllerCatalog& catalog = work()->controllerCatalog();
        QComboBox* chips = combo("WorkbenchProfile");
        // "no chip" is a marker for this test, not a model id: it empties the chip box and leaves
        // the project without a controller.
        if (projectModel == "no chip") {
            chips->clear();
        } else if (!projectModel.isEmpty()) {
            // The catalog supplies a complete record for the model's first chip. The port fields
            // are then overwritten with the row's values.
            ControllerRecord existing =
                catalog.createController(projectModel, catalog.chipsForModel(projectModel).front().profileId);
            // Port count and routes are kept at the same length. The limits come from their own
            // column: the four-port row leaves them empty and is refused for its 4 ports against
            // the model's 8.
            existing.portCount = projectPorts;
            existing.portRoutes.assign(std::size_t(projectPorts), {});
            existing.portLampLimits.assign(projectLimits.begin(), projectLimits.end());
            QString error;
            QVERIFY2(window->projectSession().editDocument(
                         QStringLiteral("controller"),
                         [&](ProjectDocument& document) -> std::optional<std::string> {
                             // Assigning the list replaces its contents, so the project holds
                             // exactly this one controller.
                             document.mutableControllers() = {existing};
                             return std::nullopt;
                         },
                         &error),
                     qPrintable(error));
        }
        // Taken after the arrangement above, so it is 1 in the rows with an existing controller
        // and 0 in the others.
        const std::size_t controllersBefore = window->projectSession().document().controllers->size();

        ControllerRecord record;
        try {
            record = work()->controllerFromCatalogSelection();
            // Reached only when nothing was thrown, so a row that expects a refusal fails here.
            // The opposite case, an unexpected refusal, fails in the handler, where its text is
            // compared with an empty one.
            QVERIFY2(refusal.isEmpty(), "a refusal was expected");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), refusal);
            return;
        }
        QCOMPARE(QString::fromStdString(record.modelId), combo("WorkbenchModel")->currentData().toString());
        QCOMPARE(QString::fromStdString(record.profileId), chips->currentData().toString());
        QCOMPARE(QString::fromStdString(record.catalogRevision), catalog.revision);
        // The test never changes the model, so these are the 8 ports of the default vq-px-8w, also
        // in the row whose project holds a vq-px-8.
        QCOMPARE(record.portCount, 8);
        QCOMPARE(record.portRoutes.size(), std::size_t(8));
        QVERIFY(std::all_of(record.portRoutes.begin(), record.portRoutes.end(),
                            [](const PortRoute& route) { return route.empty(); }));
        // Without a matching preset the limits must be an empty list, not eight zeros.
        QCOMPARE(QList<int>(record.portLampLimits.begin(), record.portLampLimits.end()), limits);
        // A fresh key each time, and nothing is added to the project.
        QVERIFY(!record.key.empty());
        QVERIFY(work()->controllerFromCatalogSelection().key != record.key);
        QCOMPARE(window->projectSession().document().controllers->size(), controllersBefore);
    }
};

// The class is declared in a .cpp file, so its Q_OBJECT code comes from the .moc include below.
// Without it the test does not link.
ORVANE_TEST_MAIN(TestWorkbenchControllers)
#include "tst_workbenchcontrollers.moc"
