// The first character a reader sees in a name, for avatar discs and initials.
#pragma once

#include <QString>

namespace orvane {

// The first grapheme of `text` (a letter with its combining marks, an emoji with its modifiers
// and joiners, a character outside the basic plane as a whole); empty for an empty text.
// Cutting at a UTF-16 unit instead would paint half a surrogate pair as a box.
QString textInitial(const QString& text);

} // namespace orvane
