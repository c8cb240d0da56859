// A workspace window over a loopback double that serves the list store, signed in as a member with
// chosen rights or as a visitor, and the small drivers the list and account tests share.
#pragma once

#include "cloud/client/CloudClient.h"
#include "cloud/workspace/CloudWorkspaceDialog.h"
#include "support/LoopbackCloudFixture.h"
#include "support/SettingsSandbox.h"
#include "WorkspaceListRoutes.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace orvane::testing {

class WorkspaceListFixture : protected LoopbackCloudFixture {
protected:
    std::shared_ptr<WorkspaceListStore> store;
    std::unique_ptr<CloudWorkspaceDialog> window;
    QTemporaryDir settingsFolder;

    // The window writes its theme and view choices: they go to a folder of the test's own.
    bool isolateSettings()
    {
        if (!settingsFolder.isValid())
            return false;
        useSettingsFolder(settingsFolder.path());
        return true;
    }

    // The double with the list store, the account routes and, with `rights`, a signed-in member
    // ("u" can_upload, "m" can_manage_users, "a" can_assign_roles). False when the double could
    // not start or the sign-in failed.
    bool startDouble(const QString& rights, bool signIn = true)
    {
        if (!startServer())
            return false;
        connectClient();
        store = std::make_shared<WorkspaceListStore>();
        store->displayName = QStringLiteral("Ada");
        installWorkspaceListRoutes(*server, store);
        const QJsonObject flags{{"id", 42},
                                {"username", QStringLiteral("ada")},
                                {"forum_role", QStringLiteral("member")},
                                {"can_upload", rights.contains(QLatin1Char('u'))},
                                {"can_manage_users", rights.contains(QLatin1Char('m'))},
                                {"can_assign_roles", rights.contains(QLatin1Char('a'))}};
        const auto shared = store;
        server->handle("GET", QStringLiteral("/api/v1/auth/me/"), [shared, flags](const LoopbackRequest&) {
            QJsonObject account = flags;
            QMutexLocker lock(&shared->mutex);
            account.insert(QStringLiteral("display_name"), shared->displayName);
            return LoopbackReply::json(200, account);
        });
        QJsonObject user = flags;
        user.insert(QStringLiteral("display_name"), QStringLiteral("Ada"));
        server->route("POST", QStringLiteral("/api/v1/auth/login/"),
                      LoopbackReply::json(200, QJsonObject{{"access_token", QStringLiteral("access-1")},
                                                           {"refresh_token", QStringLiteral("refresh-1")},
                                                           {"user", user}}));
        server->route("POST", QStringLiteral("/api/v1/auth/presence/"), LoopbackReply::json(200, {}));
        server->route("POST", QStringLiteral("/api/v1/auth/logout/"), LoopbackReply::json(200, {}));
        if (signIn && !client->login(QStringLiteral("ada"), QStringLiteral("secret password")).ok())
            return false;
        server->clearLog();
        return true;
    }

    void openWindow(
        CloudWorkspaceDialog::PathCallback openProject = [](const QString&) { return true; },
        CloudWorkspaceDialog::PathCallback videoPicked = {}, const QString& videoFolder = {})
    {
        window = std::make_unique<CloudWorkspaceDialog>(*client, nullptr, std::move(openProject), false,
                                                        std::move(videoPicked), videoFolder);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(!window->isBusy());
        QCoreApplication::processEvents();
        QTRY_VERIFY(!window->isBusy());
    }

    void closeWindow()
    {
        if (window)
            QTRY_VERIFY(!window->isBusy());
        window.reset();
        stopCloud();
    }

    template<typename T>
    T* child(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qWarning("missing object %s", qPrintable(name));
        return found;
    }

    QPushButton* action(const QString& key) const { return child<QPushButton>(QStringLiteral("Cloud_") + key); }

    // Selects a section through the window's section selector and waits for its list.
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
        return QTest::qWaitFor([this] { return !window->isBusy(); }, 10000);
    }

    bool clickAndWait(const QString& key)
    {
        QPushButton* button = action(key);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([this] { return !window->isBusy(); }, 10000);
    }

    QString status() const { return child<QLabel>(QStringLiteral("cloudStatus"))->text(); }

    // The queries of the list requests on `path` in arrival order.
    QStringList queries(const QString& path) const
    {
        QStringList list;
        for (const LoopbackRequest& request : server->requests(path))
            list << request.query;
        return list;
    }

    void selectRow(int row)
    {
        auto* table = child<QTableWidget>(QStringLiteral("cloudContentTable"));
        table->setCurrentCell(row, 0);
        table->selectRow(row);
    }
};

} // namespace orvane::testing
