// Reading the cloud project preview file and its frame pages: checks, lamp slots and frame bytes.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

namespace orvane {

// Every function here throws std::runtime_error whose text is the Chinese source text shown to the
// member (through the interface text layer).

inline constexpr qint64 CloudPreviewMaxFileBytes = 128LL * 1024 * 1024;
inline constexpr int CloudPreviewMaxLamps = 2000000;
inline constexpr int CloudPreviewMaxPatterns = 128;
inline constexpr int CloudPreviewMaxSlots = 2000000;
inline constexpr int CloudPreviewMaxFrames = 100000;
inline constexpr int CloudPreviewMaxFramesPerPage = 256;

struct CloudPreviewLamp {
    QString id;
    double x = 0;
    double y = 0;
    double radius = 0;
    QColor colour;
    int slot = -1; // -1: no colour slot in the selected pattern
};

struct CloudPreviewDocument {
    bool paged = false; // schema 2: frames come in pages from framesUrl
    QString framesUrl;
    QString versionId;
    std::vector<CloudPreviewLamp> lamps;
    QJsonArray patterns;
    QJsonArray sharedSlots; // the top-level slot list of a paged preview
    // Lamp bounds, each lamp counted with its radius.
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
};

// What selecting a pattern keeps for playing it.
struct CloudPreviewPattern {
    double fps = 30;
    int slotCount = 0;
    QJsonArray frames; // inline frames (schema 1); empty when paged
    int frameCount = 0;
    int framesPerPage = 0; // paged only
    int intervalMs = 33;
};

// One checked frame page.
struct CloudFramePage {
    int firstFrame = 0;
    QJsonArray frames;
    QJsonArray durations;
};

// The file's bytes; refuses files above 128 MiB before reading them.
QByteArray readCloudPreviewFile(const QString& path);

// The preview document with every lamp checked. `haveClient`: a paged preview can be served.
CloudPreviewDocument parseCloudPreview(const QByteArray& json, bool haveClient);

// Checks pattern `index` of the document and gives each lamp its slot in it (-1 without one).
CloudPreviewPattern selectCloudPreviewPattern(const CloudPreviewDocument& document, int index,
                                              std::vector<CloudPreviewLamp>& lamps);

// A frame's bytes: standard base64 of the string's Latin-1 characters; empty for anything invalid.
QByteArray decodeCloudPreviewFrame(const QJsonValue& frame);

// The service path of one frame page.
QString cloudFramePagePath(const QString& framesUrl, const QString& versionId, int pattern, int page);

// Checks a page reply against the preview's version, the pattern's page size and frame count.
CloudFramePage checkCloudFramePage(const QJsonObject& reply, const QString& versionId, int framesPerPage,
                                   int frameCount);

} // namespace orvane
