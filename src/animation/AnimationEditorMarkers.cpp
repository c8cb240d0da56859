// The animation editor's markers: adding, editing and deleting them, applying a music analysis to an audio
// layer, the marker editor panel and the music analysis panel's link to the selected layer.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationTimelineWidget.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiText.h"
#include "media/MusicAnalysisController.h"
#include "model/AnimationLimits.h"
#include "session/ProjectSession.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>

namespace orvane {

namespace {

// Returns a pointer into the composition's own layer vector, so it holds until that vector
// changes. An id no layer carries gives null, which callers treat as "no such layer".
const AnimationLayer* layerById(const AnimationComposition& composition, const std::string& id)
{
    for (const AnimationLayer& layer : composition.layers)
        if (layer.id == id)
            return &layer;
    return nullptr;
}

// The writable twin is for edit callbacks: they look the layer up again in the composition they
// are handed, because a pointer found earlier belongs to the composition as it was read before the
// edit.
AnimationLayer* layerById(AnimationComposition& composition, const std::string& id)
{
    for (AnimationLayer& layer : composition.layers)
        if (layer.id == id)
            return &layer;
    return nullptr;
}

// A document without authoring data gives null just like an unknown id, so callers need a single
// check.
const AnimationAsset* assetById(const ProjectDocument& document, const std::string& id)
{
    if (!document.animationAuthoring)
        return nullptr;
    for (const AnimationAsset& asset : document.animationAuthoring->assets)
        if (asset.id == id)
            return &asset;
    return nullptr;
}

// Whether two source times lie within the distance that keeps an onset from being proposed again. Computed
// wide, so times from any source never overflow.
bool withinProtection(std::int64_t a, std::int64_t b)
{
    // One operand is widened before the subtraction, which makes the whole subtraction 128 bits
    // wide; widening the finished difference would come too late.
    const __int128 distance = static_cast<__int128>(a) - b;
    // Both bounds are inclusive: times exactly kOnsetProtectionUs apart still count as near.
    return distance <= kOnsetProtectionUs && distance >= -kOnsetProtectionUs;
}

// Whether a time of the sorted set lies within the protection distance of `time`: only the nearest
// neighbours on both sides can.
bool nearAny(const std::set<std::int64_t>& times, std::int64_t time)
{
    // Finds the first time not below `time`. With times {100, 200} and time 150 this is 200, and
    // the element before it, 100, is the nearest on the other side.
    const auto after = times.lower_bound(time);
    if (after != times.end() && withinProtection(*after, time))
        return true;
    // The comparison with begin() must come first, as std::prev has nothing to step back to there.
    // For an empty set begin() equals end(), so both tests fail and the answer is false. When
    // every time is smaller, `after` is end() and the last element is tested.
    return after != times.begin() && withinProtection(*std::prev(after), time);
}

// Whether the markers of the composition (empty layer id) or of an unlocked layer of it may be changed.
bool markersEditable(const AnimationComposition* composition, const std::string& layerId)
{
    if (!composition)
        return false;
    // The composition's own markers have no lock to check, so an open composition is enough.
    if (layerId.empty())
        return true;
    const AnimationLayer* layer = layerById(*composition, layerId);
    return layer && !layer->locked;
}

// std::unique drops adjacent duplicates only, so the sort has to come first: {5, 3, 5} becomes {3,
// 5, 5} and then {3, 5}.
void sortUnique(std::vector<std::int64_t>& times)
{
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
}

} // namespace

// Adds a marker at a composition time and selects it. The owner is the given layer if its asset
// has audio; otherwise, also for an unknown layer, it is the composition. A marker already at
// exactly that time is selected instead, without an edit.
void AnimationEditorWidget::addMarker(const QString& layerId, std::int64_t timeUs)
{
    const AnimationComposition* composition = currentComposition();
    if (!composition)
        return;
    QString targetId;
    std::int64_t time = timeUs;
    // A copy, because editMarkers takes the owner's complete list and the new marker is appended
    // to it first.
    std::vector<AnimationMarker> markers = composition->markers;
    if (const AnimationLayer* layer = layerById(*composition, layerId.toStdString())) {
        const AnimationAsset* asset = assetById(m_session->document(), layer->assetId);
        if (asset && asset->hasAudio) {
            if (layer->locked) {
                showStatus(QStringLiteral("此图层已锁定。"));
                return;
            }
            // The clip is half open: with a start of 2,000,000 and a duration of 3,000,000, times
            // from 2,000,000 to 4,999,999 are accepted and 5,000,000 is refused.
            if (timeUs < layer->startUs || timeUs >= layer->startUs + layer->durationUs) {
                showStatus(QStringLiteral("播放头必须位于音乐片段内部。"));
                return;
            }
            targetId = layerId;
            // Converts composition time to source time. A playhead at 5,000,000 over a layer that
            // starts at 2,000,000 with a source offset of 500,000 gives 3,500,000.
            time = timeUs - layer->startUs + layer->sourceOffsetUs;
            markers = layer->markers;
        }
    }

    std::string markerId;
    const auto existing = std::find_if(markers.begin(), markers.end(),
                                       [time](const AnimationMarker& marker) { return marker.timeUs == time; });
    if (existing != markers.end()) {
        markerId = existing->id;
    } else {
        AnimationMarker marker;
        marker.id = makeAnimationId();
        marker.timeUs = time;
        marker.type = AnimationMarkerType::Marker;
        marker.source = AnimationMarkerSource::Manual;
        marker.strength = -1.0;
        // The id is kept before the marker is moved into the list, since the selection below needs
        // it.
        markerId = marker.id;
        markers.push_back(std::move(marker));
        editMarkers(targetId, markers);
    }
    // The selection follows the edit because refreshMarkerEditor drops ids it can't find among the
    // owner's markers; the new marker has to be stored by then.
    m_markerSelectionOwner = targetId;
    m_selectedMarkerIds = {QString::fromStdString(markerId)};
    m_timeline->setMarkerSelection(m_markerSelectionOwner, m_selectedMarkerIds);
    refreshMarkerEditor();
}

// Replaces the owner's whole marker list, so callers pass all markers and not just the changed
// ones. A marker missing from the list disappears without an entry in excludedOnsets;
// deleteMarkers is the path that records one.
void AnimationEditorWidget::editMarkers(const QString& ownerId, const std::vector<AnimationMarker>& markers)
{
    const std::string layerId = ownerId.toStdString();
    if (!markersEditable(currentComposition(), layerId))
        return;
    editComposition(
        pickLanguageText(m_english, "编辑标记", "Edit markers"),
        [&layerId, &markers](AnimationComposition& edited) {
            if (layerId.empty()) {
                edited.markers = markers;
                return;
            }
            AnimationLayer* layer = layerById(edited, layerId);
            if (!layer)
                return;
            // An automatic marker moved away from where the analysis put it: remember its old time, so that
            // the next analysis does not propose it there again.
            std::unordered_map<std::string_view, std::int64_t> newTimes;
            // The keys are views of the ids in `markers`, which outlives this map.
            for (const AnimationMarker& marker : markers)
                newTimes.emplace(marker.id, marker.timeUs);
            for (const AnimationMarker& current : layer->markers) {
                if (current.source != AnimationMarkerSource::Analysis)
                    continue;
                const auto moved = newTimes.find(current.id);
                // An automatic marker dragged from 1,000,000 to 1,200,000 leaves 1,000,000 in
                // excludedOnsets, and applyMusicAnalysis then skips onsets near that time.
                // Renaming a marker or changing its type leaves the time equal and excludes
                // nothing.
                if (moved != newTimes.end() && moved->second != current.timeUs)
                    layer->excludedOnsets.push_back(current.timeUs);
            }
            sortUnique(layer->excludedOnsets);
            // Comes last, as the loop above compares against the old markers.
            layer->markers = markers;
        },
        false);
    refreshMarkerEditor();
}

// Deletes the listed markers of one owner and empties the selection. For a layer, the times of
// deleted automatic markers are remembered so that the next analysis does not bring them back.
void AnimationEditorWidget::deleteMarkers(const QString& ownerId, const QList<QString>& markerIds)
{
    const std::string layerId = ownerId.toStdString();
    if (markerIds.isEmpty() || !markersEditable(currentComposition(), layerId))
        return;
    std::set<std::string> ids;
    for (const QString& id : markerIds)
        ids.insert(id.toStdString());
    // The same predicate picks the times to exclude and the markers to erase, so the two steps
    // can't disagree.
    const auto listed = [&ids](const AnimationMarker& marker) { return ids.count(marker.id) > 0; };
    editComposition(
        pickLanguageText(m_english, "删除标记", "Delete markers"),
        [&layerId, &listed](AnimationComposition& edited) {
            if (layerId.empty()) {
                std::erase_if(edited.markers, listed);
                return;
            }
            AnimationLayer* layer = layerById(edited, layerId);
            if (!layer)
                return;
            // Must run before the erase, while the markers still hold their times.
            for (const AnimationMarker& marker : layer->markers)
                if (listed(marker) && marker.source == AnimationMarkerSource::Analysis)
                    layer->excludedOnsets.push_back(marker.timeUs);
            sortUnique(layer->excludedOnsets);
            std::erase_if(layer->markers, listed);
        },
        false);
    // With no ids left, the refresh below hides the marker editor.
    m_selectedMarkerIds.clear();
    m_timeline->clearMarkerSelection();
    refreshMarkerEditor();
}

// Merges an analysis result into an unlocked layer in one edit: clear the replaceable markers, add
// the onsets that are near no excluded or occupied time, then take over the beat grid.
void AnimationEditorWidget::applyMusicAnalysis(const QString& layerId, const MusicAnalysisChoice& choice)
{
    const AnimationComposition* composition = currentComposition();
    const std::string id = layerId.toStdString();
    const AnimationLayer* target = composition ? layerById(*composition, id) : nullptr;
    if (!target || target->locked)
        return;
    // One id is shared by the markers and the beat grid of this run.
    const std::string analysisId = makeAnimationId();
    int added = 0;
    // Compared after the edit to tell whether it took effect.
    const std::uint64_t revision = m_session->revision();
    editComposition(
        pickLanguageText(m_english, "应用音乐分析", "Apply music analysis"),
        [&](AnimationComposition& edited) {
            AnimationLayer* layer = layerById(edited, id);
            if (!layer)
                return;
            // Unedited automatic markers of the analysed range make way for the new result; hand-set markers,
            // corrected ones and those outside the range stay.
            std::erase_if(layer->markers, [&choice](const AnimationMarker& marker) {
                // The range is half open: a marker exactly at rangeEndUs stays.
                return marker.source == AnimationMarkerSource::Analysis && !marker.edited &&
                       marker.timeUs >= choice.rangeStartUs && marker.timeUs < choice.rangeEndUs;
            });
            const std::set<std::int64_t> excluded(layer->excludedOnsets.begin(), layer->excludedOnsets.end());
            std::set<std::int64_t> occupied;
            // Collected after the erase, so the markers just removed do not block their own
            // replacements.
            for (const AnimationMarker& marker : layer->markers)
                occupied.insert(marker.timeUs);
            for (const MusicOnset& onset : choice.onsets) {
                if (nearAny(excluded, onset.timeUs) || nearAny(occupied, onset.timeUs))
                    continue;
                // Accepted onsets count as occupied too. Of two onsets of this result that lie
                // within the protection distance, the one listed first wins.
                occupied.insert(onset.timeUs);
                AnimationMarker marker;
                marker.id = makeAnimationId();
                marker.timeUs = onset.timeUs;
                marker.type = AnimationMarkerType::Onset;
                marker.source = AnimationMarkerSource::Analysis;
                marker.analysisId = analysisId;
                marker.strength = onset.strength;
                layer->markers.push_back(std::move(marker));
                ++added;
            }
            if (choice.beatGrid) {
                // A hand-corrected grid gives way only to another corrected one. Stored edited and
                // incoming unedited keeps the stored grid; the other combinations take the
                // incoming grid.
                const bool keepCorrected = layer->beatGrid && layer->beatGrid->edited && !choice.beatGrid->edited;
                if (!keepCorrected) {
                    layer->beatGrid = choice.beatGrid;
                    layer->beatGrid->analysisId = analysisId;
                }
            }
        },
        false);
    // Nothing was applied, so the panel keeps its results and stays open.
    if (m_session->revision() == revision)
        return;
    m_musicAnalysisPanel->clearResults();
    m_musicAnalysisPanel->hide();
    showStatus(QString::number(added) + QStringLiteral(" 个自动标记已应用；人工修正已保留，可撤销。"));
}

// Brings the marker editor in line with the selection and prunes the selection on the way, so it
// has to run after changes to markers, selection or lock state.
void AnimationEditorWidget::refreshMarkerEditor()
{
    const AnimationComposition* composition = currentComposition();
    if (!composition) {
        m_markerEditor->hide();
        return;
    }
    const std::vector<AnimationMarker>* markers = &composition->markers;
    bool editable = true;
    std::int64_t limitUs = composition->durationUs;
    const bool layerMarkers = !m_markerSelectionOwner.isEmpty();
    if (layerMarkers) {
        const AnimationLayer* layer = layerById(*composition, m_markerSelectionOwner.toStdString());
        if (!layer) {
            m_markerEditor->hide();
            return;
        }
        markers = &layer->markers;
        editable = !layer->locked;
        // Layer markers carry times of the audio source.
        if (const AnimationAsset* asset = assetById(m_session->document(), layer->assetId))
            limitUs = asset->durationUs;
    }

    // A whole layer's onsets may be selected: look the ids up by hash, not by scanning the list for each.
    std::unordered_map<std::string_view, const AnimationMarker*> byId;
    byId.reserve(markers->size());
    // The map borrows ids and marker addresses from the list, which is not changed in this method.
    for (const AnimationMarker& marker : *markers)
        byId.emplace(marker.id, &marker);
    QList<QString> kept;
    const AnimationMarker* first = nullptr;
    for (const QString& id : std::as_const(m_selectedMarkerIds)) {
        const std::string wanted = id.toStdString();
        const auto found = byId.find(wanted);
        if (found == byId.end())
            continue;
        // The first surviving marker in selection order fills the fields, also when several are
        // selected.
        if (!first)
            first = found->second;
        kept.append(id);
    }
    // Written back so that ids of deleted markers do not linger in the selection.
    m_selectedMarkerIds = kept;
    m_markerEditor->setVisible(!kept.isEmpty());
    if (kept.isEmpty())
        return;

    // Name, time and type can be changed for one marker at a time, while deleting works on
    // several.
    const bool single = editable && kept.size() == 1;
    m_markerNameEdit->setEnabled(single);
    m_markerTimeSpin->setEnabled(single);
    m_markerTypeCombo->setEnabled(single);
    m_applyMarkerButton->setEnabled(single);
    m_deleteMarkersButton->setEnabled(editable);

    // The earlier value is restored at the end, so a refresh running inside another one does not
    // clear the flag too soon.
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    m_markerNameEdit->setText(QString::fromStdString(first->name));
    // A composition may have been shortened below its markers: the field must still hold the marker's own time,
    // or applying a new name would move the marker to the end.
    m_markerTimeSpin->setRange(0, std::max(limitUs, first->timeUs) / 1e6);
    // Set after the range, because the spin box clamps a value to the range it has at that moment.
    // 2,500,000 microseconds show as 2.5.
    m_markerTimeSpin->setValue(first->timeUs / 1e6);
    // The combo box entries must stand in the order of the AnimationMarkerType values, as the enum
    // value serves as the index.
    m_markerTypeCombo->setCurrentIndex(static_cast<int>(first->type));
    m_markerTimeSpin->setSuffix(pickLanguageText(m_english, " 秒", " s"));
    m_markerEditorTitle->setText(pickLanguageText(m_english, "%1 个标记 · ", "%1 marker(s) · ").arg(kept.size()) +
                                 (layerMarkers ? pickLanguageText(m_english, "原始音频时间", "Source audio time")
                                               : pickLanguageText(m_english, "工程时间", "Composition time")));
    m_refreshing = wasRefreshing;
}

// Has to run before the panel is toggled, refreshed or cleared, since those methods use
// m_musicAnalysisPanel unconditionally.
QWidget* AnimationEditorWidget::buildMusicAnalysisPanel(QWidget* area)
{
    m_musicAnalysisController = new MusicAnalysisController(this);
    m_musicAnalysisPanel = new MusicAnalysisPanel(m_musicAnalysisController, area);
    return m_musicAnalysisPanel;
}

// Sends the onsets to the timeline as temporary markers without ids and leaves the document alone.
// Excluded and occupied times are not filtered here, so the preview can show more onsets than
// applyMusicAnalysis adds.
void AnimationEditorWidget::showMusicPreview(const QString& layerId, const MusicAnalysisChoice& choice)
{
    std::vector<AnimationMarker> markers;
    markers.reserve(choice.onsets.size());
    for (const MusicOnset& onset : choice.onsets) {
        AnimationMarker marker;
        marker.timeUs = onset.timeUs;
        marker.type = AnimationMarkerType::Onset;
        marker.source = AnimationMarkerSource::Analysis;
        marker.strength = onset.strength;
        markers.push_back(std::move(marker));
    }
    m_timeline->setMusicPreview(layerId, std::move(markers), choice.beatGrid);
}

void AnimationEditorWidget::toggleMusicAnalysisPanel()
{
    // isHidden reports the panel's own state. isVisible would also be false while a parent is
    // hidden, and toggling would then go wrong.
    m_musicAnalysisPanel->setVisible(m_musicAnalysisPanel->isHidden());
}

void AnimationEditorWidget::refreshMusicAnalysisSource()
{
    const AnimationComposition* composition = currentComposition();
    const AnimationLayer* layer = composition ? layerById(*composition, m_selectedLayerId) : nullptr;
    // Each lookup passes a missing result on as null, so the panel is told of "no layer" or "no
    // asset" by null pointers.
    const AnimationAsset* asset = layer ? assetById(m_session->document(), layer->assetId) : nullptr;
    m_musicAnalysisPanel->setAudioLayer(asset, layer);
    // The layer needs no check of its own: a non-null asset was found through it.
    m_analyzeMusicButton->setEnabled(asset && asset->hasAudio && !layer->locked);
}

} // namespace orvane
