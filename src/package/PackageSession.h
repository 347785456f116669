#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct FileList;
struct PackageDraft;
struct PackageSource;
struct PackageState;
struct Settings;
class Dialogs;
class FilesTable;
class StatusReport;

// The package being prepared, and the one place that decides when a built archive no
// longer matches the sending page. A package is ready only once its FILES row is
// committed. While one is ready, each change of what it was built from asks first (its
// own question), clears g_file_is_ready on Yes and writes its own status line; a No
// changes nothing.
class PackageSession : public QObject
{
    Q_OBJECT

public:
    PackageSession(PackageState& state, Dialogs& dialogs, StatusReport& report);

    const PackageState& state() const { return m_state; }
    // The sending page writes the draft as the user edits it.
    PackageDraft& draft();
    bool isReady() const;

    // The add buttons ("Dodaj plik", "Dodaj folder", "Jako pliki"), after their dialog.
    // Writes its status line also when no package was ready.
    bool mayAddByButton();
    // One path dropped or named on the command line.
    bool mayAddPath();
    // "Wyczyść listę": asks whether to clear at all, then about a ready package; removes
    // the rows (the pictures stay). True when the list was cleared.
    bool clearList(FileList& files);
    // "Usuń": removes one row; never asks and leaves a ready package ready.
    void removeRow(FileList& files, int row);
    // The hidden-names option switched either way: no question, the package is stale.
    void hiddenNamesSwitched();
    // The archive location field changed. False on No: the caller puts the built
    // archive's path (g_file_name) back.
    bool mayChangeLocation();
    // A new password or a new archive name.
    bool mayRenewPassword();
    bool mayRenewName();
    // The preview: true when the package is to be built (none ready, or the user wants it again).
    bool mayRebuildForPreview();
    // Closing the program while a package is ready asks first.
    bool mayClose();

    void setPassword(const QString& password);

    // A new password under the draft's options, and a new default archive name in the
    // draft's place of the one in use. A name that cannot be made is told to the user.
    void generatePassword();
    void generateName();
    // The same once mayRenewPassword or mayRenewName allows it: the refresh buttons, and
    // the new package that follows a send.
    void renewPassword();
    void renewName();
    // The package's list of packed names, kept for the shipment; the build fills it.
    void setFileContent(const QStringList& content);
    void appendFileContent(const QString& name);

    // The package build of the send and the preview; true when the package is ready.
    bool build(const Settings& settings, FilesTable& files, const PackageSource& source, bool hideNames);

    // Called by the build once the package's FILES row is committed, and only then.
    void packageRecorded(const QString& path, qint32 fileId);

    // The package has been handed to its e-mail: it is no longer ready, and nothing is asked.
    void shipped();

    // An archived package, already recorded, made the current one again.
    void restored(const QString& path, qint32 fileId, const QString& password, const QStringList& content);

signals:
    // The password in force or the draft's archive location was replaced here, not by the page.
    void passwordChanged();
    void locationChanged();

private:
    // Asks `question` while a package is ready; on Yes (or none ready) clears the flag.
    bool confirmStale(const QString& question);

    PackageState& m_state;
    Dialogs& m_dialogs;
    StatusReport& m_report;
};
