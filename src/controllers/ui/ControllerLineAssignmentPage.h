// The dialog in which the selected lines are assigned, each to one whole port, to devices of one
// controller model and chip profile; it previews the plan and never changes the project.
#pragma once

#include "controllers/ControllerCatalog.h"
#include "controllers/LineAssignment.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvane {

class ProjectDocument;

class ControllerLineAssignmentPage : public QDialog {
    Q_OBJECT
public:
    // `document` and `catalog` must outlive the page. Ends with reloadProfiles, so the first plan
    // is ready when the constructor returns.
    ControllerLineAssignmentPage(QWidget* parent, const ProjectDocument* document, const ControllerCatalog* catalog,
                                 const std::vector<int>& lineIds, const std::string& modelId, bool english);

    // The plan of the last preview; empty after a failure.
    const ControllerAssignmentResult& plan() const { return m_plan; }
    // Candidate devices: the automatic plan's controllers, then the devices added by hand.
    const std::vector<ControllerRecord>& devices() const { return m_devices; }
    const std::vector<LineDeviceChoice>& lineChoices() const { return m_lineChoices; }

    // Lists the chip profiles of the chosen model, then rebuildPlan.
    void reloadProfiles();
    // Makes the template record, plans automatically and takes devices and choices from that plan.
    void rebuildPlan();
    // One preview row per line choice, with its device and port selectors.
    void rebuildLineRows();
    // Plans the user's choices and shows the result per line and per device port.
    void refreshPreview();
    // Offers one more device of the template model, up to the project's controller limit.
    void addDevice();

private:
    QString pick(const char* chinese, const char* english) const;
    void showFailure(const QString& message);
    void chooseDevice(std::size_t choice, const QString& key);
    void confirm();

    const ProjectDocument* m_document;
    const ControllerCatalog* m_catalog;
    std::vector<int> m_selectedLineIds;
    bool m_english;
    bool m_rebuilding = false;
    ControllerRecord m_templateRecord;
    std::vector<ControllerRecord> m_devices;
    std::vector<LineDeviceChoice> m_lineChoices;
    ControllerAssignmentResult m_plan;
    // (lamp id, line id) of every line lamp, sorted; the document does not change under the page.
    std::vector<std::pair<std::uint64_t, int>> m_lineOfLamp;

    QComboBox* m_model = nullptr;
    QComboBox* m_profile = nullptr;
    QLabel* m_capacity = nullptr;
    QCheckBox* m_preferExisting = nullptr;
    QPushButton* m_auto = nullptr;
    QPushButton* m_addDevice = nullptr;
    QTreeWidget* m_preview = nullptr;
    QTreeWidget* m_deviceTree = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_commit = nullptr;
};

} // namespace orvane
