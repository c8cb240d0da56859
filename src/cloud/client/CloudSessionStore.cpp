// The remembered-login store: preferences file and keyring item.
#include "cloud/client/CloudSessionStore.h"

#include "cloud/client/LoginKeyring.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace orvane {

namespace {

// Keeps the choice to stay signed in as a small JSON file and the login itself as a JSON record in
// one keyring item, both tied to the same absolute folder. save checks and serializes a record
// before LoginKeyring stores it; load goes the other way and hands the bytes it looked up to
// parseRecord. Turning the choice off runs clear first, so the file changes only after clear has
// succeeded. save and load do not look at the choice, so it takes effect only through callers that
// ask rememberLogin.
constexpr qint64 kMaxPreferencesBytes = 4096;
// Up to here a double holds each whole number exactly. The id travels as a JSON double, so a
// larger one could come back changed: 2^53 + 1 would read as 2^53.
constexpr std::int64_t kMaxAccountId = 9007199254740991LL; // 2^53 - 1
const char kAccountName[] = "refresh-token";

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString keyringFailure(int code)
{
    return QStringLiteral("无法访问登录钥匙串（%1）。").arg(code);
}

// Applied both before storing and after parsing, so save cannot write fields that load would then
// reject. The sizes count UTF-16 units rather than bytes, so save still has to check the
// serialized size. Id 0 must stay valid, because version 1 records are given it.
bool validRecord(const RememberedSession& record)
{
    return record.baseUrl.size() >= 1 && record.baseUrl.size() <= 2048 && record.refreshToken.size() >= 1 &&
           record.refreshToken.size() <= 16384 && record.accountId >= 0 && record.accountId <= kMaxAccountId;
}

// One process-wide lock around reads, as a keyring read is the one operation that may race with
// a change of the keyring's state by another store of this process.
QMutex& loadMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

CloudSessionStore::CloudSessionStore(const QString& dataFolder)
{
    QString folder = dataFolder;
    if (folder.isEmpty())
        folder =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cloud-session");
    m_folder = QDir(folder).absolutePath();
    // Hashing the folder gives a name of fixed length that differs per folder. absolutePath does
    // not resolve links, so the same folder reached through a link selects another item.
    m_serviceName =
        QStringLiteral("app.orvane.Orvane.CloudSession.") +
        QString::fromLatin1(QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString CloudSessionStore::preferencesPath() const
{
    return m_folder + QStringLiteral("/preferences.json");
}

bool CloudSessionStore::rememberLogin() const
{
    QFile file(preferencesPath());
    if (!file.exists())
        return true;
    // A missing file means yes, but a file that exists and cannot be opened, is too big or does
    // not parse means no.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPreferencesBytes)
        return false;
    // Asking for one byte more than the limit reveals a file that grew after the size check: 4097
    // bytes back means too big.
    const QByteArray bytes = file.read(kMaxPreferencesBytes + 1);
    if (bytes.size() > kMaxPreferencesBytes)
        return false;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue remember = object.value(QLatin1String("rememberLogin"));
    if (object.value(QLatin1String("version")).toInt() == 1 && remember.isBool())
        return remember.toBool();
    return false;
}

bool CloudSessionStore::setRememberLogin(bool remember, QString* error)
{
    setError(error, QString());
    // Forget before the file says "off": a stored token that cannot be deleted must not sit in
    // the keyring behind a choice that claims nothing is remembered.
    if (!remember && !clear(error))
        return false;

    QJsonObject object;
    object.insert(QLatin1String("version"), 1);
    object.insert(QLatin1String("rememberLogin"), remember);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    if (!QDir().mkpath(m_folder)) {
        setError(error, QStringLiteral("无法建立登录记忆目录。"));
        return false;
    }
    QSaveFile file(preferencesPath());
    // With the fallback off, QSaveFile fails when it cannot create its temporary file instead of
    // overwriting the old preferences in place, so they are replaced whole or not at all.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, file.errorString());
        return false;
    }
    // The conditions run left to right and stop at the first failure: access is narrowed before
    // any byte is written, and commit replaces the old file only after a complete write.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        // Read before cancelWriting, so the text describes the step that failed.
        const QString reason = file.errorString();
        file.cancelWriting();
        setError(error, QStringLiteral("无法保存登录记忆：%1").arg(reason));
        return false;
    }
    return true;
}

bool CloudSessionStore::save(const RememberedSession& record, QString* error)
{
    setError(error, QString());
    if (!validRecord(record)) {
        setError(error, QStringLiteral("登录记忆数据无效。"));
        return false;
    }
    QJsonObject object;
    object.insert(QLatin1String("version"), 2);
    object.insert(QLatin1String("accountId"), static_cast<double>(record.accountId));
    object.insert(QLatin1String("baseUrl"), record.baseUrl);
    object.insert(QLatin1String("refreshToken"), record.refreshToken);
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxRecordBytes) {
        LoginKeyring::wipe(bytes);
        setError(error, QStringLiteral("登录记忆过大。"));
        return false;
    }
    // The label names the program only; the token is the secret value, never an attribute.
    const LoginKeyring::Result result =
        LoginKeyring::store(m_serviceName, QLatin1String(kAccountName), QStringLiteral("Orvane cloud sign-in"), bytes);
    // The serialized record contains the token in clear, so it is overwritten before the result is
    // looked at, on success and failure alike.
    LoginKeyring::wipe(bytes);
    if (result.status != LoginKeyring::Status::Ok) {
        setError(error, keyringFailure(result.code));
        return false;
    }
    return true;
}

bool CloudSessionStore::load(RememberedSession* record, QString* error)
{
    setError(error, QString());
    *record = RememberedSession{};
    QMutexLocker locker(&loadMutex());
    QByteArray bytes;
    const LoginKeyring::Result result = LoginKeyring::lookup(m_serviceName, QLatin1String(kAccountName), &bytes);
    if (result.status == LoginKeyring::Status::NotFound)
        return false;
    if (result.status == LoginKeyring::Status::NotASecret) {
        setError(error, QStringLiteral("登录钥匙串格式无效。"));
        return false;
    }
    if (result.status != LoginKeyring::Status::Ok) {
        setError(error, keyringFailure(result.code));
        return false;
    }
    const bool parsed = parseRecord(bytes, record, error);
    LoginKeyring::wipe(bytes);
    return parsed;
}

bool CloudSessionStore::parseRecord(const QByteArray& bytes, RememberedSession* record, QString* error)
{
    setError(error, QString());
    *record = RememberedSession{};
    if (bytes.size() > maxRecordBytes) {
        setError(error, QStringLiteral("登录记忆过大。"));
        return false;
    }
    const QString invalid = QStringLiteral("登录记忆格式无效，请重新登录。");
    // Bytes that are not a JSON object give an empty object here; its missing version then ends in
    // the last branch below as an invalid record.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue version = object.value(QLatin1String("version"));
    RememberedSession parsed;
    parsed.baseUrl = object.value(QLatin1String("baseUrl")).toString();
    parsed.refreshToken = object.value(QLatin1String("refreshToken")).toString();
    // Version 1 has no account id to read, so 0 stands for an unknown account. save writes version
    // 2 only, but version 1 items still load.
    if (version.isDouble() && version.toDouble() == 1.0) {
        parsed.accountId = 0;
    } else if (version.isDouble() && version.toDouble() == 2.0) {
        const QJsonValue id = object.value(QLatin1String("accountId"));
        const double number = id.isDouble() ? id.toDouble() : -1.0;
        // The cast below is exact only for a finite whole number within range, so everything else
        // is refused first: 12.5 fails because its floor is 12, and an id stored as text fails by
        // its type.
        if (!id.isDouble() || !std::isfinite(number) || number < 0 || number > static_cast<double>(kMaxAccountId) ||
            std::floor(number) != number) {
            setError(error, invalid);
            return false;
        }
        parsed.accountId = static_cast<std::int64_t>(number);
    } else {
        setError(error, invalid);
        return false;
    }
    // A missing or non-text address or token became an empty string above and fails the minimum
    // length of 1 here. The caller's record is filled only after this check, so a failure leaves
    // it at its defaults.
    if (!validRecord(parsed)) {
        setError(error, invalid);
        return false;
    }
    *record = parsed;
    return true;
}

bool CloudSessionStore::clear(QString* error)
{
    setError(error, QString());
    const LoginKeyring::Result result = LoginKeyring::remove(m_serviceName, QLatin1String(kAccountName));
    // Without any reachable keyring nothing can have been stored through it, so there is nothing
    // to forget; an item that exists and stays is an error.
    if (result.status != LoginKeyring::Status::Ok && result.status != LoginKeyring::Status::NotFound &&
        result.status != LoginKeyring::Status::Unavailable) {
        setError(error, keyringFailure(result.code));
        return false;
    }
    return true;
}

} // namespace orvane
