// Choosers whose entry changes only by a choice made in their open list.
#include "cloud/workspace/ListChoiceOnly.h"

#include <QComboBox>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace orvane {

namespace {

// Keys a closed QComboBox answers by moving to another entry at once.
bool changesEntryOfClosedBox(const QKeyEvent& key)
{
    const bool alt = key.modifiers().testFlag(Qt::AltModifier);
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return !alt; // Alt+Up and Alt+Down open the list
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    case Qt::Key_Space:
        return false; // opens the list
    default:
        // Anything that types text is a keyboard search for an entry.
        return !key.text().isEmpty() && key.text().at(0).isPrint();
    }
}

class ListChoiceFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Wheel:
            return true;
        case QEvent::KeyPress:
            return changesEntryOfClosedBox(*static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
            // Text committed by an input method searches the entries as typed letters do.
            return !static_cast<QInputMethodEvent*>(event)->commitString().isEmpty();
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

void acceptListChoicesOnly(QComboBox* box)
{
    box->installEventFilter(new ListChoiceFilter(box));
}

} // namespace orvane
