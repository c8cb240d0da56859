// The member community centre: growth card, points ledger, shop, orders and notifications of the
// signed-in account, with state-changing requests that are never carried out twice.
#pragma once

#include "jobs/OwnedTasks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace orvane {

class CloudClient;
struct CloudResponse;

// True for the section keys the community widget shows.
bool isCommunitySection(const QString& key);

// Every request runs in the background, one at a time, with the widget disabled. A
// state-changing request stays pending until a reply confirms it; only the retry button sends it
// again, unchanged, so a keyed request ("request_key") is carried out once on the service.
class CloudCommunityWidget : public QWidget {
    Q_OBJECT
public:
    CloudCommunityWidget(CloudClient& client, QWidget* parent);
    ~CloudCommunityWidget() override;

    void showSection(const QString& key);
    void refresh();
    void clear();
    // Opens the item dialog of the current row.
    void activate();

    void submitMutation(const QString& path, QJsonObject body, bool withRequestKey);
    void retryMutation();
    // Runs `task` in the background unless a request runs; `completion` gets a successful reply. The
    // task's cloud requests end at once when the widget goes.
    void runRequest(std::function<CloudResponse()> task, std::function<void(const CloudResponse&)> completion);

    CloudClient& client() const { return m_client; }
    const QString& section() const { return m_section; }
    int page() const { return m_page; }
    bool isBusy() const { return m_busy; }
    const QString& pendingPath() const { return m_pendingPath; }
    const QJsonObject& pendingBody() const { return m_pendingBody; }

    std::function<void(bool)> busyChanged;
    std::function<void()> contentChanged;

private:
    void applyResults(const QJsonObject& reply);
    void updateGrowthCard();
    void refreshLanguage();
    void bindActionText();
    void convertReputation();
    void setBusy(bool busy);

    CloudClient& m_client;
    QTemporaryDir m_imageFolder;
    QWidget* m_growthCard = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_identity = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_figures = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_pageLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_convert = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_readAll = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QJsonArray m_results;
    QString m_section = QStringLiteral("growth");
    QString m_pendingPath;
    QJsonObject m_pendingBody;
    // The pending request has gone to the service at least once: a refusal of its repeat may
    // answer what the first attempt already did.
    bool m_pendingSent = false;
    int m_page = 1;
    std::int64_t m_accountId = 0;
    bool m_busy = false;
    // Last, so a running request has ended before the image folder and the rest go.
    OwnedTasks m_tasks;
};

} // namespace orvane
