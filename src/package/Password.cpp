/*
 * Draws package passwords character by character from RandomSource and turns the length field's
 * text into a bounded length. pass_generate clamps the options' length and hands it to
 * RandomPassword, which builds its alphabet through passwordAlphabet.
 */
#include "package/Password.h"

#include "platform/RandomSource.h"

#include <QRegularExpression>

#include <algorithm>

QString passwordAlphabet(bool cyfry, bool specjalne, bool niejednoznaczne)
{
    QString alphabet = QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ");
    if (cyfry)
        alphabet += QStringLiteral("1234567890");
    if (niejednoznaczne)
        alphabet += QStringLiteral("lIO");
    if (specjalne)
        alphabet += QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    return alphabet;
}

QString RandomPassword(int PLen, bool cyfry, bool specjalne, bool niejednoznaczne)
{
    const QString alphabet = passwordAlphabet(cyfry, specjalne, niejednoznaczne);
    // The two ends draw from this copy without the blank; without special characters it is the
    // same as the alphabet.
    QString inner = alphabet;
    inner.remove(QLatin1Char(' '));

    RandomSource& random = RandomSource::instance();
    QString password;
    password.reserve(std::max(PLen, 0));
    for (int i = 0; i < PLen; ++i) {
        // For PLen 3, positions 0 and 2 come from inner and only position 1 can be a blank; for
        // PLen 1 the single character comes from inner.
        const QString& from = (i == 0 || i == PLen - 1) ? inner : alphabet;
        password += from.at(random.below(quint32(from.size())));
    }
    return password;
}

QString pass_generate(const PasswordOptions& options)
{
    const int length = std::clamp(options.length, PasswordOptions::minLength, PasswordOptions::maxLength);
    // The third switch allows ambiguous characters, the opposite of noSimilarChars.
    return RandomPassword(length, options.digits, options.specialChars, !options.noSimilarChars);
}

int readPasswordLength(const QString& text)
{
    // Leading zeros are skipped before the at most nine digits, so "007" reads 7 and toInt cannot
    // overflow; "-5" reads -5 and is raised to minLength.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)0*(\\d{1,9})\\s*$"));
    static const QRegularExpression longNumber(QStringLiteral("^\\s*\\+?\\d+\\s*$"));
    const QRegularExpressionMatch match = wholeNumber.match(text);
    if (match.hasMatch()) {
        const int value = match.captured(2).toInt() * (match.captured(1) == QLatin1String("-") ? -1 : 1);
        return std::clamp(value, PasswordOptions::minLength, PasswordOptions::maxLength);
    }
    // Past nine digits a positive number is over the bound all the same.
    return longNumber.match(text).hasMatch() ? PasswordOptions::maxLength : PasswordOptions::minLength;
}

QString generate_stars(int length)
{
    return length > 0 ? QString(length, QLatin1Char('*')) : QString();
}
