// The copy dialog: offsets, the wiring of the copies and its forecast.
#include "controllers/ui/CopyPointsDialog.h"

#include "controllers/ui/CopiedWiringWidget.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {

// Builds the copy dialog in its constructor: two offset boxes, an embedded wiring widget, a note
// and a button row, stacked in one vertical layout. A single callback ties them together: each
// wiring change the user makes recomputes the forecast, and its result decides whether the copy
// button can be pressed. The dialog changes no document itself; the offsets and the wiring widget
// are read through its accessors.
constexpr double MaxOffset = 1e9;

QDoubleSpinBox* offsetBox(QWidget* parent, const QString& objectName, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(objectName);
    box->setDecimals(6);
    box->setRange(-MaxOffset, MaxOffset);
    // NaN or infinity falls back to 0. Decimals and range are set first because setValue rounds
    // and clamps to whatever is in force, and the spin box defaults are far narrower.
    box->setValue(std::isfinite(value) ? value : 0.0);
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

CopyPointsDialog::CopyPointsDialog(const ProjectDocument* document, std::uint64_t selectedLamps, double offsetX,
                                   double offsetY, const CopiedWiringOptions& options, ControllerRecord drawingModel,
                                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CopyPointsDialog"));
    bindUiText(this, QStringLiteral("复制灯点"), "windowTitle");
    resize(700, 380);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(uiText("复制%1个灯点 · 原件保留").arg(selectedLamps), this);
    heading->setStyleSheet(QStringLiteral("font-size:18px;font-weight:600;padding:6px 0;"));
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    m_offsetX = offsetBox(this, QStringLiteral("CopyOffsetX"), offsetX);
    m_offsetY = offsetBox(this, QStringLiteral("CopyOffsetY"), offsetY);
    addUiFormRow(form, QStringLiteral("相对位移 X"), m_offsetX);
    addUiFormRow(form, QStringLiteral("相对位移 Y"), m_offsetY);
    layout->addLayout(form);

    m_wiring = new CopiedWiringWidget(document, options, std::move(drawingModel), this);
    layout->addWidget(m_wiring);

    auto* note = new QLabel(this);
    bindUiText(note, QStringLiteral("复制与接线一次完成，可整体撤销。"), "text");
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(uiText("取消"));
    m_create = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_create->setObjectName(QStringLiteral("CopyCreate"));
    bindUiText(m_create, QStringLiteral("复制"), "text");
    m_create->setDefault(true);
    m_create->setMinimumHeight(32);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Assigned only now because the callback dereferences m_create. The lamp count is captured by
    // value, as the callback outlives the constructor's parameters.
    m_wiring->onOptionsChanged = [this, selectedLamps] {
        m_create->setEnabled(m_wiring->updateSummary(selectedLamps));
    };
    // Run once by hand, since the widget calls it only after user changes; otherwise the initial
    // options would have no forecast and the button would stay enabled even if they cannot be
    // carried out.
    m_wiring->onOptionsChanged();
}

double CopyPointsDialog::offsetX() const
{
    return m_offsetX->value();
}

double CopyPointsDialog::offsetY() const
{
    return m_offsetY->value();
}

} // namespace orvane
