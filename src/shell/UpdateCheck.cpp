/*
 * Checks for a newer program version and installs it. run fetches the update information file
 * through get_html_file, which downloads to a temporary file beside the destination and renames it
 * into place after a backup copy. sprawdz_uaktualnienie reads the version, compares it numerically
 * with g_wersja, logs the news and shows the link. When the update window is visible and the user
 * agrees, it fetches the setup program as a polled task and hands it to CreateProcessSimple.
 * m_limits is the state both downloads read, and startupCheck tightens it only for the length of
 * one run.
 */
#include "shell/UpdateCheck.h"

#include "BuildConfig.h"
#include "platform/Ansi.h"
#include "platform/Crypto.h"
#include "platform/Dialogs.h"
#include "platform/EventLog.h"
#include "platform/HttpClient.h"
#include "platform/KitTask.h"
#include "platform/Paths.h"
#include "platform/StatusReport.h"
#include "platform/TaskPolling.h"
#include "shell/SetupLauncher.h"
#include "shell/UpdateCheckHost.h"
#include "store/UpdateInfoFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSecureAddress(const QString& url)
{
    // An empty or relative address has an empty scheme and therefore counts as not secure.
    return QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The single section of the information file from which every value is read.
const QString updateSection = QStringLiteral("update");

QString fileInUseText()
{
    return QStringLiteral("Wystąpił błąd pobierania pliku (plik jest w użyciu)");
}

QString taskFailedText()
{
    return QStringLiteral("Zadanie pobierania pliku nie powiodło się: ");
}

std::filesystem::path fsPath(const QString& path)
{
    // encodeName gives the file name's local bytes, so a name that is not valid UTF-8 reaches the
    // filesystem unchanged.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The backup keeps the name and swaps the extension: velmora.ini -> velmora.oldini.
QString backupPath(const QString& destination)
{
    const QFileInfo info(destination);
    // completeBaseName keeps every dot but the last, so a.b.ini gives a.b.oldini in the same
    // folder.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".oldini");
}

bool convert(const QString& text, double& value)
{
    // A group separator would turn "1,001" into a thousand under an English locale.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    value = locale.toDouble(text, &ok);
    // Infinite and NaN results are refused, so every accepted version compares as an ordinary
    // number.
    return ok && std::isfinite(value);
}
} // namespace

UpdateCheck::UpdateCheck(UpdateCheckHost& host, StatusReport& status, EventLog& log, Dialogs& dialogs,
                         SetupLauncher& launcher)
    : UpdateCheck(host, status, log, dialogs, launcher, QStringLiteral(VELMORA_MAKER_HOST))
{
}

UpdateCheck::UpdateCheck(UpdateCheckHost& host, StatusReport& status, EventLog& log, Dialogs& dialogs,
                         SetupLauncher& launcher, const QString& makerHost)
    : m_host(host), m_status(status), m_log(log), m_dialogs(dialogs), m_launcher(launcher), m_makerHost(makerHost)
{
}

QString UpdateCheck::sourceUrl() const
{
    return QStringLiteral("https://") + m_makerHost + QStringLiteral("/update/velmora.txt");
}

UpdateCheck::Outcome UpdateCheck::run()
{
    const QString url = sourceUrl();
    const QString info_file = Paths::updateInfoPath();
    // This path has no extension yet; setupFilePath adds the one taken from the setup program's
    // url.
    const QString setup_file = Paths::tempFolder() + QStringLiteral("/setup_velmora");

    m_log.addEvent(QStringLiteral("Pobieranie informacji..."));
    // get_html_file has already logged why it failed.
    if (!get_html_file(url, info_file))
        return Outcome::Failed;
    return sprawdz_uaktualnienie(info_file, setup_file);
}

UpdateCheck::Outcome UpdateCheck::startupCheck()
{
    const DownloadLimits menuLimits = m_limits;
    // The guard puts the menu's limits back on every exit from this function, a thrown exception
    // included.
    const auto restore = qScopeGuard([&] { m_limits = menuLimits; });
    // A 30-second limit becomes 3, while a limit already below 3 is kept as it is.
    m_limits.infoFileDeadlineSeconds = qMin(m_limits.infoFileDeadlineSeconds, startupDeadlineSeconds);
    return run();
}

bool UpdateCheck::get_html_file(const QString& url, const QString& destination)
{
    const bool exists = QFileInfo::exists(destination);
    // A file that cannot be replaced is refused before any bytes are fetched.
    if (exists && IsFileInUse(destination)) {
        m_log.addEvent(fileInUseText());
        return false;
    }

    // The new copy arrives under a temporary name beside the old one, so that neither a
    // failed download nor a crash on the way can cost the copy in place.
    QTemporaryFile part(destination + QStringLiteral(".XXXXXX"));
    if (!part.open()) {
        logDownloadError(QStringLiteral("Nie można utworzyć pliku obok %1: %2").arg(destination, part.errorString()));
        return false;
    }
    // The file is closed so the client can write it by name. The QTemporaryFile object still
    // removes the part file on every early return.
    part.close();

    HttpClient::Options options = HttpClient::defaultOptions();
    options.peer = ErrorCauses::Peer::Maker;
    options.deadlineSeconds = m_limits.infoFileDeadlineSeconds;
    // The connection, handshake included, must not outlast the whole transfer's deadline.
    if (options.deadlineSeconds > 0)
        options.connectTimeoutSeconds = qMin(options.connectTimeoutSeconds, options.deadlineSeconds);
    options.maxBodyBytes = m_limits.infoFileMaxBytes;
    HttpClient client(options);
    if (!client.download(url, part.fileName())) {
        logDownloadError(client.lastErrorText());
        return false;
    }

    std::error_code error;
    if (exists) {
        // The backup is a courtesy; when it cannot be written the new copy still goes in.
        std::filesystem::copy_file(fsPath(destination), fsPath(backupPath(destination)),
                                   std::filesystem::copy_options::overwrite_existing, error);
    }
    // A rename with an error_code clears it on success, so a failed backup copy does not fail the
    // call. On POSIX the rename replaces the destination in one step.
    std::filesystem::rename(fsPath(part.fileName()), fsPath(destination), error);
    if (error) {
        logDownloadError(QStringLiteral("Nie można zastąpić pliku %1: %2")
                             .arg(destination, QString::fromLocal8Bit(error.message())));
        return false;
    }
    return true;
}

// Unlike get_html_file, this writes straight into destination, with no part file and no backup.
bool UpdateCheck::get_html_file_task(const QString& url, const QString& destination,
                                     const std::function<void(int)>& progress_bar)
{
    // A missing destination is not in use, so a first download goes ahead.
    if (IsFileInUse(destination)) {
        m_log.addEvent(fileInUseText());
        return false;
    }

    HttpClient::Options options = HttpClient::defaultOptions();
    options.peer = ErrorCauses::Peer::Maker;
    options.maxBodyBytes = m_limits.setupMaxBytes;
    HttpClient client(options);
    std::unique_ptr<KitTask> task = client.downloadAsync(url, destination);
    // When no task can even be made, the error goes to a dialog rather than the log.
    if (!task) {
        m_dialogs.message(client.lastErrorText());
        return false;
    }
    if (!task->Run()) {
        logDownloadError(task->lastErrorText());
        return false;
    }

    TaskPolling::wait(*task, progress_bar);
    // The final 100 is sent even if polling ended on a lower value, so the bar always finishes
    // full.
    if (progress_bar)
        progress_bar(100);

    if (task->statusInt() != KitTask::Completed) {
        m_log.addEvent(taskFailedText() + task->status());
        return false;
    }
    // A completed task can still report failure through its result, so both checks are needed.
    if (!task->resultBool()) {
        m_log.addEvent(taskFailedText() + task->status());
        m_log.addLine(task->resultErrorText());
        return false;
    }
    m_log.addLine(QStringLiteral("Pobrano plik"));
    return true;
}

UpdateCheck::Outcome UpdateCheck::sprawdz_uaktualnienie(const QString& info_file, const QString& setup_file)
{
    m_log.addEvent(QStringLiteral("Sprawdzanie, czy jest nowa wersja"));

    const UpdateInfoFile file(info_file);
    const QString version = file.value(updateSection, QStringLiteral("version"));
    // The info text is stored Base64-encoded; an absent key decodes to an empty text, and nothing
    // is logged for it.
    const QString info = base64decode(file.value(updateSection, QStringLiteral("info")));

    // A missing version means the file is not an update description at all.
    if (version.isEmpty()) {
        m_log.addEvent(QStringLiteral("Wystąpił błąd (pobrany plik nie jest poprawny)"));
        return Outcome::Failed;
    }
    // Example: a published 1.002 against our 1.001 goes on. A version text that converts to
    // neither form counts as 0, which is never newer, so the result is UpToDate.
    if (!(versionNumber(version) > versionNumber(QString::fromLatin1(g_wersja)))) {
        m_log.addEvent(QStringLiteral("Nie znaleziono nowej wersji programu"));
        return Outcome::UpToDate;
    }

    m_log.addEvent(QStringLiteral("Wersja ") + version + QStringLiteral(" jest dostępna"));
    if (!info.isEmpty()) {
        QStringList lines = info.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        // Text ending in a line break would otherwise log a trailing empty line.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast(); // the break that ends the last line opens no new one
        for (const QString& line : std::as_const(lines))
            m_log.addLine(line);
    }
    m_status.addStatusLine(QStringLiteral("Wersja ") + version + QStringLiteral(" programu jest dostępna"));
    // The link and the download take the setup program only over https: one fetched over
    // plain http could be swapped on the way and would then be run. A link to any other
    // kind of address is not offered at all.
    const QString linkUrl = file.value(updateSection, QStringLiteral("url"));
    if (QUrl(linkUrl).scheme().isEmpty() || isSecureAddress(linkUrl))
        m_host.showUpdateLink(linkUrl);

    // The window is raised only when hidden. The check below then decides whether to go on to the
    // offer.
    if (!m_host.isUpdateWindowVisible() && g_uaktualnienie_http_auto)
        m_host.showUpdateWindow();
    if (!m_host.isUpdateWindowVisible())
        return Outcome::Available;

    // An address the download would refuse is not offered: the user would say yes for nothing.
    if (!linkUrl.isEmpty() && !isSecureAddress(linkUrl)) {
        m_log.addEvent(QStringLiteral("Aktualizacja nie zostanie pobrana: adres programu instalacyjnego nie zaczyna "
                                      "się od https. Pobierz ją ze strony producenta."));
        m_log.addLine(linkUrl);
        return Outcome::Available;
    }
    if (!m_dialogs.updateOffer(QStringLiteral("Czy chcesz uruchomić aktualizację programu?"))) {
        m_host.closeUpdateWindow();
        return Outcome::Declined;
    }

    m_log.addEvent(QStringLiteral("Pobieranie pliku"));
    // The url is read afresh from the same file on disk.
    const QString url = UpdateInfoFile(info_file).value(updateSection, QStringLiteral("url"));
    if (!isSecureAddress(url)) {
        logDownloadError(QStringLiteral("Adres programu instalacyjnego nie zaczyna się od https: ") + url);
        return Outcome::Failed;
    }
    const QString setupPath = setupFilePath(setup_file, url);
    // The progress callback drives the update window's bar, whose maximum is 100.
    if (!get_html_file_task(url, setupPath, [this](int position) { m_host.setUpdateProgress(position); }))
        return Outcome::Failed;

    m_log.addEvent(QStringLiteral("Pobieranie zakończone sukcesem"));
    m_log.addEvent(QStringLiteral("Uruchamianie aktualizacji"));
    return startSetup(setupPath);
}

UpdateCheck::Outcome UpdateCheck::startSetup(const QString& setupPath)
{
    switch (CreateProcessSimple(setupPath, m_launcher)) {
    case SetupStart::Started:
        // The quit takes effect only after control returns to the event loop, so SetupStarted
        // still reaches the caller.
        m_host.quitApplication();
        return Outcome::SetupStarted;
    case SetupStart::WindowsProgram:
        // Ending now would leave the user with neither the old program nor a new one.
        m_log.addEvent(QStringLiteral("Nie można uruchomić tego pliku w tym systemie"));
        return Outcome::Failed;
    case SetupStart::Failed:
        m_log.addEvent(QStringLiteral("Nie udało się uruchomić aktualizacji"));
        return Outcome::Failed;
    }
    // Reached only by an enumerator value outside the three handled cases.
    return Outcome::Failed;
}

QString UpdateCheck::sprawdz_parametr(const QString& info_file, const QString& url, const QString& sekcja,
                                      const QString& parametr, bool pobierz_ini, bool skasuj_ini)
{
    // The shared lookup downloads through get_html_file, so its part file and backup rules apply
    // here too.
    return ::sprawdz_parametr(info_file, url, sekcja, parametr, pobierz_ini, skasuj_ini,
                              [this](const QString& from, const QString& to) { return get_html_file(from, to); });
}

void UpdateCheck::logDownloadError(const QString& errorText)
{
    m_log.addEvent(QStringLiteral("Wystąpił błąd pobierania pliku"));
    m_log.addLine(errorText);
}

double UpdateCheck::versionNumber(const QString& text)
{
    double value = 0;
    if (convert(text, value))
        return value;
    QString retry = text;
    // Only the first point is swapped: 1.001 is retried as 1,001, which the Polish locale reads as
    // 1.001.
    const qsizetype point = retry.indexOf(QLatin1Char('.'));
    if (point >= 0)
        retry[point] = QLatin1Char(',');
    if (convert(retry, value))
        return value;
    return 0;
}

QString UpdateCheck::setupFilePath(const QString& setup_file, const QString& url)
{
    // Only a plain extension is taken over from the maker's file name.
    static const QRegularExpression plainExtension(QStringLiteral("^\\.[A-Za-z0-9_-]{1,16}$"));
    const QString name = QUrl(url).fileName();
    // The last dot decides: for setup.tar.gz the candidate extension is .gz, and a name without a
    // dot has none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    // setup-2.exe keeps .exe. An extension with a space, or longer than 16 characters after the
    // dot, is dropped, leaving setup_file bare.
    return plainExtension.match(extension).hasMatch() ? setup_file + extension : setup_file;
}

bool IsFileInUse(const QString& FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
    struct stat status;
    // A file that cannot be stat-ed, for example a missing one, is not in use.
    if (::stat(name.constData(), &status) != 0)
        return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. Any failure to open for read and write counts as in use.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    ::close(fd);
    // The superuser opens read-only files for writing all the same; the permission bits
    // still say that the file is not to be replaced.
    return ::geteuid() == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

QString base64decode(const QString& tekst)
{
    // Decoding and encoding are inverse steps, so base64encode followed by base64decode gives back
    // any text that windows-1250 can hold.
    return Ansi::toUnicode(Crypto::fromBase64(tekst));
}

QString base64encode(const QString& tekst)
{
    return Crypto::toBase64(Ansi::fromUnicode(tekst));
}
