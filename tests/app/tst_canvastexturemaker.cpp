// The canvas's texture maker: a maker dropped while its task still waits for a worker leaves the thread
// that drops it as it was.
#include "app/canvas/CanvasTextureMaker.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace orvane;

class TestCanvasTextureMaker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The maker's end waits for its task, and Qt runs a task that has not begun on the waiting thread
    // itself: a context the task made current there would leave the canvas's thread without its own.
    void droppedBeforeItsTaskBegan()
    {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext canvasContext;
        if (!canvasContext.create())
            QSKIP("no OpenGL context can be made here");
        QOpenGLContext current;
        QVERIFY(current.create());
        QVERIFY(current.makeCurrent(&surface));

        // Every worker of the pool busy, so that the maker's task waits for one.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        for (int i = 0; i < workers; ++i)
            pool->start([&] {
                started.release();
                release.acquire();
            });
        QVERIFY(started.tryAcquire(workers, 10'000));
        bool made = false;
        {
            QObject receiver;
            CanvasTextureMaker maker(&receiver, &canvasContext);
            QVERIFY(maker.usable());
            maker.make(QSize(64, 64), {0}, [&made](std::vector<unsigned>) { made = true; });
            QVERIFY(maker.busy());
        }
        release.release(workers);
        pool->waitForDone();
        QCOMPARE(QOpenGLContext::currentContext(), &current);
        QVERIFY(!made);
        current.doneCurrent();
    }
};

ORVANE_TEST_MAIN(TestCanvasTextureMaker)
#include "tst_canvastexturemaker.moc"
