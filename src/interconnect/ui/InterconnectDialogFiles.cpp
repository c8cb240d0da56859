// Interconnect window: sending and receiving files over the selected connection.
#include "interconnect/ui/CloudInterconnectDialog.h"

#include "cloud/client/CloudClient.h"
#include "cloud/client/CloudRequestCancelScope.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "interconnect/InterconnectController.h"
#include "interconnect/InterconnectDocumentService.h"
#include "interconnect/ui/InterconnectFileProgressEmitter.h"
#include "platform/DialogStartPath.h"
#include "session/ProjectSession.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace orvane {

namespace {

// Moves files between this endpoint and the peer of the selected connection. A send uploads a
// local file or the current project on a worker, then offers the resulting reference to the peer
// and waits first for the service's answer and later for the peer's result. A receipt downloads
// the reference of a listed offer, saves it, acknowledges it and may open it. m_transferBusy lets
// one job run at a time, and m_transferGeneration tells late progress and results of an earlier
// transfer from the current one. beginFileTransfer has to run before a job's generation is read,
// since it raises that number.
constexpr qsizetype kMaxPendingOffers = 100;
constexpr qsizetype kMaxOffersPerConnection = 100;

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// Compares in lower case, so "Profile.BIN" matches "bin". Only the part after the last dot counts:
// "a.vqx.zip" has the suffix "zip".
bool hasSuffix(const QString& path, const char* suffix)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String(suffix);
}

// Runs a file job on a worker; whatever it throws becomes a failed response with `fallback`
// (a source text) when the exception carries no message of its own.
CloudResponse runGuarded(const std::function<CloudResponse()>& job, const QString& fallback)
{
    // Nothing thrown by the job leaves this function, so the completion handlers deal with
    // failures through response.ok() alone. Exceptions derived from std::exception report their
    // what() text; `fallback` is used for anything else that is thrown.
    try {
        return job();
    } catch (const std::exception& error) {
        return cloudFailure(0, QString::fromUtf8(error.what()));
    } catch (...) {
        return cloudFailure(0, fallback);
    }
}

// The work of a file job on the pool; its cloud calls end at once once the task is canceled.
std::function<CloudResponse(TaskContext&)> fileJobWork(std::function<CloudResponse()> job, const QString& fallback)
{
    return [job = std::move(job), fallback](TaskContext& context) {
        // The scope has to live as long as the job runs, so it is a local of the task's own
        // function and not set up where the job is created.
        const CloudRequestCancelScope scope(context.control().canceled);
        return runGuarded(job, fallback);
    };
}

// The returned callback runs on the worker and only emits a signal, so it touches no widget. It
// holds a share of the emitter, which therefore lives at least as long as the job that holds the
// callback.
InterconnectDocumentService::Progress progressTo(const std::shared_ptr<InterconnectFileProgressEmitter>& emitter)
{
    return [emitter](const QString& fileName, const QString& stage, long long done, long long total) {
        Q_EMIT emitter->progress(fileName, stage, done, total);
    };
}

} // namespace

// True as soon as either value differs. The serial is compared as well as the id, so a new session
// of the same account also counts as a change, and work begun under the old one is not finished
// under the new.
bool CloudInterconnectDialog::accountChanged(qint64 accountId, quint64 sessionSerial) const
{
    return m_cloud->currentAccountId() != accountId || m_cloud->sessionSerial() != sessionSerial;
}

void CloudInterconnectDialog::sendFile()
{
    // Besides a usable connection this asks that the selected connection is the one to this
    // window's peer; a window without a fixed peer passes that test with any selection.
    if (!isPeerConnectionSelected() || !m_controller.isConnectionUsable(QStringLiteral("file")) || m_transferBusy)
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, uiText("发送文件"), usableDialogStart(QString()),
        QStringLiteral("Orvane (*.vqx *.vq *.mp4 *.mov *.avi *.webm *.mkv *.png *.jpg *.jpeg *.bmp *.bin *.wav *.mp3 "
                       "*.m4a *.aac *.flac *.ogg)"));
    if (path.isEmpty())
        return;
    QJsonObject metadata;
    if (hasSuffix(path, "bin")) {
        // A controller file is useless to the receiver without the controller it was made for.
        QDialog ask(this);
        ask.setObjectName(QStringLiteral("InterconnectControllerFile"));
        bindUiText(&ask, QStringLiteral("控制器文件"), "windowTitle");
        auto* layout = new QVBoxLayout(&ask);
        auto* form = new QFormLayout;
        auto* model = new QLineEdit(&ask);
        model->setObjectName(QStringLiteral("ControllerFileModel"));
        auto* format = new QLineEdit(&ask);
        format->setObjectName(QStringLiteral("ControllerFileFormat"));
        auto* version = new QLineEdit(&ask);
        version->setObjectName(QStringLiteral("ControllerFileFormatVersion"));
        addUiFormRow(form, QStringLiteral("控制器型号"), model);
        addUiFormRow(form, QStringLiteral("格式"), format);
        addUiFormRow(form, QStringLiteral("格式版本"), version);
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
        connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
        layout->addWidget(buttons);
        // Canceling here gives up the whole send; nothing has been started yet, so there is no
        // state to undo.
        if (ask.exec() != QDialog::Accepted)
            return;
        const QString modelText = model->text().trimmed();
        const QString formatText = format->text().trimmed();
        const QString versionText = version->text().trimmed();
        // All three fields are required. They are trimmed first, so a field with only blanks
        // counts as empty and ends the send as well.
        if (modelText.isEmpty() || formatText.isEmpty() || versionText.isEmpty())
            return;
        // These keys travel with the upload as metadata; the text of the format field goes under
        // profile_id. Files with other suffixes are sent with an empty object.
        metadata = {{QStringLiteral("controller_model"), modelText},
                    {QStringLiteral("profile_id"), formatText},
                    {QStringLiteral("format_version"), versionText}};
    }
    // The dialogs above run their own event loops, so the connection or the busy flag may have
    // changed since the first check. sendFilePath tests them again.
    sendFilePath(path, metadata);
}

void CloudInterconnectDialog::sendFilePath(const QString& path, const QJsonObject& metadata)
{
    if (!isPeerConnectionSelected() || !m_controller.isConnectionUsable(QStringLiteral("file")) || m_transferBusy ||
        path.isEmpty())
        return;
    // Everything the job needs is copied here, on the dialog's thread. The worker then works on
    // its own share of the client and on fixed ids, and never reads members of the dialog or the
    // controller.
    std::shared_ptr<CloudClient> cloud = m_cloud;
    const qint64 accountId = cloud->currentAccountId();
    const quint64 sessionSerial = cloud->sessionSerial();
    const QString connectionId = m_controller.selectedConnectionId();
    const QString spaceId = m_controller.spaceConnectionId();
    // Raises the generation before sendFileJob stores it for its completion handler. In the other
    // order the handler would hold the previous number and finishSendJob would drop the result.
    const auto emitter = beginFileTransfer(connectionId, QFileInfo(path).fileName());
    const auto progress = progressTo(emitter);
    sendFileJob(
        [cloud, path, accountId, sessionSerial, metadata, progress, spaceId] {
            return InterconnectDocumentService::uploadReference(*cloud, path, accountId, sessionSerial, metadata,
                                                                progress, spaceId);
        },
        connectionId);
}

void CloudInterconnectDialog::sendCurrentProject()
{
    if (!m_session || !isPeerConnectionSelected() || !m_controller.isConnectionUsable(QStringLiteral("file")) ||
        m_transferBusy)
        return;
    // The upload works on this snapshot, so edits made while the file is being sent don't reach
    // the package.
    const ProjectSaveSnapshot snapshot = m_session->saveSnapshot();
    std::shared_ptr<CloudClient> cloud = m_cloud;
    const qint64 accountId = cloud->currentAccountId();
    const quint64 sessionSerial = cloud->sessionSerial();
    const QString filePath = m_session->filePath();
    // A project that has not been saved has no file path, and its folder is passed on as an empty
    // string.
    const QString folder = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
    const QString connectionId = m_controller.selectedConnectionId();
    const QString spaceId = m_controller.spaceConnectionId();
    // A copy of the controller's cache, taken now because the job runs on another thread while the
    // controller goes on changing.
    const QHash<QString, QJsonObject> references = m_controller.assetCache();
    const auto emitter = beginFileTransfer(connectionId, QStringLiteral("Orvane.vqx"));
    const auto progress = progressTo(emitter);
    const ProjectDocument document = snapshot.document;
    sendFileJob(
        [document, cloud, accountId, sessionSerial, folder, progress, spaceId, references] {
            return InterconnectDocumentService::uploadProjectPackage(document, *cloud, accountId, sessionSerial, folder,
                                                                     progress, spaceId, references);
        },
        connectionId);
}

std::shared_ptr<InterconnectFileProgressEmitter> CloudInterconnectDialog::beginFileTransfer(const QString& connectionId,
                                                                                            const QString& fileName)
{
    // Each transfer gets its own number, which the progress handler below captures. If this raises
    // it from 4 to 5, progress still queued from transfer 4 no longer matches and is ignored.
    const qint64 generation = ++m_transferGeneration;
    // The command id starts empty, because it is known only after the offer has gone out; until
    // then no service answer can be matched to this transfer. The -1 means that no percentage is
    // known yet.
    m_fileTransfer =
        FileTransferState{connectionId, QString(), QStringLiteral("准备传送：") + fileName, QString(), -1, true};
    // The last owner may be the worker; the object itself is deleted on its own thread.
    std::shared_ptr<InterconnectFileProgressEmitter> emitter(
        new InterconnectFileProgressEmitter, [](InterconnectFileProgressEmitter* e) { e->deleteLater(); });
    // The signal is emitted on the worker, and the queued connection carries it to the dialog's
    // thread, where widgets may be changed. With `this` as context, Qt drops the connection when
    // the dialog is destroyed.
    connect(
        emitter.get(), &InterconnectFileProgressEmitter::progress, this,
        [this, generation](const QString& name, const QString& stage, qint64 done, qint64 total) {
            onTransferProgress(generation, name, stage, done, total);
        },
        Qt::QueuedConnection);
    showFileTransferState();
    Q_EMIT fileTransferChanged();
    return emitter;
}

void CloudInterconnectDialog::onTransferProgress(qint64 generation, const QString& fileName, const QString& stage,
                                                 qint64 done, qint64 total)
{
    // Queued progress can arrive after its transfer has ended or a newer one has begun. Without
    // both tests it would overwrite the final line or the state of the newer transfer.
    if (generation != m_transferGeneration || !m_fileTransfer.active)
        return;
    // The stage arrives in the language of its moment; kept as its source text, it follows a switch.
    m_fileTransfer.text = QStringLiteral("当前文件：") + fileName;
    m_fileTransfer.stage = translateUiText(stage, false);
    // A total of zero or less gives no ratio and would mean a division by zero, so the percentage
    // goes back to unknown.
    if (total < 1) {
        m_fileTransfer.percent = -1;
    } else {
        // The ratio is clamped because done may exceed total, and the conversion to int cuts off
        // the fraction: 2 of 3 gives 66, while 5 of 4 gives 100.
        const double ratio = std::clamp(double(done) / double(total), 0.0, 1.0);
        m_fileTransfer.percent = int(100.0 * ratio);
    }
    showFileTransferState();
    Q_EMIT fileTransferChanged();
}

void CloudInterconnectDialog::sendFileJob(std::function<CloudResponse()> job, const QString& connectionId)
{
    if (m_transferBusy)
        return;
    // Set before refreshView, which reads the flag to switch off the send and receive buttons. It
    // stays set past the end of the upload, until the offer is answered or the transfer fails.
    m_transferBusy = true;
    refreshView();
    bindUiText(m_statusLabel, QStringLiteral("正在传送文件…"), "text");
    // finishSendJob compares these with the values at that time, so an upload made under one
    // account is not offered under another.
    const qint64 accountId = m_cloud->currentAccountId();
    const quint64 sessionSerial = m_cloud->sessionSerial();
    const qint64 generation = m_transferGeneration;
    m_tasks.add(startTask<CloudResponse>(
        this, fileJobWork(std::move(job), QStringLiteral("文件传送失败。")),
        [this, connectionId, accountId, sessionSerial, generation](TaskResult<CloudResponse> result) {
            // A canceled task reports nothing back; its result is not looked at.
            if (!result.canceled)
                finishSendJob(result.value, connectionId, accountId, sessionSerial, generation);
        }));
}

void CloudInterconnectDialog::finishSendJob(const CloudResponse& response, const QString& connectionId,
                                            qint64 accountId, quint64 sessionSerial, qint64 generation)
{
    // A newer generation means that another transfer, or the reset in refreshView after signing
    // out, now owns the busy flag and the state, so this result must leave both alone.
    if (generation != m_transferGeneration)
        return;
    QString line;
    // The first reason that applies is shown. The connection is checked again because the user may
    // have selected another one during the upload, and offerFile is given no connection id of its
    // own.
    if (accountChanged(accountId, sessionSerial))
        line = QStringLiteral("账号已改变，传送已取消。");
    else if (!response.ok())
        line = response.error;
    else if (m_controller.selectedConnectionId() != connectionId ||
             !m_controller.isConnectionUsable(QStringLiteral("file")))
        line = QStringLiteral("连接已改变，文件未发送。");
    if (line.isEmpty()) {
        // An empty id means that no offer went out, and the transfer then ends with the failure
        // line below. Otherwise the id links this transfer to the service's answer and to the
        // peer's later result.
        const QString commandId = m_controller.offerFile(response.body, QStringLiteral("open"));
        m_fileTransfer.commandId = commandId;
        if (!commandId.isEmpty()) {
            // One entry goes before the new one is inserted: with 100 offers waiting, the map
            // drops to 99 and is back at 100 afterwards. A result for the dropped offer is then
            // treated as an ordinary command result.
            if (m_pendingOfferConnections.size() >= kMaxPendingOffers)
                m_pendingOfferConnections.erase(m_pendingOfferConnections.begin());
            m_pendingOfferConnections.insert(commandId, connectionId);
            // The upload is over but the answer may take any time, so the display returns from its
            // last percentage to the unknown state.
            m_fileTransfer.percent = -1;
            m_fileTransfer.text = QStringLiteral("等待服务器确认");
            m_fileTransfer.stage.clear();
            showFileTransferState();
            Q_EMIT fileTransferChanged();
            return; // still busy until the service answers the offer
        }
        line = QStringLiteral("连接已改变，文件未发送。");
    }
    m_transferBusy = false;
    finishFileTransfer(line);
    refreshView();
}

void CloudInterconnectDialog::finishFileTransfer(const QString& line)
{
    // From here on queued progress and a late answer to the offer are ignored, as both handlers
    // test this flag. The connection and command ids are kept, so the peer's result can still
    // replace this line.
    m_fileTransfer.active = false;
    m_fileTransfer.text = line;
    m_fileTransfer.stage.clear();
    bindUiText(m_statusLabel, line, "text");
    showFileTransferState();
    Q_EMIT fileTransferChanged();
}

void CloudInterconnectDialog::onFileOfferFinished(const QString& connectionId, const QString& commandId, bool success,
                                                  const QString& error)
{
    // Accepts only the answer to the offer of the current transfer. An answer that comes after the
    // peer's result finds the transfer inactive and cannot overwrite the final line.
    if (connectionId != m_fileTransfer.connectionId || commandId != m_fileTransfer.commandId || !m_fileTransfer.active)
        return;
    m_transferBusy = false;
    QString line;
    // On success the pending entry stays, because onCommandResult needs it to recognize the peer's
    // result. A refused offer gets no such result, so its entry is removed.
    if (success) {
        line = QStringLiteral("文件已发送，等待对方接收。");
    } else {
        m_pendingOfferConnections.remove(commandId);
        line = error;
    }
    finishFileTransfer(line);
    refreshView();
}

void CloudInterconnectDialog::onCommandResult(const QJsonObject& result)
{
    const QString commandId = text(result, "command_id");
    const QString connectionId = text(result, "connection_id");
    const QString pendingOn = m_pendingOfferConnections.value(commandId);
    // The id and the connection both have to match. An unknown command id yields an empty string,
    // which is tested first so that it can't equal a missing connection_id.
    if (!pendingOn.isEmpty() && pendingOn == connectionId) {
        m_pendingOfferConnections.remove(commandId);
        // When a newer transfer has begun, the stored command id is a different one. The old offer
        // is then only struck from the pending map, and the display stays with the newer transfer.
        if (m_fileTransfer.commandId == commandId && m_fileTransfer.connectionId == connectionId) {
            // The peer's words stay as they came; the rest follows the language.
            const QString line = text(result, "status") == QLatin1String("success")
                                     ? QStringLiteral("对方已收到并保存文件。")
                                     : QStringLiteral("对方接收失败：") + text(result, "detail");
            // The peer's result can come before the service's answer to the offer, so the busy
            // flag is released here too.
            m_transferBusy = false;
            finishFileTransfer(line);
            refreshView();
        }
        return;
    }
    // Results of other commands are shown only for the connection in view; those of other
    // connections are dropped.
    if (connectionId != m_controller.selectedConnectionId())
        return;
    // One source text, so the catalogue's pattern renders the prefix and keeps the service's words.
    bindUiText(m_statusLabel,
               QStringLiteral("指令结果：") + text(result, "status") + QStringLiteral(" · ") + text(result, "detail"),
               "text");
}

void CloudInterconnectDialog::onFileOffered(const QString& connectionId, const QJsonObject& offer)
{
    // Offers are filed under the connection they came from, selected or not, and the entry is
    // created on the first offer. Once there are more than 100, the oldest goes: the 101st pushes
    // out the first.
    QJsonArray& files = m_filesByConnection[connectionId];
    files.append(offer);
    while (files.size() > kMaxOffersPerConnection)
        files.removeFirst();
    refreshView();
    bindUiText(m_statusLabel, QStringLiteral("对方发来文件，请在文件页接收。"), "text");
}

void CloudInterconnectDialog::onRemoteProjectChanged(const QJsonObject& state)
{
    // A revision that is missing or not an integer reads as 0 and is ignored like any other below
    // 1.
    if (state.value(QLatin1String("revision")).toInteger(0) < 1)
        return;
    const QString selected = m_controller.selectedConnectionId();
    QJsonArray entries;
    const QJsonArray previous = m_filesByConnection.value(selected);
    // Entries from an earlier project state are left out, since the new state replaces them;
    // offers made by the peer are kept, in their order.
    for (const QJsonValue& value : previous)
        if (!value.toObject().value(QLatin1String("state_file")).toBool())
            entries.append(value);
    const QJsonArray references = state.value(QLatin1String("references")).toArray();
    // The materials are gathered in a pass of their own, because a sampled reference may come
    // before them in the array. With one sampled reference and two materials, the list gains one
    // entry with two dependencies.
    QJsonArray materials;
    for (const QJsonValue& value : references)
        if (text(value.toObject(), "component") == QLatin1String("material"))
            materials.append(value);
    for (const QJsonValue& value : references) {
        QJsonObject reference = value.toObject();
        if (text(reference, "component") != QLatin1String("sampled"))
            continue;
        reference.insert(QStringLiteral("dependencies"), materials);
        // The state_file mark lets the next state find and replace this entry, and lets
        // receiveFileTo skip the expiry check, as no expires_at is set here.
        entries.append(QJsonObject{{QStringLiteral("reference"), reference},
                                   {QStringLiteral("state_file"), true},
                                   {QStringLiteral("purpose"), QStringLiteral("open")}});
    }
    m_filesByConnection.insert(selected, entries);
    refreshView();
}

void CloudInterconnectDialog::updateReceiveButton()
{
    // The same condition as in refreshView, applied without rebuilding the list.
    m_receiveFileButton->setEnabled(m_controller.isConnectionUsable(QStringLiteral("file")) && !m_transferBusy &&
                                    m_fileList->currentItem());
}

void CloudInterconnectDialog::receiveFile()
{
    QListWidgetItem* item = m_fileList->currentItem();
    if (!isPeerConnectionSelected() || !m_controller.isConnectionUsable(QStringLiteral("file")) || !item ||
        m_transferBusy)
        return;
    const QJsonObject entry = item->data(Qt::UserRole).toJsonObject();
    // Only the name part of what the sender called the file is suggested.
    QString suggested = QFileInfo(text(entry.value(QLatin1String("reference")).toObject(), "original_name")).fileName();
    if (suggested.isEmpty())
        suggested = QStringLiteral("Orvane.vqx");
    // Canceling the dialog yields an empty path, which receiveFileTo turns away. It also fetches
    // the list item anew, because a refresh during the dialog would have deleted the one held
    // here.
    receiveFileTo(QFileDialog::getSaveFileName(this, uiText("接收文件"), usableDialogStart(suggested)));
}

void CloudInterconnectDialog::receiveFileTo(const QString& target)
{
    QListWidgetItem* item = m_fileList->currentItem();
    if (target.isEmpty() || !isPeerConnectionSelected() || !m_controller.isConnectionUsable(QStringLiteral("file")) ||
        !item || m_transferBusy)
        return;
    const QJsonObject entry = item->data(Qt::UserRole).toJsonObject();
    if (!entry.value(QLatin1String("state_file")).toBool()) {
        // An offer with a missing or unreadable expires_at counts as expired, and so does one that
        // expires at this very moment.
        const QDateTime expiry = QDateTime::fromString(text(entry, "expires_at"), Qt::ISODateWithMs);
        if (!expiry.isValid() || expiry <= QDateTime::currentDateTimeUtc()) {
            bindUiText(m_statusLabel, QStringLiteral("文件传送邀请已过期，请重新发送。"), "text");
            return;
        }
    }
    const QJsonObject reference = entry.value(QLatin1String("reference")).toObject();
    const QString connectionId = m_controller.selectedConnectionId();
    const auto emitter = beginFileTransfer(connectionId, QFileInfo(target).fileName());
    m_transferBusy = true;
    // This rebuilds the file list and deletes `item`, so from here on only the copied `entry` may
    // be used. The busy flag is set first, so the rebuilt view shows its buttons switched off.
    refreshView();

    std::shared_ptr<CloudClient> cloud = m_cloud;
    const qint64 accountId = cloud->currentAccountId();
    const quint64 sessionSerial = cloud->sessionSerial();
    const qint64 generation = m_transferGeneration;
    const auto progress = progressTo(emitter);
    const std::function<CloudResponse()> job = [cloud, reference, accountId, sessionSerial, target, progress] {
        CloudResponse response = InterconnectDocumentService::downloadReference(*cloud, reference, accountId,
                                                                                sessionSerial, target, progress);
        // For a .vqx target the second step's response replaces that of the download, so a failure
        // there makes the whole receipt count as failed, both here and in the acknowledgement.
        if (response.ok() && hasSuffix(target, "vqx"))
            response = InterconnectDocumentService::openReceivedProject(target, reference, *cloud, accountId,
                                                                        sessionSerial, progress);
        return response;
    };
    m_tasks.add(startTask<CloudResponse>(
        this, fileJobWork(job, QStringLiteral("文件接收失败。")),
        [this, entry, connectionId, target, accountId, sessionSerial, generation](TaskResult<CloudResponse> result) {
            if (!result.canceled)
                finishReceiveJob(result.value, entry, connectionId, target, accountId, sessionSerial, generation);
        }));
}

void CloudInterconnectDialog::finishReceiveJob(const CloudResponse& response, const QJsonObject& entry,
                                               const QString& connectionId, const QString& target, qint64 accountId,
                                               quint64 sessionSerial, qint64 generation)
{
    if (generation != m_transferGeneration)
        return;
    m_transferBusy = false;
    // No acknowledgement is sent in this case, as it would go out under a different session from
    // the one that received the file.
    if (accountChanged(accountId, sessionSerial)) {
        finishFileTransfer(QStringLiteral("账号已改变，接收已取消。"));
        refreshView();
        return;
    }
    const bool ok = response.ok();
    // The sender sees these words as they are, so the success detail is not translated.
    m_controller.acknowledge(connectionId, text(entry, "command_id"),
                             ok ? QStringLiteral("success") : QStringLiteral("failed"),
                             ok ? QStringLiteral("文件已保存") : response.error);
    finishFileTransfer(ok ? QStringLiteral("文件已保存：") + target : response.error);
    refreshView();
    // The question is asked only for a project file that arrived and when a handler for opening it
    // is set. It comes last because the message box runs an event loop, by which time the busy
    // flag and the view are settled.
    if (!ok || !hasSuffix(target, "vqx") || !m_openReceivedProject)
        return;
    const auto answer = QMessageBox::question(this, uiText("打开作品"), uiText("文件已保存，是否打开？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        m_openReceivedProject(target);
}

} // namespace orvane
