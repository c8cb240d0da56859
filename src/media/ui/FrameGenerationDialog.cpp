// Frame generation dialog: construction, the job outcome shared by both pages and the hand-over.
#include "media/ui/FrameGenerationDialog.h"

#include "effects/FrameCapacity.h"
#include "i18n/UiText.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace orvane {

// Sets up one of two pages in a common dialog shell, chosen once by kind, and sends generate() to
// that page's job. The job's frames come back through acceptJobResult, which stays silent after a
// cancel, warns on an error or an empty list, and otherwise tells a preview to run or stores the
// frames in result and accepts the dialog.
FrameGenerationDialog::FrameGenerationDialog(Kind kind, const ProjectDocument& document, QWidget* parent,
                                             int effectIndex, CloudVideoPicker cloudVideoPicker)
    : QDialog(parent)
    , cloudVideoPicker(std::move(cloudVideoPicker))
    , m_kind(kind)
    , document(document)
    , effectIndex(effectIndex)
    , m_capacity(remainingFrameCapacity(this->document, effectIndex))
{
    const bool text = m_kind == Kind::Text;
    setObjectName(QStringLiteral("frameGenerationDialog"));
    setWindowTitle(text ? tr("文字动画") : tr("视频采集"));
    resize(840, text ? 655 : 760);

    auto* mainLayout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    mainLayout->addLayout(form);

    // Read by the caller after Accepted; never shown.
    nameEdit = new QLineEdit(this);
    nameEdit->setText(text ? QStringLiteral("文字花样") : QStringLiteral("媒体片段"));
    nameEdit->setMaxLength(256);
    nameEdit->hide();

    if (text) {
        // removeItem only takes the form out of the main layout; the delete frees it.
        mainLayout->removeItem(form);
        delete form;
        buildTextPage();
    } else {
        buildVideoPage(form);
    }
}

FrameGenerationDialog::~FrameGenerationDialog() = default;

void FrameGenerationDialog::generate(bool preview)
{
    if (m_kind == Kind::Text)
        generateText(preview);
    else
        generateVideo(preview);
}

bool FrameGenerationDialog::acceptJobResult(const std::shared_ptr<GeneratedFrames>& frames, bool preview)
{
    if (!frames || frames->canceled)
        return false; // the user stopped it: nothing to say, everything stays as it was
    if (!frames->error.isEmpty() || frames->frames.empty()) {
        QMessageBox::warning(this, tr("生成失败"), translated(frames->error));
        return false;
    }
    // A preview leaves result untouched and the dialog open.
    if (preview)
        return true;
    // result is set before accept(), so it is in place when the dialog closes. False tells the
    // caller that there is nothing left to show.
    result = frames;
    accept();
    return false;
}

QString FrameGenerationDialog::translated(const QString& text) const
{
    return translateUiText(text, uiLanguageIsEnglish());
}

} // namespace orvane
