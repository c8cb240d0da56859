// The canvas's OpenGL host: a new picture only when update() asks for one, a QPainter during paintGL()
// drawing over the OpenGL picture, multisampled pictures resolved, the picture at the widget's size
// after a resize (with the owner's textures of that size made before it), and a grab of the window
// showing the picture with a widget laid over it; the first picture at a new size shown once the
// driver has drawn it.
#include "app/canvas/OffscreenGlWidget.h"
#include "tst_pictureinflight_support.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <QScopeGuard>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "support/GlDriverPin.h"

using namespace orvane;

namespace {

// Clears to blue and, when asked, paints a red square with a QPainter or an antialiased wedge; with
// `ownTexture`, has a texture of its own of each new size made, which it clears to green.
class ProbeGlWidget : public OffscreenGlWidget, protected QOpenGLFunctions {
public:
    using OffscreenGlWidget::OffscreenGlWidget;
    int initializations = 0;
    int resizes = 0;
    int paints = 0;
    QSize resizedTo;
    bool square = false;
    bool wedge = false;
    bool ownTexture = false;
    // Of each texture taken: its width, and its first pixel once cleared (0 where it could not be).
    std::vector<std::pair<GLint, QRgb>> taken;
    int pictureWidthAtTake = 0;
    // With `prepares`, each first picture at a new size has work done ahead of its drawing
    // (prepareAhead()).
    bool prepares = false;
    int prepared = 0;
    bool painting = false; // within a paint event
    bool drawnWhilePainting = false;

protected:
    bool prepareAhead() override
    {
        if (!prepares)
            return false;
        ++prepared;
        return true;
    }
    void paintEvent(QPaintEvent* event) override
    {
        painting = true;
        OffscreenGlWidget::paintEvent(event);
        painting = false;
    }
    std::vector<SizeTexture> texturesForNewSize() override
    {
        if (!ownTexture)
            return {};
        return {{7, 0, 0}};
    }
    void takeTexturesForNewSize(const std::vector<SizeTexture>& textures) override
    {
        QOpenGLExtraFunctions* gl = context()->extraFunctions();
        pictureWidthAtTake = width();
        for (const SizeTexture& texture : textures) {
            GLint textureWidth = 0;
            gl->glBindTexture(GL_TEXTURE_2D, texture.texture);
            gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            GLuint framebuffer = 0;
            gl->glGenFramebuffers(1, &framebuffer);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.texture, 0);
            QRgb pixel = 0;
            if (texture.purpose == 7 && gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
                gl->glClearColor(0, 1, 0, 1);
                gl->glClear(GL_COLOR_BUFFER_BIT);
                std::uint8_t rgba[4] = {};
                gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
                pixel = qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            gl->glDeleteFramebuffers(1, &framebuffer);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
            taken.emplace_back(textureWidth, pixel);
            releaseTextures({texture.texture});
        }
    }
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        ++initializations;
    }
    void resizeGL(int width, int height) override
    {
        ++resizes;
        resizedTo = QSize(width, height);
    }
    void paintGL() override
    {
        ++paints;
        drawnWhilePainting = painting;
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (!square && !wedge)
            return;
        QPainter painter(this);
        if (square)
            painter.fillRect(QRect(10, 10, 20, 20), Qt::red);
        if (wedge) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawPolygon(QPolygonF({QPointF(5, 5), QPointF(150, 40), QPointF(20, 100)}));
        }
    }
};

QSet<QRgb> colours(const QImage& image)
{
    QSet<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found.insert(image.pixel(x, y));
    return found;
}

// Shows the probe as a window of its own until its first picture is on the screen; `frames` counts
// the pictures shown from then on too.
bool showUntilFirstFrame(ProbeGlWidget& probe, int& frames)
{
    QObject::connect(&probe, &OffscreenGlWidget::frameSwapped, &probe, [&frames] { ++frames; });
    probe.show();
    return QTest::qWaitForWindowExposed(&probe) && QTest::qWaitFor([&frames] { return frames > 0; });
}

} // namespace

class TestOffscreenGlWidget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only update() asks for a new picture: a repaint that nothing in it asked for (an expose, a
    // widget over it) shows the last one without drawing.
    void drawsOnlyWhenAsked()
    {
        QWidget window;
        window.resize(240, 180);
        auto* probe = new ProbeGlWidget(&window);
        probe->setGeometry(20, 20, 160, 120);
        int frames = 0;
        connect(probe, &OffscreenGlWidget::frameSwapped, this, [&frames] { ++frames; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(frames > 0);
        QCOMPARE(probe->initializations, 1);
        QVERIFY(probe->context());
        QVERIFY(probe->defaultFramebufferObject() != 0);
        QTest::qWait(200);
        const int paints = probe->paints;
        frames = 0;
        static_cast<QWidget*>(probe)->update();
        probe->repaint();
        window.repaint();
        QTest::qWait(200);
        QCOMPARE(probe->paints, paints);
        QCOMPARE(frames, 0);
        probe->update();
        QTRY_COMPARE(frames, 1);
        QCOMPARE(probe->paints, paints + 1);
        QCOMPARE(probe->initializations, 1);
    }

    // What a QPainter paints during paintGL() lands over the OpenGL picture, opaque, in the widget's
    // device pixels.
    void painterDrawsOverThePicture()
    {
        ProbeGlWidget probe;
        probe.resize(160, 120);
        probe.square = true;
        const QImage picture = probe.grabFramebuffer();
        QCOMPARE(picture.size(), probe.size() * probe.devicePixelRatio());
        const qreal ratio = probe.devicePixelRatio();
        QCOMPARE(picture.pixelColor(QPoint(15, 15) * ratio), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(QPoint(100, 80) * ratio), QColor(Qt::blue));
        // The top row is the top of the widget.
        QCOMPARE(picture.pixelColor(QPoint(15, 9) * ratio), QColor(Qt::blue));
        QCOMPARE(picture.pixelColor(QPoint(15, 10) * ratio), QColor(Qt::red));
        QCOMPARE(probe.paints, 1);
    }

    void multisampledPicturesAreResolved_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("four samples") << 4;
        QTest::newRow("none") << 0;
    }

    // A multisampled picture is resolved before it is read: the antialiased edge of a wedge shows
    // shades between its colour and the background's; without samples it has none.
    void multisampledPicturesAreResolved()
    {
        QFETCH(int, samples);
        ProbeGlWidget probe;
        QSurfaceFormat format = probe.format();
        format.setSamples(samples);
        probe.setFormat(format);
        probe.resize(160, 120);
        probe.wedge = true;
        const QSet<QRgb> shades = colours(probe.grabFramebuffer());
        QVERIFY(shades.contains(qRgb(255, 255, 255)));
        QVERIFY(shades.contains(qRgb(0, 0, 255)));
        if (samples > 0)
            QVERIFY(shades.size() > 2);
        else
            QCOMPARE(shades.size(), 2);
    }

    // A resize is told to resizeGL() once, by the time of the next picture, which is of the new size.
    void resizeMakesTheNextPictureFit_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }
    void resizeMakesTheNextPictureFit()
    {
        QFETCH(bool, shown);
        ProbeGlWidget probe;
        probe.resize(160, 120);
        if (shown) {
            probe.show();
            QVERIFY(QTest::qWaitForWindowExposed(&probe));
        }
        QVERIFY(!probe.grabFramebuffer().isNull());
        QCOMPARE(probe.resizedTo, QSize(160, 120));
        const int resizes = probe.resizes;
        probe.resize(200, 90);
        const QImage picture = probe.grabFramebuffer();
        QCOMPARE(probe.resizes, resizes + 1);
        QCOMPARE(probe.resizedTo, QSize(200, 90));
        QCOMPARE(picture.size(), QSize(200, 90) * probe.devicePixelRatio());
    }

    void ownerTexturesOfANewSizeComeBeforeItsPicture_data()
    {
        QTest::addColumn<bool>("onWorkers");
        QTest::newRow("on a worker") << true;
        QTest::newRow("here") << false;
    }

    // At a size not drawn at before, the owner's textures of that size (made on a worker, or here)
    // are handed over before the first picture there, in the widget's context and ready to draw
    // into; the picture then is of the new size.
    void ownerTexturesOfANewSizeComeBeforeItsPicture()
    {
        QFETCH(bool, onWorkers);
        OffscreenGlWidget::setTextureWorkersAllowed(onWorkers);
        const auto allowAgain = qScopeGuard([] { OffscreenGlWidget::setTextureWorkersAllowed(true); });
        ProbeGlWidget probe;
        probe.ownTexture = true;
        probe.resize(160, 120);
        int frames = 0;
        QVERIFY(showUntilFirstFrame(probe, frames));
        QVERIFY(probe.taken.empty());
        const int paints = probe.paints;

        probe.resize(200, 150);
        QTRY_VERIFY(probe.paints > paints && frames > 1);
        const qreal ratio = probe.devicePixelRatio();
        QCOMPARE(probe.taken.size(), std::size_t(1));
        QCOMPARE(probe.taken[0].first, GLint(200 * ratio));
        QCOMPARE(probe.taken[0].second, qRgba(0, 255, 0, 255));
        QCOMPARE(probe.pictureWidthAtTake, 200);
        QCOMPARE(probe.paints, paints + 1);
        QCOMPARE(probe.grab().toImage().pixelColor(QPoint(100, 75) * ratio), QColor(Qt::blue));
    }

    void firstPictureAtANewSizeIsShownOnceDrawn_data()
    {
        QTest::addColumn<bool>("updated");
        QTest::addColumn<bool>("prepares");
        QTest::newRow("shown once drawn") << false << false;
        QTest::newRow("update() meanwhile") << true << false;
        QTest::newRow("work ahead in a turn of its own") << false << true;
        QTest::newRow("work ahead, update() meanwhile") << true << true;
    }

    // The first picture at a size not drawn at before is drawn, handed to the driver and read back
    // only once the driver says it is drawn; the last picture is shown meanwhile, and nothing else is
    // drawn. An update() meanwhile asks for the picture after it, which follows. Work the owner does
    // ahead of the drawing has the turn of the paint that asked for the picture, and the drawing
    // follows at a later one.
    void firstPictureAtANewSizeIsShownOnceDrawn()
    {
        QFETCH(bool, updated);
        QFETCH(bool, prepares);
        canvastest::PictureInFlightHold hold;
        ProbeGlWidget probe;
        probe.resize(160, 120);
        int frames = 0;
        QVERIFY(showUntilFirstFrame(probe, frames));
        QTest::qWait(50);
        const int paints = probe.paints;
        const int framesBefore = frames;
        const std::uint64_t readBefore = probe.readBackBytes();
        const qreal ratio = probe.devicePixelRatio();

        probe.square = true;
        probe.prepares = prepares;
        probe.resize(200, 150);
        QTRY_VERIFY(probe.pictureInFlight());
        QTRY_COMPARE(probe.paints, paints + 1);
        QCOMPARE(probe.prepared, prepares ? 1 : 0);
        QCOMPARE(probe.drawnWhilePainting, !prepares);
        if (updated) {
            probe.wedge = true;
            probe.update();
        }
        QTest::qWait(100);
        QVERIFY(probe.pictureInFlight());
        QCOMPARE(probe.paints, paints + 1);
        QCOMPARE(probe.readBackBytes(), readBefore);
        QCOMPARE(frames, framesBefore);
        const QImage meanwhile = probe.grab().toImage();
        QCOMPARE(meanwhile.pixelColor(QPoint(15, 15) * ratio), QColor(Qt::blue));
        QCOMPARE(meanwhile.pixelColor(QPoint(180, 130) * ratio), QColor(Qt::black));

        hold.held = false;
        QTRY_VERIFY(!probe.pictureInFlight() && frames > framesBefore);
        QTRY_COMPARE(probe.paints, paints + (updated ? 2 : 1));
        QTRY_COMPARE(probe.grab().toImage().pixelColor(QPoint(60, 40) * ratio),
                     updated ? QColor(Qt::white) : QColor(Qt::blue));
        const QImage shown = probe.grab().toImage();
        if (!updated)
            QCOMPARE(shown.pixelColor(QPoint(25, 25) * ratio), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(QPoint(180, 130) * ratio), QColor(Qt::blue));
        QCOMPARE(probe.readBackBytes() - readBefore,
                 std::uint64_t(200 * ratio) * std::uint64_t(150 * ratio) * 4 * (updated ? 2 : 1));
    }

    // A grab of the window sees the picture, and a widget laid over it on top.
    void windowGrabShowsThePictureAndWhatLiesOverIt()
    {
        QWidget window;
        window.resize(240, 180);
        auto* probe = new ProbeGlWidget(&window);
        probe->setGeometry(20, 20, 160, 120);
        auto* overlay = new QLabel(&window);
        overlay->setAutoFillBackground(true);
        QPalette palette = overlay->palette();
        palette.setColor(QPalette::Window, Qt::green);
        overlay->setPalette(palette);
        overlay->setGeometry(100, 60, 30, 30);
        overlay->raise();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage grabbed = window.grab().toImage();
        const qreal ratio = grabbed.devicePixelRatio();
        QCOMPARE(grabbed.pixelColor(QPoint(40, 40) * ratio), QColor(Qt::blue));
        QCOMPARE(grabbed.pixelColor(QPoint(110, 70) * ratio), QColor(Qt::green));
        QVERIFY(grabbed.pixelColor(QPoint(5, 5) * ratio) != QColor(Qt::blue));
    }
};

ORVANE_TEST_MAIN(TestOffscreenGlWidget)
#include "tst_offscreenglwidget.moc"
