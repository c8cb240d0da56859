// The decisions of the content and team actions that need no window: which path a delete takes,
// which texts an edit accepts, how a share, a quota, a group or a role choice becomes a request.
// The service enforces every right; these rules only decide what the client offers and sends.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace orvane {

// One request an action sends.
struct AdminRequest {
    QByteArray method;
    QString path;
    QJsonObject body;
};

// The record id when it is a decimal integer of 1 or more (ASCII digits only), else 0.
std::int64_t positiveRecordId(const QString& text);

// The path a delete or restore of the row `id` takes in `section`, first fitting rule: an
// invitation, a grant of the UUID `grantsTarget`, an asset; empty when none fits. A restore
// appends "restore/".
QString deleteOrRestorePath(const QString& section, const QString& id, const QString& grantsTarget, bool restore);

// Deleting an asset someone else owns (or whose owner has no id) needs a written reason.
bool deleteNeedsReason(const QString& section, const QJsonObject& item, std::int64_t accountId);

inline constexpr int kContentTitleMax = 160;
inline constexpr int kContentDescriptionMax = 3000;
// The title is checked trimmed, the description as typed.
bool contentEditValid(const QString& trimmedTitle, const QString& description);

// The share dialog's four modes, in the order of its mode box.
enum class ShareMode { Private = 0, Public = 1, User = 2, Group = 3 };

// The request a share dialog saves, or the warning text (source text) when it cannot be sent.
struct ShareChoice {
    std::optional<AdminRequest> request;
    QString warning;
};
ShareChoice shareRequest(const QString& assetId, ShareMode mode, const QString& user, const QString& groupData,
                         bool allowDownload);

inline constexpr std::int64_t kMiB = 1048576;
inline constexpr int kQuotaMibMax = 2147483647;
// The quota in whole MiB rounded up, within 1..2147483647 (missing or negative reads as 0).
int initialQuotaMib(const QJsonObject& member);
// The quota can be changed only when it fits the box and the account may assign roles.
bool quotaEditable(const QJsonObject& member, bool canAssignRoles);

inline constexpr int kGroupNameMax = 80;
inline constexpr int kGroupMembersMax = 200;
// Account names of a share group's member text: full-width commas count as commas, parts are
// trimmed, empty parts dropped, repeats kept.
QStringList splitGroupMembers(const QString& text);
// A group's members joined with "," (non-text elements as empty names).
QString joinGroupMembers(const QJsonArray& members);

// One entry of a choice box: shown text (already translated), data, and whether it is selected.
struct ChoiceEntry {
    QString text;
    QString data;
};

// The roles a member may be given by an account with `accountRole`, and which one the dialog
// starts on: the member's own role; a role key that is not offered is added as the first entry so
// that saving unchanged keeps it; no role at all selects nothing (index -1).
struct RoleChoice {
    QList<ChoiceEntry> entries;
    int selected = -1;
};
RoleChoice roleChoice(const QString& accountRole, const QJsonObject& member);

// The manager candidates ("username · role label", id text), leaving out the member itself and
// ids that are not decimal integers of 1 or more; "未指定" (empty data) is not included.
QList<ChoiceEntry> managerCandidates(const QJsonArray& results, const QString& memberId);

// One board row of a member's board assignment.
struct MemberBoard {
    QString id;
    QString name;
    bool active = true;
    bool publicView = false;
    bool view = false;
    bool edit = false;
    bool upload = false;
    bool download = false;
    bool deleteOwn = false;
};
// The boards of a member's boards reply whose id is a UUID, in reply order.
QList<MemberBoard> memberBoards(const QJsonObject& reply);

} // namespace orvane
