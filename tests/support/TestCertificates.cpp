/*
 * Makes throwaway authorities and server certificates with GnuTLS and keeps them in memory as PEM,
 * with two certificates also written to files. The constructor does all the work: it makes two
 * authorities, has issue() sign the server certificates with one of them or with their own key,
 * then exports what clients need to trust. newCertificate() is the shared step, and its order
 * matters, because the key must be set before its id is read and signing comes last. A GnuTLS
 * error ends the construction through check().
 */
#include "TestCertificates.h"

#include <QFile>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace morvik::test {
namespace {

// GnuTLS reports errors as negative numbers; zero and above pass. `what` names the failed step in
// the message.
void check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("cannot make a test certificate (") + what +
                                 "): " + gnutls_strerror(result));
}

struct KeyDeleter {
    void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
struct CertificateDeleter {
    void operator()(gnutls_x509_crt_t certificate) const { gnutls_x509_crt_deinit(certificate); }
};
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter>;
using Certificate = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateDeleter>;

Key newKey()
{
    gnutls_x509_privkey_t key = nullptr;
    check(gnutls_x509_privkey_init(&key), "key");
    // Takes ownership before the next check can throw, so a failed generation still frees the key.
    Key owned(key);
    check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA,
                                       GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
          "key generation");
    return owned;
}

QByteArray exportPem(gnutls_x509_crt_t certificate)
{
    gnutls_datum_t out{};
    // GnuTLS allocates out.data here; it is copied into the byte array and must then be released
    // with gnutls_free.
    check(gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM, &out), "export");
    QByteArray pem(reinterpret_cast<const char*>(out.data), static_cast<qsizetype>(out.size));
    gnutls_free(out.data);
    return pem;
}

QByteArray exportPem(gnutls_x509_privkey_t key)
{
    gnutls_datum_t out{};
    check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &out), "key export");
    QByteArray pem(reinterpret_cast<const char*>(out.data), static_cast<qsizetype>(out.size));
    gnutls_free(out.data);
    return pem;
}

struct Validity {
    time_t from;
    time_t until;
};

Validity currentValidity()
{
    const time_t now = std::time(nullptr);
    // Starts an hour back, so a clock slightly behind does not find the certificate not yet valid,
    // and lasts seven days.
    return {now - 3600, now + 7 * 24 * 3600};
}

Validity expiredValidity()
{
    const time_t now = std::time(nullptr);
    // A well-formed period, three days ago to one day ago, so the dates alone make the certificate
    // fail.
    return {now - 3 * 24 * 3600, now - 24 * 3600};
}

// A certificate for `key`, named `commonName`, signed by `issuer` with `issuerKey` (itself
// when they are null).
Certificate newCertificate(gnutls_x509_privkey_t key, const char* commonName, bool authority,
                           Validity validity, bool forLocalHost, gnutls_x509_crt_t issuer,
                           gnutls_x509_privkey_t issuerKey)
{
    static unsigned serial = 1;
    gnutls_x509_crt_t raw = nullptr;
    check(gnutls_x509_crt_init(&raw), "certificate");
    Certificate certificate(raw);
    check(gnutls_x509_crt_set_version(raw, 3), "version");
    // The counter is raised before use, so the first certificate gets 01 02 and the next 01 03.
    // The mask keeps the last byte below 0x80, and serials would repeat after 128 certificates.
    // The counter has no lock of its own.
    const unsigned char serialBytes[] = {0x01, static_cast<unsigned char>(++serial & 0x7F)};
    check(gnutls_x509_crt_set_serial(raw, serialBytes, sizeof serialBytes), "serial");
    check(gnutls_x509_crt_set_activation_time(raw, validity.from), "activation");
    check(gnutls_x509_crt_set_expiration_time(raw, validity.until), "expiration");
    check(gnutls_x509_crt_set_key(raw, key), "public key");
    check(gnutls_x509_crt_set_dn_by_oid(raw, GNUTLS_OID_X520_COMMON_NAME, 0, commonName,
                                        static_cast<unsigned>(std::strlen(commonName))),
          "name");
    // The -1 sets no limit on the length of the chain below an authority.
    check(gnutls_x509_crt_set_basic_constraints(raw, authority ? 1 : 0, -1), "constraints");
    if (authority) {
        check(gnutls_x509_crt_set_key_usage(raw, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
              "usage");
    } else {
        // An ECDSA server key only signs during the handshake, so this usage is enough.
        check(gnutls_x509_crt_set_key_usage(raw, GNUTLS_KEY_DIGITAL_SIGNATURE), "usage");
        check(gnutls_x509_crt_set_key_purpose_oid(raw, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
        if (forLocalHost) {
            check(gnutls_x509_crt_set_subject_alt_name(raw, GNUTLS_SAN_DNSNAME, "localhost", 9,
                                                       GNUTLS_FSAN_APPEND),
                  "DNS name");
            // Address entries hold raw network-order bytes, 4 for IPv4 and 16 for IPv6, not text.
            // They let a client that connects by number match the certificate.
            unsigned char v4[4];
            unsigned char v6[16];
            inet_pton(AF_INET, "127.0.0.1", v4);
            inet_pton(AF_INET6, "::1", v6);
            check(gnutls_x509_crt_set_subject_alt_name(raw, GNUTLS_SAN_IPADDRESS, v4, sizeof v4,
                                                       GNUTLS_FSAN_APPEND),
                  "IPv4 address");
            check(gnutls_x509_crt_set_subject_alt_name(raw, GNUTLS_SAN_IPADDRESS, v6, sizeof v6,
                                                       GNUTLS_FSAN_APPEND),
                  "IPv6 address");
        } else {
            // The common name is the sole alternative name here, so a client that connects to
            // localhost finds no match.
            check(gnutls_x509_crt_set_subject_alt_name(
                      raw, GNUTLS_SAN_DNSNAME, commonName,
                      static_cast<unsigned>(std::strlen(commonName)), GNUTLS_FSAN_APPEND),
                  "DNS name");
        }
    }
    unsigned char keyId[64];
    size_t keyIdSize = sizeof keyId;
    // The id is derived from the public key set above. keyIdSize goes in as the buffer's capacity
    // and comes back as the length used.
    check(gnutls_x509_crt_get_key_id(raw, 0, keyId, &keyIdSize), "key id");
    check(gnutls_x509_crt_set_subject_key_id(raw, keyId, keyIdSize), "subject key id");
    if (issuer) {
        unsigned char issuerId[64];
        size_t issuerIdSize = sizeof issuerId;
        // Copies the issuer's subject key id, which lets a verifier link this certificate to its
        // authority. A self-signed certificate skips this.
        check(gnutls_x509_crt_get_subject_key_id(issuer, issuerId, &issuerIdSize, nullptr),
              "issuer key id");
        check(gnutls_x509_crt_set_authority_key_id(raw, issuerId, issuerIdSize),
              "authority key id");
    }
    // The signature covers the fields set above, so a later change would invalidate it. Without an
    // issuer the certificate signs itself with its own key.
    check(gnutls_x509_crt_sign2(raw, issuer ? issuer : raw, issuerKey ? issuerKey : key,
                                GNUTLS_DIG_SHA256, 0),
          "signature");
    return certificate;
}

struct Authority {
    Key key;
    Certificate certificate;
};

Authority newAuthority(const char* name)
{
    Key key = newKey();
    Certificate certificate =
        newCertificate(key.get(), name, true, currentValidity(), false, nullptr, nullptr);
    return {std::move(key), std::move(certificate)};
}

ServerCredentials issue(const Authority* authority, const char* name, Validity validity,
                        bool forLocalHost)
{
    Key key = newKey();
    const Certificate certificate =
        newCertificate(key.get(), name, false, validity, forLocalHost,
                       authority ? authority->certificate.get() : nullptr,
                       authority ? authority->key.get() : nullptr);
    // The GnuTLS objects are freed on return; the PEM copies are what remains.
    return {exportPem(certificate.get()), exportPem(key.get())};
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

const TestCertificates& TestCertificates::forThisRun()
{
    // Initialised once even when several threads arrive together; if the constructor throws, the
    // next call tries again.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a folder for the test certificates");
    check(gnutls_global_init(), "initialisation");
    // Both authorities' keys live only until the constructor ends, so no further certificate can
    // be issued from them.
    const Authority authority = newAuthority("Morvik Test Authority");
    const Authority stranger = newAuthority("Unknown Test Authority");
    m_trusted = issue(&authority, "localhost", currentValidity(), true);
    m_selfSigned = issue(nullptr, "localhost", currentValidity(), true);
    m_otherHost = issue(&authority, "other.invalid", currentValidity(), false);
    m_expired = issue(&authority, "localhost", expiredValidity(), true);
    m_untrustedCa = issue(&stranger, "localhost", currentValidity(), true);
    // The stranger's certificate is not written out, so a client that trusts caFile() still
    // rejects what it signed.
    writeFile(caFile(), exportPem(authority.certificate.get()));
    writeFile(selfSignedFile(), m_selfSigned.certificate);
}

const ServerCredentials& TestCertificates::server(Kind kind) const
{
    switch (kind) {
    case Kind::Trusted:
        return m_trusted;
    case Kind::SelfSigned:
        return m_selfSigned;
    case Kind::OtherHost:
        return m_otherHost;
    case Kind::Expired:
        return m_expired;
    case Kind::UntrustedCa:
        return m_untrustedCa;
    }
    // Reached only by a value outside the enumerators, since the switch handles each of them.
    return m_trusted;
}

} // namespace morvik::test
