/*
 * Checks JsonWriter's compact output. Members set through dotted keys nest into objects and keep
 * the order in which they were first set, and keys and string values are escaped exactly as the
 * table expects. Each escaped result is also parsed back with QJsonDocument to confirm that it is
 * valid JSON.
 */
#include "platform/JsonWriter.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>

class TestJsonWriter : public QObject
{
    Q_OBJECT

private slots:
    // Members come out in the order they were first set, nested ones included; setting a
    // member again keeps its place.
    void membersKeepTheirOrder()
    {
        JsonWriter json;
        json.updateString(QStringLiteral("zeta"), QStringLiteral("1"));
        // A dotted key sets a member of a nested object, here "zeta" inside "view", and "view" is
        // created on first use.
        json.updateString(QStringLiteral("view.zeta"), QStringLiteral("Z"));
        json.updateString(QStringLiteral("alpha"), QStringLiteral("2"));
        json.updateString(QStringLiteral("view.alpha"), QStringLiteral("A"));
        json.updateString(QStringLiteral("mid"), QStringLiteral("3"));
        json.updateString(QStringLiteral("zeta"), QStringLiteral("changed"));
        json.updateString(QStringLiteral("view.zeta"), QStringLiteral("Zmienione"));
        QCOMPARE(json.toCompactJson(), QStringLiteral("{\"zeta\":\"changed\",\"view\":{\"zeta\":\"Zmienione\","
                                                      "\"alpha\":\"A\"},\"alpha\":\"2\",\"mid\":\"3\"}"));
    }

    void emptyObject() { QCOMPARE(JsonWriter().toCompactJson(), QStringLiteral("{}")); }

    void escaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QStringLiteral("\"a\\\"b\\\\c\"");
        QTest::newRow("CR LF and tab") << QStringLiteral("x@a.pl\r\ny@b.pl\t")
                                       << QStringLiteral("\"x@a.pl\\r\\ny@b.pl\\t\"");
        QTest::newRow("other controls") << QStringLiteral("\x01\x1f\b\f") << QStringLiteral("\"\\u0001\\u001f\\b\\f\"");
        QTest::newRow("slash, Polish and euro as they are")
            << QStringLiteral("https://a/b Łódź €") << QStringLiteral("\"https://a/b Łódź €\"");
        QTest::newRow("character outside the BMP") << QStringLiteral("😀") << QStringLiteral("\"😀\"");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("\"\\ud800\"");
    }

    void escaping()
    {
        QFETCH(QString, value);
        QFETCH(QString, literal);
        JsonWriter json;
        // The key holds a quote too, so keys are checked to be escaped the same way as values.
        json.updateString(QStringLiteral("k\"ey"), value);
        const QString text = json.toCompactJson();
        QCOMPARE(text, QStringLiteral("{\"k\\\"ey\":") + literal + u'}');

        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(text.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The round-trip comparison is skipped only for a lone surrogate. The emoji row also
        // starts with a surrogate, but it is a full pair of two units, so it is still compared.
        if (!value.at(0).isSurrogate() || value.size() == 2)
            QCOMPARE(parsed.object().value(QStringLiteral("k\"ey")).toString(), value);
    }
};

VELMORA_TEST_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
