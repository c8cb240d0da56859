// The one answer of a command whose feature this build does not offer yet.
#pragma once

#include <QString>

namespace orvane {

// The source text; it is translated where it is shown.
QString unavailableFeatureText();

} // namespace orvane
