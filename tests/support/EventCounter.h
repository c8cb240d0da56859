// Counts the events of one type that reach the objects it filters.
#pragma once

#include <QEvent>
#include <QObject>

namespace orvane::testing {

// Install on each object to watch (requests to lay out again, paints, title changes ...); the count
// is read and reset by the test.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace orvane::testing
