#pragma once

#include <QString>

#include <functional>

class Dialogs;
class EventLog;
class KitTask;
class SetupLauncher;
class StatusReport;
class UpdateCheckHost;

// The program's own version, compared with the one the maker publishes.
inline constexpr char g_wersja[] = "1.001";
// A newer version found while the update window is hidden brings the window up.
inline constexpr bool g_uaktualnienie_http_auto = true;

// The update check behind the update window: it fetches the update information file from
// the maker's site, logs each step, offers a newer version and starts its setup program.
// A newer version is also told on the sending page's status memo, through status.
// Everything runs on the window thread; the setup download runs as a task that is polled.
class UpdateCheck
{
public:
    // makerHost is the host of the maker's site; the build's own when not given.
    UpdateCheck(UpdateCheckHost& host, StatusReport& status, EventLog& log, Dialogs& dialogs, SetupLauncher& launcher);
    UpdateCheck(UpdateCheckHost& host, StatusReport& status, EventLog& log, Dialogs& dialogs, SetupLauncher& launcher,
                const QString& makerHost);

    // Bounds of the two downloads: the information file is fetched during the start-up and
    // must neither hold it for ever nor fill the memory; the setup program goes to its file.
    struct DownloadLimits
    {
        int infoFileDeadlineSeconds = 30;
        qint64 infoFileMaxBytes = 1024 * 1024;
        qint64 setupMaxBytes = qint64(1024) * 1024 * 1024;
    };
    void setDownloadLimits(const DownloadLimits& limits) { m_limits = limits; }
    const DownloadLimits& downloadLimits() const { return m_limits; }

    // How a check ended. Every failure has been logged by then.
    enum class Outcome {
        Failed,       // the information file or the setup program was not had, or would not start
        UpToDate,     // no newer version
        Available,    // a newer version is shown, but its setup program is not fetched
        Declined,     // the user said No to the offer
        SetupStarted, // the setup program runs and the program is ending
    };

    // The whole check: fetch the file next to the program, then compare and offer.
    Outcome run();

    // The start-up's check: the same, but the information file must arrive within
    // startupDeadlineSeconds or the start-up goes on with the file in place, the failure
    // logged as any other. The menu's check keeps the longer limits.
    static constexpr int startupDeadlineSeconds = 3;
    Outcome startupCheck();

    // Downloads url into destination. The file in place is replaced, and kept as the backup
    // (".oldini"), only once the new one has arrived whole; on failure it stays as it was.
    bool get_html_file(const QString& url, const QString& destination);

    // Downloads url into destination as a task, reporting the percentage to progress_bar.
    bool get_html_file_task(const QString& url, const QString& destination,
                            const std::function<void(int)>& progress_bar);

    // Reads the saved file, compares its version with ours and, for a newer one, offers it.
    // setup_file is the setup program's path without extension; the extension of the file
    // named by the update's url is added to it.
    Outcome sprawdz_uaktualnienie(const QString& info_file, const QString& setup_file);

    // One value of the update information file, downloading it first when pobierz_ini is set.
    QString sprawdz_parametr(const QString& info_file, const QString& url, const QString& sekcja,
                             const QString& parametr, bool pobierz_ini, bool skasuj_ini);

    QString sourceUrl() const;

    // A version text as a number under the user's locale: a "." is retried as ","; 0 when
    // neither converts.
    static double versionNumber(const QString& text);

    // The setup program's path for setup_file and the url it is downloaded from.
    static QString setupFilePath(const QString& setup_file, const QString& url);

private:
    void logDownloadError(const QString& errorText);
    Outcome startSetup(const QString& setupPath);

    UpdateCheckHost& m_host;
    StatusReport& m_status;
    EventLog& m_log;
    Dialogs& m_dialogs;
    SetupLauncher& m_launcher;
    QString m_makerHost;
    DownloadLimits m_limits;
};

// True when the file exists and cannot be opened for reading and writing. A file whose
// permissions forbid writing counts as in use also for the superuser.
bool IsFileInUse(const QString& FileName);

// The text behind lenient Base64 (characters outside the alphabet are skipped), read as
// windows-1250.
QString base64decode(const QString& tekst);

// The text's windows-1250 bytes as Base64 on one line.
QString base64encode(const QString& tekst);
