#pragma once

#include <QString>
#include <QStringList>

// The desktop's mail client: a compose window filled with the recipients, subject, body
// and attachment, which the user sends from there (or closes).
class MailClient
{
public:
    virtual ~MailClient() = default;

    // False, with errorText naming the cause, when the message could not be handed over.
    virtual bool compose(const QString& subject, const QString& body, const QStringList& recipients,
                         const QString& attachment, QString* errorText) = 0;
};

// The hand-off through xdg-email, found on PATH.
class XdgMailClient : public MailClient
{
public:
    // How long to wait for xdg-email to report; a client that keeps it waiting longer has
    // the message in its window already.
    explicit XdgMailClient(int waitMilliseconds = 10000);

    // Waits for xdg-email with the event loop running: the windows paint while user input
    // is held.
    bool compose(const QString& subject, const QString& body, const QStringList& recipients, const QString& attachment,
                 QString* errorText) override;

    // The program's arguments, as a list: nothing passes through a shell. The recipients
    // go as one mailto: address list, an empty subject or body is left out, and line
    // breaks are single LFs.
    static QStringList arguments(const QString& subject, const QString& body, const QStringList& recipients,
                                 const QString& attachment);

private:
    int m_waitMilliseconds;
};
