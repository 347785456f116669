#pragma once

#include "model/PasswordOptions.h"

#include <QString>

// The characters a password is drawn from, in this order: the 49 letters without l, I and
// O; the digits when asked for; "lIO" when ambiguous characters are allowed; the blank and
// the 32 ASCII punctuation characters when special characters are asked for.
QString passwordAlphabet(bool cyfry, bool specjalne, bool niejednoznaczne);

// A password of PLen characters drawn uniformly from the alphabet by the system's random
// source. The first and the last character are never a blank, since stored passwords come
// back trimmed. Empty when PLen is below 1.
QString RandomPassword(int PLen, bool cyfry, bool specjalne, bool niejednoznaczne);

// A new package password under the password area's options.
QString pass_generate(const PasswordOptions& options);

// The length field's value: a number brought within 1..40, 1 for an empty text or one that
// is no number. The field shows the value read.
int readPasswordLength(const QString& text);

// length stars; empty when length is 0 or less.
QString generate_stars(int length);
