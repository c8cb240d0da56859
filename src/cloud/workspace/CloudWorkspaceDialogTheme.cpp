// The workspace window's colour themes: palette, style sheet and the colours of the widgets that
// paint themselves.
#include "cloud/workspace/CloudWorkspaceDialog.h"

#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/CloudWorkspaceTheme.h"
#include "interconnect/ui/CloudSectionIcon.h"

#include <QComboBox>
#include <QListWidget>
#include <QSettings>

namespace orvane {

void CloudWorkspaceDialog::applyThemeFromBox()
{
    QSettings().setValue(QStringLiteral("cloud/workspaceTheme"), m_theme->currentData().toString());
    applyTheme();
}

void CloudWorkspaceDialog::applyTheme()
{
    const QString key = m_theme->currentData().toString();
    const CloudWorkspaceTheme& theme = cloudWorkspaceTheme(key);
    const QString onAccent = cloudWorkspaceOnAccent(key);
    // A style sheet in force keeps the palette it polished with: drop it before the new palette.
    setStyleSheet(QString());
    setPalette(cloudWorkspacePalette(theme, onAccent));

    m_cardDelegate->cardColor = QColor(theme.surface);
    m_cardDelegate->borderColor = QColor(theme.border);
    m_cardDelegate->textColor = QColor(theme.text);
    m_cardDelegate->mutedColor = QColor(theme.muted);
    m_cardDelegate->accentColor = QColor(theme.accent);
    m_gallery->viewport()->update();

    m_dashboard->accentColor = QColor(theme.accent);
    m_dashboard->trackColor = QColor(theme.border);
    m_dashboard->textColor = QColor(theme.text);

    setStyleSheet(cloudWorkspaceStyleSheet(theme, onAccent));

    const QColor iconColour(theme.text);
    for (int i = 0; i < m_navigation->count(); ++i) {
        QListWidgetItem* item = m_navigation->item(i);
        item->setIcon(cloudSectionIcon(item->data(Qt::UserRole).toString(), iconColour));
    }
    // The charts take their colours when built; a failed rebuild keeps the page as it was.
    if (!m_overview.isEmpty())
        renderOverview();
}

} // namespace orvane
