// One HTTP exchange with the cloud service, waited for on the calling thread.
#include "cloud/client/CloudExchange.h"

#include "cloud/client/CloudRequestCancelScope.h"
#include "cloud/client/OneShotBody.h"
#include "diagnostics/PerformanceTrace.h"
#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace orvane {

namespace {

std::atomic_bool g_closingDown{false};

// What is wrong with a reply that is not JSON, as a source text of the interface. Qt's own
// description comes in the language of the moment it was made (often English inside a Chinese
// line); this one is rendered in whichever language shows the message.
QString jsonProblem(QJsonParseError::ParseError error)
{
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("对象未结束");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("缺少名称分隔符");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("数组未结束");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("缺少值分隔符");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("非法值");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("数字处意外结束");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("非法数字");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("非法转义序列");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("非法 UTF-8 字符串");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("字符串未结束");
    case QJsonParseError::MissingObject:
        return QStringLiteral("逗号后缺少对象");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("文档嵌套过深");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("文档过大");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("文档末尾有多余内容");
    default:
        return QStringLiteral("无法解析");
    }
}

void appendCapped(QNetworkReply* reply, CloudReplyData& data)
{
    const QByteArray chunk = reply->readAll();
    if (data.body.size() + chunk.size() > cloudReplyCap) {
        data.error = QStringLiteral("服务响应超过大小限制。");
        reply->abort();
        return;
    }
    data.body.append(chunk);
}

// A state-changing request whose connection closed before any reply after its body began to go
// out: it went out once, so the service may have carried it out. One whose body was never taken
// (the connection ended while it was being opened) never left, and fails plainly.
bool lostAfterSending(const QNetworkReply* reply)
{
    const QNetworkAccessManager::Operation operation = reply->operation();
    const bool changesState =
        operation != QNetworkAccessManager::GetOperation && operation != QNetworkAccessManager::HeadOperation;
    if (reply->error() != QNetworkReply::ContentReSendError &&
        !(changesState && reply->error() == QNetworkReply::RemoteHostClosedError))
        return false;
    for (const QObject* child : reply->children()) {
        if (const auto* body = dynamic_cast<const OneShotBody*>(child))
            return body->started();
    }
    return true;
}

// Runs first as the application object is destroyed, before it tears down the global thread pool
// while it is half gone: every waiting exchange ends, and the pool's work returns and its threads
// finish now, each deleting its own network managers while the application still stands.
void endNetworkWorkAtExit()
{
    setApplicationClosingDown(true);
    if (QThreadPool* pool = QThreadPool::globalInstance())
        pool->waitForDone();
}

} // namespace

bool isApplicationClosingDown()
{
    return g_closingDown.load() || QCoreApplication::closingDown();
}

void setApplicationClosingDown(bool closing)
{
    g_closingDown.store(closing);
}

void watchApplicationClosingDown()
{
    static QMutex mutex;
    static QPointer<QCoreApplication> watched;
    QCoreApplication* app = QCoreApplication::instance();
    const QMutexLocker lock(&mutex);
    if (!app || watched == app)
        return;
    // A new application object (a test may run several, one after another) starts open.
    watched = app;
    g_closingDown.store(false);
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { setApplicationClosingDown(true); });
    qAddPostRoutine(endNetworkWorkAtExit);
}

QNetworkRequest makeCloudRequest(const QUrl& url, const QString& token, const QByteArray& accept)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", accept);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QNetworkReply* sendOnce(QNetworkRequest request, const QByteArray& method, OneShotBody* body)
{
    body->open(QIODevice::ReadOnly);
    // With the length known and buffering off, Qt streams the body as it is and cannot rewind it.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // A kept-alive connection may have been closed by the service just before the request is
    // written to it (a server may end an idle connection at any moment without saying so). Such a
    // request never reached the service, yet it fails exactly like one whose reply was lost, and
    // would be reported as possibly carried out. A manager of its own gives the request a
    // connection opened for it, so a failure without a reply means the bytes went to an open
    // connection. The cost is one connection and TLS handshake per state-changing request, measured
    // at 7.5 ms a small request over TLS on loopback against 0.6 ms on a kept-alive connection (1.8
    // against 0.8 ms plain; bench_cloudwrites), plus the handshakes' round trips on a real network.
    // The manager goes with the reply.
    auto* manager = new QNetworkAccessManager;
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    body->setParent(reply);
    reply->setParent(nullptr);
    manager->setParent(reply);
    return reply;
}

QString cloudWaitInterruption(const std::shared_ptr<std::atomic_bool>& cancel)
{
    if (cancel && cancel->load())
        return QStringLiteral("封面加载已取消。");
    if (CloudRequestCancelScope::isCanceled())
        return QStringLiteral("已取消");
    if (isApplicationClosingDown())
        return QStringLiteral("软件正在退出，云端请求已结束。");
    return {};
}

QString lockUnlessInterrupted(std::unique_lock<QMutex>& lock, const std::shared_ptr<std::atomic_bool>& cancel)
{
    // The holder may keep the mutex for a whole exchange, so the wait goes in short steps, each
    // followed by the same checks as the network wait.
    using namespace std::chrono_literals;
    while (!lock.try_lock_for(5ms)) {
        if (QString stop = cloudWaitInterruption(cancel); !stop.isEmpty())
            return stop;
    }
    return {};
}

QString waitForNetworkReply(QNetworkReply* reply, QEventLoop& loop, int timeoutMs,
                            const std::shared_ptr<std::atomic_bool>& cancel)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The wait ends at the latest 5 ms after it began, so the cancel flags, the shut-down and the
    // deadline are seen within about 5 ms; arriving data ends it at once instead of after a fixed
    // sleep, which would cap a large transfer at one network chunk per 5 ms.
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!reply->isFinished()) {
        if (QString stop = cloudWaitInterruption(cancel); !stop.isEmpty())
            return stop;
        if (elapsed.elapsed() >= timeoutMs)
            return QStringLiteral("服务请求超时。");
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return {};
}

CloudReplyData readCloudReply(QNetworkReply* reply, int timeoutMs)
{
    CloudReplyData data;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firstByteMs = -1;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (firstByteMs < 0)
            firstByteMs = elapsed.elapsed();
    });
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        if (data.error.isEmpty())
            appendCapped(reply, data);
    });
    const QString waitError = waitForNetworkReply(reply, loop, timeoutMs, {});
    if (!waitError.isEmpty() && data.error.isEmpty()) {
        data.error = waitError;
        reply->abort();
    }
    if (data.error.isEmpty() && reply->bytesAvailable() > 0)
        appendCapped(reply, data);
    data.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool statusExplainsNothing = data.status == 0 || (data.status >= 200 && data.status <= 299);
    if (data.error.isEmpty() && statusExplainsNothing && reply->error() != QNetworkReply::NoError) {
        data.error = data.status == 0 && lostAfterSending(reply) ? lostReplyText() : reply->errorString();
    }
    traceNetworkRequest(reply->url(), data.status, data.body.size(), firstByteMs, elapsed.elapsed());
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;
    return data;
}

QString lostReplyText()
{
    return QStringLiteral("连接在服务回复前中断，请求可能已生效，请刷新后核对。");
}

bool isLostReply(const CloudResponse& response)
{
    return response.status == 0 && response.error == lostReplyText();
}

void collectJsonStrings(const QJsonValue& value, QStringList& strings)
{
    if (value.isString()) {
        strings.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collectJsonStrings(element, strings);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // QJsonObject iterates its keys in ascending order.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            collectJsonStrings(it.value(), strings);
    }
}

QString describeHttpError(const QByteArray& bytes, int status)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QStringList strings;
    if (document.isObject())
        collectJsonStrings(document.object(), strings);
    else if (document.isArray())
        collectJsonStrings(document.array(), strings);
    QString text = strings.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty())
        return QStringLiteral("服务请求失败（HTTP %1）").arg(status);
    if (text.size() > 1000)
        text.truncate(1000);
    // The service's own words are shown as they came, also inside a longer line ("… Retrying
    // shortly."), where nothing turns the brackets around them into the other language's; so they
    // get the brackets of the interface's language here.
    if (uiLanguageIsEnglish())
        return QStringLiteral("%1 (HTTP %2)").arg(text).arg(status);
    return QStringLiteral("%1（HTTP %2）").arg(text).arg(status);
}

CloudResponse makeCloudResponse(const CloudReplyData& data)
{
    CloudResponse response;
    response.status = data.status;
    response.error = data.error;
    if (!response.error.isEmpty())
        return response;
    if (data.status >= 200 && data.status <= 299) {
        if (data.status == 204 || data.body.trimmed().isEmpty())
            return response;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data.body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            response.error = QStringLiteral("服务返回无效 JSON：%1").arg(jsonProblem(parseError.error));
        } else if (document.isObject()) {
            response.body = document.object();
        } else if (document.isArray()) {
            response.body.insert(QLatin1String("results"), document.array());
        } else {
            response.error = QStringLiteral("服务返回的数据格式无效。");
        }
        return response;
    }
    response.error = describeHttpError(data.body, data.status);
    const QJsonDocument document = QJsonDocument::fromJson(data.body);
    if (document.isObject())
        response.body = document.object();
    return response;
}

QString maskedTracePath(const QString& path)
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    static const QRegularExpression digits(QStringLiteral("/[0-9]+(?=/|$)"));
    QString masked = path;
    masked.replace(uuid, QStringLiteral(":id"));
    masked.replace(digits, QStringLiteral("/:id"));
    return masked;
}

void traceNetworkRequest(const QUrl& url, int status, qint64 bytes, qint64 firstByteMs, qint64 totalMs)
{
    if (!performanceTraceEnabled())
        return;
    // Members in ascending key order.
    writePerformanceTrace({{QStringLiteral("bytes"), bytes},
                           {QStringLiteral("first_byte_ms"), firstByteMs},
                           {QStringLiteral("host"), url.host()},
                           {QStringLiteral("path"), maskedTracePath(url.path(QUrl::FullyDecoded))},
                           {QStringLiteral("stage"), QStringLiteral("network")},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("total_ms"), totalMs}});
}

} // namespace orvane
