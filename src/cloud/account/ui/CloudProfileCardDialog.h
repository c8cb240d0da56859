// The signed-in member's own profile card: avatar, name, role, level, counts and presence.
#pragma once

#include "cloud/account/ui/CloudRequestDialog.h"

#include <QTemporaryDir>

#include <cstdint>

class QFormLayout;
class QLabel;
class QTimer;

namespace orvane {

class CloudClient;
class CloudPresenceView;

// Filled from the account at once, then from the service right after opening and every 30 s
// while visible. Results: 3 edit profile, 2 cloud workspace (only with that button), 0 closed.
// While a refresh runs every way out is refused, so its completion finds the dialog.
class CloudProfileCardDialog : public CloudRequestDialog {
    Q_OBJECT
public:
    static constexpr int EditProfile = 3;
    static constexpr int OpenWorkspace = 2;

    CloudProfileCardDialog(CloudClient& client, QWidget* parent, bool showWorkspaceButton);
    // Waits for a refresh still running, so it never writes into a removed folder.
    ~CloudProfileCardDialog() override;

    // Starts one background refresh unless one is running.
    void refresh();

private:
    QLabel* addValueRow(QFormLayout* form, const char* label, const QString& objectName);
    void finish(const CloudResponse& result, std::int64_t accountId, std::uint64_t sessionSerial);
    void showCard(const QJsonObject& card);
    void showAvatar(const QString& url);
    void clearCard();
    void showStatus(const QString& source);
    void showRefreshFailure(const QString& error);
    void renderRefreshFailure();
    void endUnlessBusy(int result);

    CloudClient& m_client;
    QTemporaryDir m_folder;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_role = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_published = nullptr;
    QLabel* m_subordinates = nullptr;
    QLabel* m_status = nullptr;
    CloudPresenceView* m_presence = nullptr;
    QTimer* m_timer = nullptr;
    QString m_lastAvatarUrl;
    QString m_refreshError; // the error the status line explains, re-rendered on a language switch
};

} // namespace orvane
