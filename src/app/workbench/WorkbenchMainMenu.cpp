// The work area's main menu: a popup built anew on every click of the header's menu button, so
// its captions always follow the current interface language.
#include "app/workbench/Workbench.h"

#include "cloud/account/ui/AnnouncementController.h"
#include "cloud/client/ui/UpdateController.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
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
    addEntry(menu, QStringLiteral("新建工程"), [this] { execute(6); });
    addEntry(menu, QStringLiteral("打开工程"), [this] { execute(1); });
    addEntry(menu, QStringLiteral("导入 DXF"), [this] { execute(3); });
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

    menu->addSeparator();
    // The form's own exit action keeps its connection to closing the window.
    bindUiText(m_form->actionExit, QStringLiteral("退出"), "text");
    menu->addAction(m_form->actionExit);

    const QPoint position = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->exec(position);
    if (menu)
        menu->deleteLater();
}

} // namespace orvane
