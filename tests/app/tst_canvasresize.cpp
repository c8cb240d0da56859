// The canvas at a new size: the first picture there is the one a whole drawing gives, and the
// framebuffer made for it holds only what its pictures draw with (no depth or stencil unless a
// painter draws over the picture, and then only while it does).
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

// What the framebuffer the canvas draws its pictures into has attached at `point` (GL_NONE when
// nothing).
GLint attachedAt(LightCanvasWidget& canvas, GLenum point)
{
    canvas.makeCurrent();
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas.defaultFramebufferObject());
    GLint type = GL_NONE;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    canvas.doneCurrent();
    return type;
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

namespace {
int runTests(int argc, char** argv)
{
    return runCanvasTests<TestCanvasResize>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvasresize.moc"
