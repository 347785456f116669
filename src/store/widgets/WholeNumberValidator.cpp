/*
 * Accepts empty text and whole numbers that toInt can parse, with an optional leading sign. A lone
 * sign is Intermediate; any other character, or a value outside int such as 2147483648, is
 * Invalid.
 */
#include "store/widgets/WholeNumberValidator.h"

QValidator::State WholeNumberValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Acceptable;
    if (input == QLatin1String("-") || input == QLatin1String("+"))
        return Intermediate;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return Invalid;
    }
    bool ok = false;
    input.toInt(&ok);
    return ok ? Acceptable : Invalid;
}
