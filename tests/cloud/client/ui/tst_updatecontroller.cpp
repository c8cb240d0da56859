// The update dialog's check flow: silent checks stay quiet, user checks show the answer.
#include "cloud/client/ui/UpdateController.h"

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>

using namespace orvane;

class TestUpdateController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A silent check that fails shows nothing; a user-requested one shows the failure.
    void updateChecks()
    {
        QWidget window;
        UpdateController updates(&window, nullptr, {}, {}, {});
        updates.check(false);
        QTest::qWait(50);
        QVERIFY(!updates.dialog());

        updates.check(true);
        QVERIFY(updates.dialog());
        QCOMPARE(updates.dialog()->objectName(), QStringLiteral("OrvaneUpdateDialog"));
        auto* status = updates.dialog()->findChild<QLabel*>(QStringLiteral("UpdateStatus"));
        QVERIFY(status);
        QVERIFY(status->text().endsWith(QStringLiteral("正在检查更新…")));
        QTRY_VERIFY(status->text().endsWith(UpdateService::unavailableText()));
        QVERIFY(status->text().startsWith(QStringLiteral("版本系列：Orvane-AE\n当前版本：")));
        QVERIFY(!UpdateService::openInstaller(QStringLiteral("/tmp/installer.run")).isEmpty());
    }
};

QTEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
