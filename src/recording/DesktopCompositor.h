// Whether the desktop composes windows, so that a translucent window shows what lies beneath it.
#pragma once

namespace orvane {

// True when a compositing manager runs (or the platform always composes); false on an X display
// without one, where a translucent window shows an opaque background instead.
bool desktopComposites();

} // namespace orvane
