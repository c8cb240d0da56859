// The update service of a build without an update endpoint.
#include "cloud/client/UpdateService.h"

#include <QPointer>
#include <QTimer>

namespace orvane {

UpdateService::UpdateService(QObject* parent)
    : QObject(parent)
{}

QString UpdateService::unavailableText()
{
    return QStringLiteral("更新服务暂不可用。");
}

void UpdateService::check(std::function<void(const UpdateInfo&)> done)
{
    // Answered from the event loop, as a network reply would be.
    QTimer::singleShot(0, this, [done = std::move(done)] {
        UpdateInfo info;
        info.error = unavailableText();
        if (done)
            done(info);
    });
}

QString UpdateService::openInstaller(const QString& installerPath)
{
    Q_UNUSED(installerPath);
    return unavailableText();
}

} // namespace orvane
