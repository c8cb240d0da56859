// Drives the menus a journey opens: a popup's own event loop blocks the click that opened it, so the
// entries are chosen from a timer while it runs, by a click on each entry's place as the user clicks.
#pragma once

#include "ProgramJourney.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace orvane::journeys {

// While alive, clicks the entries of `path` one after another in the popup menus as they open (an entry
// with a submenu opens it; the next caption is looked for there).
class MenuPathDriver : public QObject {
public:
    explicit MenuPathDriver(QStringList path)
        : m_path(std::move(path))
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }

    bool done() const { return m_next >= m_path.size(); }

private:
    void poll()
    {
        if (done())
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(top);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* action : menu->actions()) {
                if (action->text().remove(QLatin1Char('&')) != m_path.at(m_next))
                    continue;
                const QRect place = menu->actionGeometry(action);
                ++m_next;
                // A click on an entry with a submenu opens it; on any other entry it ends the menus'
                // loops, and the entry's work runs after them.
                QTest::mouseClick(menu, Qt::LeftButton, {}, place.center());
                return;
            }
        }
    }

    QStringList m_path;
    qsizetype m_next = 0;
    QTimer m_timer;
};

// Fills the sign-in dialog as a person does: a click in the name field, the name, a click in the password
// field, the password, then Return; without `remember` the box to stay signed in is cleared first by a
// click. Returns the dialog's title as shown.
inline QString typeSignIn(QDialog* dialog, const QString& name, bool remember = true)
{
    auto* stay = dialog->findChild<QCheckBox*>(QStringLiteral("cloudRememberLogin"));
    if (stay && stay->isChecked() != remember)
        QTest::mouseClick(stay, Qt::LeftButton, {}, QPoint(8, stay->height() / 2));
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginName"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("cloudLoginPassword"));
    if (!nameField || !password || !nameField->isVisible() || !password->isVisible()) {
        dialog->reject();
        return QStringLiteral("<no visible sign-in fields in %1>").arg(dialog->objectName());
    }
    const QString title = dialog->windowTitle();
    QTest::mouseClick(nameField, Qt::LeftButton, {}, nameField->rect().center());
    QTest::keyClicks(nameField, name);
    QTest::mouseClick(password, Qt::LeftButton, {}, password->rect().center());
    QTest::keyClicks(password, QString::fromLatin1(JourneyService::kPassword));
    QTest::keyClick(password, Qt::Key_Return);
    return title;
}

// Opens the header's main menu by a click and chooses `path` in it; false when an entry was not found
// (the menus are then closed by Escape).
inline bool chooseFromMainMenu(ProgramJourney& journey, const QStringList& path)
{
    auto* button = journey.shown<QToolButton>(QStringLiteral("WorkbenchMainMenu"));
    if (!button)
        return false;
    MenuPathDriver driver(path);
    // Should an entry be missing, the open menus close after a while instead of blocking the journey.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    giveUp.start(kJourneyWait);
    if (!ProgramJourney::clickOn(button))
        return false;
    return QTest::qWaitFor([&] { return driver.done(); }, kJourneyWait);
}

} // namespace orvane::journeys
