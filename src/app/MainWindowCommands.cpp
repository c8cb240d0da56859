// Commands of the main window that this build does not offer yet.
#include "app/MainWindow.h"
#include "app/commands/NotMigrated.h"


namespace orvane {

void MainWindow::reportUnavailableCommand()
{
    showStatusFailure(notMigratedText(), 3000);
}

} // namespace orvane
