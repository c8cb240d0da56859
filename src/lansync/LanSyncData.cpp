// The LAN channel's data plane: the envelope, the editor's publication as a snapshot or a patch, the
// receiver's checked, deduplicated and ordered application, acknowledgements, resyncs and the ping.
#include "cloud/client/CanonicalUuid.h"
#include "lansync/LanJsonPatch.h"
#include "lansync/LanProjectState.h"
#include "lansync/LanSyncController.h"
#include "lansync/LanSyncKeys.h"
#include "lansync/LanSyncMessages.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace orvane {

namespace {

// Carries one project document from an editor to a viewer over a direct connection, one
// publication at a time. The editor numbers its document, sends it whole or as a patch against
// m_baselineDocument, and holds it as pending until receiveAnswer meets the matching ack or a
// resync. The viewer looks for a repeated command first, then checks the order, then the content,
// and applies the result before it answers. Patches rely on both sides holding the same baseline,
// so it must not move before an ack on one side or a passed check on the other.
constexpr int kCommandTableSize = 128;
constexpr double kIntegerLimit = 9007199254740992.0; // 2^53

const QString kType = QStringLiteral("type");
const QString kCommandId = QStringLiteral("command_id");
const QString kStreamSeq = QStringLiteral("stream_seq");
const QString kPingId = QStringLiteral("ping_id");
const QString kDocument = QStringLiteral("document");
const QString kReferences = QStringLiteral("references");

bool isIntegral(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The first comparison drops NaN, and the range is tested before the cast because converting
    // an out-of-range double to qint64 is undefined. 3.5 casts to 3, which reads back as 3.0 and
    // fails.
    return number == number && number > -kIntegerLimit && number < kIntegerLimit && double(qint64(number)) == number;
}

} // namespace

// Gives both ends the same form to compare. Element order and count still matter, and a missing
// member stays missing, so it differs from one that is present as null.
QJsonArray normalizeReferences(const QJsonArray& references)
{
    static const QLatin1String kept[] = {QLatin1String("asset_id"), QLatin1String("version_id"),
                                         QLatin1String("purpose"), QLatin1String("component"),
                                         QLatin1String("authoring_asset_id")};
    QJsonArray normalized;
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        QJsonObject copy;
        for (const QLatin1String key : kept) {
            const auto found = reference.constFind(key);
            if (found != reference.constEnd())
                copy.insert(key, found.value());
        }
        normalized.append(copy);
    }
    return normalized;
}

bool isPositiveInteger(const QJsonValue& value)
{
    return isIntegral(value) && value.toDouble() >= 1;
}

// Each call draws a new command id, so the receiver takes a document published again as a new
// command and not as a repeat.
QJsonObject LanSyncController::makeEnvelope(const QString& type) const
{
    return {{kType, type},
            {QStringLiteral("connection_id"), m_connectionId},
            {lankeys::transportId, m_transport.value(lankeys::transportId)},
            {lankeys::epoch, m_transport.value(lankeys::epoch)},
            {lankeys::workspaceId, m_transport.value(lankeys::workspaceId)},
            {kCommandId, newCanonicalUuid()}};
}

void LanSyncController::sendPing()
{
    // A new ping replaces the pending id, so a late pong to an earlier ping no longer matches and
    // cannot be timed against the restarted clock.
    m_pendingPingId = newCanonicalUuid();
    m_pingClock.restart();
    QJsonObject ping = makeEnvelope(QStringLiteral("ping"));
    ping.insert(kPingId, m_pendingPingId);
    send(ping);
}

bool LanSyncController::publish(const QJsonObject& document, const QJsonArray& references)
{
    // One publication may be in flight: a second call returns false until an ack or a resync has
    // cleared the pending one.
    if (!isDirectChannelActive() || !m_editor || !m_pendingPublication.isEmpty())
        return false;
    const QJsonArray baselineReferences = normalizeReferences(m_baselineReferences);
    if (normalizeReferences(references) != baselineReferences)
        return false;
    QString error;
    if (!validateProjectState(document, m_baselineReferences, &error)) {
        tell({LanSyncStatus::ProjectRefused, error});
        return false;
    }
    QJsonObject message = makeEnvelope(QStringLiteral("snapshot"));
    // The number is derived from the last acknowledged one, so it does not advance by sending.
    // With 4 acknowledged, this message is 5 and a patch names 4 as its base.
    message.insert(kStreamSeq, m_acknowledgedStreamSeq + 1);
    QJsonArray ops;
    if (!m_snapshotRequired) {
        ops = diffDocuments(m_baselineDocument, document);
        // An empty diff means either no change or one too large to patch; only the first is compared.
        if (ops.isEmpty() && document == m_baselineDocument) {
            // The baseline is already this document, so nothing is sent and no timer starts, yet
            // the caller gets the same signal as after a real ack.
            Q_EMIT publicationAcknowledged();
            return true;
        }
    }
    // No operations here means that a snapshot is required or that the diff was too large, and
    // both cases send the whole document.
    if (ops.isEmpty()) {
        message.insert(kDocument, document);
        message.insert(kReferences, baselineReferences);
    } else {
        // insert replaces the "snapshot" type set above; the command id and stream number stay.
        message.insert(kType, QStringLiteral("patch"));
        message.insert(QStringLiteral("base_stream_seq"), m_acknowledgedStreamSeq);
        message.insert(QStringLiteral("ops"), ops);
    }
    // receiveAnswer compares an ack with the id and number kept here, and m_publishedDocument
    // becomes the baseline once they match.
    m_pendingPublication = message;
    m_publishedDocument = document;
    m_ackTimer.start();
    send(message);
    return true;
}

void LanSyncController::receiveData(const QJsonObject& message, const QString& type)
{
    // The frame must name this connection, transport, epoch and workspace, so one left over from
    // an earlier channel fails before its type is looked at.
    bool current = isDirectChannelActive() &&
                   message.value(QStringLiteral("connection_id")) == QJsonValue(m_connectionId) &&
                   isCanonicalUuid(message.value(kCommandId).toString());
    for (const QString& key : {lankeys::transportId, lankeys::epoch, lankeys::workspaceId})
        current = current && message.value(key) == m_transport.value(key);
    if (!current) {
        fail(LanSyncStatus::StaleFrame);
        return;
    }
    // Pings are handled before the split by role, so editor and viewer both answer them. A pong
    // with another valid id is dropped without failing the channel.
    if (type == QLatin1String("ping") || type == QLatin1String("pong")) {
        const QString pingId = message.value(kPingId).toString();
        if (!isCanonicalUuid(pingId)) {
            fail(LanSyncStatus::PingInvalid);
            return;
        }
        if (type == QLatin1String("ping")) {
            QJsonObject pong = makeEnvelope(QStringLiteral("pong"));
            pong.insert(kPingId, pingId);
            send(pong);
        } else if (!m_pendingPingId.isEmpty() && pingId == m_pendingPingId) {
            m_roundTripMs = m_pingClock.elapsed();
            m_pendingPingId.clear();
            Q_EMIT changed();
        }
        return;
    }
    if (m_editor)
        receiveAnswer(message, type);
    else
        receivePublication(message, type);
}

void LanSyncController::receiveAnswer(const QJsonObject& message, const QString& type)
{
    const QJsonValue seq = message.value(kStreamSeq);
    if (type == QLatin1String("ack") && !m_pendingPublication.isEmpty() &&
        message.value(QStringLiteral("acked_command_id")) == m_pendingPublication.value(kCommandId) &&
        seq == m_pendingPublication.value(kStreamSeq)) {
        m_baselineDocument = m_publishedDocument;
        // The number is read from the pending message, so this must come before that message is
        // cleared.
        m_acknowledgedStreamSeq = m_pendingPublication.value(kStreamSeq).toInteger();
        m_pendingPublication = {};
        m_publishedDocument = {};
        m_ackTimer.stop();
        m_snapshotRequired = false;
        channelCarriedData();
        Q_EMIT publicationAcknowledged();
        return;
    }
    // The viewer may already have applied a publication whose ack has not arrived, so one number
    // past the acknowledged one is allowed. With 4 acknowledged, a report of 5 makes the next
    // publication 6, a report of 3 leaves it at 5, and a report of 6 is refused.
    if (type == QLatin1String("resync") && isIntegral(seq) && seq.toDouble() >= 0 &&
        seq.toDouble() <= double(m_acknowledgedStreamSeq + 1)) {
        m_acknowledgedStreamSeq = qMax(m_acknowledgedStreamSeq, qint64(seq.toDouble()));
        m_pendingPublication = {};
        m_publishedDocument = {};
        m_ackTimer.stop();
        // The viewer's document may now differ from the baseline here, so a patch could rest on
        // the wrong base; the next publication goes out whole.
        m_snapshotRequired = true;
        Q_EMIT resyncRequested();
        return;
    }
    fail(LanSyncStatus::NotAllowedFromViewer);
}

void LanSyncController::receivePublication(const QJsonObject& message, const QString& type)
{
    const bool snapshot = type == QLatin1String("snapshot");
    if (!snapshot && type != QLatin1String("patch")) {
        fail(LanSyncStatus::UnsupportedDataType);
        return;
    }
    const QString command = message.value(kCommandId).toString();
    // QJsonObject keeps its members sorted, so the compact text does not depend on the sender's order.
    const QByteArray digest =
        QCryptographicHash::hash(QJsonDocument(message).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
    const QJsonValue seq = message.value(kStreamSeq);
    const auto sendAck = [this, &seq, &command] {
        QJsonObject ack = makeEnvelope(QStringLiteral("ack"));
        ack.insert(kStreamSeq, seq);
        ack.insert(QStringLiteral("acked_command_id"), command);
        send(ack);
    };
    const auto sendResync = [this] {
        QJsonObject resync = makeEnvelope(QStringLiteral("resync"));
        resync.insert(kStreamSeq, m_receivedStreamSeq);
        send(resync);
    };

    // This lookup must precede the order check: a repeat carries an old number and would otherwise
    // get a resync instead of its ack. The same id with other content fails the channel.
    const auto known = m_receivedCommands.constFind(command);
    if (known != m_receivedCommands.constEnd()) {
        if (known.value() == digest)
            sendAck();
        else
            fail(LanSyncStatus::CommandChanged);
        return;
    }

    // An unusable number becomes 0, which is never above the received one and so ends in a resync.
    const qint64 number = isPositiveInteger(seq) ? qint64(seq.toDouble()) : 0;
    // The first accepted publication must be snapshot 1. After 4, a snapshot may be 5 or 7, since
    // it needs no base, but a patch must be 5 with base 4.
    bool inOrder = number > m_receivedStreamSeq && (m_receivedStreamSeq != 0 || (snapshot && number == 1));
    if (!snapshot) {
        const QJsonValue base = message.value(QStringLiteral("base_stream_seq"));
        const qint64 baseNumber = isIntegral(base) ? qint64(base.toDouble()) : -1;
        inOrder = inOrder && baseNumber == m_receivedStreamSeq && number == m_receivedStreamSeq + 1;
    }
    if (!inOrder) {
        sendResync();
        return;
    }

    QJsonObject document;
    if (snapshot) {
        if (normalizeReferences(message.value(kReferences).toArray()) != normalizeReferences(m_baselineReferences)) {
            fail(LanSyncStatus::ReferencesOutsideBaseline);
            return;
        }
        document = message.value(kDocument).toObject();
        QString error;
        if (!validateProjectState(document, m_baselineReferences, &error)) {
            fail({LanSyncStatus::ProjectRefused, error});
            return;
        }
    } else if (!applyPatch(m_baselineDocument, message.value(QStringLiteral("ops")).toArray(), m_baselineReferences,
                           document, nullptr)) {
        // A patch that does not apply can be mended by a full snapshot, so it asks for one, while
        // a refused snapshot above fails the channel.
        sendResync();
        return;
    }

    // Nothing is stored until all checks have passed, so a refused publication leaves the
    // baseline, the number and the command table as they were.
    m_baselineDocument = document;
    m_receivedStreamSeq = number;
    // At 128 entries the whole table is dropped before the new one goes in. A repeat of a dropped
    // command then fails the order check and gets a resync.
    if (m_receivedCommands.size() >= kCommandTableSize)
        m_receivedCommands.clear();
    m_receivedCommands.insert(command, digest);

    QJsonObject state = m_baselineState;
    state.insert(kDocument, document);
    // The receiver's own references go into the state; the message's list served only for the
    // comparison.
    state.insert(kReferences, m_baselineReferences);
    state.insert(lankeys::transportId, m_transport.value(lankeys::transportId));
    state.insert(kStreamSeq, m_receivedStreamSeq);
    state.insert(QStringLiteral("transport_mode"), QStringLiteral("lan"));
    const qint64 peerGeneration = m_peerGeneration;
    channelCarriedData();
    Q_EMIT stateReceived(state);
    // The owner may have ended the channel while taking the state over; then there is no one to answer.
    if (peerGeneration == m_peerGeneration)
        sendAck();
}

} // namespace orvane
