// Column widths of the list table that keep every header caption whole where the room allows.
#pragma once

#include <QList>

class QTableView;

namespace orvane {

// Widths of the first column and of the shown columns after it, for a header `available` pixels
// wide. The first column prefers `preferred` and the others share the rest equally, as a
// stretched header would; where an equal share would cut a caption (`captionNeeds`, one entry per
// further column), each column gets its caption's width and the surplus is shared, and the first
// column gives way down to `minimum` before any caption is cut. When even that is too narrow the
// columns keep their captions' widths and the table scrolls.
QList<int> captionFittingWidths(int available, int preferred, int minimum, const QList<int>& captionNeeds);

// Applies captionFittingWidths to the table's shown columns, from its header's captions.
void fitHeaderCaptions(QTableView* table, int preferred, int minimum);

} // namespace orvane
