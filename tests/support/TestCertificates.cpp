/*
 * Builds a throwaway certificate authority, and the certificates it signs, by running the openssl
 * command in m_folder after writing config files there. makeAuthority() must come before
 * makeServer() and makeSigner(), because issue() signs with ca.crt and ca.key from that folder.
 * exportPkcs12() needs the .crt and .key that a makeSigner() call produced. Each step reports
 * failure by returning false with m_error set, and every file name handed to openssl is relative
 * to the folder.
 */
#include "support/TestCertificates.h"

#include <QProcess>
#include <QSaveFile>

namespace {

bool writeText(const QString& path, const QString& text)
{
    // QSaveFile replaces the file only on commit, so a failed write leaves no partial config.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Shared key options: a new prime256v1 elliptic-curve key, with -nodes so the key file is written
// unencrypted.
const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

bool TestCertificates::openssl(const QStringList& arguments)
{
    QProcess process;
    // The working directory is the folder, so relative names such as ca.key resolve there.
    process.setWorkingDirectory(m_folder);
    // Stdout and stderr are merged, so the failure text below carries openssl's own messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Failing to start within 10 seconds or to finish within 60 seconds is reported with
    // QProcess's error string.
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        m_error = QStringLiteral("openssl did not run: %1").arg(process.errorString());
        return false;
    }
    // A crash or a nonzero exit fails the call, and m_error gets the command line and the tool's
    // output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::makeAuthority(const QString& commonName)
{
    // Config for a self-signed CA. prompt = no takes the subject from [dn], and v3_ca marks the
    // certificate as a critical CA allowed to sign certificates and CRLs.
    const QString config = QStringLiteral("[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = v3_ca\n"
                                          "[dn]\nCN = %1\n"
                                          "[v3_ca]\nbasicConstraints = critical,CA:TRUE\n"
                                          "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n")
                               .arg(commonName);
    if (!writeText(path(QStringLiteral("ca.cnf")), config))
        return m_error = QStringLiteral("Cannot write the CA configuration."), false;
    // req -x509 makes the key and the self-signed certificate in one run, valid for 2 days.
    return openssl(
        QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), QStringLiteral("ca.cnf")}
        << ecKey
        << QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                       QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2")});
}

bool TestCertificates::issue(const QString& baseName, const QString& subject, const QString& extensions)
{
    // Subject lines and extension lines are spliced into one config. Its [ext] section marks the
    // result as not a CA and links it to the signer by key identifier.
    const QString config = QStringLiteral("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\n%1\n[ext]\n"
                                          "basicConstraints = CA:FALSE\nauthorityKeyIdentifier = keyid\n%2")
                               .arg(subject, extensions);
    const QString configName = baseName + QStringLiteral(".cnf");
    if (!writeText(path(configName), config))
        return m_error = QStringLiteral("Cannot write %1.").arg(configName), false;
    // First a new key and a signing request (.csr) are made, then the CA signs that request.
    if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), configName}
                 << ecKey
                 << QStringList{QStringLiteral("-keyout"), baseName + QStringLiteral(".key"), QStringLiteral("-out"),
                                baseName + QStringLiteral(".csr")}))
        return false;
    // -CAcreateserial makes a serial file beside the CA on first use, and the [ext] section of the
    // same config supplies the extensions.
    return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    baseName + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"), baseName + QStringLiteral(".crt"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), configName, QStringLiteral("-extensions"),
                    QStringLiteral("ext")});
}

bool TestCertificates::makeServer(const QStringList& hostNames)
{
    QStringList names{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    for (const QString& host : hostNames)
        names << QStringLiteral("DNS:") + host;
    return issue(QStringLiteral("server"), QStringLiteral("CN = localhost"),
                 QStringLiteral("keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n"
                                "subjectAltName = %1\n")
                     .arg(names.join(QLatin1Char(','))));
}

bool TestCertificates::makeSigner(const QString& email, const QString& baseName)
{
    // The address goes into CN, emailAddress and an email subject alternative name, with the
    // emailProtection usage.
    return issue(baseName, QStringLiteral("CN = %1\nemailAddress = %1").arg(email),
                 QStringLiteral("keyUsage = critical,digitalSignature,nonRepudiation\n"
                                "extendedKeyUsage = emailProtection\nsubjectAltName = email:%1\n")
                     .arg(email));
}

bool TestCertificates::exportPkcs12(const QString& baseName)
{
    // "pass:" with nothing after it sets an empty export password. -certfile adds the CA
    // certificate to the bundle.
    return openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-passout"),
                    QStringLiteral("pass:"), QStringLiteral("-in"), baseName + QStringLiteral(".crt"),
                    QStringLiteral("-inkey"), baseName + QStringLiteral(".key"), QStringLiteral("-certfile"),
                    QStringLiteral("ca.crt"), QStringLiteral("-out"), baseName + QStringLiteral(".p12")});
}
