// Who may see and download one asset: public viewing on or off, or a grant for a named member or
// for one of the share groups the member may use.
#pragma once

#include "cloud/content/WorkspaceAdminRules.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace orvane {

class CloudShareDialog : public QDialog {
public:
    // `asset` gives the starting mode and download box; `groups` the share group records, of
    // which only those the member may edit are offered.
    CloudShareDialog(const QJsonObject& asset, const QJsonArray& groups, QWidget* parent);

    // What Save sends for the asset `assetId`, or the warning that stops it.
    ShareChoice choice(const QString& assetId) const;

    QComboBox* modeBox() const { return m_mode; }
    QLineEdit* userField() const { return m_user; }
    QComboBox* groupBox() const { return m_group; }
    QCheckBox* downloadBox() const { return m_download; }

private:
    QComboBox* m_mode = nullptr;
    QLineEdit* m_user = nullptr;
    QComboBox* m_group = nullptr;
    QCheckBox* m_download = nullptr;
};

} // namespace orvane
