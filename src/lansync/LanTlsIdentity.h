// The listener's own certificate and key for the direct LAN channel, made fresh for every run.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>

namespace orvane {

// A self-signed RSA certificate and its private key, kept only in memory. Peers never trust it through
// an authority: they pin its SHA-256 fingerprint, which the cloud hands them.
struct LanTlsIdentity {
    // Signs the given bytes (RSASSA-PKCS1-v1_5 over SHA-256). An empty result, or a std::exception
    // it throws, is a failed signature.
    using Signer = std::function<QByteArray(const QByteArray& message)>;

    // Spelled out: QSslCertificate's default constructor is explicit, so `LanTlsIdentity{}` and a
    // value-initialised task result would otherwise copy-list-initialise it, which clang refuses.
    QSslCertificate certificate = QSslCertificate(); // null on failure
    QSslKey key;                                     // RSA private key; null on failure
    QString error;                                   // empty on success, else the failing step's message

    // A new RSA-2048 key pair and certificate. Never throws; a failure gives a null certificate,
    // a null key and the message, never a half-filled record. Safe on any thread.
    static LanTlsIdentity generate();

    // The record for an exported key pair: builds the certificate for `now` with `signer` and decodes
    // both halves. Never throws. generate() uses it with the current time; tests use it with their own
    // signer or time.
    static LanTlsIdentity assemble(const QByteArray& privateKeyDer, const QByteArray& publicKeyDer,
                                   const Signer& signer, const QDateTime& now);

    // The DER of a self-signed certificate over a PKCS #1 RSA public key, valid from five minutes before
    // `now` to one calendar year after it. Throws std::runtime_error when the signer fails.
    static QByteArray buildCertificate(const QByteArray& publicKeyDer, const Signer& signer, const QDateTime& now);
};

// Lowercase hexadecimal SHA-256 of the certificate's DER (64 characters); a null certificate hashes the
// empty byte string.
QString certificateSha256(const QSslCertificate& certificate);

// One DER element: tag, definite length (short form below 128, else the shortest long form), content.
QByteArray derElement(quint8 tag, const QByteArray& content);

// A DER INTEGER of an unsigned big-endian magnitude: leading zero bytes dropped, empty as 00, and a 00
// in front when the top bit is set.
QByteArray derInteger(QByteArray magnitude);

// AlgorithmIdentifier SEQUENCEs: rsaEncryption and sha256WithRSAEncryption, each with NULL parameters.
extern const QByteArray rsaEncryptionAlgorithm;
extern const QByteArray sha256WithRsaAlgorithm;

} // namespace orvane
