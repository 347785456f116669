#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class HttpsFixture;
class SmtpFixture;

// The set-up of tests that send as the user does, through the fixtures.

// The program's HTTP and SMTP clients reach the fixtures for the whole process: each of
// `hosts` through the HTTPS fixture, mail through the SMTP fixture, with the given stall
// limits. clearDefaultPeers() undoes it.
void useFixturesAsDefaultPeers(const SmtpFixture& smtp, const HttpsFixture& https, const QStringList& hosts,
                               int httpStallSeconds, int smtpStallSeconds);
void clearDefaultPeers();
// Starts both fixtures, has the maker's service accept every registration, and makes them the
// default peers as above. On failure it fails the running test and returns false.
bool startDefaultPeers(SmtpFixture& smtp, HttpsFixture& https, const QStringList& hosts, int httpStallSeconds,
                       int smtpStallSeconds);

// Creates the database at the program's path with the settings row of a user who mails
// through `smtp` (login "user" / "secret", STARTTLS, from nadawca@firma.example) and whose
// passwords go through the QR window; `extra` columns are set on top. On failure it fails
// the running test and returns false.
bool saveOwnSmtpSettings(const SmtpFixture& smtp, const QList<QPair<QString, QVariant>>& extra = {});
