/*
 * Data-driven Qt tests that pin down how the recipient helpers parse, validate and mask their
 * input. They cover splitting file-recipient and password-recipient text, putting phone numbers
 * into canonical form, checking integers and e-mail addresses, and starring lists for display.
 * Each `_data` slot builds a table of rows, and its twin slot fetches one row at a time, calls the
 * helper and compares both the returned flag and the list it filled. A row therefore fixes what is
 * still collected after a failure as well as the verdict itself.
 */
#include "delivery/RecipientLists.h"
#include "support/TestMain.h"

class TestRecipients : public QObject
{
    Q_OBJECT

private slots:
    // Rows for split_email_addresses. Commas or semicolons separate entries, and blanks, tabs and
    // CR LF around an entry are trimmed. A single bare trailing comma is accepted, while the rows
    // below expect any other empty entry to make the result false.
    void fileRecipients_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two, comma and blank") << "anna@firma.pl, jan.kowalski@example.com" << true
                                              << QStringList{"anna@firma.pl", "jan.kowalski@example.com"};
        QTest::newRow("semicolon") << "a@b.pl;c@d.pl" << true << QStringList{"a@b.pl", "c@d.pl"};
        QTest::newRow("comma at the very end") << "a@b.pl," << true << QStringList{"a@b.pl"};
        QTest::newRow("trimmed of tabs and line breaks") << "\t a@b.pl \r\n" << true << QStringList{"a@b.pl"};
        // A failing text still yields every good entry, so the verdict and the collected list are
        // judged independently.
        QTest::newRow("doubled separator") << "a@b.pl,,c@d.pl" << false << QStringList{"a@b.pl", "c@d.pl"};
        QTest::newRow("separator at the start") << ",a@b.pl" << false << QStringList{"a@b.pl"};
        QTest::newRow("separator and blank at the end") << "a@b.pl, " << false << QStringList{"a@b.pl"};
        QTest::newRow("one bad entry, the rest still examined") << "zly adres;a@b.pl" << false << QStringList{"a@b.pl"};
        // 250 characters plus "@firma.pl" makes 259, above the 254 that the address rows accept,
        // so only the second entry is collected.
        QTest::newRow("an address over 254 characters")
            << QString(250, 'a') + "@firma.pl;a@b.pl" << false << QStringList{"a@b.pl"};
        // Empty text is valid and leaves the list empty.
        QTest::newRow("empty") << "" << true << QStringList{};
    }

    void fileRecipients()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QStringList, entries);
        QStringList list;
        // The list starts empty here, so the comparison shows exactly what the helper appended.
        QCOMPARE(split_email_addresses(text, list), valid);
        QCOMPARE(list, entries);
    }

    // Rows for split_phone_numbers_and_mail_addresses, which sorts entries into canonical phone
    // numbers and addresses. Unlike split_email_addresses, empty entries keep the result true:
    // doubled, leading or trailing separators, or nothing but separators.
    void passwordRecipients_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QStringList>("emails");
        // Blanks inside the number are dropped and nine digits gain +48, the same forms the
        // phoneNumbers rows expect.
        QTest::newRow("number in groups, then an address")
            << "600 700 800; anna@firma.pl" << true << QStringList{"+48600700800"} << QStringList{"anna@firma.pl"};
        QTest::newRow("doubled separator")
            << "a@b.pl,,c@d.pl" << true << QStringList{} << QStringList{"a@b.pl", "c@d.pl"};
        QTest::newRow("separator at the start") << ",a@b.pl" << true << QStringList{} << QStringList{"a@b.pl"};
        QTest::newRow("separator and blank at the end") << "a@b.pl, " << true << QStringList{} << QStringList{"a@b.pl"};
        QTest::newRow("blanks and separators only") << " ; , ;" << true << QStringList{} << QStringList{};
        QTest::newRow("five digits") << "12345" << false << QStringList{} << QStringList{};
        // One bad entry makes the result false, but the good number and address after it are still
        // collected.
        QTest::newRow("a bad entry does not stop the others")
            << "12345, +48 600-700-800, x@y.pl" << false << QStringList{"+48600700800"} << QStringList{"x@y.pl"};
        QTest::newRow("an address over 254 characters")
            << QString(250, 'a') + "@firma.pl, 600 700 800" << false << QStringList{"+48600700800"} << QStringList{};
        // Entries already in canonical form come back unchanged, so feeding a result back in gives
        // the same lists.
        QTest::newRow("canonical forms again")
            << "+48600700800,1234567890" << true << QStringList{"+48600700800", "1234567890"} << QStringList{};
    }

    void passwordRecipients()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QStringList, phones);
        QFETCH(QStringList, emails);
        QStringList phoneList;
        QStringList emailList;
        // Both output lists start empty, and each row expects its entries in the order they appear
        // in the text.
        QCOMPARE(split_phone_numbers_and_mail_addresses(text, phoneList, emailList), valid);
        QCOMPARE(phoneList, phones);
        QCOMPARE(emailList, emails);
    }

    // Rows for normalizephonenumber. Nine digits, or nine digits after +48, after 48 or after one
    // leading 0, all become +48 followed by nine digits. Ten digits are kept as written if they
    // fit a signed 32-bit integer. Some refusals only skip the entry, while others empty the whole
    // list, as the last rows show.
    void phoneNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("nine digits") << "600700800" << true << QStringList{"+48600700800"};
        QTest::newRow("+48, blank, groups joined by -") << "+48 600-700-800" << true << QStringList{"+48600700800"};
        QTest::newRow("48 and nine digits") << "48600700800" << true << QStringList{"+48600700800"};
        QTest::newRow("leading zero") << "0600700800" << true << QStringList{"+48600700800"};
        QTest::newRow("ten digits kept") << "1234567890" << true << QStringList{"1234567890"};
        QTest::newRow("largest ten digits") << "2147483647" << true << QStringList{"2147483647"};
        QTest::newRow("canonical Polish is a fixed point") << "+48600700800" << true << QStringList{"+48600700800"};
        // Nine digits starting 58 are refused, and the last row shows that this refusal ends
        // processing of the whole text.
        QTest::newRow("nine digits with 58") << "580700800" << false << QStringList{};
        // 2147483648 is one above the signed 32-bit maximum, so ten-digit numbers are bounded by
        // that range and not by length alone.
        QTest::newRow("one above the 32-bit range") << "2147483648" << false << QStringList{};
        // A 00 prefix is not stripped, so these thirteen digits fail.
        QTest::newRow("00 48 and nine digits") << "0048600700800" << false << QStringList{};
        QTest::newRow("foreign number with country code") << "+420600700800" << false << QStringList{};
        QTest::newRow("five digits") << "12345" << false << QStringList{};
        QTest::newRow("48 and seven digits") << "481234567" << false << QStringList{};
        QTest::newRow("48 alone") << "48" << false << QStringList{};
        QTest::newRow("an address") << "a@b.pl" << false << QStringList{};
        QTest::newRow("empty text") << "" << true << QStringList{};
        // An empty entry between numbers is skipped without changing the verdict.
        QTest::newRow("empty entry passes")
            << "600700800,,700800900" << true << QStringList{"+48600700800", "+48700800900"};
        // A too-short entry only marks the result false, and later numbers are still taken. By
        // contrast, "abc" and the 58 prefix leave the list empty.
        QTest::newRow("short entry refused, the next still taken")
            << "12345,700800900" << false << QStringList{"+48700800900"};
        QTest::newRow("not a number stops at once") << "abc,700800900" << false << QStringList{};
        QTest::newRow("58 stops at once") << "580700800,700800900" << false << QStringList{};
    }

    void phoneNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QStringList, numbers);
        QStringList list;
        // Every row passes the literal "K" as the second argument.
        QCOMPARE(normalizephonenumber(text, QStringLiteral("K"), list), valid);
        QCOMPARE(list, numbers);
    }

    // Rows for IsInteger. The accepted range is the signed 32-bit one, from -2147483648 to
    // 2147483647, with optional leading blanks, a sign and leading zeros. Trailing blanks, empty
    // text, a lone sign, hex and letters are refused.
    void integer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("largest") << "2147483647" << true;
        QTest::newRow("one above") << "2147483648" << false;
        QTest::newRow("smallest") << "-2147483648" << true;
        QTest::newRow("one below") << "-2147483649" << false;
        QTest::newRow("leading blanks and plus") << "  +12" << true;
        QTest::newRow("leading zeros") << "0000000000012" << true;
        QTest::newRow("trailing blank") << "12 " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("lone sign") << "-" << false;
        QTest::newRow("hex") << "0x1F" << false;
        QTest::newRow("letter") << "12a" << false;
        // U+0662 is a digit to Unicode but not an ASCII digit, and the row expects it to be
        // refused.
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("1\u0662") << false;
    }

    void integer()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsInteger(text), valid);
    }

    // Rows for ValidEmail. The local part is dot-joined atoms or quoted strings. The domain needs
    // at least two labels; no label may start or end with a hyphen, and a label may hold digits
    // but not start with one. The whole address may be at most 254 characters.
    void address_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("one letter each") << "a@b.c" << true;
        QTest::newRow("dotted local part") << "jan.maria.kowalski@firma.pl" << true;
        QTest::newRow("hyphens in labels") << "a@moja--firma.co-op.pl" << true;
        QTest::newRow("quoted local part with blank") << "\"jan kowalski\"@firma.pl" << true;
        // The C++ literal yields "jan\"x" inside quotes: a backslash escapes the quote within a
        // quoted local part.
        QTest::newRow("quoted pair") << "\"jan\\\"x\"@firma.pl" << true;
        QTest::newRow("quoted and atom joined by dot") << "\"jan\".kowalski@firma.pl" << true;
        QTest::newRow("atom punctuation") << "a+b_c!#$%&'*=?^`{|}~@firma.pl" << true;
        QTest::newRow("o with acute") << QString::fromUtf8("zaj\u00f3c@firma.pl") << true;
        // U+00F3 passes while U+0105 fails, so only some non-ASCII letters are accepted.
        QTest::newRow("a with ogonek") << QString::fromUtf8("zaj\u0105c@firma.pl") << false;
        QTest::newRow("digits in later labels") << "a@b.pl2" << true;
        QTest::newRow("domain of one label") << "a@localhost" << false;
        QTest::newRow("domain ends with a dot") << "a@firma.pl." << false;
        QTest::newRow("label begins with hyphen") << "a@-firma.pl" << false;
        QTest::newRow("label ends with hyphen") << "a@firma-.pl" << false;
        QTest::newRow("label begins with digit") << "a@1firma.pl" << false;
        QTest::newRow("two dots in local part") << "a..b@firma.pl" << false;
        QTest::newRow("two dots in domain") << "a@firma..pl" << false;
        QTest::newRow("local part begins with dot") << ".a@firma.pl" << false;
        QTest::newRow("local part ends with dot") << "a.@firma.pl" << false;
        QTest::newRow("blank outside quotes") << "jan kowalski@firma.pl" << false;
        QTest::newRow("no at sign") << "firma.pl" << false;
        QTest::newRow("two at signs") << "a@b@firma.pl" << false;
        QTest::newRow("empty") << "" << false;
        // Control characters are refused even inside quotes or after a backslash: CR, LF, NUL, DEL
        // and tab each make the address fail.
        QTest::newRow("CR LF inside quotes") << "\"a\r\nRCPT TO:<x@y.pl>\"@firma.pl" << false;
        QTest::newRow("LF inside quotes") << "\"a\nb\"@firma.pl" << false;
        QTest::newRow("CR after backslash") << "\"a\\\rb\"@firma.pl" << false;
        QTest::newRow("NUL inside quotes") << QStringLiteral("\"a") + QChar(0) + QStringLiteral("\"@firma.pl") << false;
        QTest::newRow("DEL inside quotes") << "\"a\x7f\"@firma.pl" << false;
        QTest::newRow("tab inside quotes") << "\"a\tb\"@firma.pl" << false;
        // 64 + "@" + 185 + ".pl" = 253 and 254 characters pass, 255 does not.
        QTest::newRow("253 characters") << QString(64, 'a') + "@" + QString(185, 'b') + ".pl" << true;
        QTest::newRow("254 characters") << QString(64, 'a') + "@" + QString(186, 'b') + ".pl" << true;
        QTest::newRow("255 characters") << QString(64, 'a') + "@" + QString(187, 'b') + ".pl" << false;
        // A local part this long is refused by the length bound as well.
        QTest::newRow("170 000 characters") << QString(170000, 'a') + "@firma.pl" << false;
    }

    void address()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ValidEmail(text), valid);
    }

    // Rows for phones_tekst_to_stars and mail_tekst_to_stars, which join the masked entries with
    // ", ". A phone entry keeps its last two characters and stars the rest, so "+48600700800" (12
    // characters) becomes 10 stars and "00". Entries of one or two characters stay whole.
    void masks_data()
    {
        QTest::addColumn<bool>("phones");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("masked");
        QTest::newRow("one Polish number") << true << QStringList{"+48600700800"} << "**********00";
        QTest::newRow("two numbers") << true << QStringList{"+48600700812", "1234567890"} << "**********12, ********90";
        QTest::newRow("short phone entries stay whole") << true << QStringList{"7", "12", "123"} << "7, 12, *23";
        QTest::newRow("no numbers") << true << QStringList{} << "";
        QTest::newRow("eight-character address") << false << QStringList{"ab@cd.pl"} << "ab****pl";
        QTest::newRow("two addresses") << false << QStringList{"anna@firma.pl", "x@y.pl"} << "an*********pl, x@**pl";
        QTest::newRow("short addresses stay whole")
            << false << QStringList{"abcd", "abc", "abcde"} << "abcd, abc, ab*de";
        QTest::newRow("no addresses") << false << QStringList{} << "";
    }

    void masks()
    {
        QFETCH(bool, phones);
        QFETCH(QStringList, entries);
        QFETCH(QString, masked);
        // The copy lets the last check show that the masking function leaves the list it is given
        // unchanged.
        const QStringList before = entries;
        QCOMPARE(phones ? phones_tekst_to_stars(entries) : mail_tekst_to_stars(entries), masked);
        QCOMPARE(entries, before);
    }
};

// The .moc include follows because a Q_OBJECT class is declared inside this .cpp file.
VELMORA_TEST_MAIN(TestRecipients)
#include "tst_recipients.moc"
