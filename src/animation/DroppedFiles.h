// Local files carried by a drag of the animation editor's widgets.
#pragma once

#include <QStringList>

class QMimeData;

namespace orvane {

// The local file paths of the data's URLs, in order; web addresses and other schemes are left out.
QStringList droppedLocalFiles(const QMimeData* data);

} // namespace orvane
