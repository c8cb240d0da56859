// Where media picked for animations is kept between runs.
#pragma once

#include <QString>

namespace orvane {

// The application's writable data folder followed by "animation-media/", created when
// missing. Throws std::runtime_error when there is no such folder or it cannot be created.
QString animationMediaDirectory();

} // namespace orvane
