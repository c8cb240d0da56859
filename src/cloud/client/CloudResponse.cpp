// Small helpers shared by cloud requests.
#include "cloud/client/CloudResponse.h"

#include <QRegularExpression>

namespace orvane {

// Builds failed CloudResponse values, the two specific ones on top of cloudFailure, and checks
// whether a text is a UUID.
CloudResponse cloudFailure(int status, const QString& text)
{
    CloudResponse response;
    response.status = status;
    response.error = text;
    return response;
}

CloudResponse localRefusal(const QString& text)
{
    CloudResponse response = cloudFailure(0, text);
    response.refusedHere = true;
    return response;
}

CloudResponse sessionChangedFailure()
{
    return cloudFailure(409, QStringLiteral("账号会话已改变。"));
}

bool isUuidString(const QString& text)
{
    // The \A and \z anchors demand the whole text; a plain $ would also match before a trailing
    // line feed.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace orvane
