// The dialog that picks board, upload type and file category before a workspace upload.
#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QString>

class QComboBox;

namespace orvane {

class CloudUploadDialog : public QDialog {
    Q_OBJECT
public:
    // `reply`: the file types under `file_types` and, for a new asset, the boards under `results`.
    // `item`: the selected asset (new version only). `boardFilter`: the board preselected for a
    // new asset.
    CloudUploadDialog(const QJsonObject& reply, const QJsonObject& item, bool newVersion, const QString& boardFilter,
                      QWidget* parent);

    // The Chinese source text of why nothing can be uploaded (no board, no type); empty when the
    // dialog may be shown.
    QString problem() const { return m_problem; }

    QString boardId() const;
    QJsonObject fileType() const;
    QString fileCategory() const;

private:
    void fillCategories();

    QComboBox* m_board = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_category = nullptr;
    QString m_problem;
};

} // namespace orvane
