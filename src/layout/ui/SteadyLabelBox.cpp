// A box of a size of its own around a label whose text changes often.
#include "layout/ui/SteadyLabelBox.h"

#include <QEvent>
#include <QLabel>

namespace orvane {

SteadyLabelBox::SteadyLabelBox(QLabel* label, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
{
    // The box has no layout of its own: the label's requests to lay out again end here.
    m_label->setParent(this);
    setSizePolicy(m_label->sizePolicy());
    settle();
}

void SteadyLabelBox::settle()
{
    // Sized with its style sheet's padding, which it takes when polished.
    m_label->ensurePolished();
    m_hint = m_label->sizeHint();
    m_minimum = m_label->minimumSizeHint();
    m_label->setGeometry(rect());
    updateGeometry();
}

void SteadyLabelBox::resizeEvent(QResizeEvent*)
{
    m_label->setGeometry(rect());
}

void SteadyLabelBox::changeEvent(QEvent* event)
{
    // The label took the new font or style before the box is told.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        settle();
    QWidget::changeEvent(event);
}

} // namespace orvane
