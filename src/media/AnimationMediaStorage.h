// Where media picked for animations is kept between runs.
#pragma once

#include <QString>

namespace orvane {

// A new, empty folder "animation-media/<UUID>" under the application's writable data folder, created
// with its parents; every call gives another one. Throws std::runtime_error when there is no data
// folder or the new one cannot be created.
QString animationMediaDirectory();

} // namespace orvane
