// The LAN certificate: DER building blocks, the certificate's exact layout, and failures without throws.
#include "LanSyncFixtures.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

using namespace orvane;
using orvane::test::TestRsaKey;

namespace {

// Lets unique_ptr release OpenSSL certificates with X509_free instead of delete. As a type with no
// state it needs no constructor argument, unlike a function pointer.
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Gives an owned certificate, or null when the bytes cannot be decoded, so callers check the
// result before using it.
Certificate parse(const QByteArray& der)
{
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a local cursor
    // and not the array's own pointer.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    return Certificate(d2i_X509(nullptr, &cursor, long(der.size())));
}

// Encodes a name back to DER, so that issuer and subject can be compared byte for byte. With a
// null buffer, OpenSSL allocates the output; the QByteArray copies it before it is freed.
QByteArray nameDer(const X509_NAME* name)
{
    unsigned char* buffer = nullptr;
    const int length = i2d_X509_NAME(name, &buffer);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), length);
    OPENSSL_free(buffer);
    return bytes;
}

// A leap day tests the one-year validity: 29 February 2024 plus a year has no matching day, and
// Qt's addYears gives 28 February 2025. The time is UTC because the certificate's times are
// written with a Z.
const QDateTime kLeapNoon(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);

} // namespace

// Tests run from the inside out: single DER elements first, then a whole certificate built from a
// fixed key and instant, then generate with the real clock, and last the failure paths of
// assemble.
class TestLanTlsIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The sizes sit on the edges where the DER length changes form. Up to 127 the length is one
    // byte; from 128 on, a first byte of 0x80 plus a count says how many length bytes follow, so
    // 128 becomes 81 80.
    void elementLengths_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("empty") << 0 << QByteArray::fromHex("0400");
        QTest::newRow("127") << 127 << QByteArray::fromHex("047f");
        QTest::newRow("128") << 128 << QByteArray::fromHex("048180");
        QTest::newRow("255") << 255 << QByteArray::fromHex("0481ff");
        // 256 is 0x0100 and needs two length bytes, giving 82 01 00; 65536 in the next row needs
        // three.
        QTest::newRow("256") << 256 << QByteArray::fromHex("04820100");
        QTest::newRow("65536") << 65536 << QByteArray::fromHex("0483010000");
    }

    void elementLengths()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, header);
        const QByteArray content(size, 'x');
        QCOMPARE(derElement(0x04, content), header + content);
    }

    // The input is an unsigned big-endian number, while a DER integer is signed and as short as
    // possible. Leading zero bytes go, and one comes back if the top bit would otherwise make the
    // value negative.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("magnitude");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("leading zeros") << QByteArray::fromHex("00007f") << QByteArray::fromHex("02017f");
        // A lone 80 would read as -128, so a zero byte goes in front and the length becomes 2.
        QTest::newRow("top bit") << QByteArray::fromHex("80") << QByteArray::fromHex("02020080");
        // An integer needs at least one content byte, so an empty magnitude is written as zero.
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("020100");
        QTest::newRow("zero") << QByteArray::fromHex("00") << QByteArray::fromHex("020100");
        QTest::newRow("version") << QByteArray::fromHex("02") << QByteArray::fromHex("020102");
        // Sixteen bytes with the top bit set grow to 17, hence length 0x11. In the next row three
        // zero bytes drop out, leaving 13, or 0x0d.
        QTest::newRow("uuid, high first byte") << QByteArray::fromHex("9a000000000000000000000000000001")
                                               << QByteArray::fromHex("0211009a000000000000000000000000000001");
        QTest::newRow("uuid, zero first bytes") << QByteArray::fromHex("0000004f000000000000000000000001")
                                                << QByteArray::fromHex("020d4f000000000000000000000001");
    }

    void integers()
    {
        QFETCH(QByteArray, magnitude);
        QFETCH(QByteArray, expected);
        QCOMPARE(derInteger(magnitude).toHex(), expected.toHex());
    }

    void algorithmIdentifiers()
    {
        // 0d counts 13 bytes: an identifier of 2 + 9 bytes and a NULL of 2. The two constants
        // differ only in the identifier's last byte, 01 against 0b.
        QCOMPARE(rsaEncryptionAlgorithm.toHex(), QByteArray("300d06092a864886f70d0101010500"));
        QCOMPARE(sha256WithRsaAlgorithm.toHex(), QByteArray("300d06092a864886f70d01010b0500"));
    }

    // The same bytes are checked three ways: as raw DER patterns, through OpenSSL's accessors, and
    // through QSslCertificate. The raw patterns catch encoding differences that a lenient parser
    // would accept.
    void certificateLayout()
    {
        const TestRsaKey key;
        QVERIFY(key.key);
        const QByteArray der = LanTlsIdentity::buildCertificate(key.der(false), key.signer(), kLeapNoon);

        // The nested lengths count outwards from the ten-character text: 5 + 2 + 10 = 17 (0x11),
        // then 19 (0x13), then 21 (0x15). A self-signed certificate carries this name twice, as
        // issuer and as subject.
        const QByteArray name = QByteArray::fromHex("30153113301106035504030c0a") + QByteArrayLiteral("Orvane LAN");
        QCOMPARE(der.count(name), 2);
        // Validity starts five minutes before the given instant, so noon gives 11:55:00. Tag 17 is
        // a UTCTime and 0d its 13 characters.
        QVERIFY(der.contains(QByteArray(QByteArray::fromHex("170d") + QByteArrayLiteral("240229115500Z"))));
        const QString notAfter = kLeapNoon.addYears(1).toString(QStringLiteral("yyMMddHHmmss'Z'"));
        QCOMPARE(notAfter, QStringLiteral("250228120000Z"));
        QVERIFY(der.contains(QByteArray(QByteArray::fromHex("170d") + notAfter.toLatin1())));
        QVERIFY(der.contains(QByteArray::fromHex("a003020102")));
        // The ff marks the extension as critical, and its value is an empty sequence: DER leaves
        // out the default, which here is "not a CA". The key usage extension below has no critical
        // flag for the same reason.
        QVERIFY(der.contains(QByteArray::fromHex("300c0603551d130101ff04023000")));
        QVERIFY(der.contains(QByteArray::fromHex("301d0603551d250416301406082b0601050507030106082b06010505070302")));

        const Certificate certificate = parse(der);
        QVERIFY(certificate);
        // X.509 versions count from zero, so 2 means version 3, which extensions require.
        QCOMPARE(X509_get_version(certificate.get()), 2L);
        QCOMPARE(nameDer(X509_get_issuer_name(certificate.get())), name);
        QCOMPARE(nameDer(X509_get_subject_name(certificate.get())), name);
        QCOMPARE(X509_get_ext_count(certificate.get()), 2);
        // A search from -1 starts at the first extension, so index 0 also fixes the order that the
        // two critical-flag checks below rely on.
        QCOMPARE(X509_get_ext_by_NID(certificate.get(), NID_basic_constraints, -1), 0);
        QCOMPARE(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), 0)), 1);
        QCOMPARE(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), 1)), 0);
        QCOMPARE(X509_get_extended_key_usage(certificate.get()), quint32(XKU_SSL_SERVER | XKU_SSL_CLIENT));
        // X509_verify gives 0 for a bad signature and may give a negative value on an error, so
        // only a comparison with 1 proves success.
        QCOMPARE(X509_verify(certificate.get(), key.key.get()), 1);

        // The get0 call lends the key, which still belongs to the certificate and must not be
        // freed here. Encoding it again shows that the public key went in unchanged.
        EVP_PKEY* embedded = X509_get0_pubkey(certificate.get());
        unsigned char* buffer = nullptr;
        const int length = i2d_PublicKey(embedded, &buffer);
        const QByteArray embeddedDer(reinterpret_cast<const char*>(buffer), length);
        OPENSSL_free(buffer);
        QCOMPARE(embeddedDer, key.der(false));

        const QSslCertificate qt(der, QSsl::Der);
        QVERIFY(!qt.isNull());
        QVERIFY(qt.isSelfSigned());
        QCOMPARE(qt.effectiveDate(), kLeapNoon.addSecs(-300));
        QCOMPARE(qt.expiryDate(), kLeapNoon.addYears(1));
        QCOMPARE(qt.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Orvane LAN")});
        QCOMPARE(certificateSha256(qt), QString::fromLatin1(qt.digest(QCryptographicHash::Sha256).toHex()));
        // Fingerprints are 64 lower-case hex digits without separators; a change of case or added
        // colons would fail here.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(certificateSha256(qt)).hasMatch());
    }

    void serialIsAFreshUuid()
    {
        const TestRsaKey key;
        const QByteArray first = LanTlsIdentity::buildCertificate(key.der(false), key.signer(), kLeapNoon);
        // Key and instant are the same as for the first certificate, so a differing serial cannot
        // come from the inputs.
        const QByteArray second = LanTlsIdentity::buildCertificate(key.der(false), key.signer(), kLeapNoon);
        const QByteArray serial = QSslCertificate(first, QSsl::Der).serialNumber();
        QVERIFY(!serial.isEmpty());
        QVERIFY(serial != QSslCertificate(second, QSsl::Der).serialNumber());
        const Certificate parsed = parse(first);
        const ASN1_INTEGER* number = X509_get0_serialNumber(parsed.get());
        // OpenSSL keeps the magnitude without the sign byte, so a UUID takes at most 16 bytes here
        // even when its DER form has 17. Leading zero bytes can make it shorter.
        QVERIFY(ASN1_STRING_length(number) <= 16);
    }

    void theOpenSslToolReadsIt()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // Without the tool the test is reported as skipped, not failed.
        if (tool.isEmpty())
            QSKIP("the openssl tool is not installed");
        const TestRsaKey key;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("lan.der"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LanTlsIdentity::buildCertificate(key.der(false), key.signer(), kLeapNoon));
        // Closing flushes the buffered bytes; otherwise the tool could read an incomplete file.
        file.close();
        QProcess openssl;
        openssl.start(tool, {QStringLiteral("x509"), QStringLiteral("-inform"), QStringLiteral("DER"),
                             QStringLiteral("-in"), path, QStringLiteral("-noout"), QStringLiteral("-text")});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        const QString text = QString::fromUtf8(openssl.readAllStandardOutput());
        // These checks match the tool's printed layout, down to the spaces round "=". The first
        // one prints the whole output on failure, to show what the tool wrote.
        QVERIFY2(text.contains(QStringLiteral("Version: 3 (0x2)")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Issuer: CN = Orvane LAN")));
        QVERIFY(text.contains(QStringLiteral("Subject: CN = Orvane LAN")));
        QVERIFY(text.contains(QStringLiteral("Not Before: Feb 29 11:55:00 2024 GMT")));
        QVERIFY(text.contains(QStringLiteral("Not After : Feb 28 12:00:00 2025 GMT")));
        QVERIFY(text.contains(QStringLiteral("X509v3 Basic Constraints: critical")));
        QVERIFY(text.contains(QStringLiteral("TLS Web Server Authentication, TLS Web Client Authentication")));
        QVERIFY(text.contains(QStringLiteral("sha256WithRSAEncryption")));
        QVERIFY(text.contains(QStringLiteral("Public-Key: (2048 bit)")));
    }

    // A year after an instant in 2049 lies in 2050, which a two-digit year would read as 1950.
    void instantsFrom2050UseFourDigitYears()
    {
        const TestRsaKey key;
        const QDateTime now(QDate(2049, 6, 1), QTime(12, 0), Qt::UTC);
        const QByteArray der = LanTlsIdentity::buildCertificate(key.der(false), key.signer(), now);
        // The time format is chosen for each field, not for the whole certificate: the start in
        // 2049 keeps the two-digit form (17 0d), while the end in 2050 takes the 15-character form
        // (18 0f).
        QVERIFY(der.contains(QByteArray(QByteArray::fromHex("170d") + QByteArrayLiteral("490601115500Z"))));
        QVERIFY(der.contains(QByteArray(QByteArray::fromHex("180f") + QByteArrayLiteral("20500601120000Z"))));
        const QSslCertificate certificate(der, QSsl::Der);
        QVERIFY(!certificate.isNull());
        QCOMPARE(certificate.expiryDate(), now.addYears(1));
        QVERIFY(certificate.effectiveDate() < certificate.expiryDate());
    }

    void generateMakesAFreshMatchingPair()
    {
        const LanTlsIdentity first = LanTlsIdentity::generate();
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QVERIFY(!first.certificate.isNull());
        QVERIFY(!first.key.isNull());
        QCOMPARE(first.key.algorithm(), QSsl::Rsa);
        QCOMPARE(first.key.type(), QSsl::PrivateKey);
        QCOMPARE(first.key.length(), 2048);
        QCOMPARE(first.certificate.publicKey().length(), 2048);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The clock is read after generate returns, so a slow key generation only makes this check
        // easier. The start lies 300 seconds before generation, ten more than asked for.
        QVERIFY(first.certificate.effectiveDate() <= now.addSecs(-290));
        QVERIFY(first.certificate.expiryDate() > now.addDays(360));

        const LanTlsIdentity second = LanTlsIdentity::generate();
        QVERIFY(second.error.isEmpty());
        QVERIFY(certificateSha256(first.certificate) != certificateSha256(second.certificate));
    }

    void failuresLeaveNothingHalfFilled_data()
    {
        QTest::addColumn<int>("signer");
        QTest::addColumn<bool>("validPrivateKey");
        QTest::addColumn<QString>("message");
        QTest::newRow("no signature") << 0 << true << QStringLiteral("Native RSA signing failed");
        QTest::newRow("signer throws") << 1 << true << QStringLiteral("Signature allocation failed");
        // The signer works in this row, so signing succeeds and only the private key is unusable.
        // The certificate must still come back null.
        QTest::newRow("undecodable key") << 2 << false << QStringLiteral("Native TLS identity could not be decoded");
    }

    void failuresLeaveNothingHalfFilled()
    {
        QFETCH(int, signer);
        QFETCH(bool, validPrivateKey);
        QFETCH(QString, message);
        const TestRsaKey key;
        // The rows pick a signer by its index here, so the order must stay in step with the data
        // table. The throwing lambda names its return type because nothing in its body would let
        // it be deduced as QByteArray.
        const LanTlsIdentity::Signer signers[] = {
            [](const QByteArray&) { return QByteArray(); },
            [](const QByteArray&) -> QByteArray { throw std::runtime_error("Signature allocation failed"); },
            key.signer(),
        };
        // Declared outside the try block so that the checks after it can read the result. Errors
        // are expected in the error field, and any exception that gets out fails the test.
        LanTlsIdentity identity;
        try {
            identity = LanTlsIdentity::assemble(validPrivateKey ? key.der(true) : QByteArray("not a key"),
                                                key.der(false), signers[signer], kLeapNoon);
        } catch (...) {
            QFAIL("an exception left assemble");
        }
        QVERIFY(identity.certificate.isNull());
        QVERIFY(identity.key.isNull());
        QCOMPARE(identity.error, message);
    }

    void fingerprintOfNothingIsTheEmptyDigest()
    {
        // This is the SHA-256 of no bytes at all. A null certificate therefore still gives a
        // well-formed fingerprint, so a non-empty one does not prove that a certificate exists.
        QCOMPARE(certificateSha256(QSslCertificate()),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanTlsIdentity)
#include "tst_lantlsidentity.moc"
