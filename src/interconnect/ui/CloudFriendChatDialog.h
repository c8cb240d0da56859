// The private message history with one friend and a composer; the conversation lives in the
// contacts controller, this page renders it and forwards the user's actions.
#pragma once

#include <QDialog>
#include <QHash>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvane {

class ContactsController;

class CloudFriendChatDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxMessageCodePoints = 4000;

    CloudFriendChatDialog(ContactsController& contacts, QWidget* parent, bool embedded);

    // Opens the conversation with a friend; a person the service refuses leaves the page empty
    // with the service's reason in the status line.
    void openConversation(qint64 peerId);

    qint64 peerId() const { return m_peerId; }
    // Enabled by the embedding page, which knows whether a connection or a share can start.
    QToolButton* connectButton() const { return m_connectButton; }
    QToolButton* shareButton() const { return m_shareButton; }

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void profileRequested();
    void connectRequested();
    void shareRequested();

private:
    QToolButton* addHeaderButton(const QString& caption, const char* objectName, const QString& iconKey);
    void refreshView();
    void clearContent();
    void renderConversation();
    void updateSendState();
    void scheduleMarkRead();
    void markReadIfActive();

    ContactsController& m_contacts;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QListWidget* m_historyList = nullptr;
    QPlainTextEdit* m_composer = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_olderButton = nullptr;
    QToolButton* m_connectButton = nullptr;
    QToolButton* m_shareButton = nullptr;
    QHash<qint64, QString> m_unsentTexts;
    qint64 m_peerId = 0;
    bool m_refreshing = false;
};

} // namespace orvane
