// The code of the canvas's draws, made ahead by the driver warm-up's workers: with a shader cache
// that starts empty, the canvas's own warm-up and its first picture of a design afterwards only load
// code from the cache, and make none on the GUI thread.
#include "app/canvas/CanvasDriverWarmUp.h"
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <optional>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// The driver's cache of this process: empty at its start, set before the driver is first loaded.
QTemporaryDir& shaderCache()
{
    static QTemporaryDir cache;
    return cache;
}

QSet<QString> cacheEntries()
{
    QSet<QString> entries;
    QDirIterator it(shaderCache().path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.insert(QDir(shaderCache().path()).relativeFilePath(it.next()));
    return entries;
}

// Whether one of the driver's cache writer threads of this process has work: running or waiting for a
// processor (they run at the lowest priority, so on a busy machine an entry can wait seconds to be
// written).
bool cacheWriterBusy()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().contains("disk$"))
            continue;
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The state follows the name, which is in parentheses and may hold spaces.
        const QByteArray line = stat.readAll();
        const qsizetype state = line.lastIndexOf(')') + 2;
        if (state > 1 && state < line.size() && (line[state] == 'R' || line[state] == 'D'))
            return true;
    }
    return false;
}

// The entries once the driver has written what it made: it writes them on threads of its own, which
// are idle and have added no entry for a while.
QSet<QString> settledCacheEntries()
{
    QSet<QString> entries = cacheEntries();
    QElapsedTimer unchanged;
    unchanged.start();
    QElapsedTimer waited;
    waited.start();
    while ((unchanged.elapsed() < 500 || cacheWriterBusy()) && waited.elapsed() < 120000) {
        QTest::qWait(50);
        QSet<QString> now = cacheEntries();
        if (now != entries || cacheWriterBusy()) {
            entries = std::move(now);
            unchanged.restart();
        }
    }
    return entries;
}

// Every thread of the global pool held until this goes: work started meanwhile waits in its queue.
class HeldPool {
public:
    HeldPool()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_holding.release();
                m_gate.acquire();
            });
        }
        m_holding.acquire(m_threads);
    }
    ~HeldPool() { m_gate.release(m_threads); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

private:
    int m_threads;
    QSemaphore m_holding;
    QSemaphore m_gate;
};

// A canvas as the program starts it: its context made ahead, a first picture of `empty` drawn, and the
// driver warm-up's workers, which that picture started, done.
void startCanvas(std::unique_ptr<LightCanvasWidget>& canvas, const ProjectDocument& empty)
{
    QVERIFY(shaderCache().isValid());
    canvas = std::make_unique<LightCanvasWidget>();
    canvas->prepareFirstPicture();
    canvas->resize(640, 480);
    canvas->setDocument(&empty);
    canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
    QVERIFY(!canvas->grabFramebuffer().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!CanvasDriverWarmUp::running(), 60000);
}

} // namespace

class TestCanvasDriverCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void warmUpAndFirstPictureOnlyLoadCode();
    void firstSelectionAfterWarmUpOnlyLoadsCode();
    void warmUpEndedBeforeItsWorkersBeginMakesNoCode();
};

// As the program starts: the canvas's context made ahead and its first picture of no design, the
// workers started by it; then an open's warm-up and the first whole pictures of designs opened after
// it (wired lamps, and lamps crowded into a pixel or less).
void TestCanvasDriverCache::warmUpAndFirstPictureOnlyLoadCode()
{
    const ProjectDocument empty;
    std::unique_ptr<LightCanvasWidget> canvas;
    startCanvas(canvas, empty);
    if (QTest::currentTestFailed())
        return;
    const QSet<QString> before = settledCacheEntries();
    QVERIFY2(!before.isEmpty(), "the driver keeps no shader cache here");

    canvas->warmUpDrawing();
    QTRY_VERIFY_WITH_TIMEOUT(canvas->drawingWarmedUp(), 30000);
    const ProjectDocument wired = wiredLinesAt(45, 2.9, 0.61);
    canvas->setDocument(&wired);
    canvas->fitToContent();
    QVERIFY(!canvas->grabFramebuffer().isNull());
    const ProjectDocument crowded = crowdedLayout();
    canvas->setDocument(&crowded);
    canvas->fitToContent();
    QVERIFY(!canvas->grabFramebuffer().isNull());

    const QSet<QString> made = settledCacheEntries() - before;
    QVERIFY2(made.isEmpty(), qPrintable(QStringLiteral("code made on the GUI thread: ") +
                                        QStringList(made.values()).join(QStringLiteral(", "))));
}

// The first press after an open selects a lamp: in a design of lamps a pixel or less across its halo
// is painted into the picture of top lamps and its rim drawn as points under sample masks, whose code
// the warm-up has made or loaded by then.
void TestCanvasDriverCache::firstSelectionAfterWarmUpOnlyLoadsCode()
{
    const ProjectDocument empty;
    std::unique_ptr<LightCanvasWidget> canvas;
    startCanvas(canvas, empty);
    if (QTest::currentTestFailed())
        return;
    canvas->warmUpDrawing();
    QTRY_VERIFY_WITH_TIMEOUT(canvas->drawingWarmedUp(), 30000);
    const ProjectDocument crowded = crowdedLayout();
    canvas->setDocument(&crowded);
    canvas->fitToContent();
    QVERIFY(!canvas->grabFramebuffer().isNull());
    QVERIFY(canvas->scene().maxRadius() * 2 * canvas->zoom() < 1);
    const QSet<QString> before = settledCacheEntries();
    QVERIFY2(!before.isEmpty(), "the driver keeps no shader cache here");

    const auto& lamps = canvas->scene().lamps();
    canvas->setSelection({lamps[lamps.size() / 2].id}, false);
    QVERIFY(!canvas->grabFramebuffer().isNull());

    const QSet<QString> made = settledCacheEntries() - before;
    QVERIFY2(made.isEmpty(), qPrintable(QStringLiteral("code made on the GUI thread: ") +
                                        QStringList(made.values()).join(QStringLiteral(", "))));
}

// The application quits (or the canvas goes) while the workers wait for a thread of the pool: their
// end draws nothing, on no thread (waiting for work not begun yet runs it on the waiting thread), and
// a later start for the same pictures draws them whole.
void TestCanvasDriverCache::warmUpEndedBeforeItsWorkersBeginMakesNoCode()
{
    QVERIFY(shaderCache().isValid());
    // Pictures without samples and of sides of a power of two, unlike the canvas's own: code no other
    // test made in this process.
    const CanvasDrawTargets targets{QSurfaceFormat::defaultFormat(), 0, QSize(256, 128)};
    QSet<QString> before;
    {
        const HeldPool held;
        CanvasDriverWarmUp::start(targets);
        QVERIFY(CanvasDriverWarmUp::running());
        // The workers are launched at the next turn of the event loop, into the held pool's queue.
        QCoreApplication::sendPostedEvents();
        before = settledCacheEntries();
        CanvasDriverWarmUp::finish();
        QVERIFY(!CanvasDriverWarmUp::running());
    }
    const QSet<QString> made = settledCacheEntries() - before;
    QVERIFY2(made.isEmpty(), qPrintable(QStringLiteral("code made by a warm-up that was ended: ") +
                                        QStringList(made.values()).join(QStringLiteral(", "))));

    CanvasDriverWarmUp::start(targets);
    QTRY_VERIFY_WITH_TIMEOUT(!CanvasDriverWarmUp::running(), 60000);
    QVERIFY(!(settledCacheEntries() - before).isEmpty());
}

namespace {
int runTests(int argc, char** argv)
{
    // The driver reads where its cache is when it makes its first context.
    qunsetenv("MESA_SHADER_CACHE_DISABLE");
    qunsetenv("MESA_GLSL_CACHE_DISABLE");
    qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(shaderCache().path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(shaderCache().path()));
    return runCanvasTests<TestCanvasDriverCache>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasdrivercache.moc"
