// Painting of the layer timeline: ruler, rows, waveforms, beat grids, markers, keys and playhead.
#include "animation/AnimationTimelineWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Paints the timeline from back to front, so that later parts cover earlier ones: background,
// ruler ticks, rows, reorder line, composition markers, header corner and playhead. paintRow sends
// a row either to the property painting or to the header and bar painting, and the bar adds
// waveform, beat grid and markers. Markers and beats are kept in source time and are shifted by
// the layer's start less its source offset before xAtTime places them. While markers are dragged,
// the live list replaces the stored one.
const QColor Background(47, 55, 67);
const QColor GridLine(68, 78, 94);
const QColor TickText(176, 190, 205);
const QColor SelectedRow(57, 73, 89);
const QColor LayerSeparator(102, 119, 135);
const QColor PropertySeparator(82, 96, 111);
const QColor Caption(201, 209, 222);
const QColor HiddenEye(135, 148, 163);
const QColor LockedSpeaker(102, 115, 128);
const QColor AudioOn(159, 214, 193);
const QColor Muted(135, 148, 163);
const QColor BarFill(82, 108, 130);
const QColor BarOutline(172, 204, 216);
const QColor BarText(220, 229, 238);
const QColor WaveMuted(104, 117, 131);
const QColor SelectedKeyOutline(230, 246, 255);
const QColor SelectedKeyFill(87, 176, 212);
const QColor KeyFill(0xa1, 0xd0, 0xe2);
const QColor PreviewMarker(153, 187, 218);
const QColor SectionMarker(99, 208, 163);
const QColor PointMarker(237, 193, 113);
const QColor Corner(54, 64, 79);
const QColor CornerText(193, 204, 219);
const QColor Playhead(175, 218, 235);
const QColor PreviewBeat(105, 132, 158);
const QColor Beat(112, 138, 157);

// Indexed by property number, with the Chinese caption before the English one as text() takes
// them, so the order must follow the property numbers.
const char* const PropertyCaptions[kAnimationPropertyCount][2] = {
    {"位置 X", "X"},
    {"位置 Y", "Y"},
    {"宽度 / 缩放 X", "Width / scale X"},
    {"高度 / 缩放 Y", "Height / scale Y"},
    {"旋转", "Rotation"},
    {"透明度", "Opacity"},
};

QPolygonF diamond(double x, double cy)
{
    return QPolygonF({QPointF(x, cy - 7), QPointF(x + 7, cy), QPointF(x, cy + 7), QPointF(x - 7, cy)});
}

// A clip rectangle of doubles that never holds a negative size.
QRectF clipRect(double x, double y, double width, double height)
{
    // A viewport narrower than the header makes width - HeaderWidth negative; the clip is then
    // empty.
    return QRectF(x, y, std::max(0.0, width), std::max(0.0, height));
}

} // namespace

// The composition time where the track area begins: scrolled by 250 pixels at 100 pixels per
// second it is 2.5 s. The inner max keeps the clamp valid for an empty composition.
qint64 AnimationTimelineWidget::leftEdgeTime() const
{
    const double raw = std::round(horizontalScrollBar()->value() * 1'000'000.0 / m_pixelsPerSecond);
    return qint64(std::clamp(raw, 0.0, double(std::max<qint64>(0, m_composition.durationUs - 1))));
}

// A viewport narrower than the header can give a negative span, which the clamp turns into 0.
qint64 AnimationTimelineWidget::rightEdgeTime() const
{
    const double span = viewport()->width() - HeaderWidth + horizontalScrollBar()->value();
    const double raw = std::round(span * 1'000'000.0 / m_pixelsPerSecond);
    return qint64(std::clamp(raw, 0.0, double(std::max<qint64>(0, m_composition.durationUs - 1))));
}

void AnimationTimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int width = viewport()->width();
    const int height = viewport()->height();
    painter.fillRect(0, 0, width, height, Background);

    // Ruler ticks. Their labels use a fixed small face; every other text uses the widget's font.
    painter.save();
    // Keeps tick lines and labels out of the header column. The matching restore also brings back
    // the widget's font.
    painter.setClipRect(QRectF(HeaderWidth, 0, std::max(0, width - HeaderWidth), height));
    QFont tickFont(QStringLiteral("Segoe UI"));
    tickFont.setPointSize(9);
    painter.setFont(tickFont);
    // Wider steps at low zoom keep the labels apart: 10 s ticks below 20 pixels per second, 5 s
    // ticks below 60, so at 20 they stand 100 pixels apart.
    const double step = m_pixelsPerSecond < 20 ? 10 : m_pixelsPerSecond < 60 ? 5 : 1;
    const double lastSecond = double(m_composition.durationUs) / 1'000'000.0;
    const QString unit = text("秒", "s");
    for (double s = 0; s <= lastSecond; s += step) {
        const double x = xAtTime(qint64(std::trunc(s * 1'000'000.0)));
        if (x < HeaderWidth || x > width)
            continue;
        painter.setPen(GridLine);
        painter.drawLine(QPointF(x, RulerHeight), QPointF(x, height));
        painter.setPen(TickText);
        painter.drawText(QPointF(x + 3, 17), QString::number(s, 'g', 5) + unit);
    }
    painter.restore();

    // Rows, only those that meet the viewport.
    painter.save();
    painter.setClipRect(QRect(0, RulerHeight, width, std::max(0, height - RulerHeight)));
    const std::vector<TimelineRow> rows = visibleRows();
    // Starts one row early, so a partly scrolled row is not missed. With a scroll of 100 and rows
    // of 40 this gives row 1, which lies just above the view and is skipped by the test in the
    // loop.
    const int first = std::max(0, (verticalScrollBar()->value() - m_rowHeight) / m_rowHeight);
    for (std::size_t i = std::size_t(first); i < rows.size(); ++i) {
        const int top = rowTop(int(i));
        if (top > height)
            break;
        if (top + m_rowHeight >= RulerHeight)
            paintRow(painter, rows[i], top);
    }
    painter.restore();

    if (m_reorderStarted && m_reorderTargetIndex >= 0) {
        // The upper edge of the row the drop goes before; an insert row equal to the number of
        // rows puts the line below the last one.
        const double y = m_rowHeight * m_reorderInsertRow - verticalScrollBar()->value() + RulerHeight;
        painter.setPen(QPen(KeyFill, 2, Qt::SolidLine));
        painter.drawLine(QPointF(6, y), QPointF(width - 6, y));
        painter.setPen(Qt::NoPen);
        painter.setBrush(KeyFill);
        painter.drawPolygon(QPolygonF({QPointF(3, y - 4), QPointF(10, y), QPointF(3, y + 4)}));
        painter.setBrush(Qt::NoBrush);
    }

    // The composition's own markers are stored under the empty owner id. Their band of 24 pixels
    // is too low for captions, so drawMarkers shows just lines and circles.
    const std::string composition;
    if (m_dragMode == TimelineDragMode::MoveMarkers && m_markerSelectionOwner.empty()) {
        drawMarkers(painter, m_markerDragLive, composition, 0, false, 26, 24);
    } else if (const auto it = m_markersByOwner.find(composition); it != m_markersByOwner.end()) {
        drawMarkers(painter, it->second, composition, 0, false, 26, 24);
    }

    painter.fillRect(0, 0, HeaderWidth, RulerHeight, Corner);
    painter.setPen(CornerText);
    painter.drawText(QRectF(8, 0, 178, RulerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     text("图层与关键帧", "Layers / keyframes"));

    const double playhead = xAtTime(m_currentTimeUs);
    if (playhead >= HeaderWidth && playhead <= width) {
        painter.setPen(Playhead);
        painter.drawLine(QPointF(playhead, 0), QPointF(playhead, height));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Playhead);
        painter.drawPolygon(QPolygonF({QPointF(playhead - 4, 0), QPointF(playhead + 4, 0), QPointF(playhead, 6)}));
    }
}

void AnimationTimelineWidget::paintRow(QPainter& painter, const TimelineRow& row, int top)
{
    const int width = viewport()->width();
    const AnimationLayer& layer = *shownLayer(row.layerIndex);
    const int cy = top + m_rowHeight / 2;
    // Filled before anything else in the row. The property rows carry the same layer id, so an
    // expanded layer is highlighted as a block.
    if (layer.id == m_selectedLayerId)
        painter.fillRect(0, top, width, m_rowHeight, SelectedRow);
    painter.setPen(row.property < 0 ? LayerSeparator : PropertySeparator);
    painter.drawLine(QPointF(0, top + m_rowHeight), QPointF(width, top + m_rowHeight));
    if (row.property >= 0) {
        paintPropertyRow(painter, layer, row.property, top, cy);
        return;
    }
    paintLayerHeader(painter, layer, top, cy);
    paintLayerBar(painter, layer, top, cy);
}

void AnimationTimelineWidget::paintLayerHeader(QPainter& painter, const AnimationLayer& layer, int top, int cy)
{
    // Audio layers get no arrow, in line with mousePressEvent, which does not expand them.
    if (layer.kind != AnimationLayerKind::Audio) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Caption);
        if (m_expandedLayerIds.count(layer.id) != 0)
            painter.drawPolygon(QPolygonF({QPointF(5, cy - 4), QPointF(17, cy - 4), QPointF(11, cy + 4)}));
        else
            painter.drawPolygon(QPolygonF({QPointF(7, cy - 6), QPointF(7, cy + 6), QPointF(15, cy)}));
        // The eye and the speaker are outlines; a brush left over from the arrow would fill them.
        painter.setBrush(Qt::NoBrush);
    }

    QPainterPath eye(QPointF(22, cy));
    eye.quadTo(QPointF(32, cy - 11), QPointF(42, cy));
    eye.quadTo(QPointF(32, cy + 11), QPointF(22, cy));
    eye.closeSubpath();
    eye.addEllipse(QRectF(29.5, cy - 2.5, 5, 5));
    painter.setPen(QPen(layer.visible ? Caption : HiddenEye, 1.3, Qt::SolidLine));
    painter.drawPath(eye);
    if (!layer.visible)
        painter.drawLine(QPointF(23, cy + 6), QPointF(41, cy - 6));

    painter.setPen(Caption);
    if (layer.locked)
        painter.drawText(QRect(47, top, 16, m_rowHeight), Qt::AlignCenter, QStringLiteral("L"));
    if (layer.solo)
        painter.drawText(QRect(65, top, 18, m_rowHeight), Qt::AlignCenter, QStringLiteral("S"));

    if (audioAssetOf(layer)) {
        // The locked colour takes precedence because the toggle does not respond then; the arc or
        // the cross still tells whether the sound is on.
        const QColor colour = layer.locked ? LockedSpeaker : layer.audioEnabled ? AudioOn : Muted;
        painter.setPen(QPen(colour, 1.3, Qt::SolidLine));
        painter.drawPolygon(QPolygonF({QPointF(86, cy - 3), QPointF(90, cy - 3), QPointF(95, cy - 7),
                                       QPointF(95, cy + 7), QPointF(90, cy + 3), QPointF(86, cy + 3)}));
        if (layer.audioEnabled) {
            // Qt counts arc angles in sixteenths of a degree: 130 degrees from -65, so the sound
            // wave opens evenly to the right.
            painter.drawArc(QRectF(95, cy - 6, 8, 12), -65 * 16, 130 * 16);
        } else {
            painter.drawLine(QPointF(98, cy - 3), QPointF(104, cy + 3));
            painter.drawLine(QPointF(98, cy + 3), QPointF(104, cy - 3));
        }
    }

    painter.setPen(Caption);
    const QString name = painter.fontMetrics().elidedText(QString::fromStdString(layer.name), Qt::ElideRight, 77);
    painter.drawText(QRect(108, top, 77, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
}

// Works under two clips in turn: the track area for bar, name and waveform, then the bar's own
// extent for beats and markers.
void AnimationTimelineWidget::paintLayerBar(QPainter& painter, const AnimationLayer& layer, int top, int cy)
{
    const int width = viewport()->width();
    const double x0 = xAtTime(layer.startUs);
    const double x1 = xAtTime(layer.startUs + layer.durationUs);
    painter.save();
    painter.setClipRect(clipRect(HeaderWidth, top, width - HeaderWidth, m_rowHeight), Qt::IntersectClip);
    painter.setPen(BarOutline);
    painter.setBrush(BarFill);
    // At least 2 pixels wide, so a very short layer stays visible at low zoom.
    painter.drawRect(QRectF(x0, top + 4, std::max(2.0, x1 - x0), m_rowHeight - 8));
    painter.setBrush(Qt::NoBrush);
    if (x1 - x0 > 32) {
        painter.setPen(BarText);
        painter.drawText(QRectF(x0 + 5, top + 4, x1 - x0 - 10, m_rowHeight - 8), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(layer.name));
    }
    const AnimationAsset* asset = audioAssetOf(layer);
    // paintWaveform divides by the asset's duration, so it must be positive here. Either the
    // asset's own waveform or an entry in m_waveformLevels is enough to draw from.
    if (asset && asset->durationUs > 0 && (!asset->waveform.empty() || m_waveformLevels.count(asset->id) != 0))
        paintWaveform(painter, layer, *asset, x0, x1, cy);
    painter.restore();

    painter.save();
    // Markers and beats may cover the whole source; this hides those outside the part the layer
    // plays. The left edge may lie under the header, which the callees clip away.
    painter.setClipRect(clipRect(x0, top, std::min(x1, double(width)) - x0, m_rowHeight), Qt::IntersectClip);
    // From source to composition time, the reverse of the conversion in markerAt: a layer at 5 s
    // with a source offset of 2 s shows its marker at source 4 s at 7 s.
    const qint64 offset = layer.startUs - layer.sourceOffsetUs;
    if (layer.beatGrid)
        drawBeatGrid(painter, layer, *layer.beatGrid, false, top, m_rowHeight);
    if (m_dragMode == TimelineDragMode::MoveMarkers && m_markerSelectionOwner == layer.id) {
        drawMarkers(painter, m_markerDragLive, layer.id, offset, false, top, m_rowHeight);
    } else if (const auto it = m_markersByOwner.find(layer.id); it != m_markersByOwner.end()) {
        drawMarkers(painter, it->second, layer.id, offset, false, top, m_rowHeight);
    }
    // Drawn after the stored grid and markers, so the preview lies on top of them.
    if (!m_previewLayerId.empty() && m_previewLayerId == layer.id) {
        if (m_previewBeatGrid)
            drawBeatGrid(painter, layer, *m_previewBeatGrid, true, top, m_rowHeight);
        drawMarkers(painter, m_previewMarkers, layer.id, offset, true, top, m_rowHeight);
    }
    painter.restore();
}

void AnimationTimelineWidget::paintWaveform(QPainter& painter, const AnimationLayer& layer, const AnimationAsset& asset,
                                            double x0, double x1, int cy)
{
    painter.setPen(layer.audioEnabled ? AudioOn : WaveMuted);
    const WaveformPyramid* pyramid = cachedWaveform(asset.id);
    // An empty first level counts as no pyramid; it has no values to index, and the asset's own
    // waveform is used instead.
    if (pyramid && pyramid->front().empty())
        pyramid = nullptr;
    const std::vector<float>* level = nullptr;
    qint64 usPerValue = 1000;
    if (pyramid) {
        const std::size_t index = waveformLevelForZoom(*pyramid, m_pixelsPerSecond);
        level = &(*pyramid)[index];
        // Each level covers twice the time per value of the one before: 1,000 µs at level 0, 8,000
        // µs at level 3.
        usPerValue = qint64(1000) << index;
    }
    const double end = std::min(x1, double(viewport()->width()));
    const double halfSpan = (m_rowHeight - 18) * 0.5;
    for (double x = std::max(x0, double(HeaderWidth)); x < end; x += 2) {
        // The distance from the bar's left edge as time, counted from the source offset, so a
        // trimmed layer shows the part it plays.
        const qint64 source = qint64(std::trunc((x - x0) * 1'000'000.0 / m_pixelsPerSecond)) + layer.sourceOffsetUs;
        double amplitude = 0;
        if (level) {
            const qint64 last = qint64(level->size()) - 1;
            const qint64 i = std::clamp<qint64>(source / usPerValue, 0, last);
            // The larger of two neighbouring values, so that a peak just after the sampled
            // position still shows; at the end the last value is its own neighbour.
            amplitude = std::max((*level)[std::size_t(i)], (*level)[std::size_t(std::min(i + 1, last))]);
        } else if (!asset.waveform.empty()) {
            const qint64 n = qint64(asset.waveform.size());
            // Maps the source time in proportion to the value count: 1,000 values over 10 s put
            // 2.5 s at index 250. The product is taken in 128 bits because it could overflow 64.
            const qint64 i = std::clamp<qint64>(qint64((__int128)n * source / asset.durationUs), 0, n - 1);
            amplitude = asset.waveform[std::size_t(i)];
        }
        const double half = std::max(0.5, amplitude * halfSpan);
        painter.drawLine(QPointF(x, cy - half), QPointF(x, cy + half));
    }
}

void AnimationTimelineWidget::paintPropertyRow(QPainter& painter, const AnimationLayer& layer, int property, int top,
                                               int cy)
{
    painter.setPen(Caption);
    painter.drawText(QRect(24, top, 162, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     text(PropertyCaptions[property][0], PropertyCaptions[property][1]));
    painter.save();
    painter.setClipRect(clipRect(HeaderWidth, top, viewport()->width() - HeaderWidth, m_rowHeight), Qt::IntersectClip);
    for (const AnimationKey& key : layer.property(std::uint32_t(property)).keys) {
        const double x = xAtTime(layer.startUs + key.timeUs);
        // A key is recognised by layer, property and exact time, the same three values the input
        // code stores in m_selectedKey.
        const bool selected = m_selectedKey && m_selectedKey->layerId == layer.id &&
                              m_selectedKey->property == property && m_selectedKey->timeUs == key.timeUs;
        if (selected) {
            painter.setPen(QPen(SelectedKeyOutline, 1.5, Qt::SolidLine));
            painter.setBrush(SelectedKeyFill);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KeyFill);
        }
        painter.drawPolygon(diamond(x, cy));
    }
    painter.restore();
}

// Needs the markers in ascending time order: a binary search finds the first one near the left
// edge, and the loop stops at the first one beyond the right. `offset` is what turns their times
// into composition time.
void AnimationTimelineWidget::drawMarkers(QPainter& painter, const std::vector<AnimationMarker>& markers,
                                          const std::string& ownerId, qint64 offset, bool preview, int bandTop,
                                          int bandHeight)
{
    const int width = viewport()->width();
    painter.save();
    painter.setClipRect(clipRect(HeaderWidth, bandTop, width - HeaderWidth, bandHeight), Qt::IntersectClip);
    // 12 pixels as time, so a marker just outside the edge still shows the part of its circle that
    // reaches in.
    const qint64 margin = qint64(std::round(12'000'000.0 / m_pixelsPerSecond));
    const qint64 from = leftEdgeTime() - offset - margin;
    auto it = std::lower_bound(markers.begin(), markers.end(), from,
                               [](const AnimationMarker& m, qint64 t) { return m.timeUs < t; });
    const bool labels = bandHeight >= 48;
    double lastLabel = 0;
    bool anyLabel = false;
    for (; it != markers.end(); ++it) {
        const AnimationMarker& marker = *it;
        const double x = xAtTime(offset + marker.timeUs);
        if (x > width + 12)
            break;
        const QColor colour = preview                                       ? PreviewMarker
                              : marker.type == AnimationMarkerType::Section ? SectionMarker
                                                                            : PointMarker;
        // The selected ids belong to one owner, so the owner must match too. Preview markers are
        // not shown as selected.
        const bool selected = !preview && ownerId == m_markerSelectionOwner && m_selectedMarkerIds.count(marker.id);
        QPen line(colour, selected ? 2 : 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(line);
        painter.drawLine(QPointF(x, bandTop + 12), QPointF(x, bandTop + bandHeight - 2));
        painter.setPen(QPen(colour, 1));
        painter.setBrush(selected ? PointMarker : Corner);
        painter.drawEllipse(QRectF(x - 5, bandTop + 3, 10, 10));
        painter.setBrush(Qt::NoBrush);
        // A caption runs from x + 4 to x + 86, so the next one, more than 90 pixels on, cannot
        // overlap it. anyLabel lets the first marker have its caption wherever it lies.
        if (labels && (!anyLabel || x > lastLabel + 90)) {
            const QString caption = painter.fontMetrics().elidedText(markerCaption(marker), Qt::ElideRight, 82);
            painter.drawText(QRectF(x + 4, bandTop + bandHeight - 18, 82, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             caption);
            lastLabel = x;
            anyLabel = true;
        }
    }
    painter.restore();
}

void AnimationTimelineWidget::drawBeatGrid(QPainter& painter, const AnimationLayer& layer, const BeatGrid& grid,
                                           bool preview, int top, int height)
{
    // NaN passes both range comparisons, so finiteness is tested separately. A positive beat unit
    // and the tempo range give a positive beat length, without which the loop below could not
    // advance.
    if (!grid.enabled || !std::isfinite(grid.bpm) || grid.bpm < 20 || grid.bpm > 400 || grid.beatUnit <= 0)
        return;
    painter.save();
    painter.setClipRect(clipRect(HeaderWidth, top, viewport()->width() - HeaderWidth, height), Qt::IntersectClip);
    // The tempo counts quarter notes: 120 bpm gives 500,000 µs per beat with a beat unit of 4 and
    // 250,000 µs with 8.
    const double beat = 60'000'000.0 / grid.bpm * 4.0 / grid.beatUnit;
    // Both limits are in source time and take the tightest of view, layer and grid. The loop
    // excludes `right`, so the added 1 keeps a beat exactly at the view's last time.
    const double right = double(std::min<qint64>({layer.sourceOffsetUs + rightEdgeTime() - layer.startUs + 1,
                                                  layer.durationUs + layer.sourceOffsetUs, grid.endUs}));
    const double left = double(
        std::max<qint64>({leftEdgeTime() + layer.sourceOffsetUs - layer.startUs, layer.sourceOffsetUs, grid.firstUs}));
    // Thins the lines to at least 6 pixels apart: a beat 2 pixels wide gives ceil(6 / 2) = 3, so
    // every third beat is drawn. The cap below keeps the conversion to an integer in range.
    const double stepBeats = std::max(1.0, std::ceil(6.0 / (beat * m_pixelsPerSecond / 1'000'000.0)));
    const qint64 step = qint64(std::min(stepBeats, 1e15));
    // The first beat at or after `left`, negative before the origin. With origin 200,000, beat
    // 500,000 and left 1,000,000, ceil(1.6) = 2, and the line falls at 1,200,000.
    qint64 k = qint64(std::ceil((left - double(grid.originUs)) / beat));
    double b = double(grid.originUs) + std::round(beat * double(k));
    const qint64 offset = layer.startUs - layer.sourceOffsetUs;
    const QColor colour = preview ? PreviewBeat : Beat;
    while (b < right) {
        // Bars count from the origin in both directions, so with 4 beats to a bar -4, 0 and 4 are
        // bar starts. The test for a positive count also avoids a remainder by zero.
        const bool barStart = grid.beatsPerBar > 0 && k % grid.beatsPerBar == 0;
        painter.setPen(QPen(colour, barStart ? 1.4 : 1.0, barStart ? Qt::SolidLine : Qt::DotLine));
        const double x = xAtTime(qint64(b) + offset);
        painter.drawLine(QPointF(x, top), QPointF(x, top + height));
        k += step;
        // Computed from k again instead of adding to b, so the rounding of single beats does not
        // build up along the grid.
        b = double(grid.originUs) + std::round(beat * double(k));
    }
    painter.restore();
}

} // namespace orvane
