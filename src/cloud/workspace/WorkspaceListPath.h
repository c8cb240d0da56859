// The request path of one page of a workspace list, and the label of its section.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

struct WorkspaceListQuery {
    QString section;
    int page = 1;
    QString search; // as typed: not trimmed
    QString sort;   // asset sections only
    bool videoPick = false;
    QString grantsTarget; // the asset whose grants "grants" lists
};

// Every UTF-8 byte except A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
QString percentEncodeQueryText(const QString& text);

// The section's list path (an unknown key is asked for as an asset scope), then "page", "q" and,
// for asset sections, "sort" and in video-pick mode "kind=video". No board filter: see
// withBoardCategory.
QString workspaceListPath(const WorkspaceListQuery& query);

// `path` with "&category=<filter>" when the first record of `boards`'s results whose string id
// equals the filter exists; unchanged for an empty filter or one the boards do not offer.
QString withBoardCategory(const QString& path, const QJsonObject& boards, const QString& filter);

// The navigation label (Chinese source text) of a section; the key itself for an unknown one.
QString workspaceSectionLabel(const QString& section);

} // namespace orvane
