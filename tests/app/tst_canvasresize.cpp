// The canvas at a new size: the first picture there is the one a whole drawing gives, the buffers of
// the size are made one a turn of the event loop before it (the last picture shown meanwhile), and
// the framebuffer made for it holds only what its pictures draw with (no depth or stencil unless a
// painter draws over the picture, and then only while it does).
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTest>
#include <QTimer>

#include <memory>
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
        gl->glBindTexture(GL_TEXTURE_2D, GLuint(name));
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    return width;
}

enum class Shown { Sparse, Crowded, SparseSelected, SparseWithPathDraft };

} // namespace

Q_DECLARE_METATYPE(Shown)

class TestCanvasResize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void newSizeDrawsOnlyWhatItNeeds_data();
    void newSizeDrawsOnlyWhatItNeeds();
    void newSizeBuffersComeOnePerTurn_data();
    void newSizeBuffersComeOnePerTurn();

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

void TestCanvasResize::newSizeBuffersComeOnePerTurn_data()
{
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<int>("pictures");
    QTest::newRow("lamps several pixels wide: the kept picture") << Shown::Sparse << 1;
    QTest::newRow("lamps below a pixel: the kept picture and the picture of top lamps") << Shown::Crowded << 2;
}

// The window is resized to a size not drawn at before: the resize itself makes no framebuffer, and
// the framebuffers and the canvas's pictures of the new size come in turns of the event loop of
// their own, one each (every turn counts the pictures made by then), before the first picture
// there, which is the whole picture of the scene at that size.
void TestCanvasResize::newSizeBuffersComeOnePerTurn()
{
    QFETCH(Shown, shown);
    QFETCH(int, pictures);
    QVERIFY(showFitted(m_canvas, shown == Shown::Crowded ? crowdedLayout() : sparseLayout()));
    const int dpr = int(m_canvas->devicePixelRatio());
    QCOMPARE(framebufferWidth(*m_canvas), 640 * dpr);
    const int madeBefore = m_canvas->picturesMade();
    const std::uint64_t readBefore = m_canvas->readBackBytes();
    std::vector<int> counted;
    QTimer eachTurn;
    QObject::connect(&eachTurn, &QTimer::timeout, [&] { counted.push_back(m_canvas->picturesMade()); });
    eachTurn.start(0);

    m_canvas->resize(900, 700);
    QCOMPARE(framebufferWidth(*m_canvas), 640 * dpr);
    // Read back once it is drawn: nothing is drawn at the old size meanwhile.
    QTRY_VERIFY(m_canvas->readBackBytes() > readBefore);
    QCOMPARE(m_canvas->picturesMade() - madeBefore, pictures);
    eachTurn.stop();
    counted.push_back(m_canvas->picturesMade());
    for (std::size_t i = 1; i < counted.size(); ++i)
        QVERIFY2(counted[i] - counted[i - 1] <= 1,
                 qPrintable(QStringLiteral("turn %1 made %2 pictures").arg(i).arg(counted[i] - counted[i - 1])));
    QCOMPARE(framebufferWidth(*m_canvas), 900 * dpr);
    const QImage shownPicture = m_canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    m_canvas->redrawScene();
    const QImage whole = m_canvas->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(difference(shownPicture, whole), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasResize>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasresize.moc"
