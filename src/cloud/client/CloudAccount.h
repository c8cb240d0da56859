// The signed-in cloud account as the service describes it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace orvane {

// A default-constructed account (id 0, empty texts, flags false) stands for "signed out".
struct CloudAccount {
    std::int64_t id = 0;
    QString username;
    QString displayName;
    QString role;
    QString forumRole;
    QString roleLabel;
    QJsonObject growth;
    QJsonObject features;
    QJsonObject onlinePermissions;
    QString avatarUrl;
    bool canUpload = false;
    bool canManageUsers = false;
    bool canAssignRoles = false;

    bool isUsable() const { return id > 0 && !username.isEmpty(); }

    // The account object of the service; missing or mistyped members read as empty, 0 or false.
    static CloudAccount fromJson(const QJsonObject& object);
};

} // namespace orvane
