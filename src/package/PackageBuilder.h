#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct Settings;
struct FileList;
class Dialogs;
class FilesTable;
class PackageSession;
class StatusReport;
class ZipWriter;

// What a package is made from: the sending page's file list with its pictures, and the
// text of the archive location field.
struct PackageSource
{
    const FileList& files;
    QString archivePath;
    int screenWidth = 0; // the primary screen's width in pixels, for the stored pictures
};

// Turns the file list into the package file, a ZIP archive whose entries are encrypted
// with WinZip AES-256 under g_current_password, and records every package it builds as one
// FILES row. Failures are told to the user through Dialogs and leave the package state as
// it was; database errors are raised as PlatformError and reach the caller.
class PackageBuilder
{
public:
    PackageBuilder(const Settings& settings, PackageSession& session, FilesTable& files, Dialogs& dialogs,
                   StatusReport& report);

    // The package build of the send and the preview. With hideNames the list is packed
    // into a plain inner archive first, which the encrypted archive holds as its only entry;
    // the inner archive is made in a private temporary folder beside the package file and
    // removed afterwards.
    // True when the package is ready.
    bool buildPackage(const PackageSource& source, bool hideNames);

    // Builds the package file at source.archivePath. With specified_file empty the rows give
    // the entries; otherwise specified_file (the inner archive) is the only entry. On success
    // the FILES row is committed first, then the session marks the package ready and the
    // status line is appended. Folder rows are walked without following links out of them
    // (each skipped link gets a status line); a name holding a backslash refuses the build. When
    // the row cannot be written the archive is removed again.
    bool generate_encrypted_file(const PackageSource& source, const QString& specified_file);

    // Builds the plain inner archive at plik from the rows. Changes no package state.
    bool generate_unencrypted_file(const FileList& files, const QString& plik);

    // The inner archive's file name: the package file's name without its extension, then
    // "-.zip" ("abc1F.zip" gives "abc1F-.zip", "raport.2024.zip" "raport.2024-.zip").
    static QString innerArchiveName(const QString& archivePath);

    // What g_file_content lists for a package whose file names are hidden.
    static QString namesHiddenLine();

    // How g_file_content names a packed path: its last element, a file's or a folder's name,
    // also when a folder's path ends in a separator.
    static QString lastPathElement(QString path);

private:
    class FileColumn;

    // The file list and its pictures as the record keeps them.
    struct ListStreams
    {
        QByteArray view;
        QByteArray images;
    };

    void startAttempt();
    bool checkTarget(const FileList& files, const QString& path);
    bool appendRows(ZipWriter& zip, const FileList& files, bool addEntries, QStringList* sourcePaths);
    bool writeArchive(ZipWriter& zip, const FileColumn* fileColumn = nullptr);
    qint32 writeRecord(const PackageSource& source, const QStringList& sourcePaths, const ListStreams& lists,
                       const QString& sha1, qint64 size, FileColumn* fileColumn);

    const Settings& m_settings;
    PackageSession& m_session;
    FilesTable& m_files;
    Dialogs& m_dialogs;
    StatusReport& m_report;
};
