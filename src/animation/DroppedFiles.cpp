// Local files carried by a drag.
#include "animation/DroppedFiles.h"

#include <QMimeData>
#include <QUrl>

namespace orvane {

QStringList droppedLocalFiles(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace orvane
