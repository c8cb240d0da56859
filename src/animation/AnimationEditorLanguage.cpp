// The animation editor's language switch: every constructed text shown in Chinese or English.
#include "animation/AnimationEditorWidget.h"

#include "animation/AnimationTimelineWidget.h"
#include "animation/MusicAnalysisPanel.h"
#include "i18n/UiText.h"
#include "recording/ui/ScreenRecordingPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <string_view>

namespace orvane {

namespace {

// Combo item role holding the item's constructor (Chinese) text.
constexpr int ChineseItemRole = Qt::UserRole + 77;

} // namespace

void AnimationEditorWidget::applyLanguage(bool english)
{
    m_english = english;
    static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    // Each property keeps its constructor (Chinese) text in a dynamic property of its own and shows
    // that text's partner in the chosen language. Texts the editor writes itself are left alone.
    struct Binding {
        const char* property;
        const char* memory;
    };
    static constexpr Binding bindings[] = {{"text", "animationChineseLabel"},
                                           {"toolTip", "animationTooltip"},
                                           {"placeholderText", "animationPlaceholder"},
                                           {"title", "animationTitle"}};
    const QList<const QObject*> ownTexts{m_messageLabel,      m_statusLabel,      m_canvasInfoLabel,
                                         m_timeReadout,       m_keyStatusLabel,   m_referencePercentLabel,
                                         m_markerEditorTitle, m_compositionChoice};
    auto ownedElsewhere = [&](const QObject* object) {
        for (const QObject* o = object; o && o != this; o = o->parent())
            if (o == m_screenRecordingPanel || o == m_timeline || o == m_musicAnalysisPanel || ownTexts.contains(o))
                return true;
        return false;
    };
    for (QObject* object : findChildren<QObject*>()) {
        if (ownedElsewhere(object))
            continue;
        for (const Binding& binding : bindings) {
            if (binding.property == std::string_view("text") && qobject_cast<QLineEdit*>(object))
                continue;
            QVariant remembered = object->property(binding.memory);
            if (!remembered.isValid()) {
                const QVariant value = object->property(binding.property);
                if (value.typeId() != QMetaType::QString || !chinese.match(value.toString()).hasMatch())
                    continue;
                object->setProperty(binding.memory, value);
                remembered = value;
            }
            object->setProperty(binding.property, translateUiText(remembered.toString(), english));
        }
        auto* combo = qobject_cast<QComboBox*>(object);
        if (!combo || combo == m_compositionChoice)
            continue;
        for (int i = 0; i < combo->count(); ++i) {
            QVariant remembered = combo->itemData(i, ChineseItemRole);
            if (!remembered.isValid()) {
                if (!chinese.match(combo->itemText(i)).hasMatch())
                    continue;
                remembered = combo->itemText(i);
                combo->setItemData(i, remembered, ChineseItemRole);
            }
            combo->setItemText(i, translateUiText(remembered.toString(), english));
        }
    }
    m_timeline->applyLanguage(english);
    m_screenRecordingPanel->applyLanguage(english);
    m_playPauseButton->setToolTip(m_playbackTimer->isActive() ? pickLanguageText(english, "暂停", "Pause")
                                                              : pickLanguageText(english, "播放", "Play"));
    refreshInspector();
    m_lastPreviewRevision.reset(); // the information line is rebuilt in the new language
    refreshPreview();
}

} // namespace orvane
