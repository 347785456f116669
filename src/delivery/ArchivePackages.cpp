#include "delivery/ArchivePackages.h"

#include "delivery/ArchivePassword.h"
#include "delivery/RecipientLists.h"
#include "package/PackageBuilder.h"
#include "platform/Dialogs.h"
#include "platform/FileOpener.h"
#include "platform/Paths.h"
#include "platform/ZipEntries.h"
#include "store/EmailsTable.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "store/SmsesTable.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString anotherReady = QStringLiteral("Inny plik jest przygotowany do wysłania");
const QString notArchived = QStringLiteral("Ten plik nie został zarchiwizowany w bazie danych programu");
const QString badName = QStringLiteral("Nazwa pliku zapisana w archiwum nie jest poprawną nazwą pliku: \"%1\"");
const QString writeFailed = QStringLiteral("Nie udało się zapisać pliku %1: %2");
const QString noPassword = QStringLiteral("Nie udało się odczytać hasła zarchiwizowanego pliku.");
const QString incompleteRecipients = QStringLiteral(
    "Lista odbiorców pliku zapisana w archiwum jest niepełna: była zbyt długa, by zapisać ją w całości. Znak „%1” na "
    "końcu pola odbiorców pliku oznacza brakujące adresy. Zastąp go nimi przed wysłaniem; do tego czasu plik nie "
    "zostanie wysłany.");
const QString incompletePasswordRecipients = QStringLiteral(
    "Adres odbiorcy hasła zapisany w archiwum był zbyt długi, by zapisać go w całości. Znak „%1” w polu odbiorców "
    "hasła oznacza brakujący adres. Zastąp go nim przed wysłaniem; do tego czasu plik nie zostanie wysłany.");

} // namespace

ArchivePackages::ArchivePackages(TDataModule1& dataModule, Dialogs& dialogs, FileOpener& opener)
    : m_dataModule(dataModule), m_dialogs(dialogs), m_opener(opener)
{
}

bool ArchivePackages::open(qint32 fileId)
{
    const std::optional<ArchiveQuery::Package> package = ArchiveQuery(m_dataModule).package(fileId);
    if (!package || !package->FILE) {
        m_dialogs.message(notArchived);
        return false;
    }
    const QString path = writeTemporary(*package);
    if (path.isEmpty())
        return false;
    m_opener.open(path);
    return true;
}

std::optional<ResendResult> ArchivePackages::resend(const ArchiveQuery::Row* row, bool packageReady)
{
    if (packageReady) {
        m_dialogs.message(anotherReady);
        return std::nullopt;
    }
    if (!row)
        return std::nullopt;
    const std::optional<ArchiveQuery::Package> package = ArchiveQuery(m_dataModule).package(row->FILE_ID);
    if (!package || !package->FILE) {
        m_dialogs.message(notArchived);
        return std::nullopt;
    }

    // Everything that can refuse is settled before the file is written.
    ResendResult result;
    if (!ArchivePassword::restore(package->PASSWORD, result.password)) {
        m_dialogs.message(noPassword);
        return std::nullopt;
    }
    if (package->LISTVIEW_STREAM) {
        // A damaged stream leaves the list without rows; the package itself is whole.
        LVLoadFromStream(result.files, *package->LISTVIEW_STREAM, true);
        ImagelistLoadImages(package->LISTVIEW_IMAGES, result.files.images);
    }

    result.fileName = writeTemporary(*package);
    if (result.fileName.isEmpty())
        return std::nullopt;

    QStringList entries;
    QString error;
    ZipEntries::list(result.fileName, entries, error); // an unreadable list counts as names shown
    result.fileContent = fileContent(package->FILE_CONTENT, entries, package->NAME);
    result.fileId = package->ID;
    bool incomplete = false;
    result.mailAddress = restoredRecipientList(row->MAIL_ADDRESS, EmailsTable::MAIL_ADDRESS_LENGTH, incomplete);
    if (incomplete)
        m_dialogs.message(incompleteRecipients.arg(shortenedListMark()));

    // An address that filled its column may have been cut there, and a cut address can be
    // someone else's: it gives way to the mark, which the send refuses until replaced.
    QStringList passwordRecipients = SmsesTable(m_dataModule).passwordRecipients(package->ID);
    bool addressCut = false;
    for (QString& recipient : passwordRecipients) {
        if (recipient.size() >= SmsesTable::PHONE_NUMBER_LENGTH && recipient.contains(QLatin1Char('@'))) {
            recipient = shortenedListMark();
            addressCut = true;
        }
    }
    passwordRecipients.removeDuplicates();
    result.phoneNumbers = passwordRecipients.join(QLatin1Char(','));
    if (addressCut)
        m_dialogs.message(incompletePasswordRecipients.arg(shortenedListMark()));
    return result;
}

QString ArchivePackages::temporaryName(const QString& NAME)
{
    const QString name = NAME.mid(NAME.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    return name;
}

QStringList ArchivePackages::fileContent(const QString& FILE_CONTENT, const QStringList& entries, const QString& NAME)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList names;
    for (const QString& line : FILE_CONTENT.split(lineBreak, Qt::SkipEmptyParts))
        names << PackageBuilder::lastPathElement(line);

    // A package of a single file that happens to bear the inner archive's name shows
    // that name in its list; only a hidden list lacks it.
    const QString inner = PackageBuilder::innerArchiveName(temporaryName(NAME));
    if (entries == QStringList{inner} && names != QStringList{inner})
        return {PackageBuilder::namesHiddenLine()};
    return names;
}

QString ArchivePackages::writeTemporary(const ArchiveQuery::Package& package)
{
    const QString name = temporaryName(package.NAME);
    if (name.isEmpty()) {
        m_dialogs.message(badName.arg(package.NAME));
        return QString();
    }
    const QString path = Paths::tempFolder() + QLatin1Char('/') + name;

    // Written whole under a temporary name and then put in place, so a failure leaves an
    // earlier file of that name as it was.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // The archive is the user's data: nobody else may read it.
        written = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                  file.write(*package.FILE) == package.FILE->size() && file.commit();
    }
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        m_dialogs.message(writeFailed.arg(path, reason));
        return QString();
    }
    return path;
}
