// The check before exporting effects captured from animations: refuses frames made for another
// lamp layout and asks before exporting frames whose animation has changed since.
#pragma once

class QWidget;

namespace orvane {

class ProjectDocument;

// True when the export may go ahead. `effectIndex` below 0 checks every effect, otherwise only
// that one (an index past the end checks nothing). Boxes are parented to `parent`.
bool confirmStaleCapturesForExport(QWidget* parent, const ProjectDocument& document, int effectIndex);

} // namespace orvane
