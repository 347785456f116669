#pragma once

#include <QString>
#include <QStringList>

// The recipient fields of the sending page cut into entries, checked, normalised and
// masked. Pure text work: nothing here shows, writes or keeps anything.
//
// A field is cut at every "," and ";". Each piece before a separator is an entry, also an
// empty one; the piece after the last separator counts only when it is not empty.

// File recipients: true when every entry is a valid address. `list` receives the valid
// entries, trimmed, in the order typed.
bool split_email_addresses(const QString& text, QStringList& list);

// Password recipients: true when every entry is a usable phone number, an empty entry or a
// valid address. Numbers go to `phones` in canonical form, addresses to `emails`, trimmed.
bool split_phone_numbers_and_mail_addresses(const QString& to_phones_and_emails, QStringList& phones,
                                            QStringList& emails);

// Appends each number of `to_numbers` in canonical form ("+48" and nine digits, or ten
// digits) to `list`. True when no entry is refused; an empty entry passes without a number.
// `rodzaj` is the kind of number, always "K".
bool normalizephonenumber(const QString& to_numbers, const QString& rodzaj, QStringList& list);

// True when the text reads as a signed 32-bit integer: leading blanks, an optional sign and
// decimal digits, nothing after them.
bool IsInteger(const QString& text);

// True when the text is a valid e-mail address of at most 254 characters. Control characters
// are refused anywhere, also inside quotes: they would reach the SMTP commands.
bool ValidEmail(const QString& text);

// The numbers with all but their last two characters as "*", joined by ", ".
QString phones_tekst_to_stars(const QStringList& phones);

// The addresses with all but their first two and last two characters as "*", joined by ", ".
QString mail_tekst_to_stars(const QStringList& emails);

// The file recipients as a record keeps them: joined by "," in fewer than `width`
// characters. A list that does not fit keeps only the addresses that fit whole, followed by
// shortenedListMark(), so that no stored entry is a cut address.
QString recordedRecipientList(const QStringList& emails, int width);

// What ends a recorded list that lost recipients: "…", after a "," when addresses precede it.
// No valid address ends in it, and as an entry of its own it is refused by
// split_email_addresses, so a field holding it cannot be sent before the user completes it.
QString shortenedListMark();

// A recorded file recipient list as a resend restores it. `incomplete` tells whether
// recipients are missing: the list ends in the mark, or it fills all `width` characters,
// as lists recorded before the mark existed were cut there at any character; of such a
// list the last, possibly cut, entry is replaced by the mark.
QString restoredRecipientList(const QString& recorded, int width, bool& incomplete);
