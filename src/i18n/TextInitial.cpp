// The first character a reader sees in a name.
#include "TextInitial.h"

#include <QTextBoundaryFinder>

namespace orvane {

QString textInitial(const QString& text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

} // namespace orvane
