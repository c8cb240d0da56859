// Interconnect user commands: invitations and decisions, ending a connection, chat, file offers,
// acknowledgements and device controls.
#include "interconnect/InterconnectController.h"

#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanSyncController.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace orvane {

namespace {

// Turns user actions into requests on the interconnect service and reports their outcome as status
// lines and signals. Each command checks its preconditions first and leaves without a request when
// they fail; the reply then arrives in a callback, where failures go through handleError. File
// offers and device controls have a second stage: their command id is kept in m_awaitedResults
// until the peer's result arrives, which may be before the reply to the request. Ending a
// connection and losing the other side both clear the selection and the state tied to it.
constexpr int kMaxMessageLength = 4000;
constexpr int kMaxAcknowledgeDetail = 500;
constexpr qsizetype kMaxAwaitedResults = 100;
constexpr qsizetype kMaxEndedHere = 32;

QJsonArray toArray(const QList<QString>& list)
{
    QJsonArray array;
    for (const QString& item : list)
        array.append(item);
    return array;
}

// The text of a failed reply for a signal: the transport or service error, else the body's
// "detail", else `fallback`; empty for a success.
QString replyError(const CloudResponse& response, const QString& fallback)
{
    if (!response.error.isEmpty())
        return response.error;
    // The order matters: an error text is returned even beside a 2xx status, and a 2xx status
    // without one gives the empty string that listeners read as success.
    if (response.status >= 200 && response.status <= 299)
        return {};
    const QJsonValue detail = response.body.value(QStringLiteral("detail"));
    return detail.isString() && !detail.toString().isEmpty() ? detail.toString() : fallback;
}

// A scene file the phone plays from the root of the device's card: a bare ".bin" name, so that
// no text from here can point the phone at another folder.
bool isPlainSceneFileName(const QString& name)
{
    // The colon is refused along with the separators, so a drive-style prefix such as "C:x.bin"
    // fails too. Two dots in a row fail wherever they stand, so "a..bin" is refused although it
    // names no folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // The suffix is compared without regard to case, so "SHOW.BIN" passes and "show.bin.txt" does
    // not.
    return name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
}

} // namespace

void InterconnectController::invite(const QString& targetEndpointId, const QList<QString>& scopes,
                                    const QString& editingMode)
{
    // A refused invitation ends here without a status or signal, so a view has to offer only what
    // passes these checks.
    if (!m_link.online() || !isCanonicalUuid(targetEndpointId) || scopes.isEmpty() ||
        (editingMode != QLatin1String("assist") && editingMode != QLatin1String("remote")))
        return;
    const QJsonObject body{{QStringLiteral("source_endpoint_id"), m_endpointId},
                           {QStringLiteral("target_endpoint_id"), targetEndpointId},
                           {QStringLiteral("editing_mode"), editingMode},
                           {QStringLiteral("scopes"), toArray(scopes)}};
    request(QByteArrayLiteral("POST"), QStringLiteral("invitations/"), body, [this](const CloudResponse& response) {
        if (!response.ok()) {
            handleError(response);
            return;
        }
        reloadForChange(response.body);
        setStatus(InterconnectStatus::InvitationSent);
        // The id from the reply is what followInvitation() goes by, so it has to be stored before
        // that call; resetSession() clears it again.
        m_invitedConnectionId = response.body.value(QStringLiteral("id")).toString();
        // The decision may have come with a reload that was already on its way.
        followInvitation();
    });
}

// Answers an invitation and always finishes with invitationDecisionFinished once the reply is
// handled, on success and on failure. Only a malformed invitation id ends the call without a
// signal. The scopes are sent as given, also when declining.
void InterconnectController::decide(const QString& invitationId, bool accept, const QList<QString>& scopes)
{
    if (!isCanonicalUuid(invitationId))
        return;
    const QJsonObject body{{QStringLiteral("endpoint_id"), m_endpointId},
                           {QStringLiteral("accept"), accept},
                           {QStringLiteral("scopes"), toArray(scopes)}};
    request(QByteArrayLiteral("POST"), QStringLiteral("invitations/") + invitationId + QStringLiteral("/decision/"),
            body, [this, invitationId, accept](const CloudResponse& response) {
                const bool success = response.ok();
                if (!success) {
                    handleError(response);
                } else {
                    reloadForChange(response.body);
                    // The accepted invitation and the connection share one id, so the invitation
                    // id can be selected directly.
                    if (accept)
                        selectConnection(invitationId);
                }
                // Emitted last, so listeners find the selection and the status already updated.
                Q_EMIT invitationDecisionFinished(invitationId, accept, success,
                                                  replyError(response, tr("互连请求失败。")));
            });
}

// Asks the service to end the connection and changes nothing locally until it confirms. A failed
// request therefore leaves the selection, the devices and the LAN channel as they were.
void InterconnectController::disconnectConnection(const QString& connectionId)
{
    if (!isCanonicalUuid(connectionId))
        return;
    request(QByteArrayLiteral("DELETE"), connectionPath(connectionId), {},
            [this, connectionId](const CloudResponse& response) {
                if (!response.ok()) {
                    handleError(response);
                    return;
                }
                // Until the lists are reloaded they still show the connection going on; a view that
                // selects a live connection must not take it up again, nor may a reload that left
                // before the end tell this end that the other side ended it.
                m_endedHere.removeAll(connectionId);
                // At 32 entries the oldest makes room for the new one. The id itself was removed
                // first, so ending the same connection twice keeps one entry, moved to the newest
                // place.
                if (m_endedHere.size() >= kMaxEndedHere)
                    m_endedHere.removeFirst();
                m_endedHere.append(connectionId);
                markEndedHere();
                const bool selected = connectionId == m_selectedConnectionId;
                // Ending a connection that is not selected leaves an earlier true value standing.
                m_coEditEnded = m_coEditEnded || selected;
                if (selected) {
                    // A state fetch still under way belongs to the ended connection.
                    ++m_connectionGeneration;
                    m_selectedConnectionId.clear();
                    m_cloudState = {};
                    m_devices = {};
                    m_publishTimer.stop();
                }
                // Tested apart from `selected`: the LAN channel is let go whenever no connection
                // is selected now, also when none was selected before, but stays when another
                // connection is the selected one.
                if (m_selectedConnectionId.isEmpty())
                    m_lanSync->setConnection(QString(), false);
                if (selected)
                    setStatus(InterconnectStatus::EndedHere);
                // Views drop the connection on this signal at once, before the reload has brought
                // new lists.
                Q_EMIT changed();
                reloadForChange();
            });
}

// Runs on each changed signal and decides whether the countdown to otherSideGone() should be
// running. The countdown needs an active connection with the "sync" scope whose other endpoint is
// listed as offline; in every other case `offline` stays false and the timer stops.
void InterconnectController::watchOtherSide()
{
    const QJsonObject connection = currentConnection();
    bool offline = false;
    if (connection.value(QStringLiteral("status")).toString() == QLatin1String("active") &&
        connection.value(QStringLiteral("scopes")).toArray().contains(QStringLiteral("sync"))) {
        const QString source = connection.value(QStringLiteral("source_endpoint_id")).toString();
        // Either side may have sent the invitation, so the other endpoint is whichever of source
        // and target is not this one.
        const QString other =
            source == m_endpointId ? connection.value(QStringLiteral("target_endpoint_id")).toString() : source;
        for (const QJsonValue& value : std::as_const(m_endpoints)) {
            const QJsonObject endpoint = value.toObject();
            if (endpoint.value(QStringLiteral("id")).toString() == other) {
                // Only a list that says so counts; an endpoint not listed, or without the flag, may be there.
                offline = endpoint.value(QStringLiteral("online")) == QJsonValue(false);
                break;
            }
        }
    }
    // A running countdown is left alone. Restarting it on each changed signal would push the end
    // back for as long as changes keep coming.
    if (!offline)
        m_otherSideGoneTimer.stop();
    else if (!m_otherSideGoneTimer.isActive())
        m_otherSideGoneTimer.start();
}

// Reached from the countdown and from the LAN channel's peerLeft signal. Whichever comes first
// stops the timer and clears the selection, so the second finds nothing selected and returns.
void InterconnectController::otherSideGone()
{
    m_otherSideGoneTimer.stop();
    if (m_selectedConnectionId.isEmpty())
        return;
    // The connection stays as the service lists it: the other side may come back and ask again.
    m_coEditEnded = true;
    ++m_connectionGeneration;
    m_selectedConnectionId.clear();
    m_cloudState = {};
    m_devices = {};
    // The raised generation marks a fetch still under way as belonging to the old selection, so
    // its flags are cleared here and do not hold up a fetch for the next connection.
    m_fetchInFlight = false;
    m_refetchRequested = false;
    m_publishTimer.stop();
    m_lanSync->setConnection(QString(), false);
    setStatus(InterconnectStatus::OtherSideLeft);
    Q_EMIT changed();
}

// True means only that the message was handed to request(); a failure is reported later by
// messageSendFailed, with the text so that the view still has it. When the request queue is full,
// that signal is emitted before this method returns. The length counts UTF-16 units of the
// untrimmed text: 4000 pass, 4001 do not.
bool InterconnectController::sendMessage(const QString& text)
{
    if (!isConnectionUsable(QStringLiteral("message")) || text.trimmed().isEmpty() || text.size() > kMaxMessageLength)
        return false;
    QJsonObject body = baseCommandBody();
    body.insert(QStringLiteral("text"), text);
    // Copied because the user may select another connection before the reply comes, and the
    // failure must name the one the message was meant for.
    const QString connectionId = m_selectedConnectionId;
    request(QByteArrayLiteral("POST"), connectionPath(connectionId) + QStringLiteral("messages/"), body,
            [this, connectionId, text](const CloudResponse& response) {
                if (response.ok())
                    return;
                handleError(response);
                Q_EMIT messageSendFailed(connectionId, text);
            });
    return true;
}

// Offers a file and returns the command id that the later fileOfferFinished signal carries. An
// empty string means the offer was refused here, and no signal follows.
QString InterconnectController::offerFile(const QJsonObject& reference, const QString& purpose)
{
    if (!isConnectionUsable(QStringLiteral("file")) ||
        (purpose != QLatin1String("open") && purpose != QLatin1String("preview")))
        return {};
    QJsonObject body = baseCommandBody();
    body.insert(QStringLiteral("purpose"), purpose);
    body.insert(QStringLiteral("reference"), reference);
    const QString commandId = body.value(QStringLiteral("command_id")).toString();
    const QString connectionId = m_selectedConnectionId;
    // Registered before the request goes out: the peer's result can overtake the reply, and
    // showCommandResult() ignores ids it does not find.
    awaitResult(commandId, AwaitedCommand::File);
    request(QByteArrayLiteral("POST"), connectionPath(connectionId) + QStringLiteral("files/"), body,
            [this, connectionId, commandId](const CloudResponse& response) {
                const bool success = response.ok();
                if (!success) {
                    // No result will follow a failed offer, so its entry must not take up a place
                    // in the list.
                    forgetAwaited(commandId);
                    handleError(response);
                } else if (stillAwaited(commandId)) {
                    // Skipped once the result is in, because showCommandResult() has then removed
                    // the id and shown the final outcome, which this line would overwrite.
                    setStatus(tr("文件已发送，等待对方接收。"));
                }
                const QString error = replyError(response, tr("文件发送失败。"));
                // With a full queue request() calls back at once, while offerFile() is still
                // running. Emitting from the event loop lets the caller receive the returned id
                // before the signal that refers to it.
                QTimer::singleShot(0, this, [this, connectionId, commandId, success, error] {
                    Q_EMIT fileOfferFinished(connectionId, commandId, success, error);
                });
            });
    return commandId;
}

// Reports to the service how a received command went. The connection need not be the selected one,
// so a command can still be answered after the selection moved on. Both ids become part of the
// request path and must be canonical.
void InterconnectController::acknowledge(const QString& connectionId, const QString& commandId, const QString& status,
                                         const QString& detail)
{
    if (!isCanonicalUuid(connectionId) || !isCanonicalUuid(commandId))
        return;
    const QJsonObject body{{QStringLiteral("endpoint_id"), m_endpointId},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("detail"), detail.left(kMaxAcknowledgeDetail)}};
    request(QByteArrayLiteral("POST"),
            connectionPath(connectionId) + QStringLiteral("commands/") + commandId + QStringLiteral("/ack/"), body,
            [this](const CloudResponse& response) {
                if (!response.ok())
                    handleError(response);
            });
}

// Sends one action to a device of the selected connection. Each failed check returns silently;
// after sending, progress is shown through the status line, first from the reply and then from the
// phone's result.
void InterconnectController::controlDevice(const QString& deviceId, const QString& action, const QJsonObject& params)
{
    static const QStringList actions{QStringLiteral("scene_play"), QStringLiteral("scene_stop"),
                                     QStringLiteral("blackout"), QStringLiteral("identify"),
                                     QStringLiteral("scene_params")};
    // The device list counts as outdated from the very millisecond it expires, even if the expiry
    // timer has not yet cleared it.
    if (!isConnectionUsable(QStringLiteral("control")) || !isCanonicalUuid(deviceId) ||
        QDateTime::currentMSecsSinceEpoch() >= m_devicesExpireAt || !actions.contains(action))
        return;
    // Only a device the phone itself announced on this connection may be addressed.
    bool announced = false;
    for (const QJsonValue& value : std::as_const(m_devices)) {
        if (value.toObject().value(QStringLiteral("device_id")).toString() == deviceId) {
            announced = true;
            break;
        }
    }
    if (!announced)
        return;
    // The interconnect window sends brightness and speed alone; a scene name, when one is given,
    // must be a bare file in the card's root.
    if (action == QLatin1String("scene_params") && params.contains(QStringLiteral("name")) &&
        !isPlainSceneFileName(params.value(QStringLiteral("name")).toString()))
        return;
    QJsonObject body = baseCommandBody();
    body.insert(QStringLiteral("device_id"), deviceId);
    body.insert(QStringLiteral("action"), action);
    body.insert(QStringLiteral("params"), params);
    const QString commandId = body.value(QStringLiteral("command_id")).toString();
    // Entered before request() for the same reason as a file offer: the callback looks the id up,
    // and it may run at once.
    awaitResult(commandId, AwaitedCommand::Control);
    request(QByteArrayLiteral("POST"), connectionPath(m_selectedConnectionId) + QStringLiteral("controls/"), body,
            [this, commandId](const CloudResponse& response) {
                if (!response.ok()) {
                    forgetAwaited(commandId);
                    handleError(response);
                    return;
                }
                // The phone may have answered before this reply came back.
                if (stillAwaited(commandId))
                    setStatus(tr("控制指令已发送，等待手机和设备确认。"));
            });
}

// Remembers a sent command until its result comes. The list holds at most 100 entries, so the
// 101st pushes out the oldest, whose result is then ignored if it still arrives.
void InterconnectController::awaitResult(const QString& commandId, AwaitedCommand kind)
{
    if (m_awaitedResults.size() >= kMaxAwaitedResults)
        m_awaitedResults.removeFirst();
    m_awaitedResults.append({commandId, kind});
}

// False can mean that the result came, that the command failed, that newer commands pushed it out
// or that the session was reset. In none of these cases should a "waiting" status be shown.
bool InterconnectController::stillAwaited(const QString& commandId) const
{
    return std::any_of(m_awaitedResults.cbegin(), m_awaitedResults.cend(),
                       [&commandId](const Awaited& entry) { return entry.commandId == commandId; });
}

void InterconnectController::forgetAwaited(const QString& commandId)
{
    // Does nothing when the id is already gone, so callers need not check first.
    m_awaitedResults.removeIf([&commandId](const Awaited& entry) { return entry.commandId == commandId; });
}

// Shows the outcome of a command sent from this session and takes it off the waiting list. Results
// with an empty or unknown id are ignored, and a repeated result is too, since the first one
// removed the entry.
void InterconnectController::showCommandResult(const QJsonObject& result)
{
    const QString commandId = result.value(QStringLiteral("command_id")).toString();
    const auto entry = std::find_if(m_awaitedResults.cbegin(), m_awaitedResults.cend(),
                                    [&commandId](const Awaited& awaited) { return awaited.commandId == commandId; });
    if (commandId.isEmpty() || entry == m_awaitedResults.cend())
        return;
    // Copied out before forgetAwaited(), which erases the entry and leaves the iterator invalid.
    const AwaitedCommand kind = entry->kind;
    forgetAwaited(commandId);
    const QString status = result.value(QStringLiteral("status")).toString();
    const QString detail = result.value(QStringLiteral("detail")).toString();
    // Source texts with the peer's words filled in: every view renders them in its language.
    if (kind == AwaitedCommand::Control)
        setStatus(QStringLiteral("指令结果：") + status + QStringLiteral(" · ") + detail);
    else if (status == QLatin1String("success"))
        setStatus(QStringLiteral("对方已收到并保存文件。"));
    else
        setStatus(QStringLiteral("对方接收失败：") + detail);
}

} // namespace orvane
