// A workspace window for the overview, presence and cover tests: the dashboard, presence and
// cover routes of the double, a member with chosen rights and online permissions (or a visitor),
// and the few drivers those tests share.
#pragma once

#include "WorkspaceDashboardRoutes.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "support/LoopbackCloudFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace orvane::testing {

// One `_data` row per workspace theme, in the theme box's order, in the column "theme".
inline void addWorkspaceThemeRows()
{
    QTest::addColumn<QString>("theme");
    for (const CloudWorkspaceThemeEntry& entry : cloudWorkspaceThemes())
        QTest::newRow(qPrintable(entry.key)) << entry.key;
}

class DashboardWindowFixture : protected LoopbackCloudFixture {
protected:
    std::shared_ptr<PresenceDouble> presence;
    std::shared_ptr<CoverDouble> covers;
    std::unique_ptr<CloudWorkspaceDialog> window;

    // The double with every route these tests read; signed in (unless `signIn` is false) as the
    // account of presenceAccount(rights, permissions). The dashboard answers the full reply.
    bool startCloud(const QString& rights, const QJsonObject& permissions, bool signIn = true)
    {
        if (!startServer())
            return false;
        connectClient();
        presence = std::make_shared<PresenceDouble>();
        const QJsonObject account = presenceAccount(rights, permissions);
        installPresenceRoutes(*server, presence, account);
        covers = std::make_shared<CoverDouble>();
        installCoverRoutes(*server, covers);
        server->route("GET", QStringLiteral("/api/v1/dashboard/"), LoopbackReply::json(200, dashboardReply()));
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, {{QStringLiteral("access_token"), QStringLiteral("access-1")},
                                                {QStringLiteral("refresh_token"), QStringLiteral("refresh-1")},
                                                {QStringLiteral("user"), account}}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::json(200, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, {}));
        if (signIn && !client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok())
            return false;
        server->clearLog();
        return true;
    }

    // A shown workspace window whose first load has ended.
    bool openWindow()
    {
        window = std::make_unique<CloudWorkspaceDialog>(
            *client, nullptr, [](const QString&) { return true; }, false, CloudWorkspaceDialog::PathCallback(),
            QString());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        // The first section loads on the first turn of the event loop.
        QTest::qWait(1);
        return waitUntilIdle();
    }

    bool waitUntilIdle() const
    {
        return QTest::qWaitFor([this] { return !window->isBusy(); }, 10000);
    }

    // Held replies are answered first, so no worker waits on a stopped double.
    void closeWindow()
    {
        if (window)
            waitUntilIdle();
        window.reset();
        if (server)
            server->releaseStalls();
        QThreadPool::globalInstance()->waitForDone();
        stopCloud();
    }

    template<typename T = QWidget>
    T* child(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // Selects a section through the section selector (refreshes it when it is current) and waits.
    bool openSection(const QString& key)
    {
        auto* scope = child<QComboBox>(QStringLiteral("cloudScope"));
        const int index = scope ? scope->findData(key) : -1;
        if (index < 0)
            return false;
        if (index == scope->currentIndex())
            window->refreshList();
        else
            scope->setCurrentIndex(index);
        return waitUntilIdle();
    }

    bool clickAndWait(const QString& key)
    {
        auto* button = child<QPushButton>(QStringLiteral("Cloud_") + key);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return waitUntilIdle();
    }

    QString status() const { return child<QLabel>(QStringLiteral("cloudStatus"))->text(); }
};

} // namespace orvane::testing
