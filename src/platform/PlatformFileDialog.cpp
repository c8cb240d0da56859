// The file dialog's window and its completion list's window made ahead of its showing.
#include "platform/PlatformFileDialog.h"

#include "platform/WindowAhead.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

namespace orvane {

void PlatformFileDialog::makeWindow()
{
    create();
    readyWindowAhead(this);
    // Where showing puts it, over its parent, and left to be put there again as it shows: it then
    // moves nowhere. Moved as it was mapped, its new place and its frame were asked of the display
    // server again in that turn.
    adjustPosition(parentWidget());
    setAttribute(Qt::WA_Moved, false);
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QCompleter* completer = name != nullptr ? name->completer() : nullptr;
    // A window of its own with no parent: asking for its native window makes no other widget native.
    if (QAbstractItemView* list = completer != nullptr ? completer->popup() : nullptr)
        list->winId();
}

} // namespace orvane
