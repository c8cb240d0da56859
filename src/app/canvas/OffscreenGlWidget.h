// A widget that draws with OpenGL off screen and shows the finished picture as a plain widget does.
#pragma once

#include <QImage>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>
#include <qopengl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObjectFormat;
class QOpenGLPaintDevice;
class QPainter;

namespace orvane {

class CanvasTextureMaker;

// The canvas's OpenGL host. A window that holds a QOpenGLWidget is composed through OpenGL as a
// whole, and swapped whole, for every small change anywhere in it (a blinking caret, a scrolling
// title, a progress bar): with a software driver that kept a core busy in an idle window. This widget
// draws with a context of its own into a framebuffer of its own (multisampled when its format asks,
// then resolved), reads the finished picture back and paints it like any other widget, so the window
// stays a plain raster window whose small changes cost what they change.
//
// The flow is a QOpenGLWidget's: initializeGL() once per context, resizeGL() when the size changes,
// paintGL() with the widget's framebuffer bound (a QPainter on the widget during paintGL() draws into
// it), makeCurrent()/doneCurrent() around OpenGL work elsewhere. Only update() asks for a new
// picture; any other repaint (an expose, a widget over it, QWidget::grab()) shows the last one.
//
// Its framebuffers are plain framebuffer objects around picture textures (CanvasPictureTexture):
// at a size not drawn at before, a worker makes those textures, and the owner's own of that size,
// where the driver draws on the processor (CanvasTextureMaker), while paints show the last picture.
//
// Where the driver draws on the processor, the first picture at a new size is handed to the driver
// and shown once the driver says it is drawn (a fence, looked at from the event loop), the last
// picture shown meanwhile: the driver draws on threads of its own, and only a copy or read of what
// it has not drawn yet waits for it, on the thread that asks.
//
// A picture costs what changed in it: paintGL() may say which part of the framebuffer it changed
// (setPictureDamage()), and only that part is read back, with its rows turned top first on the GPU
// (read top first where the driver can, copied upside down into a framebuffer of its own elsewhere),
// and repainted.
class OffscreenGlWidget : public QWidget {
    Q_OBJECT
public:
    explicit OffscreenGlWidget(QWidget* parent = nullptr);
    ~OffscreenGlWidget() override;

    // The format asked for (the default format when the widget was made); set before the first picture.
    QSurfaceFormat format() const { return m_format; }
    void setFormat(const QSurfaceFormat& format) { m_format = format; }
    // The format of the widget's context: the format asked for, without samples, depth or stencil
    // (the pictures are drawn into framebuffers of their own).
    QSurfaceFormat contextFormat() const;
    // The framebuffer pictures are drawn into, with `samples` (none when 0), colours only: its depth
    // and stencil are made only once a QPainter paints into it (see setDepthStencilAttached()).
    static QOpenGLFramebufferObjectFormat pictureFormat(int samples);
    // Null until OpenGL is set up (at the first picture or grab).
    QOpenGLContext* context() const;
    bool isValid() const { return m_initialized; }
    // Why the widget cannot draw: no context could be made, the one made is older than the format
    // asks for, or the owner could not set up what it draws with in it. The widget then shows why,
    // and what to install, in place of pictures; it never stops the program.
    enum class DrawingFailure { None, NoContext, OldContext, SetupFailed };
    DrawingFailure drawingFailure() const { return m_failure; }
    // The text shown in place of pictures (empty while the widget can draw), in the current language.
    QString drawingFailureText() const;
    // Makes the contexts of every widget from now on instead of the platform (none: the platform's
    // again); a maker that returns none stands for a machine without OpenGL.
    using ContextMaker = std::function<std::unique_ptr<QOpenGLContext>(const QSurfaceFormat& format)>;
    static void setContextMaker(ContextMaker maker);
    static bool hasContextMaker();
    // Whether a context was lost, besides what the context itself reports of a reset (none: only
    // that); tests stand in for a driver's reset with it.
    using LossProbe = std::function<bool(QOpenGLContext* context)>;
    static void setLossProbe(LossProbe probe);
    // Makes the context current and binds the widget's framebuffer, of the widget's device size.
    void makeCurrent();
    void doneCurrent();
    // The framebuffer paintGL() draws into (0 before OpenGL is set up).
    unsigned defaultFramebufferObject() const;
    // Draws a new picture now and returns it (null without OpenGL); the screen shows it next.
    QImage grabFramebuffer();
    // Asks for a new picture: drawn at the next turn of the event loop, and the part that changed
    // repainted. The other overloads only repaint the last picture.
    void update();
    using QWidget::update;
    // The bytes read back from OpenGL since the widget was made.
    std::uint64_t readBackBytes() const { return m_readBackBytes; }
    // How many textures of new sizes (the framebuffers' and the owner's) this thread made ahead of the
    // first pictures there since the widget was made; a worker made the others.
    int newSizeTexturesMadeHere() const { return m_newSizeTexturesMadeHere; }
    // Whether a picture is under way in turns of its own, or handed to the driver, and not shown yet
    // (see prepareAhead() and drawAhead()).
    bool pictureInFlight() const { return m_inFlight.has_value(); }
    // Whether the depth and stencil of the framebuffer's size are made.
    bool depthStencilMade() const { return m_depthStencil != 0; }
    // The samples of the framebuffer pictures are drawn into (0 before OpenGL is set up).
    int pictureSamples() const { return m_samples; }
    // Whether the driver's drawing of a picture in flight counts as done, besides its fence having
    // signalled (none: the fence alone); tests hold a picture in flight with it.
    using DrawnProbe = std::function<bool(QOpenGLContext* context)>;
    static void setDrawnProbe(DrawnProbe probe);
    // Whether the driver's reading of rows top first may be used (on by default; off turns the rows
    // with a copy on the GPU, as drivers without it do).
    static void setPackInvertAllowed(bool allowed);
    // Whether the textures of a new size may be made on workers where the driver draws on the
    // processor (on by default; off makes them on this thread, one a turn of the event loop, as where
    // they cannot be). Read when a context makes its first new size.
    static void setTextureWorkersAllowed(bool allowed);

Q_SIGNALS:
    // A new picture reached the screen (painted into the window).
    void frameSwapped();

protected:
    virtual void initializeGL() {}
    // A context of `format` made ahead (created, not current anywhere, of this thread) to use instead
    // of making one at the first picture; none by default.
    virtual std::unique_ptr<QOpenGLContext> takePreparedContext(const QSurfaceFormat& format);
    // Whether the context to be taken is still being made: a paint before the first picture then
    // shows none instead of waiting, and the owner asks for a picture with update() once it is made.
    virtual bool contextPending() const { return false; }
    virtual void resizeGL(int width, int height);
    virtual void paintGL() {}
    // For the first picture at a new size where the driver draws on the processor: draws, in a turn
    // of the event loop of its own, the costly part of the next paintGL() (what it then only copies),
    // with the widget's framebuffer of the new size bound; returns whether it drew anything. The
    // driver draws it on its own threads while the event loop goes on, and paintGL() follows once it
    // is drawn. Nothing by default.
    virtual bool drawAhead() { return false; }
    // Before drawAhead(), in a turn of the event loop of its own: work on the processor that
    // drawAhead() would otherwise do in its turn (what the picture draws, worked out for the new size),
    // so that input waits for one of them at a time; returns whether it did any, and drawAhead()
    // then follows at a later turn. Nothing by default.
    virtual bool prepareAhead() { return false; }
    // A picture texture of the owner's (see CanvasPictureTexture) made with the widget's framebuffers
    // ahead of the first picture at a new size: `purpose` is the owner's to tell them apart.
    struct SizeTexture {
        int purpose = 0;
        int samples = 0;
        unsigned texture = 0;
    };
    // The owner's textures of the widget's size to make ahead of the first picture at a new size,
    // without their names; asked with the context current and the widget's framebuffer (of the last
    // size) bound. None by default.
    virtual std::vector<SizeTexture> texturesForNewSize() { return {}; }
    // Hands them over, named, once made (the widget's framebuffer of the new size made current); the
    // owner lets go of them with releaseTextures().
    virtual void takeTexturesForNewSize(const std::vector<SizeTexture>& textures) { Q_UNUSED(textures); }
    // Deletes textures of the context that no framebuffer holds any more: on a worker where textures
    // are made there (their memory goes back there), otherwise at once (made current).
    void releaseTextures(std::vector<unsigned> textures);
    // Paints over the picture as it is shown, with a QPainter on the widget in its own coordinates:
    // what changes there needs no new picture (QWidget::update() of the part it covers is enough).
    virtual void paintOverPicture(QPainter& painter) { Q_UNUSED(painter); }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QPaintDevice* redirected(QPoint* offset) const override;

    // Makes the context (taking one made ahead) and calls initializeGL() and resizeGL(), unless that
    // was done already: what the first picture does first, for an owner that sets OpenGL up before
    // any picture. False without OpenGL.
    bool initialize();
    // For paintGL(): the picture differs from the last one only within `area` (device pixels, top row
    // first; empty when it is the same). Without it the whole picture counts as changed.
    void setPictureDamage(const QRect& area) { m_damage = area; }
    // For paintGL(): whether the framebuffer still holds the last picture drawn into it (false before
    // the first, once it was made again for another size, and in a new context).
    bool framebufferHoldsLastPicture() const { return m_pictureWhole; }
    // Takes the depth and stencil off the framebuffer (bound, made current) for drawing that needs
    // neither, and puts them back: a software driver makes the code of a draw for the framebuffer's
    // attachments, and code made for the colours alone elsewhere is then used as it is. Only a QPainter
    // over the picture uses them (it clips and fills paths with the stencil): they are made at the
    // first one for the framebuffer's size, attached while it paints and taken off after paintGL().
    void setDepthStencilAttached(bool attached);
    // Gives the framebuffer its depth and stencil outside a paint, for a painter that stands in for
    // one over the picture (the driver's code is made for the attachments the real one will meet);
    // taken off by setDepthStencilAttached(false) or at the end of the next paint.
    void attachDepthStencilOutsidePaint() { attachDepthStencil(true); }
    // Makes the depth and stencil of the framebuffer's size now, unattached, where they are not made
    // yet (context current): ahead of the first painter, in memory touched ahead. Returns whether
    // it made them.
    bool makeDepthStencil();
    // Whether the picture is multisampled and its depth and stencil are not made yet: a software
    // driver's clear of them is worth taking ahead of the first painter.
    bool depthStencilLacking() const { return m_samples > 0 && m_depthStencil == 0; }
    // For initializeGL(): the context cannot draw what the owner needs. It is dropped and the widget
    // shows `failure` from now on.
    void failDrawing(DrawingFailure failure);

private:
    class PaintDevice;
    // A framebuffer of the widget's size around a picture texture.
    struct Target {
        unsigned framebuffer = 0;
        unsigned texture = 0;
    };
    // The textures of a size not drawn at before, as they are made.
    struct NewSize {
        QSize size;
        std::vector<SizeTexture> textures; // the widget's own first (purpose below 0), then the owner's
        std::size_t made = 0;              // made so far on this thread
        bool onWorker = false;             // asked of the texture maker
    };
    // Where the picture is read from: the framebuffer, its first row as OpenGL counts them, and how
    // its rows come.
    struct ReadSource {
        unsigned framebuffer = 0;
        int y = 0;
        bool packInvert = false;
        bool turned = false;
    };
    // Where a picture's drawing or its reading back stands while the driver draws it.
    struct PictureInFlight {
        enum class Stage { Prepared, DrawnAhead, Resolved };
        Stage stage = Stage::DrawnAhead;
        QSize size;
        GLsync fence = nullptr;
        QRect area;        // to read back, once resolved
        ReadSource source; // read from, once resolved
    };
    // Draws a picture and reads it back; false without OpenGL. A picture in flight gives way to it.
    bool render();
    // What every picture does before paintGL(): OpenGL set up and current, resizeGL() told.
    bool beginPicture();
    // Calls paintGL(); the part to read back, none when the context went meanwhile.
    std::optional<QRect> drawPicture();
    // The picture read back is the widget's.
    void pictureRead();
    // Whether the next picture is handed to the driver and shown once drawn: the first at a new size
    // where the driver draws on the processor.
    bool drawsInFlight();
    // Hands it to the driver (see drawAhead()); shown once it is drawn.
    void startPictureInFlight();
    // drawAhead() of the picture in flight, and what follows it.
    void drawAheadInFlight();
    // What every step of the picture in flight after the first does first (see beginPicture()); the
    // picture is let go where that fails.
    bool continuePictureInFlight();
    // paintGL() and the resolving of the picture for reading, handed to the driver.
    void drawPictureInFlight();
    // Looks at the fence of the picture in flight (every millisecond, from the event loop) and takes
    // the next step once the driver signalled it.
    void pollPictureInFlight();
    // Hands what is asked so far to the driver with a fence to poll.
    void fencePictureInFlight(PictureInFlight::Stage stage);
    // Lets a picture in flight go (made current, where its fence is deleted).
    void dropPictureInFlight();
    // Makes the framebuffers fit the device size; returns whether they were (re)made.
    bool fitFramebuffers();
    // Makes a framebuffer around `texture` (taken; 0 makes none); false when it is incomplete.
    bool makeTarget(Target& target, unsigned texture, int samples);
    // Lets the framebuffers and the depth and stencil go (made current).
    void releaseTargets();
    void releaseTarget(Target& target);
    // Makes the context current (false when it is lost), without the framebuffers.
    bool makeContextCurrent();
    // At a size not drawn at before, a software driver makes and clears every buffer of that size as
    // it is made: tens of megabytes each for a large window, which in one turn held input up for
    // hundreds of milliseconds. The framebuffers and then the owner's buffers are made one a turn of
    // the event loop instead, the last picture shown meanwhile, and the first picture at the size
    // follows them. Whether that is under way for a paint (and asks for the next turn).
    bool preparingNewSize();
    void makeNextForNewSize();
    // Lets the textures of a new size under way go.
    void dropNewSize();
    // The textures the size `size` needs: the widget's own, then the owner's.
    NewSize newSizeTextures(QSize size);
    // The texture maker's textures of `size` came (none when it could not make them).
    void newSizeTexturesMade(QSize size, std::vector<unsigned> textures);
    // The textures of the new size are all made: the framebuffers and the owner take them.
    void takeNewSizeTextures();
    // Has a worker make (and touch) the picture of `size` that the first picture there is read into.
    void makePictureAhead(QSize size);
    // The maker of textures on workers, made with the first size prepared where the driver draws on
    // the processor; null elsewhere.
    CanvasTextureMaker* textureMaker();
    // Gives the framebuffer its depth and stencil for a QPainter (made at the first need), and takes
    // them off again once paintGL() has returned.
    void attachDepthStencil(bool outsidePaint = false);
    void detachDepthStencil();
    void releaseDepthStencil();
    // Reads `area` of the picture back into m_picture (device pixels, top row first).
    void readBack(const QRect& area);
    // Its two halves: the picture resolved and turned for reading, handed to the driver; and read.
    ReadSource prepareRead(const QRect& area);
    void readPrepared(const QRect& area, const ReadSource& source);
    // Draws the picture asked for by update() and repaints what changed, unless a paint comes first.
    void renderAsked();
    // Repaints what the picture just drawn changed; with nothing changed, says it is on the screen.
    void showRendered();
    // The widget's part (logical pixels) that shows `deviceArea` of the picture.
    QRect shownArea(const QRect& deviceArea) const;
    void paintFailure(QPainter& painter);
    // A context that reports itself lost is dropped with what was made in it; the next picture makes
    // another and sets it up again. During paintGL() a painter may be drawing into the paint device:
    // the context then goes once paintGL() has returned.
    void contextLost();
    void dropContext();
    QSize deviceSize() const;

    QSurfaceFormat m_format;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_firstContext; // the first context, once dropped
    Target m_framebuffer;                           // drawn into, with m_samples
    Target m_resolved;                              // multisampled pictures resolved, to read
    Target m_turned;                                // rows turned top first, without pack invert
    QSize m_targetSize;                             // of the framebuffers (empty while there are none)
    int m_samples = 0;                              // of the pictures, as the driver makes them
    std::unique_ptr<CanvasTextureMaker> m_textureMaker;
    bool m_textureMakerTried = false;
    std::optional<NewSize> m_newSize;
    std::unique_ptr<PaintDevice> m_paintDevice;
    // A depth and stencil renderbuffer of the framebuffer's size and samples, once a painter needed it;
    // whether it is attached, and whether setDepthStencilAttached(false) took it off until put back.
    unsigned m_depthStencil = 0;
    bool m_depthStencilAttached = false;
    bool m_depthStencilTaken = false;
    QImage m_picture;
    QImage m_nextPicture; // of the new size, made ahead for the first picture there
    bool m_initialized = false;
    DrawingFailure m_failure = DrawingFailure::None;
    QString m_contextVersion; // of a context too old to draw with
    bool m_inPaintGL = false;
    bool m_dropping = false;
    bool m_lost = false;  // lost during paintGL(), dropped after it
    bool m_dirty = true;  // update() asked for a new picture
    bool m_fresh = false; // a picture drawn since the last one painted
    // The device size resizeGL() was last told of: it is owed while the framebuffers are of another.
    QSize m_toldSize;
    bool m_packInvert = false;
    bool m_renderAsked = false;    // a renderAsked() is on its way
    bool m_sizeStepAsked = false;  // a makeNextForNewSize() is on its way
    QSize m_preparedSize;          // the last size drawn at or made ready for
    bool m_pictureWhole = false;   // m_picture holds the framebuffer's whole picture
    std::optional<QRect> m_damage; // what paintGL() said it changed
    QRect m_readBack;              // what the last picture read back
    std::optional<PictureInFlight> m_inFlight;
    QTimer m_fencePoll;
    std::uint64_t m_readBackBytes = 0;
    int m_newSizeTexturesMadeHere = 0;
};

} // namespace orvane
