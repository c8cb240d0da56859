// Small line glyphs (a person, a folder) shared by the toolbar icons and the cloud panels.
#pragma once

#include <QtGlobal>

class QPainter;

namespace orvane {

// A person: a small head over the upper half of a shoulder ellipse, centred on (cx, cy).
void drawPersonGlyph(QPainter& painter, qreal cx, qreal cy);
// A folder outline in a 24-unit box.
void drawFolderGlyph(QPainter& painter);

} // namespace orvane
