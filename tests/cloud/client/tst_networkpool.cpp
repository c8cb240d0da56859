// The cloud client's per-thread network managers: one per thread, freed on the thread that owns
// it when that thread finishes, safe while other threads finish and ask at the same time.
#include "cloud/client/CloudClient.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

using namespace orvane;

class TestNetworkPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneManagerPerThreadFreedWhenItsThreadFinishes()
    {
        auto pool = std::make_shared<CloudClient::NetworkPool>();
        QNetworkAccessManager* mine = pool->managerForCurrentThread();
        QCOMPARE(pool->managerForCurrentThread(), mine);

        QPointer<QNetworkAccessManager> theirs;
        QThread* worker = QThread::create([&] {
            QNetworkAccessManager* first = pool->managerForCurrentThread();
            QCOMPARE(pool->managerForCurrentThread(), first);
            theirs = first;
        });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(theirs.isNull());
        QCOMPARE(pool->managers.size(), 1);
        QCOMPARE(pool->managerForCurrentThread(), mine);
    }

    // Threads finishing (and freeing their managers) while others look theirs up: a lookup must never
    // touch a manager that its thread is deleting. ASan reports the fault when it happens.
    void threadsFinishWhileOthersAsk()
    {
        auto pool = std::make_shared<CloudClient::NetworkPool>();
        std::atomic<bool> stop = false;
        QThread* asker = QThread::create([&] {
            while (!stop.load())
                QVERIFY(pool->managerForCurrentThread() != nullptr);
        });
        asker->start();
        for (int round = 0; round < 8; ++round) {
            std::vector<std::unique_ptr<QThread>> workers;
            for (int i = 0; i < 8; ++i) {
                workers.emplace_back(QThread::create([&] { pool->managerForCurrentThread(); }));
                workers.back()->start();
            }
            for (const auto& worker : workers)
                QVERIFY(worker->wait(10000));
        }
        stop = true;
        QVERIFY(asker->wait(10000));
        delete asker;
        QCOMPARE(pool->managers.size(), 0);
    }

    // The pool may go before a worker that used it: the worker's manager is still freed when the
    // worker finishes (LSan reports it otherwise), and nothing touches the pool afterwards.
    void poolGoneBeforeTheThreadFinishes()
    {
        auto pool = std::make_shared<CloudClient::NetworkPool>();
        std::atomic<bool> release = false;
        QPointer<QNetworkAccessManager> theirs;
        std::atomic<bool> asked = false;
        QThread* worker = QThread::create([&] {
            theirs = pool->managerForCurrentThread();
            asked = true;
            while (!release.load())
                QThread::msleep(1);
        });
        worker->start();
        QTRY_VERIFY(asked.load());
        pool.reset();
        release = true;
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(theirs.isNull());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestNetworkPool)
#include "tst_networkpool.moc"
