// Clicks and drags as the canvas reports them in world coordinates (phase 0 left press, 1 move with
// the button held, 2 release, 3 right press, 4 double click), sent to whatever takes them.
#pragma once

#include <QPointF>

#include <functional>
#include <utility>

namespace orvane::testing {

class CanvasGestures {
public:
    using Send = std::function<void(QPointF, int, Qt::KeyboardModifiers)>;

    explicit CanvasGestures(Send send)
        : m_send(std::move(send))
    {}

    void gesture(QPointF point, int phase, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        m_send(point, phase, modifiers);
    }
    void click(QPointF point)
    {
        gesture(point, 0);
        gesture(point, 2);
    }
    // Press, two moves and a release at `to`.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        gesture(from, 0, modifiers);
        gesture((from + to) / 2, 1, modifiers);
        gesture(to, 1, modifiers);
        gesture(to, 2, modifiers);
    }

private:
    Send m_send;
};

} // namespace orvane::testing
