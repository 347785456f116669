#pragma once

#include "delivery/ResendResult.h"
#include "store/ArchiveQuery.h"

#include <QString>
#include <QStringList>

#include <optional>

class Dialogs;
class FileOpener;
class TDataModule1;

// The archive page's two actions on a stored package: open it for the user, or make it
// the package to send again. Both fetch the bytes of that one FILES row and write them to
// the temporary folder under the package's file name, readable by the user alone. What
// stops them is told through Dialogs; database errors are raised as PlatformError.
class ArchivePackages
{
public:
    ArchivePackages(TDataModule1& dataModule, Dialogs& dialogs, FileOpener& opener);

    // Writes the package of that FILES row to the temporary folder and hands it to the
    // opener. False when nothing was opened.
    bool open(qint32 fileId);

    // Writes the package of the row's e-mail to the temporary folder and gives what the
    // sending page must take over. Refused while another package is ready; without a row
    // (null) nothing happens. Unset when refused or failed, and then nothing was written.
    // The recipients come back as the first send had them, each password recipient once;
    // where the record may lack some, the user is told and the field ends in the mark.
    std::optional<ResendResult> resend(const ArchiveQuery::Row* row, bool packageReady);

    // The name a stored package is written under: the last element of NAME, a path
    // recorded with backslashes included. Empty for a name that is no plain file name
    // (empty, "." or "..", holding "/" or a NUL).
    static QString temporaryName(const QString& NAME);

    // g_file_content of a stored package, as its build made it: the last path element of
    // each source path in FILE_CONTENT, or only "Nazwy plików zostały ukryte" when the
    // package's single entry is the inner archive that hides the names.
    static QStringList fileContent(const QString& FILE_CONTENT, const QStringList& entries, const QString& NAME);

private:
    // The package's path in the temporary folder, written; empty after a message.
    QString writeTemporary(const ArchiveQuery::Package& package);

    TDataModule1& m_dataModule;
    Dialogs& m_dialogs;
    FileOpener& m_opener;
};
