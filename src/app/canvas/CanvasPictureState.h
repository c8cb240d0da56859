// What the canvas keeps between its pictures: the kept picture of its scene and the thinning's lists.
#pragma once

#include "model/ProjectDocument.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The kept picture of the scene: a framebuffer of the widget's size and samples that the scene is
// drawn into, whole, only where an edit changed it, or not at all. The names are OpenGL's, valid
// only in the canvas's context.
struct CanvasKeptPicture {
    // What a picture of the scene was drawn for: another state draws it whole.
    struct DrawnState {
        double zoom = 0;
        double panX = 0;
        double panY = 0;
        QSize deviceSize;
        double devicePixelRatio = 0;
        float maxPointDiameter = 0;
        int mode = -1;
        bool hasDocument = false;
        CanvasSettings canvas;
        std::shared_ptr<const LayerSettings> layers;
        bool tinyLamps = false;
        bool thinning = true;
        bool operator==(const DrawnState&) const = default;
    };

    unsigned framebuffer = 0;
    unsigned color = 0;
    QSize size;
    int samples = -1;
    // How often the storage of the kept picture or of the picture of top lamps was made.
    int picturesMade = 0;
    // The widget's framebuffer holds the kept picture as it is, nothing drawn over it: the next
    // picture copies over only what it changes. Anything else drawn there clears it.
    bool shownIsKept = false;
    // Pixels copied from the kept picture into the widget's framebuffer since the canvas was made.
    std::uint64_t pixelsCopied = 0;
    bool failed = false;     // the kept picture cannot be shown: every paint draws whole
    bool redrawAll = true;   // the next picture draws the scene whole
    bool drawnAhead = false; // drawn whole ahead of the next picture, which only copies it
    DrawnState drawn;
};

// Thinning: where lamps are a device pixel or less, a whole picture draws only the lamp left on top of
// each pixel and no segment that lamps cover. Its lists are kept, and reused while the lamps cover the
// same pixels.
struct CanvasThinning {
    // What the top lamps and the lists of lamps and segments drawn were worked out for.
    struct Shape {
        double zoom = 0;
        double panX = 0;
        double panY = 0;
        double devicePixelRatio = 0;
        QSize deviceSize;
        double edgeMargin = 0;
        std::size_t lamps = 0;
        std::size_t segments = 0;
        bool operator==(const Shape&) const = default;
    };

    bool on = true;
    // How close to a pixel edge a centre may land on either side of it in the driver's arithmetic
    // (one step of its sub-pixel grid, and a float's rounding).
    double edgeMargin = 1.0 / 64;
    std::vector<std::uint32_t> pixelTops; // per device pixel, the top lamp + 1
    // None once a lamp or segment may have moved (or changed its opacity) since.
    std::optional<Shape> shape;
    std::vector<std::uint32_t> lamps;
    std::vector<std::uint32_t> segments;
    // Counts the thinnings worked out; the one whose segments the thinned line buffer holds (0: none).
    std::uint64_t count = 0;
    std::uint64_t uploaded = 0;
    int segmentUploads = 0;
    // Lamps a pixel or less across: the top lamps' colours over the pixels of the halos, RGBA, top
    // row first; the pixels that are not transparent lie in topPictureBounds.
    std::vector<std::uint32_t> topPicture;
    QRect topPictureBounds;
    // Whether the picture of top lamps holds their colours since the lamps' colours and the
    // selection last changed: a picture with the same lists then draws it as it is.
    bool topPictureCurrent = false;
    QSize topTextureSize; // what topTexture was made for
    unsigned topTexture = 0;
    // Whether a worker makes the lists for the widget's size, and how often a picture made room in
    // them instead.
    bool listsComing = false;
    int listsMadeByPictures = 0;
};

} // namespace orvane
