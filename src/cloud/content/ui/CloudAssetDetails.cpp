// The modal details dialog of one cloud asset: rating, preview and contribution request.
#include "cloud/content/ui/CloudAssetDetails.h"

#include "cloud/account/ui/CloudTaskResponse.h"
#include "cloud/client/CloudClient.h"
#include "cloud/content/CloudDownloadRules.h"
#include "cloud/content/WorkspaceJson.h"
#include "cloud/content/ui/CloudPreviewDialog.h"
#include "cloud/content/ui/WorkspaceDialogHelpers.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/OwnedTasks.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

namespace orvane {

namespace {

// Neither Escape, the window's close button nor the dialog's own close button closes it while a
// request runs: its completion still needs the dialog.
class AssetDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Set by runAssetDetailsRequest when a request starts and cleared first thing in its
    // completion.
    bool busy = false;

    void reject() override
    {
        if (!busy)
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (busy)
            event->ignore();
        else
            QDialog::closeEvent(event);
    }
};

// Builds the dialog and handles its buttons. Each service call goes through
// runAssetDetailsRequest, which allows one at a time, locks the buttons meanwhile and passes only
// a successful reply to the action's own handler. The object lives on the stack of
// showCloudAssetDetails, so its handlers may capture this as long as they cannot run after the
// dialog is gone.
class AssetDetails {
public:
    AssetDetails(CloudClient& client, const QJsonObject& asset, const QString& assetId, QWidget* parent);
    void run() { m_dialog.exec(); }

private:
    void runAssetDetailsRequest(std::function<CloudResponse()> work, std::function<void(const CloudResponse&)> done);
    void setActionsEnabled(bool enabled);
    void refreshAssetRating();
    void submitRating();
    void preview();
    void contribute();

    CloudClient& m_client;
    QJsonObject m_asset;
    QJsonObject m_version;
    QString m_assetId;
    bool m_owner = false;
    // Fixed at construction from the version record, so setActionsEnabled can turn the other
    // buttons back on without offering a preview that does not exist.
    bool m_previewAvailable = false;
    AssetDialog m_dialog;
    // Holds the downloaded preview; the folder and its contents are removed with this object. It
    // must stay declared before m_requests so that it is destroyed after the running request has
    // ended.
    QTemporaryDir m_temporary;
    QLabel* m_summary = nullptr;
    QPushButton* m_preview = nullptr;
    QSpinBox* m_score = nullptr;
    QPushButton* m_rate = nullptr;
    QPushButton* m_contribute = nullptr;
    QLabel* m_status = nullptr;
    // Last: a request still running uses the client and the temporary folder, so it is canceled and
    // ends first.
    OwnedTasks m_requests;
};

AssetDetails::AssetDetails(CloudClient& client, const QJsonObject& asset, const QString& assetId, QWidget* parent)
    : m_client(client)
    , m_asset(asset)
    , m_version(jsonObject(asset, QStringLiteral("current_version")))
    , m_assetId(assetId)
    , m_dialog(parent)
{
    m_dialog.setObjectName(QStringLiteral("CloudAssetDetails"));
    bindUiText(&m_dialog, QStringLiteral("作品详情"), "windowTitle");
    m_dialog.resize(580, 440);

    auto* layout = new QVBoxLayout(&m_dialog);
    auto* heading = new QLabel(jsonText(asset, QStringLiteral("title")) + QStringLiteral("\n\n") +
                                   jsonText(asset, QStringLiteral("description")),
                               &m_dialog);
    // Title and description come from the record, so plain text keeps any markup in them from
    // being rendered.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size:18px;"));
    layout->addWidget(heading);
    m_summary = new QLabel(&m_dialog);
    m_summary->setObjectName(QStringLiteral("ResourceRatingSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto* row = new QWidget(&m_dialog);
    auto* rowLayout = new QHBoxLayout(row);
    m_preview = new QPushButton(row);
    m_preview->setObjectName(QStringLiteral("ResourcePreview"));
    bindUiText(m_preview, QStringLiteral("预览作品"), "text");
    m_score = new QSpinBox(row);
    m_score->setObjectName(QStringLiteral("ResourceScore"));
    // The range also bounds what submitRating sends, so a posted score is always 1 to 5.
    m_score->setRange(1, 5);
    m_score->setValue(5);
    bindUiText(m_score, QStringLiteral(" 星"), "suffix");
    m_rate = new QPushButton(row);
    m_rate->setObjectName(QStringLiteral("ResourceRate"));
    bindUiText(m_rate, QStringLiteral("提交评分"), "text");
    m_rate->setEnabled(false);
    rowLayout->addWidget(m_preview);
    rowLayout->addWidget(m_score);
    rowLayout->addWidget(m_rate);
    layout->addWidget(row);

    m_contribute = new QPushButton(&m_dialog);
    m_contribute->setObjectName(QStringLiteral("ResourceContribute"));
    bindUiText(m_contribute, QStringLiteral("参与贡献"), "text");
    layout->addWidget(m_contribute);
    m_status = new QLabel(&m_dialog);
    m_status->setObjectName(QStringLiteral("ResourceInteractionStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status, 1);
    auto* close = new QPushButton(&m_dialog);
    bindUiText(close, QStringLiteral("关闭"), "text");
    layout->addWidget(close);
    // Goes through the overridden reject(), so this button obeys the busy flag just as Escape
    // does.
    QObject::connect(close, &QPushButton::clicked, &m_dialog, [this] { m_dialog.reject(); });

    // An absent owner id (0) never matches, not even a signed-out account's.
    const qint64 ownerId = cloudByteCount(jsonObject(asset, QStringLiteral("owner")).value(QStringLiteral("id")), true);
    m_owner = ownerId > 0 && ownerId == m_client.account().id;
    const bool ready = jsonText(m_version, QStringLiteral("status")) == QLatin1String("ready");
    // Contributing is offered only to the owner of a ready work that is public for both preview
    // and download. A missing flag reads as false and hides the button.
    m_contribute->setVisible(m_owner && jsonBool(asset, QStringLiteral("public_preview")) &&
                             jsonBool(asset, QStringLiteral("public_download")) && ready);
    m_previewAvailable = jsonBool(m_version, QStringLiteral("has_preview")) && ready;
    m_preview->setEnabled(m_previewAvailable);

    QObject::connect(m_rate, &QPushButton::clicked, &m_dialog, [this] { submitRating(); });
    QObject::connect(m_preview, &QPushButton::clicked, &m_dialog, [this] { preview(); });
    QObject::connect(m_contribute, &QPushButton::clicked, &m_dialog, [this] { contribute(); });
    // Comes last because it writes to the summary, status and buttons created above.
    refreshAssetRating();
}

void AssetDetails::setActionsEnabled(bool enabled)
{
    // The preview button never comes on for a work without a ready preview.
    m_preview->setEnabled(enabled && m_previewAvailable);
    // The contribute button may be hidden here; enabling it does not show it, so the visibility
    // chosen in the constructor holds.
    m_score->setEnabled(enabled);
    m_rate->setEnabled(enabled);
    m_contribute->setEnabled(enabled);
}

// Runs work as a task and done only after a successful reply. A call made while another request
// runs is dropped without a message, so done must not be relied on to run.
void AssetDetails::runAssetDetailsRequest(std::function<CloudResponse()> work,
                                          std::function<void(const CloudResponse&)> done)
{
    if (m_dialog.busy)
        return;
    // Set before the task starts, so that the dialog can neither close nor begin a second request
    // in between.
    m_dialog.busy = true;
    setActionsEnabled(false);
    bindUiText(m_status, QStringLiteral("正在连接云服务…"), "text");
    // The dialog is the receiver: its completion never runs once the dialog is gone.
    m_requests.add(startTask<CloudResponse>(&m_dialog, cloudRequestWork(std::move(work)),
                                            [this, done](const TaskResult<CloudResponse>& result) {
                                                // Cleared before done is called, because done may
                                                // start the next request itself: submitRating
                                                // reloads the rating this way, and with the flag
                                                // still set that reload would be dropped.
                                                m_dialog.busy = false;
                                                setActionsEnabled(true);
                                                const CloudResponse reply = taskResponse(result);
                                                if (!reply.ok()) {
                                                    bindUiText(m_status, reply.error, "text");
                                                    // The actions were just enabled again, so a session
                                                    // that ended during the request needs the rating
                                                    // button turned off once more.
                                                    if (!m_client.isSignedIn())
                                                        m_rate->setEnabled(false);
                                                    // Returning here keeps the error text in the status
                                                    // line and skips done.
                                                    return;
                                                }
                                                // Emptied before done, not after it, because done
                                                // may write its own message to the same label.
                                                m_status->clear();
                                                done(reply);
                                            }));
}

// Loads the average, the count and the account's own score, then decides whether rating is
// offered. It runs at opening, after a submitted score and after a preview was shown. Signed out,
// it sends nothing and only shows the hint to sign in.
void AssetDetails::refreshAssetRating()
{
    if (!m_client.isSignedIn()) {
        bindUiText(m_summary, QStringLiteral("登录后可评分；请先预览作品。"), "text");
        m_rate->setEnabled(false);
        return;
    }
    // The work captures this pointer and a copy of the path rather than this, so it touches no
    // widget or member of the dialog while it runs.
    CloudClient* client = &m_client;
    const QString path = QStringLiteral("/api/v1/assets/%1/rating/").arg(m_assetId);
    runAssetDetailsRequest(
        [client, path] { return client->request("GET", path); },
        [this](const CloudResponse& reply) {
            // Null and missing both mean not rated yet. The raw value is tested because jsonText
            // would give an empty text for either, and the summary would end in a blank.
            const QJsonValue myScore = reply.body.value(QStringLiteral("my_score"));
            const QString mine = myScore.isNull() || myScore.isUndefined()
                                     ? uiText("未评分")
                                     : jsonText(reply.body, QStringLiteral("my_score"));
            // An average of 4.37, a count of 12 and an own score of 5 give "平均 4.4 星 · 12 人评分 ·
            // 我的评分：5". A missing average or count shows as 0.0 or 0.
            bindUiText(m_summary,
                       QStringLiteral("平均 %1 星 · %2 人评分 · 我的评分：%3")
                           .arg(QString::number(reply.body.value(QStringLiteral("average")).toDouble(), 'f', 1))
                           .arg(reply.body.value(QStringLiteral("count")).toInteger(0))
                           .arg(mine),
                       "text");
            // Overrides the enabling that the completion has just done. A missing can_rate reads
            // as false, so the button stays off unless the service says otherwise.
            m_rate->setEnabled(jsonBool(reply.body, QStringLiteral("can_rate")));
            // Starts the box on the score given earlier; without one it keeps what the user has
            // chosen.
            if (!myScore.isNull() && !myScore.isUndefined())
                m_score->setValue(myScore.toInt());
            if (!m_rate->isEnabled())
                bindUiText(m_status,
                           m_owner ? QStringLiteral("不能评价自己的作品。")
                                   : QStringLiteral("实际预览后可评分；账号也需符合服务端资格。"),
                           "text");
        });
}

// Posts the chosen score and, once it is accepted, asks the service for the rating again instead
// of working out the new average here.
void AssetDetails::submitRating()
{
    CloudClient* client = &m_client;
    const QString path = QStringLiteral("/api/v1/assets/%1/rating/").arg(m_assetId);
    const QJsonObject body{{QStringLiteral("score"), m_score->value()}};
    runAssetDetailsRequest([client, path, body] { return client->request("POST", path, body); },
                           [this](const CloudResponse&) { refreshAssetRating(); });
}

// Downloads the preview file into the temporary folder, then opens it by kind. The rating is
// loaded again only after the preview was really shown, since viewing it can be what makes the
// account eligible to rate.
void AssetDetails::preview()
{
    // Without a temporary folder there is nowhere to download to, so the click does nothing.
    if (!m_temporary.isValid())
        return;
    // Must agree with the branches in the completion below: "project" is saved as json, "video" as
    // mp4, and anything else, even a missing kind, is saved as png and opened as an image.
    const QString kind = jsonText(m_version, QStringLiteral("kind"));
    const QString extension = kind == QLatin1String("project") ? QStringLiteral("json")
                              : kind == QLatin1String("video") ? QStringLiteral("mp4")
                                                               : QStringLiteral("png");
    const QString folder = m_temporary.path();
    // The name is fixed, so a repeated preview of the same work targets the same path.
    const QString target = QDir(folder).filePath(QStringLiteral("preview.") + extension);
    const QString path = QStringLiteral("/api/v1/assets/%1/files/preview/").arg(m_assetId);
    CloudClient* client = &m_client;
    runAssetDetailsRequest(
        [client, path, target, folder] { return client->downloadAssetFile(path, target, -1, QString(), folder); },
        [this, kind, target](const CloudResponse&) {
            // The video path reports back through a callback, where an empty failure text means
            // success; on a failure the rating is not reloaded.
            if (kind == QLatin1String("video")) {
                openVideoPreview(target, &m_dialog, m_status, [this](const QString& failure) {
                    if (failure.isEmpty())
                        refreshAssetRating();
                });
                return;
            }
            CloudPreviewDialog player(&m_dialog);
            QString error;
            const bool loaded = kind == QLatin1String("project") ? player.loadProjectPreview(target, &error)
                                                                 : player.loadImagePreview(target, &error);
            // Nothing was shown, so the error stays in the status line and no rating reload clears
            // it.
            if (!loaded) {
                bindUiText(m_status, error, "text");
                return;
            }
            // Blocks until the preview window is closed, so the reload below follows the viewing.
            player.exec();
            refreshAssetRating();
        });
}

void AssetDetails::contribute()
{
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(
        &m_dialog, uiText("提交贡献审核"), uiText("说明作品来源及使用许可（10–500 字）。审核通过后奖励进入待结算。"),
        QString(), &ok);
    // Canceling the prompt leaves the status line as it was and sends nothing.
    if (!ok)
        return;
    const QString note = text.trimmed();
    // The length is taken after trimming, so padding does not help: four characters between spaces
    // are refused. Both limits are allowed. QString counts UTF-16 units, so a character outside
    // the basic plane, such as most emoji, counts as two.
    if (note.size() < 10 || note.size() > 500) {
        bindUiText(m_status, QStringLiteral("许可说明须为 10–500 字。"), "text");
        return;
    }
    CloudClient* client = &m_client;
    const QString path = QStringLiteral("/api/v1/assets/%1/contribute/").arg(m_assetId);
    const QJsonObject body{{QStringLiteral("license_note"), note}};
    // On success only the status line changes, showing the state the service returned; the rating
    // is not reloaded.
    runAssetDetailsRequest([client, path, body] { return client->request("POST", path, body); },
                           [this](const CloudResponse& reply) {
                               bindUiText(m_status,
                                          QStringLiteral("贡献已提交 · %1。审核后再结算奖励，本次未立即发放积分。")
                                              .arg(jsonText(reply.body, QStringLiteral("state"))),
                                          "text");
                           });
}

} // namespace

void showCloudAssetDetails(CloudClient& client, const QJsonObject& asset, QWidget* parent)
{
    const QString assetId = jsonText(asset, QStringLiteral("id"));
    // The id becomes part of the request paths, so its form is checked before anything is built or
    // sent.
    if (!isUuidString(assetId))
        return;
    AssetDetails details(client, asset, assetId, parent);
    details.run();
}

} // namespace orvane
