// The workspace window's content actions: opening, previewing and the details of a record.
#include "cloud/workspace/CloudWorkspaceDialog.h"

namespace orvane {

void CloudWorkspaceDialog::openCloudProject() {}

void CloudWorkspaceDialog::preview() {}

void CloudWorkspaceDialog::showDetails() {}

} // namespace orvane
