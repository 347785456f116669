/*
 * Every public function here deciphers the stored text through the one decipher() helper, which
 * leaves plain empty and returns false when the stored text is empty or the cipher fails. Each
 * then shapes the plain text for its use: stars or plain for the column, ends trimmed for the
 * clipboard, trailing blanks dropped for a resend.
 */
#include "delivery/ArchivePassword.h"

#include "package/Password.h"
#include "platform/TextTrim.h"
#include "store/TextCiphers.h"

namespace {

bool decipher(const QString& stored, QString& plain)
{
    plain.clear();
    if (stored.isEmpty())
        return false;
    TextCiphers ciphers;
    return ciphers.deszyfrowanie(stored, plain);
}

} // namespace

namespace ArchivePassword {

int starCount(int decipheredLength)
{
    if (decipheredLength <= 0)
        return 0;
    int half = decipheredLength / 2;
    // Only an odd length whose half is odd rounds up: 15 gives 7, then 8. 13 gives 6, which stays.
    if (decipheredLength % 2 != 0 && half % 2 != 0)
        ++half;
    return half;
}

QString columnText(const QString& stored, bool shown)
{
    QString plain;
    if (!decipher(stored, plain))
        return QString();
    return shown ? plain : generate_stars(starCount(int(plain.size())));
}

QString copyText(const QString& stored)
{
    QString plain;
    if (!decipher(stored, plain))
        return QString();
    return TextTrim::trimControls(plain);
}

bool restore(const QString& stored, QString& password)
{
    QString plain;
    if (!decipher(stored, plain))
        return false;
    qsizetype end = plain.size();
    while (end > 0 && plain.at(end - 1) == QLatin1Char(' '))
        --end;
    password = plain.left(end);
    return true;
}

} // namespace ArchivePassword
