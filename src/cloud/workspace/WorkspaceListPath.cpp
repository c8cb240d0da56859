// The request path of one page of a workspace list, and the label of its section.
#include "cloud/workspace/WorkspaceListPath.h"

#include "cloud/workspace/WorkspaceSections.h"

#include <QJsonArray>

namespace orvane {

// Builds the request path for one page of a section's list and finds the section's label.
// workspaceListPath picks the endpoint by key and appends the query, passing free text through
// percentEncodeQueryText. withBoardCategory is applied to its result afterwards, because it adds
// its parameter with "&" and so needs a path that already has a query.
QString percentEncodeQueryText(const QString& text)
{
    // Qt leaves exactly the unreserved characters alone and writes upper-case hex.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString workspaceListPath(const WorkspaceListQuery& query)
{
    const QString& section = query.section;
    QString path;
    if (section == QLatin1String("trash"))
        path = QStringLiteral("/api/v1/assets/?trash=1");
    else if (section == QLatin1String("users"))
        path = QStringLiteral("/api/v1/team/");
    else if (section == QLatin1String("invitations"))
        path = QStringLiteral("/api/v1/invitations/");
    else if (section == QLatin1String("groups"))
        path = QStringLiteral("/api/v1/groups/");
    else if (section == QLatin1String("grants"))
        path = QStringLiteral("/api/v1/assets/%1/grants/").arg(percentEncodeQueryText(query.grantsTarget));
    else if (section == QLatin1String("audit"))
        path = QStringLiteral("/api/v1/audit/");
    else
        path = QStringLiteral("/api/v1/assets/?scope=%1").arg(percentEncodeQueryText(section));

    // The trash and scope paths already carry a query and continue with "&"; the others start
    // theirs here, as in "/api/v1/team/?page=2&q=".
    path += path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    // The search goes in last, since its escapes, such as "%20", could be taken for place markers
    // by a later arg call.
    path += QStringLiteral("page=%1&q=%2").arg(query.page).arg(percentEncodeQueryText(query.search));
    if (isAssetSection(section)) {
        path += QStringLiteral("&sort=") + percentEncodeQueryText(query.sort);
        if (query.videoPick)
            path += QStringLiteral("&kind=video");
    }
    return path;
}

QString withBoardCategory(const QString& path, const QJsonObject& boards, const QString& filter)
{
    if (filter.isEmpty())
        return path;
    const QJsonArray results = boards.value(QLatin1String("results")).toArray();
    for (const QJsonValue& board : results) {
        const QJsonValue id = board.toObject().value(QLatin1String("id"));
        // Only a string id can match; a numeric id is passed over even if its digits equal the
        // filter.
        if (id.isString() && id.toString() == filter)
            return path + QStringLiteral("&category=") + percentEncodeQueryText(filter);
    }
    return path;
}

QString workspaceSectionLabel(const QString& section)
{
    // Grants every flag so that no row is withheld for lack of rights. videoPick stays false
    // because it would drop the non-asset sections, and passing the section as the selected one
    // brings in "grants".
    WorkspaceAccess every;
    every.signedIn = true;
    every.communications = true;
    every.canUpload = true;
    every.canManageUsers = true;
    for (const WorkspaceSection& offered : workspaceSections(every, section)) {
        if (offered.key == section)
            return QString::fromUtf8(offered.label);
    }
    return section;
}

} // namespace orvane
