/*
 * Maps failure codes from libcurl, SMTP replies, errno and the database engine onto a small set of
 * causes, and turns a cause into a Polish sentence of what happened and what to do. The from*
 * functions are independent classifiers that return None for anything they do not recognise.
 * sentence picks the text, and for the four network causes the per-peer helpers in the anonymous
 * namespace choose a remedy for the given server. explain joins that sentence with the library's
 * own detail, and CurlEasy::failureText chains fromCurl into it.
 */
#include "platform/ErrorCauses.h"

#include <QRegularExpression>

#include <curl/curl.h>
#include <ibase.h>

#include <cerrno>

// Only the codes listed map to a cause; every other CURLcode, CURLE_OK included, gives None, so
// the caller shows the detail alone.
ErrorCauses::Cause ErrorCauses::fromCurl(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        // A failed name lookup of either the host or the proxy counts as no network, since no
        // address was found to connect to.
        return Cause::NoNetwork;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        // These codes mean a host was found but the exchange did not complete: refused, timed out,
        // or cut while sending or receiving.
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
    // Matches only at the start of the reply: a three-digit code from 200 to 599, one optional
    // space or hyphen, then an optional enhanced code class.subject.detail with class 2, 4 or 5.
    // For "552 5.3.4 Message too big" the captures are 552, 5, 3 and 4.
    static const QRegularExpression form(
        QStringLiteral("^\\s*([2-5]\\d\\d)[ -]?(?:([245])\\.(\\d{1,3})\\.(\\d{1,3}))?"));
    const QRegularExpressionMatch match = form.match(reply);
    // A reply that does not begin, after blanks, with such a code gives None.
    if (!match.hasMatch())
        return Cause::None;
    const int code = match.captured(1).toInt();
    // The enhanced part keeps subject and detail without the class, so 4.3.4 and 5.3.4 are treated
    // alike; it is empty when no enhanced code follows.
    const QString enhanced = match.captured(2).isEmpty()
                                 ? QString()
                                 : match.captured(3) + QLatin1Char('.') + match.captured(4); // "3.4" of "5.3.4"
    // Enhanced codes tell a too large message (x.3.4, x.2.3) from a full mailbox (x.2.2),
    // which share the reply code 552.
    if (enhanced == QLatin1String("3.4") || enhanced == QLatin1String("2.3"))
        return Cause::TooLarge;
    // The enhanced check above runs first, so a 530 with 5.3.4 counts as too large. Here a 552
    // with enhanced 7.1, or with none at all, is still too large, while 2.2 is a full mailbox.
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

// Only these five errno values are recognised; anything else, zero included, gives None.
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

// Any one of the three permission codes anywhere in the list decides at once, before the system
// error is looked at, so a no-privilege code with ENOSPC still gives NoPermission. An empty list
// leaves the decision to fromErrno.
ErrorCauses::Cause ErrorCauses::fromEngine(const QList<qint64>& codes, int systemError)
{
    for (const qint64 code : codes) {
        if (code == isc_no_priv || code == isc_read_only_database || code == isc_lock_dir_access)
            return Cause::NoPermission;
    }
    // An I/O error of the engine carries the system's reason.
    return fromErrno(systemError);
}

namespace {

using Peer = ErrorCauses::Peer;

// Each helper returns the text for its peer; Peer::None, and any value outside the enum, breaks
// out of the switch to the general text that names no setting.
QString noNetwork(Peer peer)
{
    switch (peer) {
    case Peer::SmtpServer:
        return QStringLiteral("Brak połączenia z siecią albo nie znaleziono serwera SMTP o tej nazwie: sprawdź "
                              "połączenie z internetem i nazwę serwera SMTP w ustawieniach.");
    case Peer::SmsGateway:
        return QStringLiteral("Brak połączenia z siecią albo nie znaleziono bramki SMS o tej nazwie: sprawdź "
                              "połączenie z internetem i adres API bramki SMS w ustawieniach.");
    case Peer::Maker:
        return QStringLiteral("Brak połączenia z internetem albo serwer producenta programu jest nieosiągalny: "
                              "sprawdź połączenie z internetem i spróbuj ponownie.");
    case Peer::Cloud:
        return QStringLiteral("Brak połączenia z internetem albo chmura, do której trafiają pliki, jest "
                              "nieosiągalna: sprawdź połączenie z internetem i spróbuj ponownie.");
    case Peer::None:
        break;
    }
    return QStringLiteral("Brak połączenia z siecią albo nie znaleziono serwera o tej nazwie: sprawdź połączenie z "
                          "internetem i spróbuj ponownie.");
}

QString noConnection(Peer peer)
{
    switch (peer) {
    case Peer::SmtpServer:
        return QStringLiteral("Serwer SMTP nie przyjął połączenia albo nie odpowiedział na czas: sprawdź nazwę "
                              "serwera i port w ustawieniach, połączenie z internetem i zaporę sieciową, a potem "
                              "spróbuj ponownie.");
    case Peer::SmsGateway:
        return QStringLiteral("Bramka SMS nie przyjęła połączenia albo nie odpowiedziała na czas: sprawdź adres API "
                              "w ustawieniach, połączenie z internetem i zaporę sieciową, a potem spróbuj ponownie.");
    case Peer::Maker:
        return QStringLiteral("Serwer producenta programu nie przyjął połączenia albo nie odpowiedział na czas: "
                              "sprawdź połączenie z internetem i zaporę sieciową, a potem spróbuj ponownie później.");
    case Peer::Cloud:
        return QStringLiteral("Chmura, do której trafiają pliki, nie przyjęła połączenia albo nie odpowiedziała na "
                              "czas: sprawdź połączenie z internetem i zaporę sieciową, a potem spróbuj ponownie "
                              "później.");
    case Peer::None:
        break;
    }
    return QStringLiteral("Serwer nie przyjął połączenia albo nie odpowiedział na czas: sprawdź połączenie z "
                          "internetem i zaporę sieciową, a potem spróbuj ponownie.");
}

// A certificate that the settings' server lacks is its administrator's to mend; one that
// the program's own servers seem to lack means that something in between answers for them.
QString certificate(Peer peer)
{
    switch (peer) {
    case Peer::SmtpServer:
        return QStringLiteral("Certyfikat serwera SMTP nie jest zaufany: sprawdź nazwę serwera w ustawieniach oraz "
                              "datę i godzinę komputera; jeśli są dobre, serwer nie ma ważnego certyfikatu i trzeba "
                              "to zgłosić jego administratorowi.");
    case Peer::SmsGateway:
        return QStringLiteral("Certyfikat bramki SMS nie jest zaufany: sprawdź adres API w ustawieniach oraz datę i "
                              "godzinę komputera; jeśli są dobre, bramka nie ma ważnego certyfikatu i trzeba to "
                              "zgłosić jej dostawcy.");
    case Peer::Maker:
        return QStringLiteral("Certyfikat serwera producenta programu nie jest zaufany: sprawdź datę i godzinę "
                              "komputera; jeśli są dobre, połączenie przechwytuje inny serwer (na przykład filtr "
                              "sieci firmowej) i trzeba to zgłosić administratorowi sieci.");
    case Peer::Cloud:
        return QStringLiteral("Certyfikat chmury, do której trafiają pliki, nie jest zaufany: sprawdź datę i godzinę "
                              "komputera; jeśli są dobre, połączenie przechwytuje inny serwer (na przykład filtr "
                              "sieci firmowej) i trzeba to zgłosić administratorowi sieci.");
    case Peer::None:
        break;
    }
    return QStringLiteral("Certyfikat serwera nie jest zaufany: sprawdź datę i godzinę komputera; jeśli są dobre, "
                          "serwer nie ma ważnego certyfikatu albo połączenie przechwytuje inny serwer i trzeba to "
                          "zgłosić administratorowi.");
}

QString loginRefused(Peer peer)
{
    switch (peer) {
    case Peer::SmtpServer:
        return QStringLiteral("Serwer SMTP odrzucił logowanie: sprawdź login i hasło SMTP w ustawieniach.");
    case Peer::SmsGateway:
        return QStringLiteral("Bramka SMS odrzuciła logowanie: sprawdź adres API i ścieżkę wywołania w ustawieniach.");
    case Peer::Maker:
        return QStringLiteral("Serwer producenta programu odrzucił logowanie: ustawienia pobrane ze strony producenta "
                              "mogą być nieaktualne; sprawdź dostępność nowych wersji programu albo wybierz w "
                              "ustawieniach własny serwer.");
    case Peer::Cloud:
        return QStringLiteral("Chmura, do której trafiają pliki, odrzuciła logowanie: sprawdź dostępność nowych "
                              "wersji programu.");
    case Peer::None:
        break;
    }
    return QStringLiteral("Serwer odrzucił logowanie: sprawdź nazwę użytkownika i hasło.");
}

} // namespace

// Only the four network-related causes depend on the peer. TooLarge, DiskFull and NoPermission
// have one text each, and None yields an empty string.
QString ErrorCauses::sentence(Cause cause, Peer peer)
{
    switch (cause) {
    case Cause::None:
        break;
    case Cause::NoNetwork:
        return noNetwork(peer);
    case Cause::NoConnection:
        return noConnection(peer);
    case Cause::Certificate:
        return certificate(peer);
    case Cause::LoginRefused:
        return loginRefused(peer);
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
    // Reached for None and for any value outside the enum; this empty result is what explain tests
    // for.
    return QString();
}

// For NoPermission with the detail "Permission denied", the result is the permission sentence,
// then " Szczegóły: " and that detail. An empty detail gives the sentence alone, and None gives
// the detail unchanged, even when it is empty.
QString ErrorCauses::explain(Cause cause, const QString& detail, Peer peer)
{
    const QString said = sentence(cause, peer);
    if (said.isEmpty())
        return detail;
    return detail.isEmpty() ? said : said + QStringLiteral(" Szczegóły: ") + detail;
}
