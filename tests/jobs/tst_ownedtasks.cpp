// Tasks held by the object they report to: when it goes they are canceled, their work has
// returned by the time it is gone (also work still queued behind a full pool), and nothing of
// theirs reaches it afterwards.
#include "jobs/OwnedTasks.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace orvane;

namespace {

// What the tasks of one case did, shared with their work and completions.
struct Record {
    std::atomic_int started{0};
    std::atomic_int sawCancel{0};
    std::atomic_int returned{0};
    int delivered = 0; // receiver's thread only
};

class Owner : public QObject {
public:
    OwnedTasks tasks;

    // Work that runs until it is canceled (or for a minute at most).
    void startWaitingTask(const std::shared_ptr<Record>& record)
    {
        tasks.add(startTask<int>(
            this,
            [record](TaskContext& context) {
                ++record->started;
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (!context.isCanceled() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (context.isCanceled())
                    ++record->sawCancel;
                ++record->returned;
                return 1;
            },
            [record](TaskResult<int>) { ++record->delivered; }));
    }
};

} // namespace

class TestOwnedTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anOwnerThatGoesEndsItsTasks_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one task") << 1;
        // The last ones are still queued when the owner goes.
        QTest::newRow("more tasks than the pool has threads") << QThreadPool::globalInstance()->maxThreadCount() + 3;
    }

    void anOwnerThatGoesEndsItsTasks()
    {
        QFETCH(int, count);
        auto record = std::make_shared<Record>();
        auto* owner = new Owner;
        for (int i = 0; i < count; ++i)
            owner->startWaitingTask(record);
        QTRY_VERIFY(record->started.load() >= std::min(count, QThreadPool::globalInstance()->maxThreadCount()));
        QVERIFY(owner->tasks.isRunning());
        delete owner;
        // Nothing waited for here: the owner's going has ended every work.
        QCOMPARE(record->returned.load(), count);
        QCOMPARE(record->sawCancel.load(), count);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(record->delivered, 0);
    }

    void finishedTasksAreNoLongerRunning()
    {
        Owner owner;
        auto release = std::make_shared<std::atomic_bool>(false);
        int delivered = 0;
        owner.tasks.add(startTask<int>(
            &owner,
            [release](TaskContext&) {
                while (!release->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 7;
            },
            [&delivered](TaskResult<int> result) { delivered = result.value; }));
        QVERIFY(owner.tasks.isRunning());
        release->store(true);
        QTRY_COMPARE(delivered, 7);
        QVERIFY(!owner.tasks.isRunning());
        owner.tasks.add(TaskHandle());
        QVERIFY(!owner.tasks.isRunning());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestOwnedTasks)
#include "tst_ownedtasks.moc"
