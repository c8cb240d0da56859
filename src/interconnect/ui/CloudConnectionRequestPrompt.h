// The floating prompt that offers an incoming connection invitation.
#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLabel;
class QPushButton;
class QToolButton;

namespace orvane {

class ContactsController;
class InterconnectController;

// A frameless window centred over the main window while another endpoint's invitation to this
// copy is open: who asks, from which device, for which permissions, with Accept and Reject.
// Invitations are taken from the connection list and from the live invitation event; the first
// one seen stays in front until it is decided, expires or leaves the list.
class CloudConnectionRequestPrompt : public QFrame {
    Q_OBJECT
public:
    CloudConnectionRequestPrompt(InterconnectController* interconnect, ContactsController* contacts, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isActionable(const QJsonObject& invitation) const;
    static QStringList requestedScopes(const QJsonObject& invitation);
    void refresh();
    void onInvitationReceived(const QJsonObject& connection);
    void updateView();
    void place();
    void decide(bool accept);
    void onDecisionFinished(const QString& connectionId, bool accept, bool success, const QString& error);

    InterconnectController& m_interconnect;
    ContactsController& m_contacts;
    QWidget* m_anchor;
    QList<QJsonObject> m_pending;
    QSet<QString> m_handled;
    QString m_endpointId;
    QString m_currentId;
    QLabel* m_avatarLabel = nullptr;
    QLabel* m_identityLabel = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QLabel* m_permissionsLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_acceptButton = nullptr;
    QPushButton* m_rejectButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QTimer m_refreshTimer;
    bool m_busy = false;
};

} // namespace orvane
