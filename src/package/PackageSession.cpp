/*
 * Keeps the package state shared with the builder: whether a built package is ready, its path,
 * record id, password and content list. Actions that would make a ready package stale go through
 * confirmStale, and each caller adds its own status line. build hands this session to a
 * PackageBuilder, which refills the content list through setFileContent and appendFileContent and
 * calls packageRecorded once the record is kept. shipped ends a ready package, and restored brings
 * one back.
 */
#include "package/PackageSession.h"

#include "model/FileList.h"
#include "model/PackageState.h"
#include "package/ArchiveName.h"
#include "package/PackageBuilder.h"
#include "package/Password.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/StatusReport.h"

namespace {

const QString kRebuildQuestion =
    QStringLiteral("Plik jest przygotowany do wysłania. Konieczne będzie ponowne utworzenie. Czy kontynować?");

// The package-state line, written right after a ready package was made stale.
const QString kStatusLine = QStringLiteral("Plik zostanie wygenerowany");

} // namespace

PackageSession::PackageSession(PackageState& state, Dialogs& dialogs, StatusReport& report)
    : m_state(state), m_dialogs(dialogs), m_report(report)
{
}

PackageDraft& PackageSession::draft()
{
    return m_state.draft;
}

bool PackageSession::isReady() const
{
    return m_state.g_file_is_ready;
}

// Returns false only when a package is ready and the user declines. Otherwise it clears the flag
// and returns true, asking nothing when no package was ready.
bool PackageSession::confirmStale(const QString& question)
{
    if (m_state.g_file_is_ready && !m_dialogs.question(question))
        return false;
    m_state.g_file_is_ready = false;
    return true;
}

bool PackageSession::mayAddByButton()
{
    if (!confirmStale(kRebuildQuestion))
        return false;
    m_report.addStatusLine(QStringLiteral("Konieczne ponowne wygenerowanie pliku archiwum"));
    return true;
}

bool PackageSession::mayAddPath()
{
    // Read before confirmStale clears the flag, so the line is written only when a ready package
    // was actually made stale. mayAddByButton writes its line every time.
    const bool wasReady = m_state.g_file_is_ready;
    if (!confirmStale(QStringLiteral("Plik archiwum jest już wygenerowany. Konieczne będzie ponowne "
                                     "wygenerowanie pliku. Czy chcesz dodać kolejne pliki do wysłania?")))
        return false;
    if (wasReady)
        m_report.addStatusLine(kStatusLine);
    return true;
}

bool PackageSession::clearList(FileList& files)
{
    // An empty list is left as it is, without any question.
    if (files.rows.isEmpty())
        return false;
    if (!m_dialogs.question(QStringLiteral("Czy na pewno wyczyścić listę?")))
        return false;
    // When a package is ready the user is asked twice. Declining either question keeps the list.
    if (!confirmStale(kRebuildQuestion))
        return false;
    // The pictures stay: a stored package keeps its whole picture list.
    files.rows.clear();
    files.focusedIndex = -1;
    m_report.addStatusLine(QStringLiteral("Lista plików wyczyszczona"));
    return true;
}

void PackageSession::removeRow(FileList& files, int row)
{
    if (row < 0 || row >= files.rows.size())
        return;
    files.rows.removeAt(row);
    // Keeps the focus on the same row: with focus 5, removing row 2 gives 4. Removing the focused
    // row gives -1, and a focus above the removed row stays.
    if (files.focusedIndex == row)
        files.focusedIndex = -1;
    else if (files.focusedIndex > row)
        --files.focusedIndex;
}

void PackageSession::hiddenNamesSwitched()
{
    m_state.g_file_is_ready = false;
}

bool PackageSession::mayChangeLocation()
{
    if (!m_state.g_file_is_ready)
        return true;
    // Unlike confirmStale, this always writes the status line once the user agrees.
    if (!m_dialogs.question(QStringLiteral("Plik archiwum jest gotowy do wysłania. Konieczne będzie ponowne "
                                           "wygenerowanie. Czy na pewnio zmienić nazwę?")))
        return false;
    m_state.g_file_is_ready = false;
    m_report.addStatusLine(kStatusLine);
    return true;
}

bool PackageSession::mayRenewPassword()
{
    return confirmStale(QStringLiteral("Wygeneroway plik posiada już wprowadzone hasło i nie został jeszcze "
                                       "wysłany. Czy na pewno wygenerować nowe hasło?"));
}

bool PackageSession::mayRenewName()
{
    return confirmStale(kRebuildQuestion);
}

bool PackageSession::mayRebuildForPreview()
{
    // Unlike the other checks, this leaves the ready flag set.
    return !m_state.g_file_is_ready ||
           m_dialogs.question(QStringLiteral("Plik jest już wygenerowany. Czy wygenerować ponownie?"));
}

bool PackageSession::mayClose()
{
    if (m_state.g_file_is_ready &&
        !m_dialogs.question(QStringLiteral("Plik jest gotowy do wysłania. Czy na pewno zamknąć program?")))
        return false;
    // The content list is cleared on every close that goes ahead, also when no package was ready.
    m_state.g_file_content.clear();
    return true;
}

void PackageSession::setPassword(const QString& password)
{
    m_state.g_current_password = password;
    emit passwordChanged();
}

void PackageSession::generatePassword()
{
    setPassword(pass_generate(m_state.draft.password));
}

void PackageSession::generateName()
{
    QString error;
    const QString name = generate_file_name(Paths::tempFolder(), &error, m_state.draft.location);
    // An empty name means generate_file_name failed. Its error text is shown and the location
    // stays as it was.
    if (name.isEmpty()) {
        m_dialogs.message(error);
        return;
    }
    m_state.draft.location = name;
    emit locationChanged();
}

void PackageSession::renewPassword()
{
    // The flag is cleared before the new password exists, so accepting always leaves the package
    // stale.
    if (mayRenewPassword())
        generatePassword();
}

void PackageSession::renewName()
{
    if (mayRenewName())
        generateName();
}

void PackageSession::setFileContent(const QStringList& content)
{
    m_state.g_file_content = content;
}

void PackageSession::appendFileContent(const QString& name)
{
    m_state.g_file_content.append(name);
}

bool PackageSession::build(const Settings& settings, FilesTable& files, const PackageSource& source, bool hideNames)
{
    PackageBuilder builder(settings, *this, files, m_dialogs, m_report);
    return builder.buildPackage(source, hideNames);
}

void PackageSession::packageRecorded(const QString& path, qint32 fileId)
{
    // The builder calls this only after the FILES row is written, so a ready package always has a
    // record id.
    m_state.g_file_is_ready = true;
    m_state.g_file_name = path;
    m_state.g_file_id = fileId;
}

void PackageSession::shipped()
{
    m_state.g_file_is_ready = false;
}

void PackageSession::restored(const QString& path, qint32 fileId, const QString& password, const QStringList& content)
{
    m_state.g_file_name = path;
    m_state.g_file_id = fileId;
    m_state.g_current_password = password;
    m_state.g_file_content = content;
    // Every field is replaced, the password included, before the package is marked ready.
    m_state.g_file_is_ready = true;
}
