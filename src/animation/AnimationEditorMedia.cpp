// The animation editor's media tasks: importing, relocating, collecting and removing media, and palette videos.
#include "animation/AnimationEditorWidget.h"
#include "i18n/UiText.h"
#include "jobs/GenerationControl.h"
#include "media/AnimationMediaLibrary.h"
#include "session/ProjectSession.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace orvane {

void AnimationEditorWidget::importFiles(const QStringList&, bool, std::int64_t)
{
    pause();
    reportNotYetAvailable();
}

void AnimationEditorWidget::relocateAsset()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::removeAsset()
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::createPaletteVideo(const QString&)
{
    reportNotYetAvailable();
}

void AnimationEditorWidget::collectAssets()
{
    const auto& authoring = m_session->document().animationAuthoring;
    if (!authoring || authoring->assets.empty())
        return;
    const std::vector<AnimationAsset> assets = authoring->assets;
    const QString title = pickLanguageText(m_english, "收集素材到目录", "Collect media into folder");
    const QString destination =
        m_chooseFolder ? m_chooseFolder(this, title)
                       : QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    if (destination.isEmpty())
        return;
    const std::uint64_t revision = m_session->revision();
    auto control = std::make_shared<GenerationControl>();
    auto* watcher = new QFutureWatcher<AnimationMediaResult>(this);
    auto* progress = new QProgressDialog(pickLanguageText(m_english, "收集素材…", "Collecting media…"),
                                         pickLanguageText(m_english, "取消", "Cancel"), 0, int(assets.size()), this);
    progress->setObjectName(QStringLiteral("AnimationCollectProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    auto* timer = new QTimer(progress);
    connect(timer, &QTimer::timeout, progress, [progress, control] { progress->setValue(control->completed.load()); });
    timer->start(100);
    connect(progress, &QProgressDialog::canceled, this, [control] { control->canceled = true; });
    // Closing the editor during the copy ends the task early; the completion never runs then.
    connect(this, &QObject::destroyed, [control] { control->canceled = true; });
    connect(watcher, &QFutureWatcher<AnimationMediaResult>::finished, this, [=, this] {
        const AnimationMediaResult result = watcher->result();
        watcher->deleteLater();
        progress->hide();
        progress->deleteLater();
        const bool english = m_english;
        auto say = [english](const char* chinese, const char* englishText) {
            return translateUiText(pickLanguageText(english, chinese, englishText), uiLanguageIsEnglish());
        };
        if (control->canceled) {
            m_messageLabel->setText(say("已取消；工程仍引用原素材。已复制的文件保留在目标目录。",
                                        "Canceled. The project still references the original media; completed "
                                        "copies remain in the destination."));
            return;
        }
        if (!result.error.isEmpty()) {
            m_messageLabel->setText(translateUiText(result.error, uiLanguageIsEnglish()));
            return;
        }
        if (m_session->revision() != revision) {
            m_messageLabel->setText(say("工程已改变，未修改素材引用。复制文件保留在目标目录。",
                                        "Project changed. References are unchanged; copies remain in the "
                                        "destination."));
            return;
        }
        QString error;
        const bool ok = m_session->editDocument(
            pickLanguageText(english, "收集动画素材", "Collect animation media"),
            [&result](ProjectDocument& document) -> std::optional<std::string> {
                document.mutableAnimationAuthoring().assets = result.assets;
                return std::nullopt;
            },
            &error);
        m_messageLabel->setText(ok ? say("素材已收集。保存工程后可连同素材目录迁移。",
                                         "Media collected. Save the project and move it together with the media "
                                         "folder.")
                                   : translateUiText(error, uiLanguageIsEnglish()));
    });
    watcher->setFuture(QtConcurrent::run([assets, destination, control] {
        try {
            return collectAnimationMedia(assets, destination, *control);
        } catch (const std::exception& error) {
            return AnimationMediaResult{{}, QString::fromUtf8(error.what())};
        }
    }));
}

} // namespace orvane
