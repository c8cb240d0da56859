// What the list table shows per section: seven header texts and seven cell texts per record.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace orvane {

inline constexpr int kWorkspaceListColumns = 7;

// The section's seven headers as Chinese source texts; a column without a header is empty (and
// hidden). Sections without a table of their own use the asset columns.
QStringList workspaceListHeaders(const QString& section);

// The seven cell texts of one record of the section, in the current interface language.
// `presence` is the member's entry of the presence table ("users" only), or an empty object.
QStringList workspaceListCells(const QString& section, const QJsonObject& record, const QJsonObject& presence = {});

// The member id a "users" record is keyed by in the presence table: `id` as an integer, else 0.
qint64 workspaceMemberId(const QJsonObject& record);

} // namespace orvane
