// Helpers shared by the tests of the added-lamp wiring widgets.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QTest>

namespace orvane::fixtures {

// Clicks a check box or radio button on its indicator, which a wide button's centre may miss.
inline void clickBox(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The child of `parent` with that object name; warns when there is none.
template<typename T>
T* namedChild(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("missing child %s", name);
    return found;
}

} // namespace orvane::fixtures
