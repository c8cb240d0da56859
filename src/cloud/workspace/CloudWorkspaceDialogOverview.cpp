// The workspace window's dashboard and presence: the overview load and the online counts.
#include "cloud/workspace/CloudWorkspaceDialog.h"

namespace orvane {

void CloudWorkspaceDialog::refreshOverview() {}

void CloudWorkspaceDialog::refreshPresence() {}

void CloudWorkspaceDialog::applyPresence(const QJsonObject& presence)
{
    Q_UNUSED(presence);
}

void CloudWorkspaceDialog::clearPresenceCard() {}

QString CloudWorkspaceDialog::renderOverview()
{
    return {};
}

} // namespace orvane
