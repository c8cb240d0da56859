// A box of a size of its own around a label whose text changes often.
#include "layout/ui/SteadyLabelBox.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

namespace orvane {

SteadyLabelBox::SteadyLabelBox(QLabel* label, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
{
    // The box has no layout of its own: the label's requests to lay out again end here.
    m_label->setParent(this);
    setSizePolicy(m_label->sizePolicy());
    // Every pixel of the box is painted by paintEvent, and by the label over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    settle();
}

void SteadyLabelBox::paintEvent(QPaintEvent* event)
{
    // In the label's background, which the label draws over it again wherever it shows.
    QPainter painter(this);
    painter.fillRect(event->rect(), m_label->palette().brush(m_label->backgroundRole()));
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

void SteadyLabelBox::warmUp(const QStringList& texts)
{
    // A twin of the label, never shown, painted into an image with each text: its font's glyphs are
    // cached for the window's painting too.
    if (!m_label->size().isEmpty()) {
        QLabel twin;
        twin.setStyleSheet(m_label->styleSheet());
        twin.setFont(m_label->font());
        twin.setTextFormat(m_label->textFormat());
        twin.setAlignment(m_label->alignment());
        twin.setWordWrap(m_label->wordWrap());
        twin.resize(m_label->size());
        QImage image(twin.size(), QImage::Format_ARGB32_Premultiplied);
        for (const QString& text : texts) {
            twin.setText(text);
            twin.render(&image);
        }
    }
    // The window works out again what covers the box when it paints it, as it is.
    update();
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
