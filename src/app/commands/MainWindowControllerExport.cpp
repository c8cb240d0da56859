// The main window's command that writes the protocol files of the project.
#include "app/MainWindow.h"

#include "controllers/ui/ControllerExportDialog.h"
#include "app/MainWindowForm.h"

namespace orvane {

void MainWindow::exportControllerFiles()
{
    // Playback would go on changing the canvas behind the modal dialogs.
    stopPlayback();
    showControllerExportDialog(this, session.document(), currentEffectIndex());
}

} // namespace orvane
