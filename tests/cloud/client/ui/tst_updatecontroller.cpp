// The update dialog: silent checks stay quiet, user checks show the answer of a build without an
// update platform, and the licence notice names what the build ships.
#include "cloud/client/ui/UpdateController.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace orvane;

class TestUpdateController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QCoreApplication::setApplicationVersion(QStringLiteral("6.1")); }

    // A silent check that fails shows nothing; a user-requested one shows the failure.
    void updateChecks()
    {
        QWidget window;
        UpdateController updates(&window, nullptr, {}, {}, {});
        updates.check(false);
        QTest::qWait(50);
        QVERIFY(!updates.dialog());

        // A user check made while the silent one is outstanding is answered by it.
        updates.check(false);
        updates.check(true);
        QVERIFY(updates.dialog());
        QCOMPARE(updates.dialog()->objectName(), QStringLiteral("OrvaneUpdateDialog"));
        QCOMPARE(updates.dialog()->windowTitle(), QStringLiteral("Orvane 软件升级"));
        auto* status = updates.dialog()->findChild<QLabel*>(QStringLiteral("UpdateStatus"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1\n正在检查更新…"));
        QTRY_COMPARE(status->text(),
                     QStringLiteral("版本系列：Orvane-AE\n当前版本：6.1\n当前平台或软件版本不支持自动更新。"));
        auto* download = updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateDownload"));
        QVERIFY(download);
        QVERIFY(download->isHidden());
        QVERIFY(updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateLicenses")));
    }

    void licenceNotice()
    {
        QWidget window;
        UpdateController updates(&window, nullptr, {}, {}, {});
        updates.check(true);
        QString shown;
        QString title;
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->text();
            title = box->windowTitle();
            box->accept();
        });
        QTest::mouseClick(updates.dialog()->findChild<QPushButton*>(QStringLiteral("UpdateLicenses")), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("开源许可"));
        QVERIFY(shown.startsWith(QStringLiteral("Orvane\nOrvane-AE 6.1\nQt: LGPL v3\nFFmpeg: GPL v2 or later\n"
                                                "WebP: BSD-3-Clause\n\n完整许可证及库替换说明随程序提供。")));
        QCOMPARE(shown, UpdateController::licenceText());
    }
};

QTEST_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
