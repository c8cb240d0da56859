// The canvas at a new size: the first picture there is the one a whole drawing gives, the buffers of
// the size are made before it on a worker (or here, one a turn of the event loop), the last picture
// shown meanwhile, also when the size changes again or the context is lost while they are made, and
// the framebuffer made for it holds only what its pictures draw with (no depth or stencil unless a
// painter draws over the picture, and then only while it does); the first picture there shown once
// the driver has drawn it, also when the size changes again, the context is lost, the scene changes
// or a grab draws meanwhile.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"
#include "tst_pictureinflight_support.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// The canvas's context made current on a surface of its own: the canvas's makeCurrent() would first
// make its framebuffers fit the widget.
class CanvasContextCurrent {
public:
    explicit CanvasContextCurrent(LightCanvasWidget& canvas)
        : m_context(canvas.context())
    {
        m_surface.setFormat(m_context->format());
        m_surface.create();
        m_context->makeCurrent(&m_surface);
    }
    ~CanvasContextCurrent() { m_context->doneCurrent(); }
    QOpenGLExtraFunctions* gl() const { return m_context->extraFunctions(); }

private:
    QOpenGLContext* m_context;
    QOffscreenSurface m_surface;
};

// What the framebuffer the canvas draws its pictures into has attached at `point` (GL_NONE when
// nothing).
GLint attachedAt(LightCanvasWidget& canvas, GLenum point)
{
    const CanvasContextCurrent current(canvas);
    QOpenGLExtraFunctions* gl = current.gl();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas.defaultFramebufferObject());
    GLint type = GL_NONE;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    return type;
}

// The width of the framebuffer the canvas draws its pictures into.
GLint framebufferWidth(LightCanvasWidget& canvas)
{
    const CanvasContextCurrent current(canvas);
    QOpenGLExtraFunctions* gl = current.gl();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas.defaultFramebufferObject());
    GLint samples = 0;
    gl->glGetIntegerv(GL_SAMPLES, &samples);
    const GLenum textureTarget = samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    GLint type = GL_NONE;
    GLint name = 0;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    GLint width = 0;
    if (type == GL_RENDERBUFFER) {
        gl->glBindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
        gl->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    } else if (type == GL_TEXTURE) {
        gl->glBindTexture(textureTarget, GLuint(name));
        gl->glGetTexLevelParameteriv(textureTarget, 0, GL_TEXTURE_WIDTH, &width);
        gl->glBindTexture(textureTarget, 0);
    }
    return width;
}

// Whether the buffers of a new size are made on workers, for the scope.
class TextureWorkers {
public:
    explicit TextureWorkers(bool allowed) { OffscreenGlWidget::setTextureWorkersAllowed(allowed); }
    ~TextureWorkers() { OffscreenGlWidget::setTextureWorkersAllowed(true); }
    TextureWorkers(const TextureWorkers&) = delete;
    TextureWorkers& operator=(const TextureWorkers&) = delete;
};

// Reports the canvas's context lost once `lost` is set, in place of a driver's reset; gone with the
// scope.
class LossReport {
public:
    explicit LossReport(LightCanvasWidget& canvas)
    {
        OffscreenGlWidget::setLossProbe([this, &canvas](QOpenGLContext* context) {
            return context == canvas.context() && std::exchange(lost, false);
        });
    }
    ~LossReport() { OffscreenGlWidget::setLossProbe({}); }
    LossReport(const LossReport&) = delete;
    LossReport& operator=(const LossReport&) = delete;

    bool lost = false;
};

// Resizes the shown canvas to `size` and has it ask for the buffers of that size: a paint, and the
// turn of the event loop that begins them.
void resizeAndAsk(LightCanvasWidget& canvas, QSize size)
{
    canvas.resize(size);
    canvas.repaint();
    QCoreApplication::processEvents();
}

// Where the picture the canvas shows (and `drawnBefore`, when given) differs from the whole picture of
// the scene drawn again at its size; empty when alike.
QString shownLikeWhole(LightCanvasWidget& canvas, const QImage& drawnBefore = QImage())
{
    const QImage shown = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    canvas.redrawScene();
    const QImage whole = canvas.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QString differs = difference(shown, whole);
    if (differs.isEmpty() && !drawnBefore.isNull())
        differs = difference(drawnBefore.convertToFormat(QImage::Format_RGB32), whole);
    return differs;
}

enum class Shown { Sparse, Crowded, SparseSelected, SparseWithPathDraft };

// What happens while the first picture at a new size is in flight.
enum class Meanwhile { Nothing, ResizedAgain, ContextLost, SelectionChanged, Grabbed };

// The bytes of a whole picture of `size` (logical pixels) read back.
std::uint64_t pictureBytes(const LightCanvasWidget& canvas, QSize size)
{
    const QSize device = size * canvas.devicePixelRatio();
    return std::uint64_t(device.width()) * std::uint64_t(device.height()) * 4;
}

} // namespace

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Meanwhile)

class TestCanvasResize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void newSizeDrawsOnlyWhatItNeeds_data();
    void newSizeDrawsOnlyWhatItNeeds();
    void newSizeBuffersComeBeforeItsFirstPicture_data();
    void newSizeBuffersComeBeforeItsFirstPicture();
    void sizeChangedWhileItsBuffersAreMade_data();
    void sizeChangedWhileItsBuffersAreMade();
    void contextLostWhileNewSizeBuffersAreMade();
    void firstPictureShownOnceDrawn_data();
    void firstPictureShownOnceDrawn();

private:
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

void TestCanvasResize::cleanup()
{
    m_canvas.reset();
}

void TestCanvasResize::newSizeDrawsOnlyWhatItNeeds_data()
{
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<QSize>("size");
    QTest::newRow("lamps several pixels wide, larger") << Shown::Sparse << QSize(820, 610);
    QTest::newRow("lamps several pixels wide, smaller") << Shown::Sparse << QSize(500, 350);
    QTest::newRow("lamps below a pixel (thinned), larger") << Shown::Crowded << QSize(900, 700);
    QTest::newRow("a selected lamp's halo, larger") << Shown::SparseSelected << QSize(820, 610);
    QTest::newRow("a painter over the picture, larger") << Shown::SparseWithPathDraft << QSize(820, 610);
}

// The first picture at a size not drawn before equals the whole picture drawn again at that size,
// and the framebuffer made for it has no depth or stencil: a software driver clears every buffer as
// it makes it, tens of megabytes for a large window that the scene's drawing never uses. A painter
// over the picture (a path's draft) gets them while it paints, and the picture it paints is the same.
void TestCanvasResize::newSizeDrawsOnlyWhatItNeeds()
{
    QFETCH(Shown, shown);
    QFETCH(QSize, size);
    const ProjectDocument document = shown == Shown::Crowded ? crowdedLayout() : sparseLayout();
    QVERIFY(showFitted(m_canvas, document));
    if (shown == Shown::SparseSelected)
        m_canvas->setSelection({m_canvas->scene().lamps()[3].id}, false);
    if (shown == Shown::SparseWithPathDraft)
        m_canvas->setDraftPathNodes({QPointF(0, 0), QPointF(200, 160), QPointF(40, 240), QPointF(280, 20)});
    QVERIFY(!m_canvas->grabFramebuffer().isNull());

    m_canvas->resize(size);
    const QImage resized = m_canvas->grabFramebuffer();
    QCOMPARE(resized.size(), size * m_canvas->devicePixelRatio());
    QCOMPARE(attachedAt(*m_canvas, GL_DEPTH_ATTACHMENT), GLint(GL_NONE));
    QCOMPARE(attachedAt(*m_canvas, GL_STENCIL_ATTACHMENT), GLint(GL_NONE));
    if (shown == Shown::Crowded)
        QVERIFY(colourCount(resized) > 20);

    m_canvas->redrawScene();
    QCOMPARE(difference(resized, m_canvas->grabFramebuffer()), QString());
    if (shown == Shown::SparseWithPathDraft) {
        // The draft shows in the picture: the painter drew into the framebuffer.
        m_canvas->setDraftPathNodes({});
        QVERIFY(difference(resized, m_canvas->grabFramebuffer()) != QString());
    }
}

void TestCanvasResize::newSizeBuffersComeBeforeItsFirstPicture_data()
{
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<bool>("onWorkers");
    QTest::addColumn<int>("pictures");
    QTest::newRow("lamps several pixels wide: the kept picture, on a worker") << Shown::Sparse << true << 1;
    QTest::newRow("lamps below a pixel: the kept picture and the picture of top lamps, on a worker")
        << Shown::Crowded << true << 2;
    QTest::newRow("lamps several pixels wide: the kept picture, one a turn here") << Shown::Sparse << false << 1;
    QTest::newRow("lamps below a pixel: the kept picture and the picture of top lamps, one a turn here")
        << Shown::Crowded << false << 2;
}

// The window is resized to a size not drawn at before: the resize itself makes no framebuffer, and
// the framebuffers and the canvas's pictures of the new size are made before the first picture there
// (on a worker, none here, or here in turns of the event loop of their own, one each: every turn
// counts the textures made by then), which is the whole picture of the scene at that size. Nothing
// is drawn at the old size meanwhile.
void TestCanvasResize::newSizeBuffersComeBeforeItsFirstPicture()
{
    QFETCH(Shown, shown);
    QFETCH(bool, onWorkers);
    QFETCH(int, pictures);
    const TextureWorkers workers(onWorkers);
    QVERIFY(showFitted(m_canvas, shown == Shown::Crowded ? crowdedLayout() : sparseLayout()));
    const int dpr = int(m_canvas->devicePixelRatio());
    QCOMPARE(framebufferWidth(*m_canvas), 640 * dpr);
    const int madeBefore = m_canvas->picturesMade();
    const int madeHereBefore = m_canvas->newSizeTexturesMadeHere();
    const std::uint64_t readBefore = m_canvas->readBackBytes();
    std::vector<int> counted;
    QTimer eachTurn;
    QObject::connect(&eachTurn, &QTimer::timeout, [&] { counted.push_back(m_canvas->newSizeTexturesMadeHere()); });
    eachTurn.start(0);

    m_canvas->resize(900, 700);
    QCOMPARE(framebufferWidth(*m_canvas), 640 * dpr);
    // Read back once it is drawn: nothing is drawn at the old size meanwhile.
    QTRY_VERIFY(m_canvas->readBackBytes() > readBefore);
    QCOMPARE(m_canvas->picturesMade() - madeBefore, pictures);
    eachTurn.stop();
    counted.push_back(m_canvas->newSizeTexturesMadeHere());
    if (onWorkers) {
        QCOMPARE(m_canvas->newSizeTexturesMadeHere(), madeHereBefore);
    } else {
        // The framebuffer and its resolved picture besides the canvas's own.
        QVERIFY(m_canvas->newSizeTexturesMadeHere() - madeHereBefore >= pictures + 2);
        for (std::size_t i = 1; i < counted.size(); ++i)
            QVERIFY2(counted[i] - counted[i - 1] <= 1,
                     qPrintable(QStringLiteral("turn %1 made %2 textures").arg(i).arg(counted[i] - counted[i - 1])));
    }
    QCOMPARE(framebufferWidth(*m_canvas), 900 * dpr);
    QCOMPARE(shownLikeWhole(*m_canvas), QString());
}

void TestCanvasResize::sizeChangedWhileItsBuffersAreMade_data()
{
    QTest::addColumn<bool>("onWorkers");
    QTest::addColumn<bool>("grabbed");
    QTest::newRow("on a worker, resized again") << true << false;
    QTest::newRow("on a worker, grabbed at the new size") << true << true;
    QTest::newRow("here, resized again") << false << false;
    QTest::newRow("here, grabbed at the new size") << false << true;
}

// While the buffers of a new size are under way, the window is resized again (they are of no use any
// more), or a grab draws at the new size at once: the picture that follows is of the size the canvas
// has, the whole picture of the scene there, and the canvas's own pictures of the size are made once.
void TestCanvasResize::sizeChangedWhileItsBuffersAreMade()
{
    QFETCH(bool, onWorkers);
    QFETCH(bool, grabbed);
    const TextureWorkers workers(onWorkers);
    QVERIFY(showFitted(m_canvas, crowdedLayout()));
    const int dpr = int(m_canvas->devicePixelRatio());
    const int madeBefore = m_canvas->picturesMade();
    const std::uint64_t readBefore = m_canvas->readBackBytes();

    resizeAndAsk(*m_canvas, QSize(900, 700));
    QImage first;
    if (grabbed) {
        first = m_canvas->grabFramebuffer();
        QCOMPARE(first.size(), QSize(900, 700) * dpr);
    } else {
        resizeAndAsk(*m_canvas, QSize(700, 520));
    }
    const QSize size = grabbed ? QSize(900, 700) : QSize(700, 520);
    QTRY_VERIFY(m_canvas->readBackBytes() > readBefore);
    // Whatever was still coming for a size has come and gone.
    QTest::qWait(300);
    QCOMPARE(framebufferWidth(*m_canvas), size.width() * dpr);
    QCOMPARE(m_canvas->picturesMade() - madeBefore, 2);
    QCOMPARE(shownLikeWhole(*m_canvas, grabbed ? first : QImage()), QString());
}

// The context is lost while a worker makes the buffers of a new size: the canvas lets them go with it,
// makes a new context and shows the whole picture of the scene at the new size.
void TestCanvasResize::contextLostWhileNewSizeBuffersAreMade()
{
    QVERIFY(showFitted(m_canvas, crowdedLayout()));
    const int dpr = int(m_canvas->devicePixelRatio());
    LossReport report(*m_canvas);
    QSignalSpy dropped(m_canvas->context(), &QOpenGLContext::aboutToBeDestroyed);
    const std::uint64_t readBefore = m_canvas->readBackBytes();

    resizeAndAsk(*m_canvas, QSize(900, 700));
    report.lost = true;
    QTRY_COMPARE(dropped.size(), 1);
    QTRY_VERIFY(m_canvas->context() && m_canvas->readBackBytes() > readBefore);
    QCOMPARE(m_canvas->drawingFailure(), OffscreenGlWidget::DrawingFailure::None);
    QCOMPARE(framebufferWidth(*m_canvas), 900 * dpr);
    QCOMPARE(shownLikeWhole(*m_canvas), QString());
}

void TestCanvasResize::firstPictureShownOnceDrawn_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("nothing") << Meanwhile::Nothing;
    QTest::newRow("resized again") << Meanwhile::ResizedAgain;
    QTest::newRow("context lost") << Meanwhile::ContextLost;
    QTest::newRow("selection changed") << Meanwhile::SelectionChanged;
    QTest::newRow("grabbed") << Meanwhile::Grabbed;
}

// The first picture at a new size is handed to the driver whole and read back only once the driver
// says it is drawn, the last picture shown meanwhile. Meanwhile the size changes again (the picture
// is dropped unread, and the next size's follows), the context is lost (a new one draws the picture),
// the selection changes (the picture shown has it) or a grab draws the picture at once (the one in
// flight is dropped unread): the picture shown in the end is the whole one of the scene at the size
// the canvas has, read back once.
void TestCanvasResize::firstPictureShownOnceDrawn()
{
    QFETCH(Meanwhile, meanwhile);
    QVERIFY(showFitted(m_canvas, crowdedLayout()));
    const int dpr = int(m_canvas->devicePixelRatio());
    QTest::qWait(50);
    const QImage last = m_canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PictureInFlightHold hold;
    LossReport report(*m_canvas);
    QSignalSpy dropped(m_canvas->context(), &QOpenGLContext::aboutToBeDestroyed);
    const std::uint64_t readBefore = m_canvas->readBackBytes();

    resizeAndAsk(*m_canvas, QSize(900, 700));
    QTRY_VERIFY(m_canvas->pictureInFlight());
    QTest::qWait(100);
    QVERIFY(m_canvas->pictureInFlight());
    QCOMPARE(m_canvas->readBackBytes(), readBefore);
    const QImage meanwhileShown = m_canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(meanwhileShown.size(), QSize(900, 700) * dpr);
    QCOMPARE(difference(meanwhileShown.copy(QRect(QPoint(0, 0), last.size())), last), QString());

    QSize size(900, 700);
    QImage grabbed;
    switch (meanwhile) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::ResizedAgain:
        size = QSize(700, 520);
        resizeAndAsk(*m_canvas, size);
        break;
    case Meanwhile::ContextLost:
        report.lost = true;
        QTRY_COMPARE(dropped.size(), 1);
        break;
    case Meanwhile::SelectionChanged:
        m_canvas->setSelection({m_canvas->scene().lamps()[3].id}, false);
        break;
    case Meanwhile::Grabbed:
        grabbed = m_canvas->grabFramebuffer();
        QCOMPARE(grabbed.size(), size * dpr);
        QVERIFY(!m_canvas->pictureInFlight());
        break;
    }
    hold.held = false;
    QTRY_VERIFY(m_canvas->readBackBytes() > readBefore && !m_canvas->pictureInFlight());
    // Whatever was still coming has come and gone.
    QTest::qWait(300);
    QVERIFY(m_canvas->context());
    QCOMPARE(m_canvas->drawingFailure(), OffscreenGlWidget::DrawingFailure::None);
    QCOMPARE(framebufferWidth(*m_canvas), size.width() * dpr);
    if (meanwhile != Meanwhile::SelectionChanged)
        QCOMPARE(m_canvas->readBackBytes() - readBefore, pictureBytes(*m_canvas, size));
    QCOMPARE(shownLikeWhole(*m_canvas, grabbed), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasResize>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasresize.moc"
