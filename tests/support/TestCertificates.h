#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace morvik::test {

// A server's certificate and its private key, both PEM.
struct ServerCredentials {
    QByteArray certificate;
    QByteArray key;
};

// A throwaway certificate authority and the server certificates a TLS test needs, made anew
// for each run of a test program (nothing is kept on disk beyond it). Every certificate but
// `OtherHost` names localhost, 127.0.0.1 and ::1.
class TestCertificates {
public:
    enum class Kind {
        Trusted,     // issued by the authority in caFile()
        SelfSigned,  // its own issuer
        OtherHost,   // issued by the authority, for other.invalid only
        Expired,     // issued by the authority, valid until yesterday
        UntrustedCa, // issued by another authority that nothing trusts
    };

    // The certificates of this run, made on first use. Throws std::runtime_error when GnuTLS
    // cannot make them or the files cannot be written.
    static const TestCertificates& forThisRun();

    const ServerCredentials& server(Kind kind) const;
    // The authority's certificate, PEM, in a file of its own.
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // The self-signed certificate alone, PEM, in a file of its own.
    QString selfSignedFile() const { return m_dir.filePath(QStringLiteral("self-signed.pem")); }

private:
    TestCertificates();

    QTemporaryDir m_dir;
    ServerCredentials m_trusted;
    ServerCredentials m_selfSigned;
    ServerCredentials m_otherHost;
    ServerCredentials m_expired;
    ServerCredentials m_untrustedCa;
};

} // namespace morvik::test
