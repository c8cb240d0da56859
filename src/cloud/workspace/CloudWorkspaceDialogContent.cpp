// The workspace window's content actions: opening, previewing and the details of a record.
#include "cloud/workspace/CloudWorkspaceDialog.h"

namespace orvane {

void CloudWorkspaceDialog::openCloudProject() {}

void CloudWorkspaceDialog::preview() {}

void CloudWorkspaceDialog::showDetails()
{
    if (selectedItem().isEmpty())
        return;
    if (m_section == QLatin1String("users"))
        showMemberDetails();
    else if (selectedItem().value(QLatin1String("current_version")).toObject().isEmpty())
        showRowSummary();
}

} // namespace orvane
