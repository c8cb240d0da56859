// The LAN channel's bookkeeping before a direct channel exists.
#include "lansync/LanSyncController.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

struct HookLog {
    QList<QPair<QByteArray, QString>> calls;
    LanSyncController::RequestHook hook()
    {
        return [this](const QByteArray& method, const QString& path, const QJsonObject&, LanSyncController::Done) {
            calls.append({method, path});
        };
    }
};

const QString kConnection = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

} // namespace

class TestLanSyncController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setConnectionSignalsOnlyOnDifference()
    {
        HookLog log;
        LanSyncController lan(log.hook(), nullptr);
        QSignalSpy changed(&lan, &LanSyncController::changed);
        lan.setConnection(QString(), false);
        QCOMPARE(changed.size(), 0);
        lan.setConnection(kConnection, false);
        lan.setConnection(kConnection, false);
        QCOMPARE(changed.size(), 1);
        lan.setConnection(kConnection, true);
        QCOMPARE(changed.size(), 2);
        QVERIFY(lan.isEditor());
    }

    void negotiateOnlyWhileEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void negotiateOnlyWhileEnabled()
    {
        QFETCH(bool, enabled);
        HookLog log;
        LanSyncController lan(log.hook(), nullptr);
        lan.configure(QStringLiteral("1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), enabled);
        lan.setConnection(kConnection, false);
        lan.negotiate();
        QCOMPARE(log.calls.size(), enabled ? 1 : 0);
        if (enabled)
            QCOMPARE(log.calls.first().second, QStringLiteral("connections/%1/transport/").arg(kConnection));
        QVERIFY(!lan.isTransportEngaged());
        QVERIFY(!lan.isDirectChannelActive());
        QVERIFY(!lan.publish({}, {}));
    }

    void fallbackRefusedWithoutChannel()
    {
        HookLog log;
        LanSyncController lan(log.hook(), nullptr);
        CloudResponse reply;
        lan.fallback({}, [&](const CloudResponse& response) { reply = response; });
        QCOMPARE(reply.status, 409);
        QCOMPARE(reply.error, QStringLiteral("需要当前编辑端恢复最新工程。"));
        QVERIFY(log.calls.isEmpty());
    }

    void adoptCloudStateKeepsRevisedStates()
    {
        HookLog log;
        LanSyncController lan(log.hook(), nullptr);
        lan.adoptCloudState({{QStringLiteral("revision"), 0}});
        QVERIFY(lan.baseline().isEmpty());
        const QJsonObject state{{QStringLiteral("revision"), 3}, {QStringLiteral("document"), QJsonObject{{"a", 1}}}};
        lan.adoptCloudState(state);
        QCOMPARE(lan.baseline(), state);
        lan.setNegotiatedTransportStatusForTest(QStringLiteral("active"));
        QVERIFY(lan.isTransportEngaged());
        lan.adoptCloudState({{QStringLiteral("revision"), 4}});
        QCOMPARE(lan.baseline(), state);
    }
};

QTEST_GUILESS_MAIN(TestLanSyncController)
#include "tst_lansynccontroller.moc"
