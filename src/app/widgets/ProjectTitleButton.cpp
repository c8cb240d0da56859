// Re-elides the project title whenever the width, style or font changes.
#include "app/widgets/ProjectTitleButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QtMath>

namespace orvane {

ProjectTitleButton::ProjectTitleButton(QWidget* parent)
    : QToolButton(parent)
{}

void ProjectTitleButton::setFullTitle(const QString& title)
{
    m_fullTitle = title;
    updateElidedText();
}

void ProjectTitleButton::updateElidedText()
{
    const int available = width() > 16 ? width() - 16 : 0;
    setText(fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, available));
}

int ProjectTitleButton::wholeTitleWidth() const
{
    // Elision measures in fractions of a pixel: a title a fraction wider than whole pixels is elided.
    return qCeil(QFontMetricsF(font()).horizontalAdvance(m_fullTitle)) + 16;
}

void ProjectTitleButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    updateElidedText();
}

void ProjectTitleButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        updateElidedText();
}

} // namespace orvane
