// The DXF importers' English messages in the words the user reads, in Chinese or English.
#pragma once

#include <QString>

#include <string>

namespace orvane {

// The first rule whose pattern matches the whole text gives the wording, its captures filled in
// for %1 and %2; an unknown text gives the general warning or error wording.
QString translateDxfMessage(const std::string& text, bool english, bool isWarning);

} // namespace orvane
