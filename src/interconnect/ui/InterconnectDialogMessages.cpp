// Interconnect window: the message log of each connection.
#include "interconnect/ui/CloudInterconnectDialog.h"

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/InterconnectController.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace orvane {

namespace {

constexpr qsizetype kMaxLinesPerConnection = 500;
constexpr qsizetype kMaxMessageLength = 4000;

} // namespace

void CloudInterconnectDialog::onMessageReceived(const QString& connectionId, const QJsonObject& message)
{
    QList<LoggedMessage>& lines = m_messagesByConnection[connectionId];
    const bool mine = message.value(QLatin1String("endpoint_id")).toString() == m_controller.endpointId() &&
                      !m_controller.endpointId().isEmpty();
    const QString text = message.value(QLatin1String("text")).toString();
    if (mine) {
        // A send whose reply was lost may still have gone out: its echo replaces the failed line.
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).failed && lines.at(i).text == text) {
                lines.removeAt(i);
                break;
            }
        }
    }
    lines.append({mine, false, text});
    while (lines.size() > kMaxLinesPerConnection)
        lines.removeFirst();
    refreshView();
}

void CloudInterconnectDialog::onMessageSendFailed(const QString& connectionId, const QString& text)
{
    QList<LoggedMessage>& lines = m_messagesByConnection[connectionId];
    lines.append({true, true, text});
    while (lines.size() > kMaxLinesPerConnection)
        lines.removeFirst();
    // The text goes back to an empty input, ready to be sent again.
    if (m_messageInput->toPlainText().isEmpty())
        m_messageInput->setPlainText(text);
    refreshView();
}

QString CloudInterconnectDialog::messageLogText(const QString& connectionId) const
{
    QStringList lines;
    for (const LoggedMessage& line : m_messagesByConnection.value(connectionId)) {
        const QString sender = line.failed ? uiText("我（未发出）") : line.mine ? uiText("我") : uiText("对方");
        lines.append(sender + QStringLiteral(": ") + line.text);
    }
    return lines.join(QLatin1Char('\n'));
}

void CloudInterconnectDialog::sendMessage()
{
    const QString text = m_messageInput->toPlainText();
    if (text.size() > kMaxMessageLength) {
        bindUiText(m_statusLabel, QStringLiteral("消息最多 4000 字符。"), "text");
        return;
    }
    // A message that cannot go now stays in the input; only blanks are let go.
    if (m_controller.sendMessage(text) || text.trimmed().isEmpty())
        m_messageInput->clear();
}

} // namespace orvane
