// The direct LAN channel of a live sync between two endpoints of one connection.
#pragma once

#include "cloud/client/CloudResponse.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

namespace orvane {

// This build negotiates no direct channel yet: it keeps the endpoint, the connection and the cloud
// baseline, asks the service for the transport only while enabled, and never reports itself engaged
// or active, so every publication takes the cloud path.
class LanSyncController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const CloudResponse&)>;
    // Sends one interop request (path relative to the interop API) through the owner's queue.
    using RequestHook =
        std::function<void(const QByteArray& method, const QString& path, const QJsonObject& body, Done done)>;

    LanSyncController(RequestHook hook, QObject* parent);

    void configure(const QString& endpointId, bool enabled);
    void setConnection(const QString& connectionId, bool editor);
    void stop();
    void negotiate();
    bool publish(const QJsonObject& document, const QJsonArray& references);
    void fallback(const QJsonObject& state, Done done);
    void adoptCloudState(const QJsonObject& state);

    bool isEnabled() const { return m_enabled; }
    bool isTransportEngaged() const;
    bool isDirectChannelActive() const;
    QString endpointId() const { return m_endpointId; }
    QString connectionId() const { return m_connectionId; }
    bool isEditor() const { return m_editor; }
    QJsonObject baseline() const { return m_baseline; }
    QJsonObject pendingPublication() const { return m_pendingPublication; }
    bool hasPendingPublication() const { return !m_pendingPublication.isEmpty(); }
    quint64 acknowledgedStreamSequence() const { return m_acknowledgedSequence; }
    quint64 generation() const { return m_generation; }

    // Test seam: stands in for a negotiated transport until the direct channel exists, so the
    // owner's engaged and active paths can be driven.
    void setNegotiatedTransportStatusForTest(const QString& status);
    void setDirectChannelActiveForTest(bool active);
    void emitStateReceivedForTest(const QJsonObject& state) { Q_EMIT stateReceived(state); }
    void emitPublicationAcknowledgedForTest() { Q_EMIT publicationAcknowledged(); }
    void emitResyncRequestedForTest() { Q_EMIT resyncRequested(); }
    void emitFallbackRequiredForTest() { Q_EMIT fallbackRequired(); }

Q_SIGNALS:
    void changed();
    void statusChanged(const QString& text);
    void stateReceived(const QJsonObject& state);
    void publicationAcknowledged();
    void resyncRequested();
    void fallbackRequired();

private:
    void abandon();

    RequestHook m_hook;
    QString m_endpointId;
    bool m_enabled = false;
    QString m_connectionId;
    bool m_editor = false;
    quint64 m_generation = 0;
    QString m_transportStatus;
    bool m_directChannelActive = false;
    QJsonObject m_baseline;
    QJsonObject m_baselineDocument;
    QJsonArray m_baselineReferences;
    QJsonObject m_pendingPublication;
    quint64 m_acknowledgedSequence = 0;
};

} // namespace orvane
