#pragma once

#include <QString>

// The stored package passwords as the archive page shows and hands them back. A stored
// password is the stored-data cipher text, which deciphers with the blanks of its padding
// still at the end.
namespace ArchivePassword {

// The stars that mask a deciphered text of that length: half the length, halves rounded
// to even (16 gives 8, 15 gives 8, 13 gives 6, 1 gives 0).
int starCount(int decipheredLength);

// The password column's text: the deciphered text as it comes (padding kept) when shown,
// else its stars. Empty when the stored text is empty or does not decipher.
QString columnText(const QString& stored, bool shown);

// What the copy puts on the clipboard: deciphered, blanks and control characters trimmed
// from both ends. Empty when it does not decipher.
QString copyText(const QString& stored);

// The package's password for a resend: deciphered, the padding blanks at its end removed
// and nothing else, as the generated passwords never end in a blank. False when the stored
// text does not decipher.
bool restore(const QString& stored, QString& password);

} // namespace ArchivePassword
