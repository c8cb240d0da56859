// Making the loopback certificates with the openssl tool and trusting the test authority.
#include "LoopbackTls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>

namespace orvane::testing {

namespace {

// Gets its value only as the last step of a successful install(), so a value here means the
// default SSL configuration already trusts this authority. Nothing resets it, so a pointer from
// installed() stays good for the rest of the run.
std::optional<LoopbackTls> g_installed;
// Starts with a text so that failure() has an answer even when install() was never called. Success
// does not clear it, so it means something only while installed() is null.
QString g_failure = QStringLiteral("the test authority was not installed");

// Runs the tool in `folder`; an empty text on success, else what went wrong.
QString runOpenssl(const QString& tool, const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // openssl reports its errors on stderr; merging the channels puts them into the readAll() of
    // the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // waitForFinished() is also false when the tool could not start or runs longer than 60
    // seconds. The exit status comes before the exit code because the code means nothing after a
    // crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
    return {};
}

// An unreadable file gives empty bytes, which parse to a null certificate or key and are caught by
// the isNull() check at the end of make().
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a self-signed authority, then a server key with its request, then signs that request with
// the authority's key. Each step runs only while `error` is empty, and `tls` is filled after the
// last one.
QString make(LoopbackTls& tls)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (tool.isEmpty())
        return QStringLiteral("the openssl command-line tool is not installed");
    // Deletes the folder and the keys in it on every return, so the results must be loaded into
    // `tls` before make() ends.
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("no temporary folder");
    const QString path = folder.path();
    // Shared by both key-making calls. "-nodes" leaves the keys unencrypted, so the tool asks for
    // no passphrase and QSslKey needs none.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QString error =
        runOpenssl(tool, path,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                   QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Orvane loopback test CA"),
                                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    if (error.isEmpty())
        error = runOpenssl(tool, path,
                           QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey +
                               QStringList{QStringLiteral("-keyout"), QStringLiteral("leaf.key"),
                                           QStringLiteral("-out"), QStringLiteral("leaf.csr"), QStringLiteral("-subj"),
                                           QStringLiteral("/CN=localhost")});
    if (error.isEmpty()) {
        // Clients compare the host they connect to with subjectAltName, so it lists both the name
        // and the address of the loopback server.
        QFile extensions(QDir(path).filePath(QStringLiteral("leaf.ext")));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("basicConstraints=critical,CA:FALSE\n"
                             "keyUsage=critical,digitalSignature\n"
                             "extendedKeyUsage=serverAuth\n"
                             "subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0)
            return QStringLiteral("cannot write the certificate extensions");
        // Closing writes out QFile's buffer; openssl, a separate process, could otherwise find the
        // file empty.
        extensions.close();
        error = runOpenssl(tool, path,
                           {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            QStringLiteral("leaf.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                            QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-sha256"),
                            QStringLiteral("-extfile"), QStringLiteral("leaf.ext"), QStringLiteral("-out"),
                            QStringLiteral("leaf.pem")});
    }
    if (!error.isEmpty())
        return error;
    tls.authority = QSslCertificate(readAll(QDir(path).filePath(QStringLiteral("ca.pem"))), QSsl::Pem);
    tls.certificate = QSslCertificate(readAll(QDir(path).filePath(QStringLiteral("leaf.pem"))), QSsl::Pem);
    // The algorithm must match the "ec" of the key arguments above, or the key comes out null.
    tls.privateKey = QSslKey(readAll(QDir(path).filePath(QStringLiteral("leaf.key"))), QSsl::Ec, QSsl::Pem);
    if (tls.authority.isNull() || tls.certificate.isNull() || tls.privateKey.isNull())
        return QStringLiteral("the certificates made by openssl could not be read");
    return {};
}

} // namespace

bool LoopbackTls::install()
{
    // A repeated call keeps the first certificates, while a call after a failure tries everything
    // again.
    if (g_installed)
        return true;
    LoopbackTls tls;
    const QString error = make(tls);
    if (!error.isEmpty()) {
        g_failure = error;
        qWarning("%s", qPrintable(error));
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities instead of adding to it. This changes a copy, which takes
    // effect only through setDefaultConfiguration() below.
    configuration.setCaCertificates({tls.authority});
    QSslConfiguration::setDefaultConfiguration(configuration);
    g_installed = tls;
    return true;
}

const LoopbackTls* LoopbackTls::installed()
{
    return g_installed ? &*g_installed : nullptr;
}

QString LoopbackTls::failure()
{
    return g_failure;
}

} // namespace orvane::testing
