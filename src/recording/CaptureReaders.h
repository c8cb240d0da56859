// Waiting out the reader threads of stopped captures before the program ends.
#pragma once

namespace orvane {

// A capture's reader (screen grabs, system sound) ends on its own thread after its capture stopped,
// closing its connection to the display or the sound server. A process that ends while one is still
// inside such a library can abort in it. Waits up to `timeoutMs` for every reader to end; true when
// none is left.
bool waitForCaptureReaders(int timeoutMs);

} // namespace orvane
