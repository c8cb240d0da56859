// The animation editor's layer and keyframe timeline: ruler, layer rows, property rows and markers.
#pragma once

#include "animation/WaveformPyramid.h"
#include "model/AnimationAsset.h"
#include "model/AnimationComposition.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

namespace orvane {

enum class TimelineDragMode {
    None = 0,
    MoveLayer = 1,
    TrimStart = 2,
    TrimEnd = 3,
    MoveKey = 4,
    Scrub = 5,
    Reorder = 6,
    MoveMarkers = 7,
};

// A key of a layer property; the time is layer-local.
struct TimelineKeyRef {
    std::string layerId;
    int property = -1;
    std::int64_t timeUs = 0;

    bool operator==(const TimelineKeyRef&) const = default;
};

// One visible row: a layer row (property -1) or one of its property rows (0..5).
struct TimelineRow {
    std::int64_t layerIndex = 0;
    int property = -1;
};

// A marker under the pointer. The time is in the owner's base: source time for layer markers,
// composition time for composition markers (empty owner).
struct TimelineMarkerHit {
    std::string ownerId;
    std::string markerId;
    std::int64_t timeUs = 0;
    bool ownerLocked = false;
};

// Edits nothing itself: it shows a copy of the composition that the editor installs after every
// change, and each user intention leaves as a signal that the editor turns into an undoable edit.
class AnimationTimelineWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int HeaderWidth = 190;
    static constexpr int RulerHeight = 50;
    // Tracks that stay in view however much the panels around the timeline take.
    static constexpr int MinimumVisibleTracks = 3;

    explicit AnimationTimelineWidget(QWidget* parent = nullptr);

    void setComposition(AnimationComposition composition, std::string selectedLayerId, qint64 currentTimeUs);
    void setSelection(std::string selectedLayerId, qint64 currentTimeUs);
    void setAssets(std::vector<AnimationAsset> assets);
    void setMusicPreview(const QString& layerId, std::vector<AnimationMarker> markers,
                         std::optional<BeatGrid> beatGrid);
    void setMarkerSelection(const QString& ownerId, const QStringList& ids);
    void clearMarkerSelection();
    void setRowHeight(int height);
    void setPixelsPerSecond(double value);
    void setSnapEnabled(bool enabled) { m_snapEnabled = enabled; }
    void applyLanguage(bool english);
    void updateScrollRanges();

    int rowHeight() const { return m_rowHeight; }
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    bool snapEnabled() const { return m_snapEnabled; }
    // The marker selection: its owner (a layer id, empty for the composition) and the selected ids.
    const std::string& markerSelectionOwner() const { return m_markerSelectionOwner; }
    const std::set<std::string>& selectedMarkerIds() const { return m_selectedMarkerIds; }
    // The music analysis preview: its layer, markers (sorted by time) and beat grid.
    const std::string& musicPreviewLayerId() const { return m_previewLayerId; }
    const std::vector<AnimationMarker>& musicPreviewMarkers() const { return m_previewMarkers; }
    const std::optional<BeatGrid>& musicPreviewBeatGrid() const { return m_previewBeatGrid; }

    // Viewport x of a composition time, and the composition time under a viewport x (clamped to
    // the composition).
    double xAtTime(qint64 timeUs) const;
    qint64 timeAtX(double x) const;
    // Viewport y of the top of row `index` of the row list.
    int rowTop(int index) const;
    // The row list, top row first: the last layer of the composition is on top.
    std::vector<TimelineRow> visibleRows() const;
    // Whether the waveform of this asset is cached, and the cached pyramid.
    const WaveformPyramid* cachedWaveform(const std::string& assetId) const;

public Q_SLOTS:
    void setWaveform(const QString& assetId, const std::vector<float>& peaks);

Q_SIGNALS:
    void timeRequested(qint64 timeUs);
    void layerSelected(QString id);
    void layerEdited(orvane::AnimationLayer layer);
    void layerReorderRequested(QString id, int targetIndex);
    void filesDropped(QStringList paths, qint64 startUs);
    void deleteSelectionRequested();
    void keyDeletionRequested(int property, qint64 timeUs);
    void keyAdditionRequested(int property, qint64 globalTimeUs);
    void rowHeightChanged(int height);
    void pixelsPerSecondChanged(double value);
    void markerAdditionRequested(QString layerId, qint64 globalTimeUs);
    void markerSelectionChanged(QString layerId, QStringList ids);
    void markersEdited(QString layerId, std::vector<orvane::AnimationMarker> markers);
    void markerDeletionRequested(QString layerId, QStringList ids);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The least height that shows the ruler and MinimumVisibleTracks tracks of the current height.
    void keepTracksInView();

    // Painting.
    void paintRow(QPainter& painter, const TimelineRow& row, int top);
    void paintLayerHeader(QPainter& painter, const AnimationLayer& layer, int top, int cy);
    void paintLayerBar(QPainter& painter, const AnimationLayer& layer, int top, int cy);
    void paintWaveform(QPainter& painter, const AnimationLayer& layer, const AnimationAsset& asset, double x0,
                       double x1, int cy);
    void paintPropertyRow(QPainter& painter, const AnimationLayer& layer, int property, int top, int cy);
    void drawMarkers(QPainter& painter, const std::vector<AnimationMarker>& markers, const std::string& ownerId,
                     qint64 offset, bool preview, int bandTop, int bandHeight);
    void drawBeatGrid(QPainter& painter, const AnimationLayer& layer, const BeatGrid& grid, bool preview, int top,
                      int height);
    qint64 leftEdgeTime() const;
    qint64 rightEdgeTime() const;

    // Interactions.
    std::optional<TimelineMarkerHit> markerAt(const QPointF& pos) const;
    qint64 snapTime(qint64 timeUs, const std::string& excludedLayerId) const;
    void cancelDrag();
    void autoScrollStep();
    void updateReorderTarget();
    void hover(const QPointF& pos);
    void moveMarkers(const QPointF& pos);
    void moveLayerDrag(const QPointF& pos);
    void pressOnMarker(const TimelineMarkerHit& hit, Qt::KeyboardModifiers modifiers);

    // Lookups.
    std::optional<int> rowIndexAt(double y) const;
    const AnimationLayer* shownLayer(std::int64_t layerIndex) const;
    const AnimationLayer* layerById(const std::string& id) const;
    const AnimationAsset* assetById(const std::string& id) const;
    const AnimationAsset* audioAssetOf(const AnimationLayer& layer) const;
    QString text(const char* chinese, const char* english) const;
    QString markerCaption(const AnimationMarker& marker) const;

    AnimationComposition m_composition;
    std::vector<AnimationAsset> m_assets;
    std::string m_selectedLayerId;
    qint64 m_currentTimeUs = 0;
    double m_pixelsPerSecond = 80;
    int m_rowHeight = 56;
    bool m_snapEnabled = true;
    bool m_english = false;
    std::set<std::string> m_expandedLayerIds;
    std::unordered_map<std::string, std::vector<AnimationMarker>> m_markersByOwner;
    std::string m_markerSelectionOwner;
    std::set<std::string> m_selectedMarkerIds;
    std::unordered_map<std::string, WaveformPyramid> m_waveformLevels;
    std::string m_previewLayerId;
    std::vector<AnimationMarker> m_previewMarkers;
    std::optional<BeatGrid> m_previewBeatGrid;
    std::optional<TimelineKeyRef> m_selectedKey;
    int m_selectedProperty = -1;
    TimelineDragMode m_dragMode = TimelineDragMode::None;
    QPointF m_pressPos;
    int m_dragProperty = -1;
    qint64 m_dragKeyOriginalTimeUs = 0;
    qint64 m_dragKeyTimeUs = 0;
    bool m_reorderStarted = false;
    QPointF m_pointerPos;
    int m_reorderTargetIndex = -1;
    int m_reorderInsertRow = -1;
    std::optional<AnimationLayer> m_dragOrigin;
    std::optional<AnimationLayer> m_dragPreview;
    std::vector<AnimationMarker> m_markerDragOriginal;
    std::vector<AnimationMarker> m_markerDragLive;
    QTimer m_autoScrollTimer;
};

} // namespace orvane
