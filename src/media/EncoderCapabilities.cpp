// What the bundled ffmpeg can encode, asked of it once per tool file and shared by everything that encodes.
#include "media/EncoderCapabilities.h"

#include "jobs/BackgroundTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Generous: the listing runs once, ahead of need, and a busy machine may take many seconds to start a tool.
std::atomic<int> listingStartMs{30000};
std::atomic<int> listingFinishMs{60000};

struct Waiter {
    QPointer<QObject> context;
    std::function<void(const EncoderListing&)> apply;
};

struct Entry {
    bool learning = false;
    std::optional<EncoderListing> learnt; // only a listing that came
    EncoderListing last;                  // the last run's outcome
    std::vector<Waiter> waiters;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, Entry> entries;
};

Registry& registry()
{
    // Never destroyed, as the pool that lists is not: a listing still under way when the process
    // exits goes on using it while the exit handlers run.
    static Registry* instance = new Registry;
    return *instance;
}

// Its own threads: a pool busy with frames must not hold the listing back.
QThreadPool& listingPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(2);
        return created;
    }();
    return *pool;
}

// A tool file is known by its path, size and time of change: a replaced tool is asked again.
QString toolKey(const QString& ffmpeg)
{
    const QFileInfo info(ffmpeg);
    if (ffmpeg.isEmpty() || !info.isFile())
        return {};
    return info.canonicalFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

void deliver(const Waiter& waiter, const EncoderListing& listing)
{
    if (!waiter.context)
        return;
    QMetaObject::invokeMethod(
        waiter.context.data(), [apply = waiter.apply, listing] { apply(listing); }, Qt::QueuedConnection);
}

// Runs the listing and hands it to everyone waiting for it.
void learn(const QString& key, const QString& ffmpeg)
{
    const EncoderListing listing = listVideoEncoders(ffmpeg, listingStartMs.load(), listingFinishMs.load());
    std::vector<Waiter> waiters;
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        Entry& entry = shared.entries[key];
        entry.learning = false;
        entry.last = listing;
        if (listing.outcome == EncoderListing::Outcome::Listed)
            entry.learnt = listing;
        waiters = std::exchange(entry.waiters, {});
    }
    registry().changed.notify_all();
    for (const Waiter& waiter : waiters)
        deliver(waiter, listing);
}

// Under the registry's lock: starts the run on a worker unless one runs. Without an application to hand the
// task's end to, the caller runs it (false).
bool startLearning(Entry& entry, const QString& key, const QString& ffmpeg)
{
    if (entry.learning)
        return true;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return false;
    entry.learning = true;
    startTask<bool>(
        application,
        [key, ffmpeg](TaskContext&) {
            learn(key, ffmpeg);
            return true;
        },
        [](TaskResult<bool>) {}, &listingPool());
    return true;
}

} // namespace

void EncoderCapabilities::prepare(const QString& ffmpeg)
{
    known(ffmpeg);
}

std::optional<EncoderListing> EncoderCapabilities::known(const QString& ffmpeg)
{
    const QString key = toolKey(ffmpeg);
    if (key.isEmpty())
        return std::nullopt;
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    Entry& entry = shared.entries[key];
    if (entry.learnt)
        return entry.learnt;
    startLearning(entry, key, ffmpeg);
    return std::nullopt;
}

EncoderListing EncoderCapabilities::wait(const QString& ffmpeg)
{
    const QString key = toolKey(ffmpeg);
    if (key.isEmpty())
        return listVideoEncoders(ffmpeg, listingStartMs.load(), listingFinishMs.load());
    Registry& shared = registry();
    std::unique_lock lock(shared.mutex);
    Entry& entry = shared.entries[key];
    if (entry.learnt)
        return *entry.learnt;
    if (!startLearning(entry, key, ffmpeg)) {
        entry.learning = true;
        lock.unlock();
        learn(key, ffmpeg);
        lock.lock();
    }
    shared.changed.wait(lock, [&entry] { return !entry.learning; });
    return entry.last;
}

void EncoderCapabilities::whenKnown(const QString& ffmpeg, QObject* context,
                                    std::function<void(const EncoderListing&)> apply)
{
    const Waiter waiter{context, std::move(apply)};
    const QString key = toolKey(ffmpeg);
    if (key.isEmpty()) {
        EncoderListing missing;
        missing.outcome = EncoderListing::Outcome::NotStarted;
        deliver(waiter, missing);
        return;
    }
    Registry& shared = registry();
    std::unique_lock lock(shared.mutex);
    Entry& entry = shared.entries[key];
    if (entry.learnt) {
        const EncoderListing listing = *entry.learnt;
        lock.unlock();
        deliver(waiter, listing);
        return;
    }
    entry.waiters.push_back(waiter);
    if (!startLearning(entry, key, ffmpeg)) {
        entry.learning = true;
        lock.unlock();
        learn(key, ffmpeg);
    }
}

void EncoderCapabilities::setListingLimits(int startMs, int finishMs)
{
    listingStartMs = startMs;
    listingFinishMs = finishMs;
}

} // namespace orvane
