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
    QStringList& lines = m_messagesByConnection[connectionId];
    const bool mine = message.value(QLatin1String("endpoint_id")).toString() == m_controller.endpointId() &&
                      !m_controller.endpointId().isEmpty();
    lines.append((mine ? uiText("我") : uiText("对方")) + QStringLiteral(": ") +
                 message.value(QLatin1String("text")).toString());
    while (lines.size() > kMaxLinesPerConnection)
        lines.removeFirst();
    refreshView();
}

void CloudInterconnectDialog::sendMessage()
{
    const QString text = m_messageInput->toPlainText();
    if (text.size() > kMaxMessageLength) {
        bindUiText(m_statusLabel, QStringLiteral("消息最多 4000 字符。"), "text");
        return;
    }
    m_controller.sendMessage(text);
    m_messageInput->clear();
}

} // namespace orvane
