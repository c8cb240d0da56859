// The OpenGL design canvas: lamps, wiring, labels, grid, reference images and drafts of the
// current project, with selection, drag moves and view changes reported through signals.
#pragma once

#include "app/canvas/CanvasContextPreparation.h"
#include "app/canvas/CanvasDamage.h"
#include "app/canvas/CanvasGeometry.h"
#include "app/canvas/CanvasHaloCoverage.h"
#include "app/canvas/CanvasPictureState.h"
#include "app/canvas/CanvasScene.h"
#include "app/canvas/CanvasVertexUploader.h"
#include "app/canvas/OffscreenGlWidget.h"
#include "model/BezierPath.h"
#include "model/ProjectDocument.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QPointF>
#include <QRect>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QMatrix4x4;
class QPainter;

namespace orvane {

// Drawn off screen and shown as a plain widget (see OffscreenGlWidget). Never edits the project: it holds its own copy of the shown document (copies share their
// large blocks, so this is cheap) and asks for edits through signals; the owner answers by
// handing it the changed document.
class LightCanvasWidget : public OffscreenGlWidget, protected QOpenGLFunctions_3_3_Core {
    Q_OBJECT
public:
    enum class Tool { Select = 0, Pan = 1, BoxSelect = 2 };
    Q_ENUM(Tool)

    explicit LightCanvasWidget(QWidget* parent = nullptr);
    ~LightCanvasWidget() override;

    // Shows a copy of `document` (null shows nothing); ends a drag, clears frame colours and
    // the selection, brings the scene to it (writing only the lines that changed where it can)
    // and fits at the next chance.
    void setDocument(const ProjectDocument* document);
    // Building the scene of a document before it is shown, for example on the worker of an open,
    // so that showing it costs this thread no pass over its lamps. The builder shares nothing with
    // the widget (it builds for the current display mode) and may run on any thread. Once OpenGL is
    // set up, it also puts the scene's vertices into OpenGL buffers there, which the canvas then
    // takes with the scene.
    using SceneBuilder = std::function<std::unique_ptr<CanvasScene>(const ProjectDocument& document)>;
    SceneBuilder sceneBuilder() const;
    // Makes what that builder uploads through (a surface of the window system, made on this thread)
    // now, rather than at the first sceneBuilder(), for example while a file dialog shows before an
    // open. Nothing before OpenGL is set up; whether it is there.
    bool prepareVertexUploader();
    bool vertexUploaderMade() const { return m_vertexUploader != nullptr; }
    // The same for another display mode, for a swap after which that mode is shown.
    static SceneBuilder sceneBuilder(int mode);
    // Hands over a scene made by a scene builder. The next setDocument() takes it when it was built
    // from that document's blocks in the mode then shown, and drops it otherwise. With
    // `bringsItsMode` the scene may be of another mode, which it then brings with it: for a swap
    // that the caller follows at once by showing that mode.
    void offerScene(std::unique_ptr<CanvasScene> scene, bool bringsItsMode = false);
    // Drops an offered scene that no setDocument() took; returns whether there was one.
    bool withdrawOfferedScene();
    void setDisplayMode(int mode);
    void setTool(Tool tool);
    void setDrawingInput(bool on);
    // Shown only with exactly one colour per line lamp of the document; otherwise clears.
    void setFrameColors(const std::vector<Color>& colors);
    void clearFrameColors();
    void setDraftPreview(std::vector<QPointF> lamps, std::vector<QPointF> polyline, double radius);
    void setDraftPathNodes(std::vector<QPointF> nodes);
    void setBezierDraft(std::optional<BezierPath> draft, bool showHandles = true);
    std::vector<PointId> selectedIds() const;
    void setSelection(const std::vector<PointId>& ids, bool reveal);
    // Ends an unfinished drag and puts the dragged lamps back.
    void cancelDragPreview();

    double zoom() const { return m_view.zoom; }
    QPointF pan() const { return {m_view.panX, m_view.panY}; }
    int displayMode() const { return m_scene.mode(); }
    Tool tool() const { return m_tool; }
    bool drawingInput() const { return m_drawingInput; }
    // The drafts as last handed over.
    const std::vector<QPointF>& draftLamps() const { return m_draftLamps; }
    const std::vector<QPointF>& draftPolyline() const { return m_draftPolyline; }
    double draftRadius() const { return m_draftRadius; }
    const std::vector<QPointF>& draftPathNodes() const { return m_pathNodes; }
    const std::optional<BezierPath>& bezierDraft() const { return m_bezierDraft; }
    bool hasDocument() const { return m_document.has_value(); }
    const std::vector<Color>& frameColors() const { return m_scene.frameColors(); }
    const CanvasScene& scene() const { return m_scene; }
    // Largest point sprite OpenGL draws, in device pixels (96 until OpenGL is set up).
    float maximumPointDiameter() const { return m_maxPointDiameter; }

    // The canvas keeps its last picture of the scene: a repaint that nothing in the scene asked for
    // shows it again, and an edit draws again only where it changed. This draws the whole scene at
    // the next paint all the same.
    void redrawScene();
    // Where lamps are a device pixel or less, a whole picture draws only the lamp left on top of each
    // pixel and no segment that lamps cover (on by default; off draws every one, the same picture).
    void setLampThinning(bool on);
    bool lampThinning() const { return m_thinning.on; }
    // How the last paint came by the scene's picture.
    enum class SceneDraw { Kept, Partial, Whole };
    SceneDraw lastSceneDraw() const { return m_lastSceneDraw; }
    // A software OpenGL makes the code of each kind of draw (program, primitive, multisampling,
    // texture) at its first use, tens of milliseconds each. This draws one primitive of every kind a
    // picture of the scene uses, and a rubber band, off screen, one kind per turn of the event loop,
    // for example while a large project is read, so that its first picture and the first band drawn
    // over it do not also wait for that. Once per OpenGL context; nothing before the first paint,
    // unless a context is being made ahead (prepareFirstPicture()): it waits for that one and warms
    // it up. The shown picture stays as it was.
    void warmUpDrawing();
    // Makes the canvas's context on a worker, with the code of its first picture (see
    // CanvasContextPreparation), while the window is still being built. Paints until it is ready show
    // no picture (the window shows without waiting for it); the first picture then comes with that
    // context, and grabFramebuffer() waits for it. Before the first paint only; nothing where OpenGL
    // cannot be used on workers.
    void prepareFirstPicture();
    // Whether the current context is the one made ahead by prepareFirstPicture().
    bool contextMadeAhead() const { return m_madeAhead && m_madeAhead == context(); }
    // Whether every kind of draw has been warmed up in the current context.
    bool drawingWarmedUp() const { return m_warmUpStep == WarmUpDone; }
    // Whether a warm-up is under way: drawingWarmUpEnded() follows, done or given up.
    bool warmingUp() const { return m_warmUpStep >= 0; }
    // The memory the kept picture of the scene holds now.
    std::size_t keptPictureBytes() const;
    // The memory that the kept picture, the picture of top lamps and the painter's depth and stencil
    // of the widget's size still lack, as the driver takes it (0 before the first paint).
    std::size_t missingPictureBytes();
    // Makes those that are missing now, before the scene that needs them comes (a project opening):
    // in memory just touched ahead, each costs a clear instead of a fault of every page.
    void makePicturesAhead();
    // The same one picture at a time, for a turn of the event loop each: makes the next that is
    // missing and returns whether another still is (the thinning's lists follow the last).
    bool makeNextPictureAhead();
    // How often the storage of the kept picture or of the picture of top lamps was made: each once per
    // size of the widget (and context).
    int picturesMade() const { return m_kept.picturesMade; }
    // The pixels copied from the kept picture to the widget's picture since the canvas was made: a
    // picture copies only what it drew again, unless something was drawn over the last one.
    std::uint64_t keptPixelsCopied() const { return m_kept.pixelsCopied; }
    // How many device pixels the thinning's lists (the top lamp of each pixel, the picture of top
    // lamps) hold room for, and how often a picture had to make room in them itself (once per larger
    // widget size, unless makePicturesAhead() made them on a worker before).
    std::size_t thinningListPixels() const
    {
        return std::min(m_thinning.pixelTops.capacity(), m_thinning.topPicture.capacity());
    }
    int thinningListsMadeByPictures() const { return m_thinning.listsMadeByPictures; }
    // How often the segments of the thinning's lists were gathered for the driver: once per thinning
    // worked out, however many pictures draw them.
    int thinnedSegmentUploads() const { return m_thinning.segmentUploads; }
    // How many selection halos the last picture of the scene (whole or a part) drew as points: those
    // of lamps a pixel or less across are pixels of the picture of top lamps instead.
    std::size_t lastHaloPoints() const { return m_lastHaloPoints; }
    // Bytes of the scene's lamp vertices and of its selection flags this widget sent to the driver: a
    // selection change sends flags only, a byte per lamp at most.
    std::uint64_t lampVertexBytesUploaded() const { return m_gpu.lampVertexBytesUploaded; }
    std::uint64_t selectionBytesUploaded() const { return m_gpu.selectionBytesUploaded; }
    // The rubber band over the scene: a translucent fill in a dashed outline, without antialiasing.
    static void paintRubberBand(QPainter& painter, const QRectF& band, bool fill = true, bool outline = true);

public Q_SLOTS:
    void fitToContent();
    void clearSelection();

Q_SIGNALS:
    void selectionChanged(qsizetype count);
    void viewStatusChanged(const QString& status);
    void worldGesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers);
    void canvasKeyPressed(int key);
    void moveSelectedRequested(std::vector<PointId> ids, double dx, double dy);
    // A warm-up has ended: every kind of draw is ready (drawingWarmedUp()), or it was given up (no
    // OpenGL and none coming, a framebuffer that could not be made).
    void drawingWarmUpEnded();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Focus changes show nothing on the canvas: no repaint (window activation neither, see event()).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool contextPending() const override;
    std::unique_ptr<QOpenGLContext> takePreparedContext(const QSurfaceFormat& format) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    bool drawAhead() override;
    // The thinning's lists of the picture drawAhead() draws (see thinnedElements()).
    bool prepareAhead() override;
    // The kept picture and the picture of top lamps where a picture draws it; the thinning's lists
    // follow on a worker.
    std::vector<SizeTexture> texturesForNewSize() override;
    void takeTexturesForNewSize(const std::vector<SizeTexture>& textures) override;
    void paintOverPicture(QPainter& painter) override;

private:
    // Scene and view (LightCanvasWidget.cpp).
    void updateScene();
    void endDragWithoutRestore();
    const CanvasSettings* canvasSettings() const;
    const LayerSettings* layerSettings() const;

    // Interaction (LightCanvasInput.cpp).
    void startPanning(QPointF point);
    void startBox(QPointF point, Qt::KeyboardModifiers modifiers);
    void clickSelect(QPointF point, Qt::KeyboardModifiers modifiers);
    void updateDrag(QPointF point, Qt::KeyboardModifiers modifiers);
    void finishBox(QPointF point);
    void emitStatus(QPointF point);
    // The platform makes a cursor shape the first time a window shows it (on X11 it reads the
    // cursor theme's files) and keeps it: this has the shapes of the canvas's gestures made on a
    // window of its own that never shows, so that the first drag or pan does not wait for that.
    // Once per canvas.
    void prepareGestureCursors();
    QPointF toWorld(QPointF screen) const { return m_view.toWorld(screen); }

    // Rendering (LightCanvasRendering.cpp).
    bool createPrograms();
    bool createBuffers();
    // Points the vertex array of `buffer` at that buffer, with the attributes of its records.
    void attachVertexBuffer(int buffer);
    // Takes the buffers uploaded with the scene shown (see sceneBuilder()) and deletes those that
    // were uploaded for nothing; in the widget's context.
    void takeUploadedVertices();
    void releaseGpuResources();
    // The state every draw of the scene starts from: blending, point sizes from the program,
    // multisampling, no depth test, culling or scissor, the whole widget as the viewport.
    void setDrawState();
    bool overlayNeeded() const;
    bool lampOversized(const CanvasLamp& lamp) const;
    bool lampScreenSquareVisible(const CanvasLamp& lamp) const;
    // Uploads what changed; with `damage`, adds to it where the drawn scene changed and returns
    // false when too much changed to draw it again only there.
    bool uploadSceneVertices(CanvasWorldBox* damage = nullptr);
    // The halo under each selected lamp: a ring around it, never smaller than a fixed size, so a
    // selection shows at every zoom and on lamps of any colour. Its diameter in device pixels for a
    // lamp of `radius` at `zoom`, as the point shader makes it; past the largest point the overlay paints a ring.
    static double haloDiameter(double radius, double zoom, double devicePixelRatio)
    {
        return std::max(radius * zoom * 2 * devicePixelRatio + 2 * SelectionRingPixels * devicePixelRatio,
                        SelectionHaloMinimumPixels * devicePixelRatio);
    }
    // The halo is in the rubber band's blue: a ring this many logical pixels wide around the lamp's
    // white disc, and never narrower than the floor, so that a lamp of a pixel still shows selected.
    static constexpr float SelectionHaloColor[4] = {71 / 255.0f, 189 / 255.0f, 1.0f, 1.0f};
    static constexpr double SelectionRingPixels = 3.0;
    static constexpr double SelectionHaloMinimumPixels = 11.0;
    bool selectionRingPainted(const CanvasLamp& lamp) const;
    // Defined and used in LightCanvasRendering.cpp only (lamp and line vertex records, selection
    // flags); returns the bytes sent.
    template<typename Vertex>
    std::size_t uploadVertices(unsigned buffer, std::span<const Vertex> vertices, const CanvasVertexChanges& changes,
                               std::size_t& capacity, unsigned usage);
    // Makes the zero flags of the lamp program's draws that show no selection (halos, draft lamps)
    // hold at least `count` bytes.
    void holdZeroFlags(std::size_t count);
    void drawReferenceImages(const QMatrix4x4& worldToClip);
    // Draws `texture` on `quad` with the image program (`toClip` takes the quad to clip space).
    void drawImageQuad(const QMatrix4x4& toClip, const std::array<CanvasImageVertex, 6>& quad, unsigned texture,
                       float opacity);
    // Gives `texture` (bound afterwards) the RGBA picture, clamped, sampled with `filter`.
    void fillTexture(unsigned texture, QSize size, const void* rgba, int rowAlignment, int filter);
    unsigned referenceTexture(const DesignLayer& layer);
    void drawGrid(const QMatrix4x4& worldToClip);
    void drawDrafts(const QMatrix4x4& worldToClip);
    void drawPoints(unsigned vertexArray, int count, const QMatrix4x4& worldToClip, float extraDiameter = 0,
                    float minimumDiameter = 0);
    void drawLines(unsigned vertexArray, unsigned mode, int count, const QMatrix4x4& worldToClip);
    // Draws the listed lamps (segments), in their order, from a buffer of their own: a few thousand
    // listed among a million cost the driver their own vertices only.
    void drawListedLamps(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip);
    void drawListedSegments(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip);
    // The segments of the thinning's lists: gathered once per thinning worked out and drawn from
    // their buffer by every picture until it is worked out again (a selection changes no segment).
    void drawThinnedSegments(const QMatrix4x4& worldToClip);
    // The halos of the listed lamps.
    void drawListedHalos(const std::vector<std::uint32_t>& elements, const QMatrix4x4& worldToClip);
    // Draws the halos' colour into the samples each pixel's mask names (reorders `rim`).
    void drawHaloRim(std::vector<CanvasHaloRimPixel>& rim);
    // Where the bound framebuffer's samples lie: read from the driver once per context and count of
    // samples (the warm-up reads it), not again for every picture with a halo.
    const CanvasHaloSampling& haloSampling();
    void paintOverlay(QPainter& painter);
    // A band shows once the pointer has moved from where it was pressed: before, it has no extent
    // and draws nothing.
    bool rubberBandShown() const { return m_rubberBand && m_rubberBandCorner != m_pressPoint; }
    // The part of the widget the band from the press to `corner` covers, its outline included.
    QRect rubberBandArea(QPointF corner) const;
    // Ends a band, taking it off the screen where it showed.
    void endRubberBand();

    // Warming up the drawing code (LightCanvasWarmUp.cpp): draws the kind of step `m_warmUpStep`.
    void warmUpStep();
    // Ends a warm-up under way as `state` (WarmUpIdle or WarmUpDone) and says so.
    void endWarmUp(int state);

    // The kept picture of the scene (LightCanvasSceneImage.cpp).
    using DrawnState = CanvasKeptPicture::DrawnState;
    DrawnState drawnState() const;
    QSize deviceSize() const;
    bool tinyLamps() const;
    // Whether paints keep a picture of the scene: once it has lamps or lines.
    bool keepsScenePicture() const;
    // Makes the kept picture's framebuffer fit the widget's (for an empty scene only `evenEmpty`);
    // returns whether it was (re)made.
    bool prepareSceneImage(bool evenEmpty = false);
    // Has a worker make the thinning's lists for the widget's size, unless they have room already:
    // zeroed there, their pages cost the GUI thread no fault at the first thinned picture.
    void makeThinningListsAhead();
    // Makes the next of the kept picture and the picture of top lamps that the widget's size lacks, the
    // latter only where a picture draws it unless `evenUnused` (made current); whether it made one.
    bool makeNextPicture(bool evenUnused);
    // Makes a framebuffer of the picture texture `color` (made first when 0).
    bool makeMultisampledTarget(unsigned& framebuffer, unsigned& color, QSize size, int samples);
    void releaseMultisampledTarget(unsigned& framebuffer, unsigned& color);
    void releaseSceneImage();
    // The view's transform from world coordinates to OpenGL's clip space.
    QMatrix4x4 worldToClip() const;
    // Draws the scene into the bound framebuffer, whole or within `region` (device pixels, y down).
    void drawScene(const QMatrix4x4& worldToClip, const std::optional<QRect>& region);
    QRect deviceRect(const CanvasWorldBox& box, double padPixels) const;
    CanvasWorldBox worldBox(const QRect& region, double padPixels) const;
    // Element lists of the lamps and segments to draw, in m_thinning.lamps and m_thinning.segments.
    // Thinning also fills the picture of the top lamps; returns whether it shows any.
    // The lists and the pixels' top lamps are kept, and reused while the lamps cover the same pixels.
    bool thinnedElements();
    // What the thinning's lists of a picture now would be worked out for.
    CanvasThinning::Shape thinningShape() const;
    // Fills the picture of top lamps in their current colours; with `later`, appends the top lamps
    // that must be drawn as points instead.
    void paintTopLamps(std::vector<std::uint32_t>* later);
    void drawTopPicture();
    // The selected lamps whose halo may show, in scene order: in `region` when given, in the view
    // with thinning, and all of them otherwise. For lamps more than a pixel across, drawn as points.
    void listHalos(const std::optional<QRect>& region, std::vector<std::uint32_t>& halos);
    // Lamps a pixel or less across: paints the pixels that the halos of the selected lamps reaching
    // into `area` (device pixels) cover in every sample into the picture of top lamps, in the halo's
    // colour (see CanvasHaloCoverage); with `underTops` only where no top lamp is, otherwise after
    // clearing the picture there. Appends the pixels they cover in only some of their samples (as
    // `sampling` says) to `rim`, for drawHaloRim(). Returns whether it painted any.
    bool paintHaloPixels(const QRect& area, bool underTops, CanvasHaloSampling sampling,
                         std::vector<CanvasHaloRimPixel>& rim);
    // Copies `area` (device pixels, top row first) of the kept picture into the widget's framebuffer;
    // false when the driver cannot.
    bool copyKeptPicture(const QRect& area);
    // Copies the kept picture to the screen as it is; false when it does not fit the widget.
    bool showKeptPicture();
    void regionElements(const CanvasWorldBox& box, std::vector<std::uint32_t>& lamps,
                        std::vector<std::uint32_t>& segments) const;
    void forEachVisibleLamp(const std::function<void(std::size_t)>& visit) const;

    std::optional<ProjectDocument> m_document;
    CanvasScene m_scene;
    std::unique_ptr<CanvasScene> m_offeredScene;
    // Uploads for scene builders, while this context lives; the buffers of the scene swapped in
    // last, until a paint takes them.
    mutable std::shared_ptr<CanvasVertexUploader> m_vertexUploader;
    std::shared_ptr<CanvasUploadedVertices> m_uploadedVertices;
    bool m_offerBringsItsMode = false;
    CanvasView m_view;
    Tool m_tool = Tool::Select;
    bool m_drawingInput = false;
    // The next resize fits the view to the content: until the first fit, after a mode change, or when
    // a fit was asked for before the canvas had a size. An edit leaves the view as the user set it.
    bool m_fitPending = true;

    std::vector<QPointF> m_draftLamps;
    std::vector<QPointF> m_draftPolyline;
    double m_draftRadius = 0.5;
    std::vector<QPointF> m_pathNodes;
    std::optional<BezierPath> m_bezierDraft;
    bool m_showBezierHandles = true;
    bool m_draftDirty = true;

    // Interaction state.
    bool m_panning = false;
    bool m_rubberBand = false;
    bool m_dragging = false;
    bool m_dragMoved = false;
    bool m_swallowRelease = false;
    bool m_cursorsPrepared = false;
    QPointF m_pressPoint;
    QPointF m_panAtPress;
    QPointF m_rubberBandCorner;
    Qt::KeyboardModifiers m_pressModifiers;
    QPointF m_dragAnchor;
    QPointF m_dragOffset;

    // GPU state, valid only in the widget's context.
    enum Buffer {
        LampBuffer,
        LineBuffer,
        GridBuffer,
        DraftLampBuffer,
        DraftLineBuffer,
        ImageBuffer,
        SelectionBuffer,
        PickedLampBuffer,  // the listed lamps of a draw, gathered in order
        PickedLineBuffer,  // the same for segments
        ThinnedLineBuffer, // the segments of the thinning's lists, while those last
        // Selection flags, a byte per lamp, that the lamp program reads beside the records:
        SelectedFlagBuffer, // the scene's, beside LampBuffer
        PickedFlagBuffer,   // the listed lamps', beside PickedLampBuffer
        ZeroFlagBuffer,     // none selected: for halos, the halo rim and draft lamps
        BufferCount
    };
    struct CachedTexture {
        unsigned texture = 0;
        std::shared_ptr<const QByteArray> bytes; // the image bytes the texture was made from
    };
    // The canvas's buffers in its context: their names, how many records each holds and how much
    // room it has, and what was sent to them (read by tests through the byte counters).
    struct GpuBuffers {
        unsigned vertexArrays[BufferCount] = {};
        unsigned buffers[BufferCount] = {};
        int lampVertexCount = 0;
        int lineVertexCount = 0;
        int draftLampCount = 0;
        int draftLineCount = 0;
        std::size_t lampCapacity = 0;
        std::size_t lineCapacity = 0;
        std::size_t selectionCapacity = 0;
        int selectionFlagCount = 0; // in the selection buffer, as last drawn
        std::size_t zeroFlagCount = 0;
        std::uint64_t lampVertexBytesUploaded = 0;
        std::uint64_t selectionBytesUploaded = 0;
    };
    bool m_glReady = false;
    bool m_functionsResolved = false;
    bool m_rendererLogged = false;
    CanvasPrograms m_programs;
    GpuBuffers m_gpu;
    float m_maxPointDiameter = 96.0f;
    CanvasKeptPicture m_kept;
    CanvasThinning m_thinning;
    SceneDraw m_lastSceneDraw = SceneDraw::Whole;
    bool m_drawnOver = true; // the last picture had drafts or the overlay drawn over the kept one
    std::size_t m_lastHaloPoints = 0;
    // Where the samples lie (see haloSampling()), and for how many it was read; -1: not in this context.
    struct {
        CanvasHaloSampling sampling;
        int samples = -1;
    } m_haloSampling;
    // A large scene just swapped in is first drawn at the next turn of the event loop: the swap's
    // other work (panels, lists) and the picture then hold up input one after the other instead
    // of together. Meanwhile paints show the last picture.
    bool m_wholeDrawDeferred = false;
    QTimer m_deferredDraw;
    // Warming up: the next kind of draw, or none under way (idle), or all of them done.
    static constexpr int WarmUpIdle = -1;
    static constexpr int WarmUpDone = -2;
    int m_warmUpStep = WarmUpIdle;
    QTimer m_warmUp;
    std::map<std::string, CachedTexture> m_textures;
    QMetaObject::Connection m_contextConnection;
    // The context made on a worker for the first picture until it is taken, and the programs built
    // in it (for that context only).
    std::unique_ptr<CanvasContextPreparation> m_preparation;
    QOpenGLContext* m_preparedContext = nullptr;
    QOpenGLContext* m_madeAhead = nullptr;
    CanvasPrograms m_preparedPrograms;
};

} // namespace orvane
