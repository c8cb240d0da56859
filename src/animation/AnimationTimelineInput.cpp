// Input of the layer timeline: selection, header toggles, drags with snapping, reorder with
// auto-scroll, double-click additions, wheel zoom, keys, hover tooltips and file drops.
#include "animation/AnimationTimelineWidget.h"

#include "animation/DroppedFiles.h"

#include "model/AnimationLimits.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Turns mouse, wheel, key and drop events into selection changes, a live preview and signals;
// m_composition is read here but not written. A press hit-tests the position and sets m_dragMode,
// which tells the later handlers which drag members count. Moves recompute the preview from the
// state saved at the press, so rounding does not add up. The release compares the two and emits an
// edit if they differ. cancelDrag resets the shared drag state before a press is handled and when
// a drag ends, so results must be copied out before it runs.
constexpr double MarkerHitPixels = 8;
constexpr double TrimEdgePixels = 6;
constexpr double KeyHitPixels = 9;
constexpr std::uint64_t MaxSnapCandidates = 50'000;
// Scale factor per wheel unit: a usual notch of 120 units gives 1.0015^120, about 1.2, and a notch
// back gives the inverse factor.
constexpr double WheelZoomBase = 1.0015;
constexpr qint64 TimeLimitUs = kAnimationTimeLimitUs;
constexpr qint64 MinDurationUs = kAnimationMinDurationUs;

// On macOS Qt reports the Command key as ControlModifier and the Control key as MetaModifier, so
// testing both accepts either key there.
bool additive(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// These kinds play from a source position, so a trim must also move sourceOffsetUs and stay within
// the source; other kinds have no such bound.
bool isMediaLayer(const AnimationLayer& layer)
{
    return layer.kind == AnimationLayerKind::Video || layer.kind == AnimationLayerKind::Audio;
}

// The set iterates in ascending order, so the same selection gives the same list whatever the
// order of the clicks.
QStringList sortedIds(const std::set<std::string>& ids)
{
    QStringList list;
    for (const std::string& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}

// The first key of the property (in time order) within the hit distance of x.
const AnimationKey* keyNear(const AnimationTimelineWidget& timeline, const AnimationLayer& layer, int property,
                            double x)
{
    // Key times count from the layer's start, hence the added startUs. The first match wins, not
    // the nearest: with keys at 100 and 106 pixels, x = 105 yields the one at 100. The pointer
    // refers into `layer`, which must outlive it.
    for (const AnimationKey& key : layer.property(std::uint32_t(property)).keys) {
        if (std::abs(timeline.xAtTime(layer.startUs + key.timeUs) - x) <= KeyHitPixels)
            return &key;
    }
    return nullptr;
}


} // namespace

// Searches one owner's list: the composition's in the ruler band from y 26 to 44, or a layer's in
// the top 18 pixels of its own row. Property rows and the header column have no marker hits.
std::optional<TimelineMarkerHit> AnimationTimelineWidget::markerAt(const QPointF& pos) const
{
    if (pos.x() < HeaderWidth)
        return std::nullopt;
    TimelineMarkerHit hit;
    qint64 base = 0;
    if (pos.y() >= RulerHeight) {
        const std::optional<int> index = rowIndexAt(pos.y());
        if (!index)
            return std::nullopt;
        const TimelineRow row = visibleRows()[std::size_t(*index)];
        const int top = rowTop(*index);
        if (row.property >= 0 || pos.y() > top + 18)
            return std::nullopt;
        const AnimationLayer& layer = m_composition.layers[std::size_t(row.layerIndex)];
        hit.ownerId = layer.id;
        hit.ownerLocked = layer.locked;
        // Layer markers are stored in source time, so the pointer's composition time is converted.
        // For a layer starting at 5 s with a source offset of 2 s, pointing at 6 s looks for 6 +
        // (2 - 5) = 3 s.
        base = layer.sourceOffsetUs - layer.startUs;
    } else if (pos.y() < 26 || pos.y() > 44) {
        return std::nullopt;
    }
    const auto list = m_markersByOwner.find(hit.ownerId);
    if (list == m_markersByOwner.end())
        return std::nullopt;
    const std::vector<AnimationMarker>& markers = list->second;
    // The hit distance as time, so it stays 8 pixels at any zoom: at 100 pixels per second it is
    // 80,000 µs.
    const qint64 tolerance = qint64(std::round(MarkerHitPixels * 1'000'000.0 / m_pixelsPerSecond));
    const qint64 t = timeAtX(pos.x()) + base;
    // The binary search needs the list in ascending time order, which moveMarkers restores after
    // each shift. The scan then visits just the markers inside the tolerance window.
    auto it = std::lower_bound(markers.begin(), markers.end(), t - tolerance,
                               [](const AnimationMarker& m, qint64 time) { return m.timeUs < time; });
    const AnimationMarker* best = nullptr;
    qint64 bestDistance = 0;
    for (; it != markers.end() && it->timeUs <= t + tolerance; ++it) {
        const qint64 distance = std::abs(t - it->timeUs);
        // The strict comparison keeps the earlier marker when two are equally far from the
        // pointer.
        if (distance <= tolerance && (!best || distance < bestDistance)) {
            best = &*it;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    hit.markerId = best->id;
    hit.timeUs = best->timeUs;
    return hit;
}

// Returns the candidate nearest to the time if it lies within 8 pixels, otherwise the time
// unchanged. The result is not limited to a legal range; callers clamp it afterwards.
qint64 AnimationTimelineWidget::snapTime(qint64 timeUs, const std::string& excludedLayerId) const
{
    if (!m_snapEnabled)
        return timeUs;
    const qint64 tolerance = qint64(std::round(MarkerHitPixels * 1'000'000.0 / m_pixelsPerSecond));
    const std::vector<std::int64_t> candidates = m_composition.snapTimes(
        std::max<qint64>(0, timeUs - tolerance), timeUs + tolerance, MaxSnapCandidates, excludedLayerId);
    // With candidates in ascending order the nearest is either the first at or after the time or
    // the one just before it. For 1,000,000 with candidates 950,000 and 1,030,000, the later one
    // wins, 30,000 against 50,000. A tie also goes to the later one.
    const auto after = std::lower_bound(candidates.begin(), candidates.end(), timeUs);
    std::optional<qint64> taken;
    if (after != candidates.end() && std::abs(*after - timeUs) <= tolerance)
        taken = *after;
    if (after != candidates.begin()) {
        const qint64 before = *std::prev(after);
        const qint64 distance = std::abs(before - timeUs);
        if (distance <= tolerance && (!taken || distance < std::abs(*taken - timeUs)))
            taken = before;
    }
    return taken.value_or(timeUs);
}

// Emits nothing, so an unfinished edit is simply dropped. The marker drag lists and the dragged
// key's times are left as they are; callers that end a marker drag clear the lists themselves.
void AnimationTimelineWidget::cancelDrag()
{
    m_autoScrollTimer.stop();
    m_reorderStarted = false;
    m_reorderTargetIndex = -1;
    m_reorderInsertRow = -1;
    m_dragOrigin.reset();
    m_dragPreview.reset();
    m_dragMode = TimelineDragMode::None;
    viewport()->unsetCursor();
    viewport()->update();
}

// A plain press on an unselected marker selects it alone, while one on a selected marker keeps the
// group so that it can be dragged together. With Ctrl the marker is toggled. A selection belongs
// to one owner, so a press on another owner's marker starts afresh.
void AnimationTimelineWidget::pressOnMarker(const TimelineMarkerHit& hit, Qt::KeyboardModifiers modifiers)
{
    const bool sameOwner = hit.ownerId == m_markerSelectionOwner;
    const bool selected = m_selectedMarkerIds.count(hit.markerId) != 0;
    if ((!sameOwner || !additive(modifiers)) && !(selected && sameOwner))
        m_selectedMarkerIds.clear();
    m_markerSelectionOwner = hit.ownerId;
    // The set is asked again instead of using `selected`, because it may just have been cleared; a
    // marker of another owner is then inserted, not erased.
    if (additive(modifiers) && m_selectedMarkerIds.count(hit.markerId) != 0)
        m_selectedMarkerIds.erase(hit.markerId);
    else
        m_selectedMarkerIds.insert(hit.markerId);
    Q_EMIT markerSelectionChanged(QString::fromStdString(hit.ownerId), sortedIds(m_selectedMarkerIds));
    // Markers of a locked owner can be selected but not dragged. Toggling off the last selected
    // marker leaves nothing to drag either.
    if (!hit.ownerLocked && !m_selectedMarkerIds.empty()) {
        const auto list = m_markersByOwner.find(hit.ownerId);
        m_markerDragOriginal = list == m_markersByOwner.end() ? std::vector<AnimationMarker>() : list->second;
        m_markerDragLive = m_markerDragOriginal;
        m_dragMode = TimelineDragMode::MoveMarkers;
    }
    viewport()->update();
}

// Any button ends the previous drag and clears the key and property selection; the left button
// then goes on to hit-test from the topmost target down.
void AnimationTimelineWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    cancelDrag();
    const QPointF pos = event->position();
    m_pressPos = pos;
    m_dragProperty = -1;
    m_selectedKey.reset();
    m_selectedProperty = -1;
    if (event->button() != Qt::LeftButton)
        return;

    // Markers lie on top of the ruler and the layer rows, so they are tested first; otherwise a
    // press on one would scrub or grab the layer beneath.
    if (const std::optional<TimelineMarkerHit> hit = markerAt(pos)) {
        pressOnMarker(*hit, event->modifiers());
        event->accept();
        return;
    }
    if (!m_selectedMarkerIds.empty()) {
        clearMarkerSelection();
        Q_EMIT markerSelectionChanged(QString(), QStringList());
    }
    const double x = pos.x();
    if (pos.y() < RulerHeight) {
        Q_EMIT timeRequested(timeAtX(x));
        m_dragMode = TimelineDragMode::Scrub;
        return;
    }
    const std::optional<int> index = rowIndexAt(pos.y());
    if (!index)
        return;
    const TimelineRow row = visibleRows()[std::size_t(*index)];
    // A copy, because the header toggles below change it before emitting it, and it stays valid
    // even if a receiver of layerSelected replaces the composition.
    AnimationLayer layer = m_composition.layers[std::size_t(row.layerIndex)];
    m_selectedLayerId = layer.id;
    Q_EMIT layerSelected(QString::fromStdString(layer.id));

    if (row.property < 0) {
        // The header columns by x: below 20 the expand arrow, then the eye to 46, lock to 64, solo
        // to 84, sound to 106, and the name from 108 as the reorder handle. paintLayerHeader draws
        // its symbols at matching places, so both must change together.
        if (x < 20) {
            if (layer.kind != AnimationLayerKind::Audio) {
                // erase returns 0 when the layer was collapsed, and it is then inserted. The
                // number of rows changes either way, so the scroll ranges must be updated.
                if (!m_expandedLayerIds.erase(layer.id))
                    m_expandedLayerIds.insert(layer.id);
                updateScrollRanges();
            }
            viewport()->update();
            return;
        }
        if (x < 106) {
            if (x < 46) {
                layer.visible = !layer.visible;
            } else if (x < 64) {
                layer.locked = !layer.locked;
            } else if (x < 84) {
                layer.solo = !layer.solo;
            } else {
                // The lock blocks the sound toggle but not the three before it; the lock column
                // itself must keep working or a layer could not be unlocked.
                if (layer.locked || !audioAssetOf(layer)) {
                    viewport()->update();
                    return;
                }
                layer.audioEnabled = !layer.audioEnabled;
            }
            Q_EMIT layerEdited(layer);
            return;
        }
        m_selectedProperty = -1;
        // No preview is set for a reorder, since the layer itself does not change. The drag takes
        // effect once the pointer has passed the drag distance in mouseMoveEvent.
        if (x >= 108 && x < HeaderWidth && !layer.locked) {
            m_dragOrigin = layer;
            m_dragMode = TimelineDragMode::Reorder;
            viewport()->update();
            return;
        }
    } else {
        m_selectedProperty = row.property;
    }

    if (x < HeaderWidth || layer.locked) {
        viewport()->update();
        return;
    }
    // Origin and preview start out equal, so a click without movement finds no difference at the
    // release and emits no edit.
    m_dragOrigin = layer;
    m_dragPreview = layer;
    if (row.property < 0) {
        const double xs = xAtTime(layer.startUs);
        const double xe = xAtTime(layer.startUs + layer.durationUs);
        // The edges are tested before the body and can be caught from just outside the bar. The
        // start edge goes first, so a press inside a bar 4 pixels wide trims its start.
        if (std::abs(x - xs) < TrimEdgePixels) {
            m_dragMode = TimelineDragMode::TrimStart;
        } else if (std::abs(x - xe) < TrimEdgePixels) {
            m_dragMode = TimelineDragMode::TrimEnd;
        } else if (xs < x && x < xe) {
            m_dragMode = TimelineDragMode::MoveLayer;
        } else {
            // Beside the bar there is nothing to drag: the playhead jumps there, and with the mode
            // still None later moves do not scrub as they do from the ruler.
            m_dragOrigin.reset();
            m_dragPreview.reset();
            Q_EMIT timeRequested(timeAtX(x));
        }
    } else if (const AnimationKey* key = keyNear(*this, layer, row.property, x)) {
        m_dragMode = TimelineDragMode::MoveKey;
        m_dragProperty = row.property;
        // The time at the press identifies the key for the whole drag, as moveLayerDrag looks it
        // up again in a fresh copy; m_dragKeyTimeUs follows the moved key.
        m_dragKeyOriginalTimeUs = m_dragKeyTimeUs = key->timeUs;
        m_selectedKey = TimelineKeyRef{layer.id, row.property, key->timeUs};
        Q_EMIT timeRequested(layer.startUs + key->timeUs);
    } else {
        m_dragOrigin.reset();
        m_dragPreview.reset();
        Q_EMIT timeRequested(timeAtX(x));
    }
    viewport()->update();
}

void AnimationTimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (m_dragMode == TimelineDragMode::Reorder && m_dragOrigin) {
        // A move without the left button means the release did not arrive here, so the reorder is
        // given up instead of sticking to the pointer.
        if (!(event->buttons() & Qt::LeftButton)) {
            cancelDrag();
            return;
        }
        m_pointerPos = pos;
        // A small shake while clicking the name must not reorder. Once started, the drag goes on
        // even if the pointer returns to where it was pressed.
        if (!m_reorderStarted && (pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_reorderStarted = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
        // A pointer resting near an edge sends no move events, so the timer keeps the scrolling
        // going from the stored m_pointerPos.
        if (!m_autoScrollTimer.isActive())
            m_autoScrollTimer.start();
        updateReorderTarget();
        return;
    }
    if (m_dragMode == TimelineDragMode::MoveMarkers) {
        moveMarkers(pos);
        return;
    }
    if (m_dragMode == TimelineDragMode::None || m_dragMode == TimelineDragMode::Reorder) {
        if (event->buttons() == Qt::NoButton)
            hover(pos);
        return;
    }
    if (m_dragMode == TimelineDragMode::Scrub) {
        Q_EMIT timeRequested(timeAtX(pos.x()));
        return;
    }
    moveLayerDrag(pos);
}

// Shifts the selected markers by one common distance, which keeps their spacing, limited so that
// none of them leaves the range from 0 to `upper`.
void AnimationTimelineWidget::moveMarkers(const QPointF& pos)
{
    qint64 upper = m_composition.durationUs;
    if (!m_markerSelectionOwner.empty()) {
        const AnimationLayer* layer = layerById(m_markerSelectionOwner);
        if (!layer) {
            cancelDrag();
            return;
        }
        const AnimationAsset* asset = assetById(layer->assetId);
        // Layer markers are in source time, so the media's length bounds them, not the layer's
        // place on the timeline.
        upper = asset ? asset->durationUs : TimeLimitUs;
    }
    std::optional<qint64> lo;
    std::optional<qint64> hi;
    for (const AnimationMarker& marker : m_markerDragOriginal) {
        if (m_selectedMarkerIds.count(marker.id) == 0)
            continue;
        // Each selected marker narrows the allowed shift. Markers at 2 s and 5 s with an upper
        // bound of 10 s give lo = -2 s and hi = 5 s.
        lo = std::max<qint64>(lo.value_or(std::numeric_limits<qint64>::min()), -marker.timeUs);
        hi = std::min<qint64>(hi.value_or(std::numeric_limits<qint64>::max()), upper - marker.timeUs);
    }
    // Also covers a group that cannot fit: markers at 0 and 12 s in a 10 s range give lo = 0 and
    // hi = -2 s, and nothing moves.
    if (!lo || *hi < *lo)
        return;
    const double raw = std::round((pos.x() - m_pressPos.x()) * 1'000'000.0 / m_pixelsPerSecond);
    const qint64 delta = qint64(std::clamp(raw, double(*lo), double(*hi)));
    m_markerDragLive = m_markerDragOriginal;
    for (AnimationMarker& marker : m_markerDragLive) {
        if (m_selectedMarkerIds.count(marker.id) == 0)
            continue;
        marker.timeUs += delta;
        marker.edited = true;
    }
    // A moved marker may have passed others, and both markerAt and drawMarkers search by time; the
    // stable sort keeps the order of markers with equal times.
    std::stable_sort(m_markerDragLive.begin(), m_markerDragLive.end(),
                     [](const AnimationMarker& a, const AnimationMarker& b) { return a.timeUs < b.timeUs; });
    viewport()->update();
}

// Each move edits a fresh copy of the origin, so bringing the pointer back to the press position
// undoes the change, apart from snapping.
void AnimationTimelineWidget::moveLayerDrag(const QPointF& pos)
{
    if (!m_dragOrigin || !m_dragPreview)
        return;
    const AnimationLayer& origin = *m_dragOrigin;
    AnimationLayer edited = origin;
    const double dt = (pos.x() - m_pressPos.x()) * 1'000'000.0 / m_pixelsPerSecond;
    const qint64 shift = qint64(std::round(dt));
    switch (m_dragMode) {
    case TimelineDragMode::MoveLayer: {
        const qint64 start = snapTime(shift + origin.startUs, origin.id);
        // The inner max keeps the upper bound from falling below 0 for a layer longer than the
        // time limit, where std::clamp would be undefined.
        edited.startUs = std::clamp<qint64>(start, 0, std::max<qint64>(0, TimeLimitUs - origin.durationUs));
        break;
    }
    case TimelineDragMode::TrimStart: {
        const qint64 start = snapTime(shift + origin.startUs, origin.id);
        // The end stays in place: a layer at 2 s lasting 4 s whose start goes to 3 s has moved = 1
        // s and lasts 3 s. The start stops at 0 on the left and leaves at least MinDurationUs on
        // the right.
        qint64 moved =
            start < 0 ? -origin.startUs : std::min<qint64>(start - origin.startUs, origin.durationUs - MinDurationUs);
        // Media cannot begin before its source does: with a source offset of 0.5 s the start may
        // move left by at most 0.5 s.
        if (isMediaLayer(origin))
            moved = std::max<qint64>(moved, -origin.sourceOffsetUs);
        edited.startUs = origin.startUs + moved;
        edited.durationUs = origin.durationUs - moved;
        if (isMediaLayer(origin))
            edited.sourceOffsetUs = origin.sourceOffsetUs + moved;
        try {
            // Key times are relative to the layer's start, which has just moved, so they have to
            // be adjusted by the same amount.
            edited.offsetKeyTimes(moved);
        } catch (const std::invalid_argument&) {
            return; // the preview keeps the state of the previous move
        }
        break;
    }
    case TimelineDragMode::TrimEnd: {
        qint64 limit = TimeLimitUs - origin.startUs;
        if (isMediaLayer(origin)) {
            // Media can last no longer than what remains after the offset: 10 s of media with a 3
            // s offset allows 7 s. Without a known asset the time limit alone applies.
            if (const AnimationAsset* asset = assetById(origin.assetId))
                limit = std::min<qint64>(limit, asset->durationUs - edited.sourceOffsetUs);
        }
        const qint64 length = snapTime(shift + origin.startUs + origin.durationUs, origin.id) - origin.startUs;
        // A source offset close to (or past) the media's end leaves less than the shortest layer; the
        // layer then keeps the shortest length rather than a negative one.
        edited.durationUs = std::max(MinDurationUs, std::min(limit, length));
        break;
    }
    case TimelineDragMode::MoveKey: {
        std::vector<AnimationKey>& keys = edited.property(std::uint32_t(m_dragProperty)).keys;
        const auto it = std::find_if(keys.begin(), keys.end(),
                                     [&](const AnimationKey& k) { return k.timeUs == m_dragKeyOriginalTimeUs; });
        if (it != keys.end()) {
            AnimationKey key = *it;
            keys.erase(it);
            // Snapping works in composition time, so the layer's start is added for the call and
            // taken off again.
            const qint64 time = snapTime(shift + edited.startUs + key.timeUs, std::string()) - edited.startUs;
            // The bound is the time limit, not the layer's duration, so a key can be dragged past
            // the layer's end.
            key.timeUs = std::clamp<qint64>(time, 0, TimeLimitUs);
            // One time holds one key, so a key already at the new time gives way. It returns as
            // soon as the pointer moves on, because the next move starts again from the origin.
            std::erase_if(keys, [&](const AnimationKey& k) { return k.timeUs == key.timeUs; });
            keys.push_back(key);
            std::sort(keys.begin(), keys.end(),
                      [](const AnimationKey& a, const AnimationKey& b) { return a.timeUs < b.timeUs; });
            m_dragKeyTimeUs = key.timeUs;
        }
        break;
    }
    default:
        return;
    }
    m_dragPreview = std::move(edited);
    viewport()->update();
}

// Sets both tooltip and cursor on each call, so leaving a target clears them. A marker's tip
// replaces the speaker's, as the marker is what a press would hit.
void AnimationTimelineWidget::hover(const QPointF& pos)
{
    QString tip;
    bool openHand = false;
    if (pos.y() >= RulerHeight) {
        if (const std::optional<int> index = rowIndexAt(pos.y())) {
            const TimelineRow row = visibleRows()[std::size_t(*index)];
            const AnimationLayer& layer = m_composition.layers[std::size_t(row.layerIndex)];
            if (row.property < 0) {
                if (pos.x() >= 84 && pos.x() < 106 && audioAssetOf(layer)) {
                    tip = layer.locked         ? text("轨道已锁定", "Track locked")
                          : layer.audioEnabled ? text("静音轨道", "Mute track")
                                               : text("取消轨道静音", "Unmute track");
                }
                openHand = pos.x() >= 108 && pos.x() < HeaderWidth && !layer.locked;
            }
        }
    }
    if (const std::optional<TimelineMarkerHit> hit = markerAt(pos)) {
        // Neither lookup can fail: markerAt has just found this owner and this marker in the same
        // map.
        const auto& markers = m_markersByOwner.at(hit->ownerId);
        const auto marker = std::find_if(markers.begin(), markers.end(),
                                         [&](const AnimationMarker& m) { return m.id == hit->markerId; });
        tip = markerCaption(*marker) + QLatin1Char('\n') +
              (hit->ownerId.empty() ? text("工程时间：", "Composition time: ")
                                    : text("原始音频时间：", "Source audio time: ")) +
              QString::number(double(hit->timeUs) / 1'000'000.0, 'f', 6) + text(" 秒", " s");
    }
    // The text is escaped before the line breaks become tags; in the other order the tags would be
    // shown as plain characters.
    viewport()->setToolTip(tip.isEmpty()
                               ? QString()
                               : QStringLiteral("<qt>%1</qt>")
                                     .arg(tip.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    if (openHand)
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

void AnimationTimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (m_dragMode == TimelineDragMode::Reorder) {
        // Releasing over the ruler, outside the viewport or before the drag has really started
        // cancels the reorder instead of applying the last target.
        const bool valid = m_reorderStarted && m_dragOrigin && m_reorderTargetIndex >= 0 &&
                           event->button() == Qt::LeftButton && pos.y() >= RulerHeight &&
                           viewport()->rect().contains(pos.toPoint());
        const QString id = m_dragOrigin ? QString::fromStdString(m_dragOrigin->id) : QString();
        const int target = m_reorderTargetIndex;
        cancelDrag();
        if (valid)
            Q_EMIT layerReorderRequested(id, target);
        return;
    }
    if (m_dragMode == TimelineDragMode::MoveMarkers) {
        // A copy, since both member lists are cleared before the signal goes out with the moved
        // markers.
        const std::vector<AnimationMarker> live = m_markerDragLive;
        const bool changed = live != m_markerDragOriginal;
        cancelDrag();
        m_markerDragOriginal.clear();
        m_markerDragLive.clear();
        if (changed)
            Q_EMIT markersEdited(QString::fromStdString(m_markerSelectionOwner), live);
        event->accept();
        return;
    }
    if (m_dragMode != TimelineDragMode::None && m_dragOrigin && m_dragPreview && *m_dragPreview != *m_dragOrigin) {
        const AnimationLayer edited = *m_dragPreview;
        // Keys are referred to by their time, so the selection has to take over the new one or it
        // would point at nothing after the edit.
        if (m_dragMode == TimelineDragMode::MoveKey)
            m_selectedKey = TimelineKeyRef{edited.id, m_dragProperty, m_dragKeyTimeUs};
        cancelDrag();
        Q_EMIT layerEdited(edited);
        return;
    }
    cancelDrag();
}

// The presses before it have already selected the row; this adds a marker to a layer with sound or
// a key to a property row. Locked layers and existing markers are left alone.
void AnimationTimelineWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (event->button() != Qt::LeftButton || pos.y() < RulerHeight)
        return;
    if (markerAt(pos))
        return;
    const std::optional<int> index = rowIndexAt(pos.y());
    if (!index)
        return;
    const TimelineRow row = visibleRows()[std::size_t(*index)];
    const AnimationLayer layer = m_composition.layers[std::size_t(row.layerIndex)];
    if (layer.locked)
        return;
    const double x = pos.x();
    if (row.property < 0) {
        if (x >= HeaderWidth && audioAssetOf(layer)) {
            cancelDrag();
            Q_EMIT markerAdditionRequested(QString::fromStdString(layer.id), timeAtX(x));
            event->accept();
        }
        return;
    }
    const int property = row.property;
    m_dragMode = TimelineDragMode::None;
    m_dragProperty = -1;
    m_dragOrigin.reset();
    m_dragPreview.reset();
    m_selectedLayerId = layer.id;
    Q_EMIT layerSelected(QString::fromStdString(layer.id));
    m_selectedProperty = property;
    // A double-click on the property's name uses the playhead's time; one on the track uses the
    // time under the pointer.
    const qint64 time = x < HeaderWidth ? m_currentTimeUs : timeAtX(x);
    if (x >= HeaderWidth) {
        if (const AnimationKey* key = keyNear(*this, layer, property, x)) {
            m_selectedKey = TimelineKeyRef{layer.id, property, key->timeUs};
            Q_EMIT timeRequested(layer.startUs + key->timeUs);
            viewport()->update();
            event->accept();
            return;
        }
    }
    // The end is exclusive: a layer from 2 s to 5 s accepts a key at 2 s but not at 5 s. The
    // signal carries composition time, while the selection stores the time from the layer's start.
    if (layer.startUs <= time && time < layer.startUs + layer.durationUs) {
        Q_EMIT keyAdditionRequested(property, time);
        m_selectedKey = TimelineKeyRef{layer.id, property, time - layer.startUs};
        viewport()->update();
        event->accept();
    }
}

void AnimationTimelineWidget::wheelEvent(QWheelEvent* event)
{
    if (!additive(event->modifiers())) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Devices that report no vertical angle fall back to pixels. A delta of 0 changes nothing, as
    // the row step is then 0 and the zoom factor 1.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
    if (event->modifiers() & Qt::ShiftModifier)
        setRowHeight(m_rowHeight + (delta > 0 ? 8 : delta < 0 ? -8 : 0));
    else
        setPixelsPerSecond(m_pixelsPerSecond * std::pow(WheelZoomBase, delta));
    event->accept();
}

void AnimationTimelineWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_M && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        Q_EMIT markerAdditionRequested(QString::fromStdString(m_selectedLayerId), m_currentTimeUs);
        event->accept();
        return;
    }
    // The most specific selection goes first: markers, then a key, then the general deletion. With
    // a property row selected but no key, the press is swallowed so that it does not delete the
    // whole layer.
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (!m_selectedMarkerIds.empty())
            Q_EMIT markerDeletionRequested(QString::fromStdString(m_markerSelectionOwner),
                                           sortedIds(m_selectedMarkerIds));
        else if (m_selectedKey)
            Q_EMIT keyDeletionRequested(m_selectedKey->property, m_selectedKey->timeUs);
        else if (m_selectedProperty < 0)
            Q_EMIT deleteSelectionRequested();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape &&
        (m_dragMode == TimelineDragMode::Reorder || m_dragMode == TimelineDragMode::MoveMarkers)) {
        cancelDrag();
        // With the mode back at None the painting uses the stored markers again, so dropping the
        // live list undoes the drag.
        m_markerDragLive.clear();
        m_markerDragOriginal.clear();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void AnimationTimelineWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void AnimationTimelineWidget::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedLocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    Q_EMIT filesDropped(paths, timeAtX(event->position().x()));
    event->acceptProposedAction();
}

// Scrolls half a row per tick while the pointer is above y 66 or in the bottom 16 pixels.
void AnimationTimelineWidget::autoScrollStep()
{
    if (!m_reorderStarted)
        return;
    if (m_pointerPos.x() < 0 || m_pointerPos.x() > viewport()->width())
        return;
    int step = 0;
    if (m_pointerPos.y() < 66)
        step = -(m_rowHeight / 2);
    else if (m_pointerPos.y() > viewport()->height() - 16)
        step = m_rowHeight / 2;
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + step);
    // The scroll bar clamps its value, so at either end nothing moves. Otherwise other rows now
    // lie under the resting pointer and the target must be found again.
    if (bar->value() != before)
        updateReorderTarget();
}

void AnimationTimelineWidget::updateReorderTarget()
{
    if (!m_dragOrigin)
        return;
    const auto& layers = m_composition.layers;
    const auto origin =
        std::find_if(layers.begin(), layers.end(), [&](const AnimationLayer& l) { return l.id == m_dragOrigin->id; });
    if (origin == layers.end()) {
        cancelDrag();
        return;
    }
    const std::vector<TimelineRow> rows = visibleRows();
    // The pointer's height in the unscrolled row list, to be compared with row positions that
    // start at 0.
    const double y = m_pointerPos.y() - RulerHeight + verticalScrollBar()->value();
    std::int64_t target = 0;
    m_reorderInsertRow = int(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].property >= 0)
            continue;
        // Above a layer row's middle the drop goes before that row, which is the index after its
        // layer, since the list runs from the bottom row up. Property rows are skipped, so a layer
        // cannot land inside another's expanded rows. Below them all the target stays 0.
        if (y < double(qint64(i) * m_rowHeight + m_rowHeight / 2)) {
            target = rows[i].layerIndex + 1;
            m_reorderInsertRow = int(i);
            break;
        }
    }
    const std::int64_t originIndex = origin - layers.begin();
    // Taking the layer out shifts those after it down by one. In A, B, C, D, dropping B above C's
    // row gives target 3, which becomes 2: A, C, B, D.
    m_reorderTargetIndex = int(originIndex < target ? target - 1 : target);
    viewport()->update();
}

} // namespace orvane
