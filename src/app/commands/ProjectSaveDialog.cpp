// Project save dialog: destination choice, board loading and the background cloud save.
#include "app/commands/ProjectSaveDialog.h"

#include "app/commands/LocalProjectSave.h"
#include "cloud/client/ui/TransferProgress.h"
#include "cloud/client/CloudClient.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/BackgroundTask.h"
#include "session/ProjectSession.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace orvane {

namespace {

// Used when the save makes a new cloud project. finishBoardLoading() still checks the upload
// permission of each returned board and does not rely on the query alone.
const QString kUploadBoardsPath = QStringLiteral("/api/v1/resource-categories/?permission=upload");

// A file name the name of the project can give without leaving the temporary folder or
// tripping up any file system: reserved and control characters become "_".
QString cloudProjectFileBaseName(const QString& name)
{
    // Compiled once, then shared by later calls. Each matching character is replaced on its own,
    // so "a/b:c" becomes "a_b_c" and the length stays the same.
    static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|\\x{0000}-\\x{001F}]"));
    QString base = name;
    base.replace(reserved, QStringLiteral("_"));
    // Counted in UTF-16 units. The name field admits 160 of them, so a long title does reach this
    // bound; with the suffix that submit() appends, the file name has at most 104.
    if (base.size() > 100)
        base.truncate(100);
    // submit() appends ".vqx" itself: a project titled "Show.VQX" is written as "Show.vqx", not
    // "Show.VQX.vqx".
    if (base.endsWith(QStringLiteral(".vqx"), Qt::CaseInsensitive))
        base.chop(4);
    // Tested after the suffix is cut, since a name of nothing but ".vqx" is empty only from then
    // on.
    if (base.isEmpty() || base == QStringLiteral(".") || base == QStringLiteral(".."))
        base = QStringLiteral("Orvane");
    return base;
}

} // namespace

// Delegates to the constructor below with the saver of the project file front end; the other one
// lets the caller choose what writes the file.
ProjectSaveDialog::ProjectSaveDialog(ProjectSession& session, std::shared_ptr<CloudClient> client, bool saveAs,
                                     QWidget* parent, double fps)
    : ProjectSaveDialog(session, std::move(client), saveAs, parent, fps, projectFileFrontEndSaver())
{}

// Settles first whether a cloud save makes a new project or a new version of a bound one, then
// builds the widgets from that. The signals are connected last, once the initial choice is set,
// and the closing calls bring the controls up to date and start the board request if the cloud is
// preselected.
ProjectSaveDialog::ProjectSaveDialog(ProjectSession& session, std::shared_ptr<CloudClient> client, bool saveAs,
                                     QWidget* parent, double fps, ProjectFileSaver saver)
    : QDialog(parent)
    , m_session(&session)
    , m_cloudClient(std::move(client))
    , m_saver(std::move(saver))
    , m_fps(fps)
{
    setObjectName(QStringLiteral("OrvaneProjectSaveDialog"));
    bindUiText(this, saveAs ? QStringLiteral("另存 Orvane 工程") : QStringLiteral("保存 Orvane 工程"), "windowTitle");
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);

    auto* heading = new QLabel(this);
    bindUiText(heading, QStringLiteral("选择保存位置"), "text");
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() + 3);
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* choiceRow = new QHBoxLayout;
    m_localRadio = new QRadioButton(this);
    m_localRadio->setObjectName(QStringLiteral("projectSaveLocal"));
    bindUiText(m_localRadio, QStringLiteral("本机"), "text");
    m_cloudRadio = new QRadioButton(this);
    m_cloudRadio->setObjectName(QStringLiteral("projectSaveCloud"));
    bindUiText(m_cloudRadio, QStringLiteral("云端"), "text");
    choiceRow->addWidget(m_localRadio);
    choiceRow->addWidget(m_cloudRadio);
    choiceRow->addStretch();
    layout->addLayout(choiceRow);

    CloudAccount account;
    // Without a client the account stays default-constructed and the key empty, and the dialog
    // offers the local save alone.
    if (m_cloudClient) {
        account = m_cloudClient->account();
        // The server address is part of the key because account ids are unique per server at best:
        // id 7 on two servers gives two different keys, so a binding made on one is not used on
        // the other.
        m_accountKey = m_cloudClient->baseUrl().toString() + QLatin1Char('#') + QString::number(account.id);
    }
    const bool signedIn = isSignedIn();

    // A binding belongs to the account that saved it; another account's binding is ignored.
    const CloudBinding binding = m_session->cloudBinding();
    // The test for an empty key matters: without a client it would equal the empty key of a
    // project that was never bound.
    const bool sameAccount = !m_accountKey.isEmpty() && binding.accountKey == m_accountKey;
    // From here on a non-empty m_cloudAssetId means "add a version to this project": it locks the
    // name and the board, selects what loadCloudBoards() asks for and goes into the upload. Save
    // As leaves it empty, so it makes a new project.
    if (!saveAs && sameAccount && signedIn)
        m_cloudAssetId = binding.assetId;

    // The path the project is saved to goes before the one it was opened from. completeBaseName()
    // drops the last suffix only: "show.v2.vqx" suggests "show.v2".
    const QString namePath = m_session->savePath().isEmpty() ? m_session->filePath() : m_session->savePath();
    QString name = QFileInfo(namePath).completeBaseName();
    // The title the project has in the cloud wins over its file name, which may differ from it.
    if (sameAccount && !binding.projectName.isEmpty())
        name = binding.projectName;
    if (name.isEmpty())
        name = uiText("未命名工程");
    // Save As of a project already bound for this account makes a second one beside it; the suffix
    // keeps the two titles apart.
    if (saveAs && sameAccount && !binding.assetId.isEmpty())
        name += uiText(" 副本");

    m_cloudForm = new QWidget(this);
    auto* form = new QFormLayout(m_cloudForm);
    form->setContentsMargins(0, 0, 0, 0);
    m_nameEdit = new QLineEdit(name, m_cloudForm);
    m_nameEdit->setObjectName(QStringLiteral("projectSaveTitle"));
    // Also cuts the name passed in above, including an appended copy suffix, if it is longer than
    // this.
    m_nameEdit->setMaxLength(160);
    // A new version keeps the title of its project; the name can be typed only for a new one.
    m_nameEdit->setReadOnly(!m_cloudAssetId.isEmpty());
    addUiFormRow(form, QStringLiteral("工程名称"), m_nameEdit);
    auto* typeLabel = new QLabel(m_cloudForm);
    typeLabel->setObjectName(QStringLiteral("projectSaveType"));
    bindUiText(typeLabel, QStringLiteral("Orvane projects（Orvane 工程 · .vqx）"), "text");
    addUiFormRow(form, QStringLiteral("内容类型"), typeLabel);
    m_boardCombo = new QComboBox(m_cloudForm);
    m_boardCombo->setObjectName(QStringLiteral("projectSaveBoard"));
    m_boardCombo->setEnabled(false);
    addUiFormRow(form, QStringLiteral("云端版块"), m_boardCombo);
    auto* accountLabel =
        new QLabel(account.displayName.isEmpty() ? account.username : account.displayName, m_cloudForm);
    addUiFormRow(form, QStringLiteral("云端账号"), accountLabel);
    auto* fpsLabel = new QLabel(m_cloudForm);
    // The 'g' format leaves out trailing zeros: 30.0 reads "30", while 29.97 stays as it is. The
    // upload sends m_fps itself, not this text.
    fpsLabel->setText(uiText("%1 FPS（当前设置）").arg(QString::number(m_fps, 'g', -1)));
    addUiFormRow(form, QStringLiteral("播放速度"), fpsLabel);
    auto* modeLabel = new QLabel(
        m_cloudAssetId.isEmpty() ? uiText("保存为新的云端工程") : uiText("保存为该云端工程的新版本"), m_cloudForm);
    form->addRow(modeLabel);
    layout->addWidget(m_cloudForm);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("projectSaveMessage"));
    m_messageLabel->setWordWrap(true);
    layout->addWidget(m_messageLabel);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("projectSaveProgress"));
    // An empty range makes the bar a busy indicator, until a progress report has amounts to show.
    m_progressBar->setRange(0, 0);
    m_progressBar->hide();
    layout->addWidget(m_progressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("projectSaveCancel"));
    bindUiText(m_cancelButton, QStringLiteral("取消"), "text");
    m_submitButton = new QPushButton(this);
    m_submitButton->setObjectName(QStringLiteral("projectSaveSubmit"));
    bindUiText(m_submitButton, QStringLiteral("保存"), "text");
    m_submitButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_submitButton);
    layout->addLayout(buttons);

    // When not signed in, m_cloudAssetId is empty as well, so the choice below falls on the local
    // button and the disabled cloud button is never the one preselected.
    m_cloudRadio->setEnabled(signedIn);
    if (m_cloudAssetId.isEmpty())
        m_localRadio->setChecked(true);
    else
        m_cloudRadio->setChecked(true);

    // Connected after the initial setChecked(), which therefore runs none of these handlers; the
    // calls at the end of the constructor do that work once.
    connect(m_localRadio, &QRadioButton::toggled, this, [this] { updateControls(); });
    // Boards are requested when the cloud is first chosen, not for a purely local save. Choosing
    // it again after a failed request tries again, as loadCloudBoards() turns away only a finished
    // or running one.
    connect(m_cloudRadio, &QRadioButton::toggled, this, [this](bool checked) {
        updateControls();
        if (checked)
            loadCloudBoards();
    });
    connect(m_boardCombo, &QComboBox::currentIndexChanged, this, [this] { updateControls(); });
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { updateControls(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submit(); });

    updateControls();
    if (m_cloudRadio->isChecked())
        loadCloudBoards();
}

bool ProjectSaveDialog::isSignedIn() const
{
    return m_cloudClient && m_cloudClient->isSignedIn();
}

// Asks the client each time instead of keeping the answer from the constructor, so a sign-out or a
// changed permission counts at the next updateControls() or submit().
bool ProjectSaveDialog::uploadAllowed() const
{
    return isSignedIn() && m_cloudClient->account().canUpload;
}

// Empty when the combo box has no current item, which updateControls() and submit() both take as
// "no board".
QString ProjectSaveDialog::currentBoardId() const
{
    return m_boardCombo->currentData(Qt::UserRole).toString();
}

// Derives the form's visibility, the save button and the message from the current state, so it can
// be called after any change. While a save runs it leaves the message alone, which then belongs to
// the progress reports.
void ProjectSaveDialog::updateControls()
{
    const bool cloudMode = m_cloudRadio->isChecked();
    m_cloudForm->setVisible(cloudMode);
    const bool allowed = uploadAllowed();
    // A local save needs nothing but an idle dialog. A cloud save also needs the permission, a
    // loaded board and a name that is not just spaces.
    const bool canSave = cloudMode ? !m_busy && allowed && m_boardsLoaded && !currentBoardId().isEmpty() &&
                                         !m_nameEdit->text().trimmed().isEmpty()
                                   : !m_busy;
    m_submitButton->setEnabled(canSave);
    bindUiText(m_submitButton, cloudMode ? QStringLiteral("保存到云端") : QStringLiteral("保存到本机"), "text");

    if (cloudMode && !m_busy && allowed && !m_boardsLoaded) {
        // m_boardMessage is already translated and may contain a server's error, so it is set as
        // literal text rather than bound as a key to translate.
        if (m_boardsLoading)
            bindUiText(m_messageLabel, QStringLiteral("正在读取允许上传的版块…"), "text");
        else
            setLiteralUiText(m_messageLabel, m_boardMessage, "text");
    } else if (!m_busy) {
        if (cloudMode && allowed)
            bindUiText(m_messageLabel, QStringLiteral("保存当前工程全部内容到“我的内容”；已有工程沿用云端权限。"),
                       "text");
        else if (cloudMode)
            bindUiText(m_messageLabel, QStringLiteral("账号尚未取得上传权限，请完成邮箱验证及审核。可先保存到本机。"),
                       "text");
        else
            bindUiText(m_messageLabel, QStringLiteral("保存为本机 .vqx 工程文件。"), "text");
    }
    // Showing or hiding the cloud form changes the height the dialog needs.
    adjustSize();
}

// Fetches the boards on a worker and hands the response to finishBoardLoading(). For a bound
// project it asks for the project itself, whose answer names its one board and says whether a
// version may be added.
void ProjectSaveDialog::loadCloudBoards()
{
    if (m_boardsLoaded || m_boardsLoading || !m_cloudClient || !isSignedIn())
        return;
    // Set before updateControls(), which shows the loading text because of it, and before the task
    // starts, so that toggling the buttons sends no second request.
    m_boardsLoading = true;
    m_boardMessage.clear();
    updateControls();

    // Noted on this thread before the request leaves; finishBoardLoading() compares both with the
    // client's values at that time and drops an answer meant for another sign-in.
    const std::int64_t accountId = m_cloudClient->currentAccountId();
    const std::uint64_t sessionSerial = m_cloudClient->sessionSerial();
    startTask<CloudResponse>(
        this,
        [client = m_cloudClient, assetId = m_cloudAssetId](TaskContext&) -> CloudResponse {
            // An exception becomes a failed response, so finishBoardLoading() reports it in the
            // same way as a refused request.
            try {
                // The id becomes part of the request path: only a well-formed one is sent.
                if (!assetId.isEmpty() && !isUuidString(assetId))
                    return cloudFailure(0, QStringLiteral("内容编号无效。"));
                if (!assetId.isEmpty())
                    return client->request("GET", QStringLiteral("/api/v1/assets/") + assetId + QLatin1Char('/'));
                return client->request("GET", kUploadBoardsPath);
            } catch (const std::exception& error) {
                return cloudFailure(0, QString::fromUtf8(error.what()));
            }
        },
        [this, accountId, sessionSerial](TaskResult<CloudResponse> loaded) {
            // A failure of the task itself is folded into a response too, leaving a single error
            // path.
            finishBoardLoading(loaded.error.isEmpty() ? loaded.value : cloudFailure(0, loaded.error), accountId,
                               sessionSerial);
        });
}

void ProjectSaveDialog::finishBoardLoading(const CloudResponse& response, std::int64_t accountId,
                                           std::uint64_t sessionSerial)
{
    // Both flags are cleared before the outcome is looked at: whichever branch follows, a load
    // that gave no board can be started again.
    m_boardsLoaded = false;
    m_boardsLoading = false;
    m_boardCombo->clear();
    if (m_cloudClient->currentAccountId() != accountId || m_cloudClient->sessionSerial() != sessionSerial) {
        m_boardMessage = uiText("账号已改变，请重新打开保存窗口。");
    } else if (!response.ok()) {
        m_boardMessage = uiText("无法读取上传版块：%1").arg(translateUiText(response.error, uiLanguageIsEnglish()));
    } else {
        if (!m_cloudAssetId.isEmpty()) {
            const QJsonObject category = response.body.value(QStringLiteral("category")).toObject();
            const QString boardId = category.value(QStringLiteral("id")).toString();
            const bool mayAddVersion = response.body.value(QStringLiteral("permissions"))
                                           .toObject()
                                           .value(QStringLiteral("upload_version"))
                                           .toBool();
            // The combo box gets this one board or none. The id is checked here because submit()
            // refuses a malformed one.
            if (mayAddVersion && isUuidString(boardId))
                m_boardCombo->addItem(category.value(QStringLiteral("name")).toString(), boardId);
            else
                m_boardMessage = uiText("原版块未允许更新版本，须同时具备编辑及上传权限。");
        } else {
            QString preferred;
            const QJsonArray results = response.body.value(QStringLiteral("results")).toArray();
            for (const QJsonValue& value : results) {
                const QJsonObject board = value.toObject();
                const QString id = board.value(QStringLiteral("id")).toString();
                // A field missing from the answer reads as false or as an empty string, so an
                // incomplete entry is skipped and not offered.
                if (!isUuidString(id) || !board.value(QStringLiteral("is_active")).toBool() ||
                    !board.value(QStringLiteral("permissions")).toObject().value(QStringLiteral("upload")).toBool())
                    continue;
                m_boardCombo->addItem(board.value(QStringLiteral("name")).toString(), id);
                // If several boards have this kind, the last one listed wins. With none, the combo
                // box stays on its first entry.
                if (board.value(QStringLiteral("kind_key")).toString() == QStringLiteral("project"))
                    preferred = id;
            }
            if (!preferred.isEmpty())
                m_boardCombo->setCurrentIndex(m_boardCombo->findData(preferred));
            if (m_boardCombo->count() == 0)
                m_boardMessage = uiText("没有允许上传的版块，可先保存到本机。");
        }
        // An empty list counts as not loaded: the save button stays off and updateControls() shows
        // m_boardMessage instead of the usual hint.
        m_boardsLoaded = m_boardCombo->count() > 0;
        // A new version stays in the board of its project.
        m_boardCombo->setEnabled(m_boardsLoaded && m_cloudAssetId.isEmpty());
    }
    updateControls();
}

// A local choice just closes the dialog with its outcome; the file is not written here. A cloud
// save is checked, given a temporary folder and a snapshot, and run on a worker: write the project
// file, upload it, then finishCloudSave() on this thread.
void ProjectSaveDialog::submit()
{
    if (m_busy)
        return;
    if (!m_cloudRadio->isChecked()) {
        // 0 stands for the local choice; finishCloudSave() sets 1 after a completed cloud save.
        m_outcome = 0;
        accept();
        return;
    }
    // Checked again because the sign-in can change after updateControls() enabled the button.
    if (!uploadAllowed() || !m_boardsLoaded || !isUuidString(currentBoardId()))
        return;
    const QString name = m_nameEdit->text().trimmed();
    if (name.isEmpty()) {
        bindUiText(m_messageLabel, QStringLiteral("请输入工程名称。"), "text");
        return;
    }
    // The finite test is needed for NaN, which is neither below 1 nor above 120 and would pass the
    // two comparisons. 1 and 120 themselves are accepted, 0.5 is not.
    if (!std::isfinite(m_fps) || m_fps < 1.0 || m_fps > 120.0) {
        bindUiText(m_messageLabel, QStringLiteral("当前播放速度必须介于 1–120 FPS。"), "text");
        return;
    }
    // Shared because the worker needs the folder after this method has returned and a
    // QTemporaryDir cannot be copied. The folder is removed when its last holder lets go.
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid()) {
        bindUiText(m_messageLabel, QStringLiteral("无法创建工程保存文件。"), "text");
        return;
    }
    // Only the file name is altered: the title "A/B" is written as "A_B.vqx" but uploaded as
    // "A/B".
    const QString filePath = QDir(folder->path()).filePath(cloudProjectFileBaseName(name) + QStringLiteral(".vqx"));
    const QString boardId = currentBoardId();

    // Set before events are processed below: from here submit(), reject() and closeEvent() do
    // nothing until finishCloudSave() clears it.
    m_busy = true;
    for (QWidget* input : {static_cast<QWidget*>(m_localRadio), static_cast<QWidget*>(m_cloudRadio),
                           static_cast<QWidget*>(m_nameEdit), static_cast<QWidget*>(m_boardCombo),
                           static_cast<QWidget*>(m_submitButton), static_cast<QWidget*>(m_cancelButton)})
        input->setEnabled(false);
    m_progressBar->setRange(0, 0);
    m_progressBar->show();
    bindUiText(m_messageLabel, QStringLiteral("正在准备工程快照…"), "text");
    // Lets the message and the bar be painted before the snapshot is taken on this thread. User
    // input is held back, so no click or key gets in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // The worker writes this snapshot, not the live session. Its revision goes to
    // finishCloudSave(), where the session can tell whether the project was edited during the
    // upload.
    ProjectSaveSnapshot snapshot = m_session->saveSnapshot();
    const std::uint64_t revision = snapshot.revision;

    // Reports arrive in order on this thread; any still queued when the save has ended are dropped.
    startTask<CloudResponse>(
        this,
        [client = m_cloudClient, folder, saver = m_saver, document = std::move(snapshot.document),
         metadata = std::move(snapshot.metadata), filePath, assetId = m_cloudAssetId, name, fps = m_fps, boardId,
         self = this](TaskContext& context) mutable -> CloudResponse {
            CloudResponse response;
            try {
                const ProjectSaveResult saved = runProjectSaveTask(
                    saver, filePath, std::move(document), metadata,
                    // Reports run on the dialog's thread and only while it exists.
                    postedSaveProgress(context, [self](ProjectSaveStage stage, qint64 done, qint64 total) {
                        if (self->m_busy)
                            showTransferProgress(self->m_progressBar, self->m_messageLabel, projectSaveStageText(stage),
                                                 done, total);
                    }));
                // If the file could not be written, nothing is uploaded and the writer's error
                // becomes the result.
                if (!saved.ok) {
                    response = cloudFailure(0, saved.error);
                } else {
                    // An empty assetId uploads a new project; otherwise the file becomes a new
                    // version of that one.
                    response = client->uploadFile(
                        filePath, QJsonObject{{QStringLiteral("fps"), fps}}, assetId, name,
                        [context, self](CloudUploadStage stage, qint64 sent, qint64 total) {
                            // The callback touches no widget itself: it posts the report to the
                            // dialog's thread, where m_busy is tested when the report runs, not
                            // when it was sent.
                            context.post([self, stage, sent, total] {
                                if (self->m_busy)
                                    showCloudUploadProgress(self->m_progressBar, self->m_messageLabel, stage, sent,
                                                            total);
                            });
                        },
                        boardId);
                }
            } catch (const std::exception& error) {
                response = cloudFailure(0, QString::fromUtf8(error.what()));
            }
            // The temporary file goes with the task, before the dialog hears of the result.
            folder.reset();
            return response;
        },
        [this, revision, name](TaskResult<CloudResponse> saved) {
            finishCloudSave(saved.error.isEmpty() ? saved.value : cloudFailure(0, saved.error), revision, name);
        });
}

// Leaves out the save button, which updateControls() decides. The board stays locked for a bound
// project, as after loading.
void ProjectSaveDialog::setInputsEnabledAfterSave()
{
    m_localRadio->setEnabled(true);
    m_nameEdit->setEnabled(true);
    m_cancelButton->setEnabled(true);
    m_cloudRadio->setEnabled(isSignedIn());
    m_boardCombo->setEnabled(m_boardsLoaded && m_cloudAssetId.isEmpty());
}

void ProjectSaveDialog::finishCloudSave(const CloudResponse& response, std::uint64_t revision, const QString& name)
{
    // The order matters: updateControls() enables the save button only when not busy, and it
    // writes its own hint into the message label, so the result text has to be set after it.
    m_busy = false;
    setInputsEnabledAfterSave();
    updateControls();

    const QString assetId = response.body.value(QStringLiteral("id")).toString();
    const QString kind =
        response.body.value(QStringLiteral("current_version")).toObject().value(QStringLiteral("kind")).toString();
    // The dialog stays open with its inputs enabled again, so the user can retry or save locally.
    if (!response.ok()) {
        m_progressBar->hide();
        setLiteralUiText(m_messageLabel,
                         uiText("保存失败：%1").arg(translateUiText(response.error, uiLanguageIsEnglish())), "text");
        return;
    }
    // The id is stored in the project's binding and later becomes part of a request path, so an
    // answer without a well-formed id, or for another kind of content, does not count as a
    // completed save.
    if (isUuidString(assetId) && kind == QStringLiteral("project")) {
        // False means the session did not accept this revision as its saved state: the upload
        // stands, but the dialog stays open and asks for another save.
        if (m_session->markSavedToCloud(CloudBinding{m_accountKey, assetId, name}, revision)) {
            // Gives the bar a real range again; with the empty one it would go on showing a busy
            // state.
            m_progressBar->setRange(0, 100);
            m_progressBar->setValue(100);
            bindUiText(m_messageLabel, QStringLiteral("保存完成"), "text");
            m_outcome = 1;
            accept();
        } else {
            m_progressBar->hide();
            bindUiText(m_messageLabel, QStringLiteral("快照已保存到云端；工程已有新修改，请再次保存。"), "text");
        }
        return;
    }
    m_progressBar->hide();
    bindUiText(m_messageLabel, QStringLiteral("云端返回的工程信息不完整，请到云工作台确认保存结果。"), "text");
}

// The cancel button and the Escape key both end here. Ignored during a cloud save, so the dialog
// is still there to receive the result.
void ProjectSaveDialog::reject()
{
    if (m_busy)
        return;
    QDialog::reject();
}

void ProjectSaveDialog::closeEvent(QCloseEvent* event)
{
    // The window's close button sends this event; it is held back for as long as reject() is.
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvane
