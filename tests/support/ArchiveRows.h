#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class TDataModule1;

// Rows of the archive tables as the package build and the send write them, posted and
// committed through the data module, for the archive page's tests.
namespace ArchiveRows {

struct Package
{
    QString name;
    QString sourceFile;
    QString fileContent;             // source paths, each followed by CR LF
    QString password;                // in clear; stored enciphered
    std::optional<QByteArray> bytes; // unset: the package was not kept in the database
    QDateTime insertDate;
    QByteArray listViewStream;
    QByteArray listViewImages;
};

// The new FILES row's ID.
qint32 insertPackage(TDataModule1& db, const Package& package);
void insertEmail(TDataModule1& db, qint32 fileId, const QString& mailAddress, const QString& subject = {});
void insertSms(TDataModule1& db, qint32 fileId, const QString& phoneNumber);

// The stored-data cipher text of a password, as FILES.PASSWORD holds it.
QString enciphered(const QString& password);

} // namespace ArchiveRows
