// Logo rows of the MP4 export dialogs.
#include "media/ui/VideoLogoRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace orvane {

namespace {

// QLineEdit keeps this much room between its frame and its text on either side.
constexpr int LineEditTextMargin = 2;

} // namespace

// The style itself turns the text's size into the widget's width, so the result holds for the
// font, margins and style in force at the call and must be taken again when one of them changes.
int lineEditWidthFor(const QLineEdit* edit, const QString& text)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // A frameless edit reports a line width of 0; otherwise the style names the width it draws by
    // default.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QMargins margins = edit->textMargins();
    const QFontMetrics metrics = edit->fontMetrics();
    // One pixel more for the cursor QLineEdit draws after the text.
    const QSize contents(metrics.horizontalAdvance(text) + 2 * LineEditTextMargin + margins.left() + margins.right() +
                             1,
                         metrics.height());
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}

QDoubleSpinBox* makeDecimalField(QWidget* parent, const char* objectName, double minimum, double maximum, int decimals,
                                 double value, const QString& suffix)
{
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    // setValue clamps to the range and rounds to the decimals, so both come first: with 5 to 50
    // and one decimal, 60 would become 50 and 12.34 would become 12.3.
    field->setValue(value);
    field->setSuffix(suffix);
    return field;
}

// The widgets are children of `owner` or of the image row, and this object is a child of `owner`
// too, so Qt deletes them all with it.
VideoLogoRows::VideoLogoRows(QWidget* owner, const VideoLogoTexts& texts)
    : QObject(owner)
    , m_texts(texts)
{
    enabled = new QCheckBox(texts.overlay, owner);
    enabled->setObjectName(QStringLiteral("VideoExportLogoEnabled"));
    enabled->setChecked(true);

    imageRow = new QWidget(owner);
    auto* layout = new QHBoxLayout(imageRow);
    layout->setContentsMargins(0, 0, 0, 0);
    source = new QLineEdit(texts.softwareLogo, imageRow);
    source->setObjectName(QStringLiteral("VideoExportLogoSource"));
    // Typing is blocked because the text only mirrors m_customLogo, which applyTo reads instead of
    // the field.
    source->setReadOnly(true);
    fitSource();
    // A font or style the field gets later (a style sheet, a language switch that rebuilds the texts) changes
    // the width the name needs.
    source->installEventFilter(this);
    layout->addWidget(source, 1);
    picker = new QPushButton(texts.picker, imageRow);
    picker->setObjectName(QStringLiteral("VideoExportLogoPicker"));
    layout->addWidget(picker);
    restore = new QPushButton(texts.restore, imageRow);
    restore->setObjectName(QStringLiteral("VideoExportDefaultLogo"));
    layout->addWidget(restore);

    // The controls start from a default options record, so its default values are not repeated
    // here.
    const VideoExportOptions defaults;
    width = makeDecimalField(owner, "VideoExportLogoWidth", 5, 50, 1, defaults.logoWidthPercent, QStringLiteral(" %"));
    opacity = makeDecimalField(owner, "VideoExportLogoOpacity", 0, 1, 2, defaults.logoOpacity);
    corner = new QComboBox(owner);
    corner->setObjectName(QStringLiteral("VideoExportLogoCorner"));
    corner->addItems(texts.corners);
    // The index is itself the option's value, so the order of `texts.corners` must match the
    // meaning of logoCorner.
    corner->setCurrentIndex(defaults.logoCorner);

    connect(restore, &QPushButton::clicked, this, &VideoLogoRows::restoreSoftwareLogo);
}

// The built-in logo's name is read whole, in either language: the field is never narrower.
void VideoLogoRows::fitSource()
{
    // The caption is measured rather than the current text, so a long custom path does not widen
    // the dialog.
    source->setMinimumWidth(lineEditWidthFor(source, m_texts.softwareLogo));
}

bool VideoLogoRows::eventFilter(QObject* watched, QEvent* event)
{
    // Setting a minimum width changes neither font nor style, so this does not trigger itself.
    if (watched == source && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        fitSource();
    return QObject::eventFilter(watched, event);
}

void VideoLogoRows::addTo(QFormLayout* form, QWidget* belowImage)
{
    form->addRow(QString(), enabled);
    form->addRow(m_texts.imageRow, imageRow);
    if (belowImage)
        form->addRow(QString(), belowImage);
    form->addRow(m_texts.widthRow, width);
    form->addRow(m_texts.opacityRow, opacity);
    form->addRow(m_texts.cornerRow, corner);
}

void VideoLogoRows::applyTo(VideoExportOptions& options) const
{
    if (!enabled->isChecked())
        return;
    // An empty m_customLogo stands for the built-in logo. The field's text cannot be used, as it
    // then holds a caption and not a file.
    options.logoFile = m_customLogo.isEmpty() ? SoftwareLogoResource : m_customLogo;
    options.logoWidthPercent = width->value();
    options.logoOpacity = opacity->value();
    options.logoCorner = corner->currentIndex();
}

bool VideoLogoRows::useCustomLogo(const QString& path)
{
    // The test comes before both assignments, so a refused file leaves the stored path and the
    // shown text in step.
    if (!isAcceptableLogoFile(path))
        return false;
    m_customLogo = path;
    source->setText(path);
    return true;
}

void VideoLogoRows::restoreSoftwareLogo()
{
    m_customLogo.clear();
    source->setText(m_texts.softwareLogo);
}

void VideoLogoRows::setRowsEnabled(bool on)
{
    // Disabling the container also disables the source field and both buttons in it. The switch
    // itself is left alone so that it can be turned on again.
    imageRow->setEnabled(on);
    width->setEnabled(on);
    opacity->setEnabled(on);
    corner->setEnabled(on);
}

} // namespace orvane
