// The work area's controller panel over the real main window: the catalog's model and chip
// selectors.
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "support/GlDriverPin.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace orvane;

class TestWorkbenchControllers : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindow> window;

    Workbench* work() { return window->workArea(); }
    QComboBox* combo(const char* name)
    {
        auto* box = window->findChild<QComboBox*>(QLatin1String(name));
        if (!box)
            qWarning("missing combo box %s", name);
        return box;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        work()->setInterfaceLanguage(false);
    }

    void cleanup() { window.reset(); }

    void modelSelectorListsTheCatalog()
    {
        const ControllerCatalog& catalog = work()->controllerCatalog();
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        QComboBox* models = combo("WorkbenchModel");
        QCOMPARE(models->count(), 6);
        QStringList names;
        QStringList ids;
        for (int i = 0; i < models->count(); ++i) {
            names << models->itemText(i);
            ids << models->itemData(i).toString();
        }
        QCOMPARE(names, (QStringList{"VQ-UC-1", "VQ-PX-1", "VQ-PX-8", "VQ-PX-8W", "VQ-RV-1", "VQ-PX-16"}));
        QCOMPARE(ids, (QStringList{"vq-uc-1", "vq-px-1", "vq-px-8", "vq-px-8w", "vq-rv-1", "vq-px-16"}));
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
        chips->setCurrentIndex(5);
        QSignalSpy chipSignals(chips, &QComboBox::currentIndexChanged);

        models->setCurrentIndex(models->findData(modelId));
        QCOMPARE(chips->count(), count);
        for (int i = 0; i < firstChips.size(); ++i) {
            QCOMPARE(chips->itemText(i), firstChips[i]);
            QVERIFY(chips->itemData(i).toString().startsWith(modelId + QLatin1Char('/')));
        }
        // Refilled with its signals blocked, and the previous choice is not carried over.
        QCOMPARE(chipSignals.count(), 0);
        QCOMPARE(chips->currentIndex(), 0);
        models->setCurrentIndex(models->findData(QStringLiteral("vq-px-8w")));
        QCOMPARE(chips->count(), 26);
        QCOMPARE(chips->currentIndex(), 0);
    }
};

QTEST_MAIN(TestWorkbenchControllers)
#include "tst_workbenchcontrollers.moc"
