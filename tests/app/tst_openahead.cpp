// What the Open command makes ahead while its file dialog shows: the canvas's pictures of the coming
// design, one per turn of the event loop, and what the open's scene builder uploads vertices through,
// so that none of it waits for the turn in which the chosen file's open begins.
#include "app/canvas/LightCanvasWidget.h"
#include "app/commands/ProjectOpen.h"
#include "model/ProjectDocument.h"
#include "tst_canvaspictures_support.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace orvane;

class TestOpenAhead : public QObject {
    Q_OBJECT

    std::unique_ptr<LightCanvasWidget> m_canvas;

    // A canvas of 640 × 480 showing an empty design, its OpenGL set up: no picture made yet.
    bool showEmptyCanvas()
    {
        m_canvas = std::make_unique<LightCanvasWidget>();
        m_canvas->resize(640, 480);
        const ProjectDocument empty;
        m_canvas->setDocument(&empty);
        m_canvas->show();
        return QTest::qWaitForWindowExposed(m_canvas.get()) && !m_canvas->grabFramebuffer().isNull();
    }

private Q_SLOTS:
    void cleanup() { m_canvas.reset(); }

    // The two pictures (kept, top lamps) and, multisampled, the painter's depth and stencil come in
    // turns of their own each, not in one, as every turn counts what was made by then.
    void picturesComeOnePerTurn()
    {
        QVERIFY(showEmptyCanvas());
        QCOMPARE(m_canvas->picturesMade(), 0);
        QVERIFY(!m_canvas->depthStencilMade());
        const auto made = [this] { return m_canvas->picturesMade() + int(m_canvas->depthStencilMade()); };
        std::vector<int> counted;
        QTimer eachTurn;
        QObject::connect(&eachTurn, &QTimer::timeout, [&] { counted.push_back(made()); });
        eachTurn.start(0);
        preparePicturesForOpen(m_canvas.get());
        QTRY_COMPARE(m_canvas->picturesMade(), 2);
        QTRY_VERIFY(m_canvas->thinningListPixels() >= std::size_t(640) * 480);
        QCOMPARE(m_canvas->depthStencilMade(), m_canvas->pictureSamples() > 0);
        eachTurn.stop();
        counted.push_back(made());
        for (std::size_t i = 1; i < counted.size(); ++i)
            QVERIFY2(counted[i] - counted[i - 1] <= 1,
                     qPrintable(QStringLiteral("turn %1 made %2 pictures").arg(i).arg(counted[i] - counted[i - 1])));
        QCOMPARE(m_canvas->missingPictureBytes(), std::size_t(0));
    }

    // The uploader of the open's scene builder is made while the file dialog would show, before the
    // open asks for the builder.
    void vertexUploaderIsMadeAhead()
    {
        QVERIFY(showEmptyCanvas());
        QVERIFY(!m_canvas->vertexUploaderMade());
        preparePicturesForOpen(m_canvas.get());
        QTRY_VERIFY(m_canvas->vertexUploaderMade());
    }
};

namespace {
int runOpenAheadTests(int argc, char** argv)
{
    // The program's own canvas format with its four samples, as the pictures are made in it.
    return canvastest::runCanvasTests<TestOpenAhead>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runOpenAheadTests)
#include "tst_openahead.moc"
