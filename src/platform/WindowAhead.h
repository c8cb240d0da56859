// Readying a hidden top-level window ahead of its first showing.
#pragma once

class QWidget;

namespace orvane {

// Readies `window` (a hidden top-level widget whose window its class made with create(); not
// through winId(), which would make every sibling of it native too) for its first showing, as far as
// that can be done hidden: laid out at the size it shows at, and its backing store sized to that and
// written once. Shown without this, its first paint made that store (an exchange with the display server,
// each a wait for it on a busy machine) and wrote its fresh memory page by page, in the turn in
// which it was mapped: on a virtual machine the first touch of each page costs far more than the
// writing, over ten milliseconds for a file dialog. Nothing is drawn on the screen.
void readyWindowAhead(QWidget* window);

} // namespace orvane
