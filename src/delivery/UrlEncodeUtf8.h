#pragma once

#include <QString>

// Percent-encodes a text as the maker's service reads it: letters, digits and
// - _ . ! * ~ \ ( ) stand as themselves, a blank becomes "+", every other character its
// UTF-8 bytes, each written "%" and two lower-case hexadecimal digits. Never fails.
QString fnstUrlEncodeUTF8(const QString& stInput);
