#pragma once

#include <QString>

// A database file of the embedded Firebird engine, reached by its path alone (no server).
// The path is handed to the engine as a parameter, never pasted into SQL, so any file
// name the file system allows works. Failures raise PlatformError with the engine's text.
class FirebirdFile
{
public:
    struct CreateOptions
    {
        QString user;
        QString password;
        int pageSize = 0; // 0: the engine's default
        int sqlDialect = 3;
        QString defaultCharacterSet; // empty: NONE
        QString defaultCollation;    // empty: the character set's own default
    };

    // Creates the file and detaches again. A creation that fails part way leaves no file.
    static void create(const QString& path, const CreateOptions& options);

    // Deletes the database file through the engine; nothing else may be attached to it.
    static void drop(const QString& path, const QString& user, const QString& password);

    // Readies the embedded engine of this process; call before the first attach.
    static void prepareEmbedded();
};
