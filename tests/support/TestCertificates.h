#pragma once

#include <QString>
#include <QStringList>

// A certificate authority for tests, made by the openssl command in a folder of the test's
// own, with the server and signing certificates it issues. Every call returns false with
// errorText() when openssl fails.
class TestCertificates
{
public:
    explicit TestCertificates(const QString& folder) : m_folder(folder) {}

    // ca.crt and ca.key, under the given common name.
    bool makeAuthority(const QString& commonName = QStringLiteral("Velmora Test CA"));
    // server.crt and server.key for "localhost", 127.0.0.1 and the extra host names.
    bool makeServer(const QStringList& hostNames = {});
    // <baseName>.crt and <baseName>.key: an S/MIME signing certificate for the address.
    bool makeSigner(const QString& email, const QString& baseName);
    // <baseName>.p12 (no passphrase) from <baseName>.crt and .key, with the CA certificate.
    bool exportPkcs12(const QString& baseName);

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    QString caFile() const { return path(QStringLiteral("ca.crt")); }
    QString errorText() const { return m_error; }

private:
    bool openssl(const QStringList& arguments);
    bool issue(const QString& baseName, const QString& subject, const QString& extensions);

    QString m_folder;
    QString m_error;
};
