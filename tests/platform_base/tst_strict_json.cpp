// The one reader of JSON text from other processes: what it refuses, what
// it reads, and the reason it gives in Qt's terms.
#include <strictjson/strict_json.h>

#include <QTest>

class TestStrictJson : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the input, whether it must be accepted, and the QJsonParseError code parse()
    // must report. 0 is NoError.
    void readsOnlyCleanText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<int>("qtError"); // the error parse() reports
        const int illegal = QJsonParseError::IllegalValue;
        QTest::newRow("object") << QByteArray(R"({"a":1,"b":[true,null,"x"]})") << true << 0;
        QTest::newRow("white space around the value") << QByteArray(" \n{\"a\":\"\\u0064\"}\r\n ") << true << 0;
        // Repeats are judged within one object, so the same key in sibling objects is accepted.
        QTest::newRow("the same key in two objects") << QByteArray(R"([{"a":1},{"a":2}])") << true << 0;
        QTest::newRow("array") << QByteArray("[0,-1.5e3,\"\"]") << true << 0;
        QTest::newRow("repeated key") << QByteArray(R"({"a":1,"a":2})") << false << illegal;
        // Keys are compared after escapes are decoded, so the escaped spelling counts as a repeat.
        QTest::newRow("repeated key, spelt once with an escape") << QByteArray(R"({"a":1,"\u0061":2})") << false
                                                                 << illegal;
        QTest::newRow("repeated key deep inside") << QByteArray(R"({"a":[{"b":{"c":1,"c":1}}]})") << false << illegal;
        // A leading UTF-8 byte order mark is refused and reported as IllegalValue.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << false << illegal;
        QTest::newRow("text after the value") << QByteArray(R"({"a":1} {})") << false
                                              << int(QJsonParseError::GarbageAtEnd);
        // Faults inside a string: Qt is shown the text up to the fault only.
        const int unterminated = QJsonParseError::UnterminatedString;
        // A high surrogate escape with no low surrogate after it.
        QTest::newRow("lone surrogate") << QByteArray(R"({"a":"\ud800"})") << false << unterminated;
        QTest::newRow("invalid escape") << QByteArray(R"({"a":"\q"})") << false << unterminated;
        // Byte 0x01 inside a string is an unescaped control character.
        QTest::newRow("raw control character") << QByteArray("{\"a\":\"\x01\"}") << false << unterminated;
        QTest::newRow("not JSON") << QByteArray("<html>") << false << illegal;
        // Empty input is refused with IllegalValue.
        QTest::newRow("empty") << QByteArray() << false << illegal;
    }

    void readsOnlyCleanText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, clean);
        QFETCH(int, qtError);
        QCOMPARE(StrictJson::isClean(text), clean);
        // The document starts non-empty so a refused parse can be shown to leave the caller's
        // document untouched.
        QJsonDocument doc(QJsonArray{QStringLiteral("untouched")});
        QJsonParseError error;
        // The error code is checked on success too, where it must be NoError.
        QCOMPARE(StrictJson::parse(text, doc, &error), clean);
        QCOMPARE(int(error.error), qtError);
        if (!clean)
            QCOMPARE(doc.array(), QJsonArray{QStringLiteral("untouched")});
    }

    // parseObject and parseArray also check the top-level type and give a plain-words reason
    // through the optional last argument. parseArray must work without that argument.
    void objectAndArrayAreTold()
    {
        QJsonObject object;
        QJsonArray array;
        QString why;
        QVERIFY(StrictJson::parseObject(R"({"a":[1]})", object, &why));
        QCOMPARE(object.value("a").toArray(), QJsonArray{1});
        QVERIFY(!StrictJson::parseArray(R"({"a":[1]})", array, &why));
        QCOMPARE(why, QString("not a JSON array"));
        QVERIFY(StrictJson::parseArray("[1]", array));
        QVERIFY(!StrictJson::parseObject(R"({"a":1,"a":1})", object, &why));
        QCOMPARE(why, QString("an object repeats a key"));
        QVERIFY(!StrictJson::parseObject("\xEF\xBB\xBF{}", object, &why));
        QCOMPARE(why, QString("a byte order mark leads the text"));
    }
};

QTEST_GUILESS_MAIN(TestStrictJson)
#include "tst_strict_json.moc"
