// The work area's status line.
#include "session/ui/StatusLine.h"

#include "i18n/ui/UiTextBindings.h"

#include <QStyle>
#include <QTimer>

namespace orvane {

// Shows one text at a time, bound to the interface language or literal, with a failure flag and a
// single-shot timer that brings back the idle text. Each show method sets the flag, then the text,
// then the timer, so a new message leaves nothing of the one before it.
StatusLine::StatusLine(const QString& idleText, QWidget* parent)
    : FittedLineLabel(parent)
    , m_idleText(idleText)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("WorkbenchStatus"));
    setProperty("statusKind", statusKind());
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &StatusLine::clearMessage);
    bindUiText(this, m_idleText, "text");
}

QString StatusLine::statusKind() const
{
    return m_failure ? QStringLiteral("warning") : QStringLiteral("message");
}

void StatusLine::showMessage(const QString& source, int timeoutMs)
{
    setFailure(false);
    bindUiText(this, source, "text");
    arm(timeoutMs);
}

void StatusLine::showFailure(const QString& source, int timeoutMs)
{
    setFailure(true);
    bindUiText(this, source, "text");
    arm(timeoutMs);
}

void StatusLine::showLiteral(const QString& text, int timeoutMs, bool failure)
{
    setFailure(failure);
    setLiteralUiText(this, text, "text");
    arm(timeoutMs);
}

void StatusLine::clearMessage()
{
    m_timer->stop();
    setFailure(false);
    bindUiText(this, m_idleText, "text");
}

void StatusLine::clearFailure()
{
    if (m_failure)
        clearMessage();
}

void StatusLine::setFailure(bool failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    setProperty("statusKind", statusKind());
    // The style sheet's attribute selector is evaluated again only on a re-polish.
    style()->unpolish(this);
    style()->polish(this);
}

void StatusLine::arm(int timeoutMs)
{
    // Starting a running timer restarts it, so a new message gets its full time. Stopping it for 0
    // keeps an earlier message's countdown from clearing this one.
    if (timeoutMs > 0)
        m_timer->start(timeoutMs);
    else
        m_timer->stop();
}

} // namespace orvane
