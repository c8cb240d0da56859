// The contacts panel: administrators, own devices, friends, friend requests and team members.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

class ContactsController;
class InterconnectController;

// Rebuilt from the contacts and interconnect controllers whenever they report a change; keeps the
// expanded rows, the current row and the scroll position per signed-in account. Both controllers
// must outlive the dock. GUI thread only.
class CloudContactsDock : public QWidget {
    Q_OBJECT
public:
    // Asks a yes/no question; tests replace it.
    using Asker =
        std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title, const QString& text)>;

    CloudContactsDock(ContactsController* contacts, InterconnectController* interconnect, QWidget* parent,
                      bool embedded);
    ~CloudContactsDock() override;

    bool isEmbedded() const { return m_embedded; }
    void setAsker(Asker asker) { m_ask = std::move(asker); }

    // The message action of the current row: a friend's chat, else the connection page.
    void openSelectedConversation();
    void showSearchResults();
    void updateNotificationBadge();
    void rebuildContacts();
    void rebuildMembers();
    QJsonObject memberRowData(QJsonObject member) const;
    void updateSelection();
    // Opens the existing connection to the selected endpoint or invites it.
    void connectSelected(int tabIndex, const QString& editingMode);
    // Selects the row of the endpoint in either tree and runs the connect flow on it.
    void connectToEndpoint(const QString& endpointId, int tabIndex, const QString& editingMode);
    void markConnectionActivity(const QString& connectionId);
    void decideSelectedRequest(bool accept);
    void decidePendingRequest(bool accept);
    void addPersonRow(QTreeWidgetItem* parent, const QJsonObject& person, bool own, QTreeWidget* tree = nullptr);

    const QJsonObject& selection() const { return m_selection; }
    const QJsonObject& selectedEndpoint() const { return m_selectedEndpoint; }
    int attentionCount() const { return int(m_attentionConnections.size()); }

Q_SIGNALS:
    void openConversation(const QString& endpointId, int tabIndex);
    void loginRequested();
    void personClicked(const QJsonObject& person);
    void friendConversationRequested(qint64 userId);
    void notificationCountChanged(qint64 count);

protected:
    // The captions' width is known once the style sheets apply.
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    // At least the usual width, wider when the tab captions of the language need it.
    void fitMinimumWidth();
    void connectSignals();
    void refreshAll();
    void copyMemberId();
    void searchMembers();
    void sendFriendRequest();
    void removeSelectedFriend();
    void showContextMenu(const QPoint& point);
    void rowClicked(QTreeWidgetItem* item);
    void showStatus(const QString& text);
    void updateRequestNotice(const QJsonArray& incoming);
    void createRequestNotice();
    qint64 accountId() const;
    QTreeWidget* visibleTree() const;

    ContactsController* m_contacts;
    InterconnectController* m_interconnect;
    QPointer<QWidget> m_host;
    QLabel* m_identityLabel = nullptr;
    QLabel* m_memberIdLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QTreeWidget* m_contactsTree = nullptr;
    QTreeWidget* m_membersTree = nullptr;
    QLabel* m_membersStatus = nullptr;
    QPushButton* m_membersRefreshButton = nullptr;
    QPushButton* m_membersMoreButton = nullptr;
    QHash<QString, bool> m_membersExpansion;
    qint64 m_membersExpansionAccount = 0;
    QLineEdit* m_filterEdit = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QTabWidget* m_tabs = nullptr;
    QListWidget* m_searchResults = nullptr;
    QListWidget* m_friendRequests = nullptr;
    QPushButton* m_sendRequestButton = nullptr;
    QPushButton* m_acceptButton = nullptr;
    QPushButton* m_rejectButton = nullptr;
    QPushButton* m_loginButton = nullptr;
    QJsonObject m_selection;
    QJsonObject m_selectedEndpoint;
    QHash<QString, bool> m_treeExpansion;
    qint64 m_treeExpansionAccount = 0;
    QSet<QString> m_attentionConnections;
    QSet<QString> m_notifiedRequestIds;
    // Owned; guarded because the host, its parent, may delete it first.
    QPointer<QDialog> m_requestNotice;
    QListWidget* m_requestNoticeList = nullptr;
    QLabel* m_requestNoticeStatus = nullptr;
    QPushButton* m_requestNoticeAccept = nullptr;
    QPushButton* m_requestNoticeReject = nullptr;
    qint64 m_requestNoticeAccount = 0;
    bool m_rebuilding = false;
    bool m_embedded;
    Asker m_ask;
};

} // namespace orvane
