// A value let go of on a worker: whatever it alone held is freed there, never on the caller's
// thread, while what it shares stays with the other holders.
#include "jobs/ReleaseOnWorker.h"

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace orvane;

namespace {

// Notes the thread it is destroyed on.
struct Witness {
    explicit Witness(std::shared_ptr<std::atomic<QThread*>> seen)
        : destroyedOn(std::move(seen))
    {}
    ~Witness() { destroyedOn->store(QThread::currentThread()); }
    std::shared_ptr<std::atomic<QThread*>> destroyedOn;
};

} // namespace

class TestReleaseOnWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theLastHolderFreesOnAWorker()
    {
        QObject receiver;
        auto seen = std::make_shared<std::atomic<QThread*>>(nullptr);
        auto value = std::make_shared<Witness>(seen);
        releaseOnWorker(&receiver, std::move(value));
        QTRY_VERIFY(seen->load() != nullptr);
        QVERIFY(seen->load() != QThread::currentThread());
    }

    void aSharedValueStaysWithItsOtherHolder()
    {
        QObject receiver;
        auto seen = std::make_shared<std::atomic<QThread*>>(nullptr);
        auto kept = std::make_shared<Witness>(seen);
        std::shared_ptr<Witness> copy = kept;
        releaseOnWorker(&receiver, std::move(copy));
        QTRY_COMPARE(kept.use_count(), 1);
        QCOMPARE(seen->load(), nullptr);
        kept.reset();
        QCOMPARE(seen->load(), QThread::currentThread());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestReleaseOnWorker)
#include "tst_releaseonworker.moc"
