// The work area's main menu: a popup built anew on every click of the header's menu button, so
// its captions always follow the current interface language. Where the platform has no global
// menu bar it also holds the window's menus, which are otherwise out of sight.
#include "app/workbench/Workbench.h"

#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/ui/UpdateController.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "app/MainWindowForm.h"

#include <QAction>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

namespace orvane {

void Workbench::showMainMenu(QToolButton* anchor)
{
    // Guarded: an entry may close the window and take the menu with it before exec returns.
    QPointer<QMenu> menu = new QMenu(m_mainWindow);
    menu->setObjectName(QStringLiteral("WorkbenchMainPopup"));

    const auto addEntry = [this](QMenu* parent, const QString& caption, auto&& onTriggered) {
        QAction* action = addUiAction(parent, caption);
        connect(action, &QAction::triggered, this, onTriggered);
        return action;
    };
    addEntry(menu, QStringLiteral("新建工程"), [this] { execute(ActionCode::NewProject); });
    addEntry(menu, QStringLiteral("打开工程"), [this] { execute(ActionCode::OpenProject); });
    addEntry(menu, QStringLiteral("导入 DXF"), [this] { execute(ActionCode::ImportDxf); });
    // Unlike the header's save button (which triggers the form's save action), the menu asks
    // the main window for its save command through a signal.
    addEntry(menu, QStringLiteral("保存"), [this] { Q_EMIT projectSaveRequested(); });

    QMenu* language = menu->addMenu(translateUiText(QStringLiteral("语言"), m_uiLanguage));
    addEntry(language, QStringLiteral("中文"), [this] { setInterfaceLanguage(false); });
    addEntry(language, QStringLiteral("英文"), [this] { setInterfaceLanguage(true); });

    QAction* information = addEntry(menu, QStringLiteral("信息公告"), [this] {
        if (m_announcements)
            m_announcements->showCenter();
    });
    information->setObjectName(QStringLiteral("WorkbenchInformationAnnouncements"));
    addEntry(menu, QStringLiteral("升级检测"), [this] {
        if (m_updates)
            m_updates->check(true);
    });
    addEntry(menu, QStringLiteral("保存后关闭"), [this] { Q_EMIT saveAndCloseRequested(); });

    if (!m_mainWindow->menuBar()->isNativeMenuBar()) {
        menu->addSeparator();
        for (const WindowMenu& entry : windowMenus()) {
            QMenu* submenu = menu->addMenu(translateUiText(QString::fromUtf8(entry.title), m_uiLanguage));
            submenu->setObjectName(QLatin1String(entry.objectName) + QLatin1String("Popup"));
            fillWindowMenu(submenu, entry.place);
        }
    }

    menu->addSeparator();
    // The window's own exit action keeps its connection to closing the window.
    QAction* exit = commandAction(MainCommand::Exit);
    bindUiText(exit, QStringLiteral("退出"), "text");
    menu->addAction(exit);

    const QPoint position = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->exec(position);
    if (menu)
        menu->deleteLater();
}

} // namespace orvane
