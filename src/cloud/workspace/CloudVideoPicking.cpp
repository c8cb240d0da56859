// Picking one cloud video through a modal workspace window.
#include "cloud/workspace/CloudVideoPicking.h"

#include "cloud/workspace/CloudWorkspaceDialog.h"

namespace orvane {

QString pickCloudVideo(CloudClient& client, QWidget* parent, const QString& folder)
{
    QString picked;
    CloudWorkspaceDialog dialog(
        client, parent, {}, false,
        [&picked](const QString& path) {
            picked = path;
            return true;
        },
        folder);
    return dialog.exec() == QDialog::Accepted ? picked : QString();
}

} // namespace orvane
