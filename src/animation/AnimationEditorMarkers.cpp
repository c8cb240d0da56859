// The animation editor's markers: adding, editing and deleting them, and their editor.
#include "animation/AnimationEditorWidget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace orvane {

void AnimationEditorWidget::addMarker(const QString&, std::int64_t)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::editMarkers(const QString&, const std::vector<AnimationMarker>&)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::deleteMarkers(const QString&, const QList<QString>&)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::refreshMarkerEditor()
{
    const AnimationComposition* composition = currentComposition();
    const std::vector<AnimationMarker>* markers = composition ? &composition->markers : nullptr;
    if (composition && !m_markerSelectionOwner.isEmpty()) {
        markers = nullptr;
        for (const AnimationLayer& layer : composition->layers)
            if (layer.id == m_markerSelectionOwner.toStdString())
                markers = &layer.markers;
    }
    const AnimationMarker* first = nullptr;
    if (markers)
        for (const AnimationMarker& marker : *markers)
            if (m_selectedMarkerIds.contains(QString::fromStdString(marker.id))) {
                first = &marker;
                break;
            }
    if (!first) {
        m_markerEditor->hide();
        return;
    }
    const bool wasRefreshing = m_refreshing;
    m_refreshing = true;
    const qsizetype count = m_selectedMarkerIds.size();
    m_markerEditorTitle->setText(
        count == 1 ? QString::fromStdString(first->name)
                   : pickLanguageText(m_english, "已选择 %1 个标记", "%1 markers selected").arg(count));
    m_markerNameEdit->setText(QString::fromStdString(first->name));
    m_markerTimeSpin->setValue(first->timeUs / 1e6);
    m_markerTypeCombo->setCurrentIndex(static_cast<int>(first->type));
    m_applyMarkerButton->setEnabled(count == 1);
    m_markerEditor->show();
    m_refreshing = wasRefreshing;
}

} // namespace orvane
