// Deletions and work held until the program is idle.
#include "platform/IdleDeletion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

namespace orvane {

namespace {

using namespace std::chrono_literals;

// How often the program's work is looked at while a deletion waits.
constexpr auto LookInterval = 250ms;
// The share of a look's interval the program's threads together may have run and still count as
// idle: timers and repaints of an idle window use a few per cent, a job's turns or a picture's paint
// far more. The workers count as well: while they make what the GUI thread waits for (the buffers
// of a window's new size, a design being read), the GUI thread runs little, yet its next turn is
// the picture or the result the user waits for.
constexpr double IdleShare = 0.2;
// Idle looks in a row before a deletion: a second.
constexpr int IdleLooks = 4;
// How long a deletion waits for an idle moment before it takes the next without a modal window.
constexpr auto LongestWait = 30s;

// The processor time of every thread of the program.
std::chrono::nanoseconds programCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Holds the objects waiting to be deleted and the work waiting to run, oldest first, and takes one
// per idle moment: each is long enough to make the next look busy, so that two never meet in one
// wait.
class IdleDeleter final : public QObject {
public:
    explicit IdleDeleter(QObject* parent)
        : QObject(parent)
    {
        looks.setInterval(LookInterval);
        connect(&looks, &QTimer::timeout, this, &IdleDeleter::look);
        connect(qApp, &QCoreApplication::aboutToQuit, this, &IdleDeleter::deleteAll);
    }

    void addDeletion(QObject* object)
    {
        const bool known = std::any_of(waiting.begin(), waiting.end(),
                                       [object](const Waiting& held) { return !held.work && held.object == object; });
        if (!known)
            add({object, {}, {}});
    }

    void addWork(QObject* context, std::function<void()> work) { add({context, std::move(work), {}}); }

private:
    struct Waiting {
        // The object to delete, or the context of `work`.
        QPointer<QObject> object;
        // Empty for a deletion.
        std::function<void()> work;
        QElapsedTimer since;
    };

    void add(Waiting next)
    {
        next.since.start();
        waiting.push_back(std::move(next));
        if (!looks.isActive()) {
            idleLooks = 0;
            lastCpu = programCpuTime();
            lastLook.start();
            looks.start();
        }
    }

    void look()
    {
        waiting.erase(
            std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& held) { return held.object.isNull(); }),
            waiting.end());
        if (waiting.empty()) {
            looks.stop();
            return;
        }
        const std::chrono::nanoseconds cpu = programCpuTime();
        const std::chrono::nanoseconds ran = cpu - lastCpu;
        const std::chrono::nanoseconds passed(lastLook.nsecsElapsed());
        lastCpu = cpu;
        lastLook.start();
        const bool windowUp =
            QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
        idleLooks = (!windowUp && ran.count() <= IdleShare * static_cast<double>(passed.count())) ? idleLooks + 1 : 0;
        const bool waitedLongest = waiting.front().since.elapsed() >=
                                   std::chrono::duration_cast<std::chrono::milliseconds>(LongestWait).count();
        if (idleLooks < IdleLooks && (windowUp || !waitedLongest))
            return;
        Waiting next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        idleLooks = 0;
        if (!next.work)
            delete next.object.data();
        else if (!next.object.isNull())
            next.work();
        // What the deletion or the work ran is not the user's work.
        lastCpu = programCpuTime();
    }

    void deleteAll()
    {
        std::vector<Waiting> all = std::move(waiting);
        waiting.clear();
        looks.stop();
        for (const Waiting& held : all) {
            if (!held.work)
                delete held.object.data();
        }
    }

    QTimer looks;
    std::vector<Waiting> waiting;
    int idleLooks = 0;
    std::chrono::nanoseconds lastCpu{0};
    QElapsedTimer lastLook;
};

IdleDeleter& idleDeleter()
{
    // Goes with the application; its quitting deletes the objects still waiting and drops the work.
    static QPointer<IdleDeleter> deleter;
    if (deleter.isNull())
        deleter = new IdleDeleter(qApp);
    return *deleter;
}

} // namespace

void deleteWhenIdle(QObject* object)
{
    if (object != nullptr)
        idleDeleter().addDeletion(object);
}

void runWhenIdle(QObject* context, std::function<void()> work)
{
    if (context != nullptr && work)
        idleDeleter().addWork(context, std::move(work));
}

} // namespace orvane
