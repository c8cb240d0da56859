// The work area's line icons, painted in code from an action code.
#pragma once

#include "session/ui/ActionCode.h"

#include <QIcon>
#include <QPixmap>

namespace orvane {

// The icon of an action code at a logical edge of `size` pixels. Transport icons (play, pause,
// stop, frame steps) are always 40 logical pixels at ratio 2; a regular icon is size × size at
// ratio 1 for size 32 (code 12 at ratio 2) and twice the size at ratio 2 otherwise. Code 0 and
// unknown codes from 124 on give a null icon; unknown codes below that get a document icon.
QIcon toolbarIcon(int code, int size);
inline QIcon toolbarIcon(ActionCode code, int size)
{
    return toolbarIcon(codeNumber(code), size);
}

// The single pixmap behind toolbarIcon (null where the icon is null).
QPixmap toolbarPixmap(int code, int size);

} // namespace orvane
