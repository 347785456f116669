#pragma once

#include <QString>
#include <functional>

class Dialogs;
class TDataModule1;

// The settings export file: every row of CONFIG as an SQL script (comment lines, a DELETE,
// one INSERT per row), sealed with the stored-data cipher and written as one Base64 line
// and CR LF. The window asks for the file name; this class does the rest. Problems with the
// file are told to the user through Dialogs; database errors that nobody expects (the file
// cannot be attached) are raised as PlatformError.
class SettingsExport
{
public:
    SettingsExport(Dialogs& dialogs, TDataModule1& dataModule);

    // Writes the committed CONFIG rows to fileName, asking first when the file exists.
    // The file is replaced only by a complete new one. False when the user declined the
    // overwrite or the file could not be written (the user has been told); no message
    // follows a successful export.
    bool exportTo(const QString& fileName);

    // Reads fileName, checks that its script holds nothing but the statements the export
    // writes, and runs them together in the write transaction: all are committed, or none.
    // Work already pending in the write transaction is committed before, so a failed import
    // takes nothing else with it. After the commit `reload` runs (the caller closes the
    // settings record and loads the settings again), then the success message shows.
    // False when the file was refused or a statement failed: the user has been told, and
    // the database is as it was.
    bool importFrom(const QString& fileName, const std::function<void()>& reload);

    // The script of the current CONFIG rows as the export enciphers it.
    QString script();

    // The messages of the import.
    static QString importedMessage();
    static QString importFailedMessage();

private:
    void refuse(const QString& reason);

    Dialogs& m_dialogs;
    TDataModule1& m_dataModule;
};
