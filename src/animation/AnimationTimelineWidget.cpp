// The timeline's state, geometry, row list and waveform cache (painting and input live beside it).
#include "animation/AnimationTimelineWidget.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// setRowHeight clamps to this range, so keepTracksInView and the row arithmetic never see a height
// below 32 once it has been set.
constexpr int MinRowHeight = 32;
constexpr int MaxRowHeight = 112;
constexpr double MinPixelsPerSecond = 5;
constexpr double MaxPixelsPerSecond = 5000;

// Works on its own copy, so the caller's list keeps its order. The sort is stable: markers that
// share a time stay in the order they were given.
std::vector<AnimationMarker> sortedByTime(std::vector<AnimationMarker> markers)
{
    std::stable_sort(markers.begin(), markers.end(),
                     [](const AnimationMarker& a, const AnimationMarker& b) { return a.timeUs < b.timeUs; });
    return markers;
}

} // namespace

AnimationTimelineWidget::AnimationTimelineWidget(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("AnimationLayerTimeline"));
    keepTracksInView();
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Without tracking, Qt delivers move events only while a button is held.
    viewport()->setMouseTracking(true);
    m_autoScrollTimer.setInterval(40);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &AnimationTimelineWidget::autoScrollStep);
    // xAtTime and rowTop subtract the bar values, so any scroll shifts everything drawn and needs
    // a full repaint. qOverload<> picks the update() that takes no arguments.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    updateScrollRanges();
}

void AnimationTimelineWidget::setComposition(AnimationComposition composition, std::string selectedLayerId,
                                             qint64 currentTimeUs)
{
    // Both comparisons must run before the moves below overwrite the old composition and the old
    // layer id.
    const bool otherComposition = composition.id != m_composition.id;
    const bool otherLayer = selectedLayerId != m_selectedLayerId;
    if (otherComposition)
        clearMarkerSelection();
    // A reorder works with positions in the layer list, so it ends as soon as that list may have
    // changed. A new revision of the same composition is enough.
    if (m_dragMode == TimelineDragMode::Reorder &&
        (otherComposition || composition.revision != m_composition.revision || otherLayer))
        cancelDrag();
    if (otherComposition || otherLayer) {
        m_selectedKey.reset();
        m_selectedProperty = -1;
    }
    m_composition = std::move(composition);
    m_selectedLayerId = std::move(selectedLayerId);
    // The key selection is stored as layer, property and time, not as a pointer, so it can outlive
    // the swap. It stays only if the new layer still has a key at exactly that time; a key moved
    // from 500000 to 600000 is no longer selected.
    if (m_selectedKey) {
        const AnimationLayer* layer = layerById(m_selectedKey->layerId);
        bool present = false;
        if (layer && m_selectedKey->property >= 0 && m_selectedKey->property < int(kAnimationPropertyCount)) {
            const auto& keys = layer->property(std::uint32_t(m_selectedKey->property)).keys;
            present = std::any_of(keys.begin(), keys.end(),
                                  [&](const AnimationKey& key) { return key.timeUs == m_selectedKey->timeUs; });
        }
        if (!present)
            m_selectedKey.reset();
    }
    m_currentTimeUs = currentTimeUs;
    // Rebuilt from scratch so that removed layers leave no markers behind. The empty string is the
    // key for the composition's own markers.
    m_markersByOwner.clear();
    m_markersByOwner[std::string()] = sortedByTime(m_composition.markers);
    for (const AnimationLayer& layer : m_composition.layers)
        m_markersByOwner[layer.id] = sortedByTime(layer.markers);
    updateScrollRanges();
    viewport()->update();
}

void AnimationTimelineWidget::setSelection(std::string selectedLayerId, qint64 currentTimeUs)
{
    if (selectedLayerId != m_selectedLayerId) {
        if (m_dragMode == TimelineDragMode::Reorder)
            cancelDrag();
        m_selectedKey.reset();
        m_selectedProperty = -1;
    }
    m_selectedLayerId = std::move(selectedLayerId);
    m_currentTimeUs = currentTimeUs;
    viewport()->update();
}

void AnimationTimelineWidget::setAssets(std::vector<AnimationAsset> assets)
{
    const auto find = [](const std::vector<AnimationAsset>& list, const std::string& id) -> const AnimationAsset* {
        const auto it = std::find_if(list.begin(), list.end(), [&](const AnimationAsset& a) { return a.id == id; });
        return it == list.end() ? nullptr : &*it;
    };
    // Runs before m_assets is replaced because it compares the old and new lists. A waveform
    // survives only if its asset is in both with the same path, size and modification time;
    // otherwise the peaks could belong to different audio.
    for (auto it = m_waveformLevels.begin(); it != m_waveformLevels.end();) {
        const AnimationAsset* before = find(m_assets, it->first);
        const AnimationAsset* after = find(assets, it->first);
        const bool same = before && after && before->path == after->path && before->sourceBytes == after->sourceBytes &&
                          before->sourceModifiedMs == after->sourceModifiedMs;
        it = same ? std::next(it) : m_waveformLevels.erase(it);
    }
    m_assets = std::move(assets);
    viewport()->update();
}

void AnimationTimelineWidget::setWaveform(const QString& assetId, const std::vector<float>& peaks)
{
    if (!isUsableWaveform(peaks))
        return;
    const std::string id = assetId.toStdString();
    // Dropping the old entry first keeps it out of the total, so a refreshed waveform isn't
    // counted twice.
    m_waveformLevels.erase(id);
    // The new list is counted twice: its pyramid comes close to that once built.
    std::size_t total = 2 * peaks.size() * sizeof(float);
    for (const auto& [key, pyramid] : m_waveformLevels)
        total += waveformPyramidBytes(pyramid);
    // Evicts in the map's own order, which is unspecified, not by age or last use. The loop also
    // stops when the cache is empty, so one waveform larger than the whole budget is still stored.
    while (total > kWaveformCacheBytes && !m_waveformLevels.empty()) {
        const auto first = m_waveformLevels.begin();
        total -= waveformPyramidBytes(first->second);
        m_waveformLevels.erase(first);
    }
    m_waveformLevels[id] = buildWaveformPyramid(peaks);
    viewport()->update();
}

// The pointer refers into the cache: it dangles once setWaveform or setAssets drops that entry, so
// don't keep it across those calls.
const WaveformPyramid* AnimationTimelineWidget::cachedWaveform(const std::string& assetId) const
{
    const auto it = m_waveformLevels.find(assetId);
    return it == m_waveformLevels.end() ? nullptr : &it->second;
}

void AnimationTimelineWidget::setMusicPreview(const QString& layerId, std::vector<AnimationMarker> markers,
                                              std::optional<BeatGrid> beatGrid)
{
    m_previewLayerId = layerId.toStdString();
    m_previewMarkers = sortedByTime(std::move(markers));
    m_previewBeatGrid = std::move(beatGrid);
    viewport()->update();
}

// Replaces the whole selection, and emits no signal. Ids are not checked against the owner's
// markers.
void AnimationTimelineWidget::setMarkerSelection(const QString& ownerId, const QStringList& ids)
{
    m_markerSelectionOwner = ownerId.toStdString();
    m_selectedMarkerIds.clear();
    for (const QString& id : ids)
        m_selectedMarkerIds.insert(id.toStdString());
    viewport()->update();
}

void AnimationTimelineWidget::clearMarkerSelection()
{
    m_selectedMarkerIds.clear();
    m_markerSelectionOwner.clear();
    m_markerDragLive.clear();
    viewport()->update();
}

void AnimationTimelineWidget::keepTracksInView()
{
    // The marker and music panels share the column with the timeline: without a floor they squeeze it
    // down to a track or two.
    const int scrollBar = horizontalScrollBar()->sizeHint().height();
    // With rows of 56 this gives 50 + 3 * 56 = 218 pixels, plus the scroll bar and both frame
    // edges.
    setMinimumHeight(std::max(140, RulerHeight + MinimumVisibleTracks * m_rowHeight + scrollBar + 2 * frameWidth()));
}

void AnimationTimelineWidget::setRowHeight(int height)
{
    height = std::clamp(height, MinRowHeight, MaxRowHeight);
    if (height == m_rowHeight)
        return;
    // Read before updateScrollRanges, which can clamp the bar to a smaller range and lose the old
    // position.
    const int scroll = verticalScrollBar()->value();
    const int old = m_rowHeight;
    m_rowHeight = height;
    keepTracksInView();
    cancelDrag();
    updateScrollRanges();
    // Scales the offset with the rows so that about the same row stays on top: 100 at height 56
    // becomes 200 at 112. The range must already be the new one, or setValue would clamp to the
    // old maximum.
    verticalScrollBar()->setValue(int(qint64(scroll) * height / old));
    viewport()->update();
    Q_EMIT rowHeightChanged(height);
}

void AnimationTimelineWidget::setPixelsPerSecond(double value)
{
    // NaN would pass through std::clamp unchanged and spoil every later conversion between x and
    // time.
    if (!std::isfinite(value))
        return;
    m_pixelsPerSecond = std::clamp(value, MinPixelsPerSecond, MaxPixelsPerSecond);
    updateScrollRanges();
    viewport()->update();
    Q_EMIT pixelsPerSecondChanged(m_pixelsPerSecond);
}

void AnimationTimelineWidget::applyLanguage(bool english)
{
    m_english = english;
    viewport()->update();
}

// Must run after any change to the duration, zoom, row height, row list or viewport size.
void AnimationTimelineWidget::updateScrollRanges()
{
    const int width = viewport()->width();
    const int height = viewport()->height();
    const double contentWidth = std::trunc(m_pixelsPerSecond * double(m_composition.durationUs) / 1'000'000.0);
    // The 200 covers the header (190) and 10 pixels of space after the end. Ten seconds at 80
    // pixels per second are 800 pixels; in a 600 pixel viewport the range ends at 400, which puts
    // the end of the composition at x = 590. The clamp is done in double, before the conversion to
    // int could overflow.
    const double horizontal = std::clamp(contentWidth - width + 200, 0.0, double(std::numeric_limits<int>::max()));
    horizontalScrollBar()->setRange(0, int(horizontal));
    horizontalScrollBar()->setPageStep(std::max(1, width - HeaderWidth));
    const qint64 contentHeight = qint64(m_rowHeight) * qint64(visibleRows().size()) + RulerHeight;
    verticalScrollBar()->setRange(0,
                                  int(std::clamp<qint64>(contentHeight - height, 0, std::numeric_limits<int>::max())));
    verticalScrollBar()->setPageStep(height);
}

void AnimationTimelineWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
}

double AnimationTimelineWidget::xAtTime(qint64 timeUs) const
{
    return m_pixelsPerSecond * double(timeUs) / 1'000'000.0 + HeaderWidth - horizontalScrollBar()->value();
}

// The inverse of xAtTime, rounded to a microsecond. At 80 pixels per second and no scroll, x = 270
// is 1000000.
qint64 AnimationTimelineWidget::timeAtX(double x) const
{
    const double raw = (x - HeaderWidth + horizontalScrollBar()->value()) * 1'000'000.0 / m_pixelsPerSecond;
    // The last valid time is one microsecond before the end; an empty composition gives 0.
    const double last = double(std::max<qint64>(0, m_composition.durationUs - 1));
    return qint64(std::clamp(std::round(raw), 0.0, last));
}

int AnimationTimelineWidget::rowTop(int index) const
{
    return RulerHeight + index * m_rowHeight - verticalScrollBar()->value();
}

// Built anew on each call, so row indexes hold only until the layers or the expanded set change.
// With three layers and the middle one expanded, the rows are layer 2, layer 1, its six
// properties, then layer 0: nine in all.
std::vector<TimelineRow> AnimationTimelineWidget::visibleRows() const
{
    std::vector<TimelineRow> rows;
    // The index is signed so that the countdown can end at -1, also when there are no layers.
    for (std::int64_t i = std::int64_t(m_composition.layers.size()) - 1; i >= 0; --i) {
        const AnimationLayer& layer = m_composition.layers[std::size_t(i)];
        rows.push_back({i, -1});
        if (layer.kind != AnimationLayerKind::Audio && m_expandedLayerIds.count(layer.id) != 0) {
            for (int p = 0; p < int(kAnimationPropertyCount); ++p)
                rows.push_back({i, p});
        }
    }
    return rows;
}

std::optional<int> AnimationTimelineWidget::rowIndexAt(double y) const
{
    // The ruler doesn't scroll, so a y above its lower edge is never a row, even when rows have
    // scrolled beneath it.
    if (y < RulerHeight)
        return std::nullopt;
    const int index = int((y - RulerHeight + verticalScrollBar()->value()) / m_rowHeight);
    if (index < 0 || std::size_t(index) >= visibleRows().size())
        return std::nullopt;
    return index;
}

// While a drag preview exists it stands in for the layer with the same id, leaving m_composition
// untouched. An index out of range throws.
const AnimationLayer* AnimationTimelineWidget::shownLayer(std::int64_t layerIndex) const
{
    const AnimationLayer& layer = m_composition.layers.at(std::size_t(layerIndex));
    if (m_dragPreview && m_dragPreview->id == layer.id)
        return &*m_dragPreview;
    return &layer;
}

const AnimationLayer* AnimationTimelineWidget::layerById(const std::string& id) const
{
    const auto& layers = m_composition.layers;
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const AnimationLayer& l) { return l.id == id; });
    return it == layers.end() ? nullptr : &*it;
}

const AnimationAsset* AnimationTimelineWidget::assetById(const std::string& id) const
{
    const auto it = std::find_if(m_assets.begin(), m_assets.end(), [&](const AnimationAsset& a) { return a.id == id; });
    return it == m_assets.end() ? nullptr : &*it;
}

// Null both when the asset is not in the list and when it has no audio, so callers need only one
// check.
const AnimationAsset* AnimationTimelineWidget::audioAssetOf(const AnimationLayer& layer) const
{
    const AnimationAsset* asset = assetById(layer.assetId);
    return asset && asset->hasAudio ? asset : nullptr;
}

QString AnimationTimelineWidget::text(const char* chinese, const char* english) const
{
    return QString::fromUtf8(m_english ? english : chinese);
}

QString AnimationTimelineWidget::markerCaption(const AnimationMarker& marker) const
{
    if (!marker.name.empty())
        return QString::fromStdString(marker.name);
    switch (marker.type) {
    case AnimationMarkerType::Onset:
        return text("瞬态", "Onset");
    case AnimationMarkerType::Section:
        return text("段落", "Section");
    default:
        return text("标记", "Marker");
    }
}

} // namespace orvane
