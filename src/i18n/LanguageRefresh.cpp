// Runs a panel's own re-rendering on language-change events.
#include "i18n/LanguageRefresh.h"

#include <QEvent>

namespace orvane {

LanguageRefresh::LanguageRefresh(QObject* owner, std::function<void()> callback)
    : QObject(owner)
    , m_callback(std::move(callback))
{}

LanguageRefresh::~LanguageRefresh() = default;

bool LanguageRefresh::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::LanguageChange && m_callback)
        m_callback();
    return false; // the owner sees the event as usual
}

} // namespace orvane
