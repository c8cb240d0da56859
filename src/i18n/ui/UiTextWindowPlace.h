// The place a window's bound texts stand in (see i18n/UiTextPlace.h).
#pragma once

#include "i18n/UiTextPlace.h"

class QObject;
class QWidget;

namespace orvane {

// Marks a window (and everything below it) as standing in `place`: its bound texts show that
// place's English, now and whenever the window is shown. Unmarked windows stand in the work area.
void setUiTextPlace(QWidget* window, UiTextPlace place);
// The place of the nearest marked object from `object` up through its parents.
UiTextPlace uiTextPlaceOf(const QObject* object);

} // namespace orvane
