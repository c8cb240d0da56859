// Small helpers shared by the session's operations for reporting refusals.
#pragma once

#include <QString>

#include <string>

namespace orvane::sessionerrors {

// Refusal of every operation that would change a peer's project while it is shown.
inline QString peerProjectShown()
{
    return QStringLiteral("正在接收对方作品；设计和动画由对方编辑。");
}

// Writes the reason of a failure when the caller asked for it; always returns false.
inline bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

inline bool fail(QString* error, const std::string& utf8)
{
    return fail(error, QString::fromStdString(utf8));
}

} // namespace orvane::sessionerrors
