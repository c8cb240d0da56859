// Commands of the main window that this build does not offer yet.
#include "app/MainWindow.h"
#include "app/commands/NotMigrated.h"
#include "i18n/UiText.h"

#include <QStatusBar>

namespace orvane {

void MainWindow::reportUnavailableCommand()
{
    statusBar()->showMessage(translateUiText(notMigratedText(), uiLanguageIsEnglish()), 3000);
}

} // namespace orvane
