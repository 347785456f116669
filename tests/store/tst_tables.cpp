/*
 * Writes rows through EmailsTable, SmsesTable and FilesTable into new Firebird databases and reads
 * them back. Most reads go through the isql tool after the program's connections are closed. Each
 * test keeps TDataModule1 and the table objects in an inner block so those connections end before
 * the outside read. Checks cover column values and NULLs, the cutting and replacing of values that
 * do not fit, the sealed password and optional archive of a FILES row, and that no write
 * transaction stays open after an insert.
 */
#include "platform/EventLog.h"
#include "store/EmailsTable.h"
#include "store/FilesTable.h"
#include "store/SmsesTable.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"
#include "support/Isql.h"
#include "support/TestDatabases.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

// The table classes post their rows and commit them: another attachment sees them as soon
// as the program's connections are closed.
class TestTables : public QObject
{
    Q_OBJECT

private:
    // Hands each test a new database path from newDatabase and paths for side files from filePath.
    TestDatabases m_databases;

private slots:
    // No test can run without the databases, so an invalid set stops the whole case here.
    void initTestCase() { QVERIFY(m_databases.isValid()); }

    void emailsRowsAreCommittedWithTheirColumns()
    {
        const QString path = m_databases.newDatabase();
        const QDateTime sent(QDate(2026, 3, 14), QTime(9, 26, 53));
        {
            MemoryEventLog log;
            TDataModule1 module(log);
            module.setDatabase(path);
            EmailsTable emails(module);

            EmailRecord failed;
            failed.mailAddress = QStringLiteral("anna@example.com,jan@example.com");
            failed.sendDate = sent;
            failed.body = QStringLiteral("Treść z żółwiem\r\nLink: https://example.com/x");
            failed.subject = QStringLiteral("Plik dla Łucji");
            failed.error = QStringLiteral("550 odrzucono");
            failed.fileId = 42;
            failed.mailMethod = 3;
            // insert returns the new row's ID, 1 and then 2 in a new database.
            QCOMPARE(emails.insert(failed), 1);
            // With no write transaction left open the row is already committed.
            QVERIFY(!module.writeTransactionActive());

            EmailRecord sentWell = failed;
            // An empty error is stored as NULL, which the third check expects as "<null>".
            sentWell.error = QStringLiteral("");
            sentWell.mailMethod = 4;
            QCOMPARE(emails.insert(sentWell), 2);
        }

        // Columns are joined with "|" so each row reads as one text; COALESCE shows NULL as
        // "<null>", and WORKSTATION and MAIL_MIME are never set here.
        const QStringList rows = Isql::query(
            path, QStringLiteral("SELECT ID || '|' || MAIL_ADDRESS || '|' || SEND_DATE || '|' || BODY || '|' || "
                                 "SUBJECT || '|' || COALESCE(ERROR, '<null>') || '|' || FILE_ID || '|' || "
                                 "MAIL_METHOD || '|' || COALESCE(WORKSTATION, '<null>') || '|' || "
                                 "COALESCE(MAIL_MIME, '<null>') FROM EMAILS ORDER BY ID;"));
        // isql folds the body's line break into the row's lines; compare what matters.
        const QString joined = rows.join(QLatin1Char('\n'));
        QVERIFY2(joined.contains(QStringLiteral("1|anna@example.com,jan@example.com|2026-03-14 09:26:53")),
                 qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("|Plik dla Łucji|550 odrzucono|42|3|<null>|<null>")),
                 qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("|Plik dla Łucji|<null>|42|4|<null>|<null>")), qPrintable(joined));
        QVERIFY2(joined.contains(QStringLiteral("Treść z żółwiem")), qPrintable(joined));
    }

    // A shipment has gone out by the time its rows are written: values too long for their
    // columns, or with characters the code page lacks, are cut and replaced, not refused.
    void rowsOfASentShipmentFitTheirColumns()
    {
        const QString path = m_databases.newDatabase();
        // 312 characters, longer than the column takes.
        const QString longAddress = QString(300, QLatin1Char('a')) + QStringLiteral("@example.com");
        {
            MemoryEventLog log;
            TDataModule1 module(log);
            module.setDatabase(path);
            EmailRecord record;
            record.mailAddress = longAddress;
            record.subject = QStringLiteral("Привет ") + QString(300, QLatin1Char('s'));
            record.body = QStringLiteral("b");
            record.fileId = 1;
            record.mailMethod = 3;
            // The insert must not fail, however long the values are.
            EmailsTable(module).insert(record);

            SmsesTable::Row row;
            row.PHONE_NUMBER = QString(60, QLatin1Char('7'));
            row.FILE_ID = 1;
            SmsesTable(module).insertRows({row});
        }
        const QStringList emails = Isql::query(
            path, QStringLiteral("SELECT CHAR_LENGTH(MAIL_ADDRESS) || '|' || CHAR_LENGTH(SUBJECT) || '|' || "
                                 "LEFT(SUBJECT, 8) FROM EMAILS;"));
        // Address and subject are both cut to 255 characters. LEFT(SUBJECT, 8) takes the six
        // Cyrillic letters, each replaced by "?", then the blank and the first "s".
        QVERIFY2(emails.join(QLatin1Char('\n')).contains(QStringLiteral("255|255|?????? s")),
                 qPrintable(emails.join('\n')));
        const QStringList smses = Isql::query(path, QStringLiteral("SELECT CHAR_LENGTH(PHONE_NUMBER) FROM SMSES;"));
        // The 60-digit number is cut to 50 characters.
        QVERIFY2(smses.join(QLatin1Char('\n')).contains(QStringLiteral("50")), qPrintable(smses.join('\n')));
    }

    void filesRowKeepsThePasswordSealedAndTheArchiveOnlyWhenGiven_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("archive kept") << true;
        QTest::newRow("archive not kept") << false;
    }

    void filesRowKeepsThePasswordSealedAndTheArchiveOnlyWhenGiven()
    {
        QFETCH(bool, withFile);
        const QString path = m_databases.newDatabase();
        // The explicit length keeps the bytes after the NUL, which a plain C string would lose.
        const QByteArray archive("PK\x03\x04 bytes\x00\xff", 12); // twelve bytes, the NUL among them
        qint32 id = 0;
        QString stored;
        {
            MemoryEventLog log;
            TDataModule1 module(log);
            module.setDatabase(path);
            FileRecord record;
            record.name = QStringLiteral("paczka.zip");
            record.sourceFile = QStringLiteral("/tmp/paczka.zip");
            record.size = archive.size();
            record.sha1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
            record.fileContent = QStringLiteral("/home/jan/a.txt\r\n");
            record.password = QStringLiteral("Hasło+1");
            record.listViewStream = QByteArray("\x01\x02", 2);
            // Only in the first row is an archive written to disk and named in fileSource;
            // otherwise the FILE column stays NULL.
            if (withFile) {
                record.fileSource = m_databases.filePath(QStringLiteral("paczka.zip"));
                QFile file(record.fileSource);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size());
            }
            id = FilesTable(module).insert(record);
            QCOMPARE(id, 1);
            QVERIFY(!module.writeTransactionActive());

            // Read through the module's own transaction while it is still open, to see the stored
            // form of the password and the blob.
            QSqlQuery query(module.default_trans());
            QVERIFY(query.exec(QStringLiteral("SELECT \"PASSWORD\", \"FILE\", NAME FROM FILES WHERE ID = %1").arg(id)));
            QVERIFY(query.next());
            stored = query.value(0).toString();
            QCOMPARE(query.value(1).isNull(), !withFile);
            if (withFile)
                QCOMPARE(query.value(1).toByteArray(), archive);
            QCOMPARE(query.value(2).toString(), QStringLiteral("paczka.zip"));
        }
        // The password is never stored in the clear, yet TextCiphers opens it again; it is trimmed
        // because deciphering keeps the blank padding.
        QVERIFY(stored != QStringLiteral("Hasło+1"));
        QString opened;
        QVERIFY(TextCiphers().deszyfrowanie(stored, opened));
        QCOMPARE(opened.trimmed(), QStringLiteral("Hasło+1"));
        // From outside the closed connections exactly one row is seen.
        QCOMPARE(Isql::query(path, QStringLiteral("SELECT COUNT(*) FROM FILES;")), QStringList{QStringLiteral("1")});
    }
};

VELMORA_TEST_MAIN(TestTables)
#include "tst_tables.moc"
