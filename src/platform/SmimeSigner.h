#pragma once

#include <QString>

#include <memory>

// Signs messages with S/MIME: multipart/signed with a detached PKCS#7 signature (SHA-256).
// The signing certificate and its key come from a folder, as podpis.p12 (PKCS#12 without a
// passphrase) or, when that is missing, podpis.pem (the certificate, its chain and an
// unencrypted key). Nothing throws; failures return false and leave lastErrorText().
class SmimeSigner
{
public:
    static QString p12FileName() { return QStringLiteral("podpis.p12"); }
    static QString pemFileName() { return QStringLiteral("podpis.pem"); }

    SmimeSigner();
    ~SmimeSigner();
    SmimeSigner(const SmimeSigner&) = delete;
    SmimeSigner& operator=(const SmimeSigner&) = delete;

    // Loads the certificate and key from `folder`. False when neither file is there, or the
    // one found does not open, holds no certificate with its key, or needs a passphrase.
    bool load(const QString& folder);

    // Appends to `outFile` a multipart/signed entity (its MIME-Version and Content-Type
    // headers, then the parts, CRLF line ends) whose first part is the bytes of `contentFile`,
    // a MIME entity in canonical form, as they are, and whose second part is their signature.
    // The content is read once, from disk, while it is written and hashed.
    bool writeSigned(const QString& contentFile, const QString& outFile);

    QString lastErrorText() const { return m_lastError; }

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    QString m_lastError;
};
