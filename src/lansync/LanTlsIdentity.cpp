// Self-signed LAN certificate: the DER is written here byte by byte; OpenSSL makes, exports and signs with
// the key.
#include "lansync/LanTlsIdentity.h"

#include <QCryptographicHash>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace orvane {

// Builds a self-signed RSA certificate as nested DER elements and pairs it with its private key.
// generate makes the key, exports both halves and hands them with a signing callback to assemble,
// which has buildCertificate write and sign the DER and then decodes it through Qt. Inner steps
// report failure by throwing; generate and assemble turn that into a record with only an error
// message. The OpenSSL objects belong to unique_ptr wrappers, and the key must outlive the
// callback that signs with it.
const QByteArray rsaEncryptionAlgorithm = derElement(0x30, QByteArray::fromHex("06092a864886f70d0101010500"));
// Both constants are filled during this file's static initialisation, so static initialisers in
// other files must not depend on them.
const QByteArray sha256WithRsaAlgorithm = derElement(0x30, QByteArray::fromHex("06092a864886f70d01010b0500"));

namespace {

constexpr int kKeyBits = 2048;
// A peer whose clock runs up to five minutes behind still finds the certificate already valid.
constexpr qint64 kBackdateSeconds = 300;
const char kCommonNameOid[] = "0603550403";
const char kBasicConstraintsCritical[] = "0603551d130101ff";
const char kExtendedKeyUsage[] = "0603551d250416301406082b0601050507030106082b06010505070302";

struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Private key bytes are overwritten before their memory goes back, on every path out.
struct WipedBytes {
    QByteArray bytes;
    ~WipedBytes()
    {
        // data() detaches a shared QByteArray, and then the copy would be wiped instead of the
        // original. Keep these bytes unshared and pass them by reference.
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

[[noreturn]] void failStep(const char* message)
{
    throw std::runtime_error(message);
}

// UTCTime as the certificate format asks; from 2050 on a two-digit year would read as 19xx, so those
// instants take GeneralizedTime (RFC 5280 4.1.2.5).
QByteArray derTime(const QDateTime& instant)
{
    const QDateTime utc = instant.toUTC();
    // The year is taken after the change to UTC, because the text ends in Z. 2049-12-31 23:59:59
    // gives 491231235959Z, and one second later gives 20500101000000Z.
    if (utc.date().year() >= 1950 && utc.date().year() < 2050)
        return derElement(0x17, utc.toString(QStringLiteral("yyMMddHHmmss'Z'")).toLatin1());
    return derElement(0x18, utc.toString(QStringLiteral("yyyyMMddHHmmss'Z'")).toLatin1());
}

QByteArray distinguishedName()
{
    const QByteArray attribute =
        QByteArray::fromHex(kCommonNameOid) + derElement(0x0C, QByteArrayLiteral("Orvane LAN"));
    return derElement(0x30, derElement(0x31, derElement(0x30, attribute)));
}

QByteArray bitString(const QByteArray& bytes)
{
    // The leading zero byte is the count of unused bits in the last byte; the content here is
    // whole bytes, so it is 0.
    return derElement(0x03, QByteArray(1, '\0') + bytes);
}

QByteArray exportKey(EVP_PKEY* key, bool privateHalf)
{
    // The first call, without a buffer, only measures. The second advances the cursor it is given,
    // which is why the cursor is kept apart from the start of the array.
    const int length = privateHalf ? i2d_PrivateKey(key, nullptr) : i2d_PublicKey(key, nullptr);
    if (length <= 0)
        failStep("Native RSA export failed");
    QByteArray bytes(length, '\0');
    auto* cursor = reinterpret_cast<unsigned char*>(bytes.data());
    const int written = privateHalf ? i2d_PrivateKey(key, &cursor) : i2d_PublicKey(key, &cursor);
    if (written != length) {
        // No WipedBytes holds this buffer yet, so it has to be cleaned here before the throw.
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        failStep("Native RSA export failed");
    }
    return bytes;
}

QByteArray signWith(EVP_PKEY* key, const QByteArray& message)
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context)
        failStep("Signature allocation failed");
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    size_t length = 0;
    // With a null output, EVP_DigestSign reports the largest possible size. The second call sets
    // the real length, to which the array is then cut.
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())) != 1 || length == 0)
        failStep("Native RSA signing failed");
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       size_t(message.size())) != 1)
        failStep("Native RSA signing failed");
    signature.truncate(qsizetype(length));
    return signature;
}

LanTlsIdentity failure(const QString& message)
{
    LanTlsIdentity result;
    result.error = message;
    return result;
}

} // namespace

QByteArray derElement(quint8 tag, const QByteArray& content)
{
    QByteArray element(1, char(tag));
    const quint64 size = quint64(content.size());
    if (size < 0x80) {
        element.append(char(size));
    } else {
        // The length bytes are built from the lowest up, each put in front. For 300 that gives 2C,
        // then 01 2C, and the leading byte 80 | 2 makes it 82 01 2C.
        QByteArray length;
        for (quint64 rest = size; rest != 0; rest >>= 8)
            length.prepend(char(rest & 0xFF));
        element.append(char(0x80 | length.size()));
        element.append(length);
    }
    element.append(content);
    return element;
}

QByteArray derInteger(QByteArray magnitude)
{
    // Zeros go first and the sign byte last, or the strip would remove it again. 00 00 80 shrinks
    // to 80, whose top bit would read as negative, so it becomes 00 80.
    while (magnitude.size() > 1 && magnitude.at(0) == '\0')
        magnitude.remove(0, 1);
    if (magnitude.isEmpty())
        magnitude = QByteArray(1, '\0');
    if (quint8(magnitude.at(0)) & 0x80)
        magnitude.prepend('\0');
    return derElement(0x02, magnitude);
}

QString certificateSha256(const QSslCertificate& certificate)
{
    return QString::fromLatin1(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

QByteArray LanTlsIdentity::buildCertificate(const QByteArray& publicKeyDer, const Signer& signer, const QDateTime& now)
{
    const QByteArray name = distinguishedName();
    const QByteArray validity = derElement(0x30, derTime(now.addSecs(-kBackdateSeconds)) + derTime(now.addYears(1)));
    const QByteArray publicKeyInfo = derElement(0x30, rsaEncryptionAlgorithm + bitString(publicKeyDer));
    const QByteArray basicConstraints = derElement(0x30, QByteArray::fromHex(kBasicConstraintsCritical) +
                                                             derElement(0x04, derElement(0x30, QByteArray())));
    const QByteArray extendedKeyUsage = derElement(0x30, QByteArray::fromHex(kExtendedKeyUsage));
    const QByteArray extensions = derElement(0xA3, derElement(0x30, basicConstraints + extendedKeyUsage));
    // Version numbers count from zero, so 2 stands for X.509 v3, the version that allows the
    // extensions added below.
    const QByteArray version = derElement(0xA0, derInteger(QByteArray(1, '\x02')));
    // A random UUID gives each certificate its own serial, and derInteger keeps it positive when
    // the first byte is 80 or above.
    const QByteArray serial = derInteger(QUuid::createUuid().toRfc4122());
    // X.509 fixes this order. The same name stands as issuer and as subject, and the signature
    // algorithm must equal the one repeated outside the signed part.
    const QByteArray toBeSigned = derElement(0x30, version + serial + sha256WithRsaAlgorithm + name + validity + name +
                                                       publicKeyInfo + extensions);
    // An empty signer counts as a failed signature. The signer gets exactly the bytes placed in
    // the result, since any change after signing would break the signature.
    const QByteArray signature = signer ? signer(toBeSigned) : QByteArray();
    if (signature.isEmpty())
        failStep("Native RSA signing failed");
    return derElement(0x30, toBeSigned + sha256WithRsaAlgorithm + bitString(signature));
}

LanTlsIdentity LanTlsIdentity::assemble(const QByteArray& privateKeyDer, const QByteArray& publicKeyDer,
                                        const Signer& signer, const QDateTime& now)
{
    try {
        const QByteArray der = buildCertificate(publicKeyDer, signer, now);
        LanTlsIdentity result;
        result.key = QSslKey(privateKeyDer, QSsl::Rsa, QSsl::Der, QSsl::PrivateKey);
        result.certificate = QSslCertificate(der, QSsl::Der);
        // If either half fails to decode, a new record is returned, so the half that did decode
        // does not leak out. Whether the key fits the certificate is not tested here.
        if (result.certificate.isNull() || result.key.isNull())
            return failure(QStringLiteral("Native TLS identity could not be decoded"));
        return result;
    } catch (const std::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    } catch (...) {
        return failure(QStringLiteral("Native TLS identity could not be decoded"));
    }
}

LanTlsIdentity LanTlsIdentity::generate()
{
    try {
        PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (!context)
            failStep("RSA allocation failed");
        if (EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kKeyBits) != 1)
            failStep("RSA attributes unavailable");
        EVP_PKEY* generated = nullptr;
        if (EVP_PKEY_generate(context.get(), &generated) != 1 || !generated) {
            // EVP_PKEY_free accepts null, so this covers a failure with or without an object.
            EVP_PKEY_free(generated);
            // The error code must be read before the queue is cleared, or the message would show
            // 0.
            const std::string message = "Native RSA generation failed (" + std::to_string(ERR_peek_last_error()) + ")";
            ERR_clear_error();
            throw std::runtime_error(message);
        }
        const Pkey key(generated);
        // The public half is the same object's public components; i2d_PublicKey writes only those.
        if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            failStep("Native RSA public key unavailable");
        WipedBytes privateDer{exportKey(key.get(), true)};
        const QByteArray publicDer = exportKey(key.get(), false);
        // The callback borrows this raw pointer. That holds because assemble calls it before
        // returning, while the owning key is still in scope.
        EVP_PKEY* signingKey = key.get();
        return assemble(
            privateDer.bytes, publicDer,
            [signingKey](const QByteArray& message) { return signWith(signingKey, message); },
            QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        // OpenSSL's error queue belongs to the thread, so entries left by a failed step would
        // otherwise show up in later, unrelated calls there.
        ERR_clear_error();
        return failure(QString::fromUtf8(error.what()));
    }
}

} // namespace orvane
