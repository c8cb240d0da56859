// The workspace window's cover thumbnails: lazy background loads for the rows on screen.
#include "cloud/workspace/CloudWorkspaceDialog.h"

namespace orvane {

void CloudWorkspaceDialog::loadThumbnails() {}

} // namespace orvane
