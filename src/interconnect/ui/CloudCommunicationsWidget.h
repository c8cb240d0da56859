// The communications page of the cloud workspace: the contacts panel beside a selected person's
// profile, the friend chat and the embedded interconnect window.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orvane {

class CloudContactsDock;
class CloudFriendChatDialog;
class CloudInterconnectDialog;
class ContactsController;
class InterconnectController;

// Makes no requests of its own: it re-renders from the contacts and interconnect controllers on
// every change notice and turns clicks into calls on the dock, the chat and the interconnect
// controller. Takes the dock into its sidebar and the interconnect window into its content area;
// both controllers must outlive the page. GUI thread only.
class CloudCommunicationsWidget : public QWidget {
    Q_OBJECT
public:
    CloudCommunicationsWidget(ContactsController& contacts, InterconnectController& interconnect,
                              CloudContactsDock* dock, CloudInterconnectDialog* dialog, QWidget* parent);

    // Re-renders the whole page from the controllers; drops a selection that no longer stands.
    void refreshView();
    // Shows the page of a workspace section, "contacts" or "chat".
    void showSection(const QString& key);
    // Points the page and the interconnect window at a peer endpoint; tab 0 is the profile's
    // device, 1 the connection's messages, 2 its files.
    void showPeer(const QString& endpointId, int tabIndex);

    const QJsonObject& person() const { return m_person; }
    // The active connection with the selected device, empty when there is none.
    const QString& activeConnectionId() const { return m_activeConnectionId; }

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void sectionRequested(const QString& scope);

private:
    void selectPerson(const QJsonObject& person);
    void showFriendConversation(qint64 userId);
    void updateFileTransfer();
    void requestDeviceConnection(int tabIndex, const QString& editingMode);
    void sendMessageAction();
    void toggleSyncLock();
    void showProfileOrEmpty();
    // Makes the open conversation's friend the selection unless already selected; true when it did.
    bool selectConversationPeer();
    void clearProfileTexts();
    QWidget* buildProfilePage();
    void addFriendField(QVBoxLayout* layout, const QString& title, QWidget* value);
    QPushButton* addFriendAction(QLayout* layout, const QString& caption, const char* objectName,
                                 const QString& iconKey);

    ContactsController& m_contacts;
    InterconnectController& m_interconnect;
    CloudContactsDock* m_contactsDock;
    CloudInterconnectDialog* m_interconnectDialog;
    CloudFriendChatDialog* m_chatDialog = nullptr;
    QStackedWidget* m_sidebar = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_profilePage = nullptr;
    QLabel* m_avatarLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_memberIdLabel = nullptr;
    QLabel* m_accountLabel = nullptr;
    QLabel* m_relationLabel = nullptr;
    QLabel* m_presenceLabel = nullptr;
    QLabel* m_connectionStateLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_connectionIcon = nullptr;
    QLabel* m_fileTransferText = nullptr;
    QProgressBar* m_fileProgress = nullptr;
    QString m_activeConnectionId;
    QComboBox* m_devicesBox = nullptr;
    QPushButton* m_messageButton = nullptr;
    QPushButton* m_assistButton = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_shareButton = nullptr;
    QPushButton* m_syncLockButton = nullptr;
    QJsonObject m_person;
    qint64 m_accountId = 0;
    bool m_refreshing = false;
};

} // namespace orvane
