#include "platform/ErrorCauses.h"

#include <QRegularExpression>

#include <curl/curl.h>
#include <ibase.h>

#include <cerrno>

ErrorCauses::Cause ErrorCauses::fromCurl(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Cause::NoNetwork;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return Cause::NoConnection;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
        return Cause::Certificate;
    case CURLE_LOGIN_DENIED:
        return Cause::LoginRefused;
    case CURLE_FILESIZE_EXCEEDED:
        return Cause::TooLarge;
    default:
        return Cause::None;
    }
}

ErrorCauses::Cause ErrorCauses::fromSmtpReply(const QString& reply)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([2-5]\\d\\d)[ -]?(?:([245])\\.(\\d{1,3})\\.(\\d{1,3}))?"));
    const QRegularExpressionMatch match = form.match(reply);
    if (!match.hasMatch())
        return Cause::None;
    const int code = match.captured(1).toInt();
    const QString enhanced = match.captured(2).isEmpty()
                                 ? QString()
                                 : match.captured(3) + QLatin1Char('.') + match.captured(4); // "3.4" of "5.3.4"
    // Enhanced codes tell a too large message (x.3.4, x.2.3) from a full mailbox (x.2.2),
    // which share the reply code 552.
    if (enhanced == QLatin1String("3.4") || enhanced == QLatin1String("2.3"))
        return Cause::TooLarge;
    switch (code) {
    case 530: // authentication required
    case 534: // mechanism too weak
    case 535: // credentials invalid
        return Cause::LoginRefused;
    case 552:
        return enhanced == QLatin1String("2.2") ? Cause::None : Cause::TooLarge;
    default:
        return Cause::None;
    }
}

ErrorCauses::Cause ErrorCauses::fromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Cause::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return Cause::NoPermission;
    default:
        return Cause::None;
    }
}

ErrorCauses::Cause ErrorCauses::fromEngine(const QList<qint64>& codes, int systemError)
{
    for (const qint64 code : codes) {
        if (code == isc_no_priv || code == isc_read_only_database || code == isc_lock_dir_access)
            return Cause::NoPermission;
    }
    // An I/O error of the engine carries the system's reason.
    return fromErrno(systemError);
}

QString ErrorCauses::sentence(Cause cause)
{
    switch (cause) {
    case Cause::None:
        break;
    case Cause::NoNetwork:
        return QStringLiteral("Brak połączenia z siecią albo nie znaleziono serwera o tej nazwie: sprawdź połączenie "
                              "z internetem i nazwę serwera w ustawieniach.");
    case Cause::NoConnection:
        return QStringLiteral("Serwer nie przyjął połączenia albo nie odpowiedział na czas: sprawdź nazwę serwera i "
                              "port w ustawieniach, połączenie z internetem i zaporę sieciową, a potem spróbuj "
                              "ponownie.");
    case Cause::Certificate:
        return QStringLiteral("Certyfikat serwera nie jest zaufany: sprawdź nazwę serwera w ustawieniach oraz datę i "
                              "godzinę komputera; jeśli są dobre, serwer nie ma ważnego certyfikatu i trzeba to "
                              "zgłosić jego administratorowi.");
    case Cause::LoginRefused:
        return QStringLiteral("Serwer odrzucił logowanie: sprawdź nazwę użytkownika i hasło w ustawieniach.");
    case Cause::TooLarge:
        return QStringLiteral("Wiadomość jest za duża dla serwera: wyślij plik jako link (opcja „umieść plik w chmurze "
                              "i dołącz link do niego”) albo zmniejsz w ustawieniach dopuszczalny rozmiar załącznika.");
    case Cause::DiskFull:
        return QStringLiteral("Brak wolnego miejsca na dysku: zwolnij miejsce albo wybierz folder na innym dysku i "
                              "spróbuj ponownie.");
    case Cause::NoPermission:
        return QStringLiteral("Brak uprawnień do zapisu w tym folderze lub pliku: nadaj swojemu kontu prawo zapisu "
                              "albo wybierz inny folder i spróbuj ponownie.");
    }
    return QString();
}

QString ErrorCauses::explain(Cause cause, const QString& detail)
{
    const QString said = sentence(cause);
    if (said.isEmpty())
        return detail;
    return detail.isEmpty() ? said : said + QStringLiteral(" Szczegóły: ") + detail;
}
