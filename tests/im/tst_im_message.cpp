// Conversion between the library's message JSON and the program's records.
#include "log_capture.h"
#include "message_fixtures.h"

#include "im/im_sdk.h"
#include <imsdk_double.h>
#include "im/message.h"
#include "im/shared_strings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Registers Message as a metatype so it can serve as a column of data-driven tests.
Q_DECLARE_METATYPE(im_sdk::Message)

namespace {

// Ends the whole run on a fixture that is not valid JSON, so a typo shows up as a fatal error
// instead of an empty object that the conversion would quietly accept.
QJsonObject parse(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return doc.object();
}

im_sdk::Message convert(const QByteArray& text)
{
    im_sdk::Message msg;
    im_sdk::convertMessage(parse(text), msg);
    return msg;
}

} // namespace

class TestImMessage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void receivedMessageKeepsItsFields();
    void receivedGroupTipsKeepOrder();
    void rawFormRoundTripsToTheLibrary();
    void outgoingJson_data();
    void outgoingJson();
    void conversionOverwritesWholeRecord();
    void repeatedTextsShareOneCopy();
    void sharedTextTableIsBounded();
    void missingAndDroppedElements();
    void cloudCustomThatIsNotAnObject_data();
    void cloudCustomThatIsNotAnObject();
    void hostileFields_data();
    void hostileFields();
    void hugeStringsSurvive();
    void selfMessageTemplate();
};

void TestImMessage::initTestCase()
{
    // Only init here; selfMessageTemplate performs its own login.
    im_sdk::init(1, "c", "l");
}

void TestImMessage::init()
{
    // Each test starts from a reset double, so recorded calls and completions of earlier tests
    // play no part.
    imsdk_double::reset();
}

void TestImMessage::receivedMessageKeepsItsFields()
{
    const im_sdk::Message msg = convert(kReceived);
    QCOMPARE(msg.sendCode, 0);
    QCOMPARE(msg.convId, QStringLiteral("g1"));
    QCOMPARE(msg.convType, 2);
    QCOMPARE(msg.sender, QStringLiteral("u7"));
    QCOMPARE(msg.msgId, QStringLiteral("m-1"));
    QCOMPARE(msg.uniqueId, Q_UINT64_C(6912345678901234567));
    // 4294967301 is 2^32+5, so a seq cut to 32 bits would read as 5.
    QCOMPARE(msg.seq, Q_UINT64_C(4294967301));
    QCOMPARE(msg.clientTime, Q_INT64_C(1700000001));
    QCOMPARE(msg.serverTime, Q_INT64_C(1700000002));
    QCOMPARE(msg.status, 2);
    QVERIFY(!msg.isFromSelf);
    QCOMPARE(msg.atUsers, QStringList({"u1", "u2"}));
    // The cloud custom string is parsed into a map whose values keep their JSON types.
    QCOMPARE(msg.cloudCustom.value("replyMsgSeq").toULongLong(), 12ULL);
    QCOMPARE(msg.cloudCustom.value("room_id").toString(), QStringLiteral("8801"));
    QCOMPARE(msg.cloudCustom.value("admin_identity").toInt(), 2);

    QVERIFY(msg.senderProfile.valid);
    QCOMPARE(msg.senderProfile.identifier, QStringLiteral("u7"));
    QCOMPARE(msg.senderProfile.nickName, QStringLiteral("Seven"));
    QCOMPARE(msg.senderProfile.faceUrl, QStringLiteral("https://img/7.png"));
    QCOMPARE(msg.senderProfile.level, 12);
    QCOMPARE(msg.senderProfile.role, 1);

    // The sound element is dropped; the others keep their order.
    QCOMPARE(msg.elems.size(), 5);
    QCOMPARE(msg.elems[0].type, 0);
    QCOMPARE(msg.elems[0].text, QStringLiteral("hello [smile]"));
    QCOMPARE(msg.elems[1].type, 6);
    QCOMPARE(msg.elems[1].faceIndex, 14);
    QCOMPARE(msg.elems[2].type, 1);
    // For a received image, slot 0 stays empty; the original, thumbnail and large URLs go to slots
    // 1 to 3, and the local orig path in the fixture is not read.
    QCOMPARE(msg.elems[2].imageUrls[0], QString());
    QCOMPARE(msg.elems[2].imageUrls[1], QStringLiteral("https://img/o.jpg"));
    QCOMPARE(msg.elems[2].imageUrls[2], QStringLiteral("https://img/t.jpg"));
    QCOMPARE(msg.elems[2].imageUrls[3], QStringLiteral("https://img/l.jpg"));
    QCOMPARE(msg.elems[3].type, 3);
    QCOMPARE(msg.elems[3].customData, QStringLiteral(R"({"replyName":"Ann"})"));
    QCOMPARE(msg.elems[4].type, 5);
}

void TestImMessage::receivedGroupTipsKeepOrder()
{
    // Index 4 is the tips element, because the sound element before it was dropped.
    const im_sdk::GroupTipsElem tips = convert(kReceived).elems.at(4).groupTips;
    QCOMPARE(tips.tipType, 4);
    QCOMPARE(tips.opUser, QStringLiteral("admin"));
    QCOMPARE(tips.groupName, QStringLiteral("Fans"));
    QCOMPARE(tips.groupId, QStringLiteral("g1"));
    // The number 5 in the user array becomes the text "5" rather than being dropped.
    QCOMPARE(tips.userArray, QStringList({"u3", "u4", "5"}));
    QCOMPARE(tips.memberChanges.size(), 2);
    QCOMPARE(tips.memberChanges[0].identifier, QStringLiteral("u3"));
    QCOMPARE(tips.memberChanges[0].shutupTime, 600);
    QCOMPARE(tips.memberChanges[1].identifier, QStringLiteral("u4"));
    // The op user's profile is marked valid once its object was present.
    QVERIFY(tips.opUserInfo.valid);
    QCOMPARE(tips.opUserInfo.nickName, QStringLiteral("Boss"));
    QCOMPARE(tips.opMemberInfo.memberRole, 400);
    QCOMPARE(tips.changedUserInfos.size(), 2);
    QCOMPARE(tips.changedUserInfos[1].identifier, QStringLiteral("u4"));
    QCOMPARE(tips.changedMemberInfos.size(), 1);
    QCOMPARE(tips.changedMemberInfos[0].shutupTime, 30);

    // A tips element without any fields still converts, with every list empty.
    const im_sdk::Message bare = convert(R"({"message_elem_array":[{"elem_type":5}]})");
    const im_sdk::GroupTipsElem empty = bare.elems.at(0).groupTips;
    QVERIFY(empty.userArray.isEmpty());
    QVERIFY(empty.memberChanges.isEmpty());
    QVERIFY(empty.changedUserInfos.isEmpty());
    QVERIFY(empty.changedMemberInfos.isEmpty());
}

void TestImMessage::rawFormRoundTripsToTheLibrary()
{
    // The raw form goes back to the library as history anchor and for
    // revoking: every locating key must survive, ids exactly; the content,
    // held in the record's own fields, is left out to keep shown messages small.
    const im_sdk::Message msg = convert(kReceived);
    // The check on the end of the text pins the unique id's exact digits, which a round trip
    // through a double would change.
    const QByteArray text = im_sdk::toJson(msg.raw);
    QVERIFY2(text.endsWith(R"("message_unique_id":6912345678901234567})"), text.constData());
    QVERIFY(text.contains(R"("message_seq":4294967301,)"));

    QJsonObject expected = parse(kReceived);
    // The expected raw form is the input minus the four content keys.
    for (const char* key : {"message_elem_array", "message_sender_profile", "message_cloud_custom_str",
                            "message_group_at_user_array"})
        expected.remove(QLatin1String(key));
    QCOMPARE(parse(text), expected);

    im_sdk::Message again;
    // Converting the raw form again gives the same ids and the same raw map, so an anchor stays
    // stable across repeated round trips.
    im_sdk::convertMessage(parse(text), again);
    QCOMPARE(again.uniqueId, msg.uniqueId);
    QCOMPARE(again.seq, msg.seq);
    QCOMPARE(again.msgId, msg.msgId);
    QCOMPARE(again.raw, msg.raw);
}

void TestImMessage::outgoingJson_data()
{
    QTest::addColumn<im_sdk::Message>("msg");
    QTest::addColumn<QByteArray>("expected");

    im_sdk::Message text;
    im_sdk::MessageElem elem;
    elem.text = "abc";
    text.elems.append(elem);
    // Received-only fields must not be written.
    text.convId = "g1";
    text.sender = "me";
    text.seq = 5;
    text.senderProfile.valid = true;
    QTest::newRow("one text") << text << QByteArray(R"({"message_elem_array":[{"elem_type":0,"text_elem_content":"abc"}]})");

    im_sdk::Message mixed;
    im_sdk::MessageElem image;
    image.type = im_sdk::MessageElem::Image;
    // For an outgoing image only slot 0, the local path, is written, as orig path with level 1;
    // the URL in slot 1 is ignored.
    image.imageUrls[0] = "/tmp/a b.png";
    image.imageUrls[1] = "https://ignored";
    im_sdk::MessageElem custom;
    custom.type = im_sdk::MessageElem::Custom;
    custom.customData = "{\"k\":1}";
    im_sdk::MessageElem face;
    face.type = im_sdk::MessageElem::Face;
    face.faceIndex = 3;
    im_sdk::MessageElem tips;
    // A tips element cannot be sent and is left out of the output.
    tips.type = im_sdk::MessageElem::GroupTips;
    mixed.elems = {image, custom, face, tips};
    mixed.atUsers = QStringList{"u1", "u2"};
    // cloudCustom is written as a JSON string with its keys sorted, the non-ASCII name kept as
    // UTF-8 and the 13-digit time exact.
    mixed.cloudCustom = {{"time", Q_INT64_C(1700000000123)}, {"replyName", QString::fromUtf8("小明")}};
    QTest::newRow("image, custom, face, mentions, custom data")
        << mixed
        << kMixedOutgoing;
    // Even an empty message writes an empty element array.
    QTest::newRow("no elements") << im_sdk::Message() << QByteArray(R"({"message_elem_array":[]})");
}

void TestImMessage::outgoingJson()
{
    QFETCH(im_sdk::Message, msg);
    QFETCH(QByteArray, expected);
    QCOMPARE(im_sdk::messageToJson(msg), expected);
}

void TestImMessage::conversionOverwritesWholeRecord()
{
    im_sdk::Message msg = convert(kReceived);
    msg.sendCode = 10017;
    // A second conversion into the same record replaces every field, including a sendCode set by
    // hand, instead of merging with the old values.
    im_sdk::convertMessage(parse(R"({"message_conv_id":"g2"})"), msg);
    QCOMPARE(msg.sendCode, 0);
    QCOMPARE(msg.convId, QStringLiteral("g2"));
    QVERIFY(msg.elems.isEmpty());
    QVERIFY(msg.atUsers.isEmpty());
    QVERIFY(msg.cloudCustom.isEmpty());
    QCOMPARE(msg.uniqueId, 0ULL);
    QVERIFY(msg.senderProfile.identifier.isEmpty());
    // Valid even without a profile object in the message.
    QVERIFY(msg.senderProfile.valid);
    // The raw map holds only the keys that the input actually had.
    QCOMPARE(msg.raw, QVariantMap({{"message_conv_id", "g2"}}));
}

// A busy room repeats its id and the same members' ids, names and pictures
// in message after message: the records hold one copy of each.
void TestImMessage::repeatedTextsShareOneCopy()
{
    const im_sdk::Message first = convert(kReceived);
    const im_sdk::Message second = convert(kReceived);
    // Equal constData pointers mean both strings share one buffer rather than merely holding equal
    // text.
    QCOMPARE(second.convId.constData(), first.convId.constData());
    QCOMPARE(second.sender.constData(), first.sender.constData());
    QCOMPARE(second.senderProfile.nickName.constData(), first.senderProfile.nickName.constData());
    QCOMPARE(second.senderProfile.faceUrl.constData(), first.senderProfile.faceUrl.constData());
    QCOMPARE(second.senderProfile.identifier.constData(), first.senderProfile.identifier.constData());
    // Each message's own id stays its own.
    QVERIFY(second.msgId.constData() != first.msgId.constData());
}

void TestImMessage::sharedTextTableIsBounded()
{
    // A table that keeps at most three strings.
    SharedStrings table(3);
    const QString kept = table.shared(QStringLiteral("nick"));
    // A string built at run time with the same content returns the copy already kept.
    QCOMPARE(table.shared(QString("ni") + "ck").constData(), kept.constData());
    // A stream of texts that never repeat costs at most the capacity.
    for (int i = 0; i < 100; ++i) {
        const QString stranger = QStringLiteral("stranger %1").arg(i);
        // Each new stranger comes back with equal content whether or not the table keeps it.
        QCOMPARE(table.shared(stranger), stranger);
        QVERIFY(table.size() <= 3);
    }
    // Sharing goes on with what comes next.
    const QString again = table.shared(QStringLiteral("nick"));
    // After the flood, the same text asked twice again yields one shared buffer.
    QCOMPARE(table.shared(QStringLiteral("nick")).constData(), again.constData());

    // A huge name is shown, never kept: it goes with the rows that hold it.
    SharedStrings names(4096);
    const QString huge(1 << 20, QLatin1Char('x'));
    QCOMPARE(names.shared(huge), huge);
    // The string has 2^20 characters; it comes back whole, yet the table stays empty.
    QCOMPARE(names.size(), 0);
}

void TestImMessage::missingAndDroppedElements()
{
    // An element without elem_type is read as text, type 0.
    const im_sdk::Message noType = convert(R"({"message_elem_array":[{"text_elem_content":"typeless"}]})");
    QCOMPARE(noType.elems.size(), 1);
    QCOMPARE(noType.elems[0].type, 0);
    QCOMPARE(noType.elems[0].text, QStringLiteral("typeless"));

    // Types 2, 4 and 9 are dropped, and so are entries that are not objects, such as 7 and "x".
    const im_sdk::Message dropped = convert(R"({"message_elem_array":[{"elem_type":2},{"elem_type":4},{"elem_type":9}, 7, "x"]})");
    QVERIFY(dropped.elems.isEmpty());
}

void TestImMessage::cloudCustomThatIsNotAnObject_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("logged");
    // An array, broken JSON or a number each leave cloudCustom empty and log a line.
    QTest::newRow("array") << QByteArray(R"("[1,2]")") << true;
    QTest::newRow("garbage") << QByteArray(R"("{not json")") << true;
    // Only the empty string is accepted silently, as no custom data at all.
    QTest::newRow("empty") << QByteArray(R"("")") << false;
    QTest::newRow("number instead of string") << QByteArray("5") << true;
}

void TestImMessage::cloudCustomThatIsNotAnObject()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, logged);
    LogCapture log;
    const im_sdk::Message msg = convert(R"({"message_conv_id":"g","message_cloud_custom_str":)" + value
                                        + R"(,"message_elem_array":[{"elem_type":0,"text_elem_content":"t"}]})");
    // Whatever the custom data was, the rest of the message, id and text, is still read.
    QVERIFY(msg.cloudCustom.isEmpty());
    QCOMPARE(msg.elems.size(), 1);
    QCOMPARE(msg.convId, QStringLiteral("g"));
    QCOMPARE(!log.text().isEmpty(), logged);
}

void TestImMessage::hostileFields_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Each row: a field of wrong type or range; it reads as empty, the rest
    // of the message ("message_conv_id":"g", one text) is still read.
    QTest::newRow("unique id beyond 64 bits") << QByteArray(R"("message_unique_id":1e30)") << "uniqueId" << "0";
    // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value, and reads as 0 as
    // well.
    QTest::newRow("unique id 2^64") << QByteArray(R"("message_unique_id":18446744073709551616)") << "uniqueId" << "0";
    QTest::newRow("negative unique id") << QByteArray(R"("message_unique_id":-1)") << "uniqueId" << "0";
    // A seq must be a whole number given as a number: 1.5 and the string "12" both read as 0.
    QTest::newRow("fractional seq") << QByteArray(R"("message_seq":1.5)") << "seq" << "0";
    QTest::newRow("seq as string") << QByteArray(R"("message_seq":"12")") << "seq" << "0";
    QTest::newRow("time beyond 64 bits") << QByteArray(R"("message_server_time":-1e300)") << "serverTime" << "0";
    // 4294967296 is 2^32, too large for an int status.
    QTest::newRow("status beyond 32 bits") << QByteArray(R"("message_status":4294967296)") << "status" << "0";
    QTest::newRow("conv type as object") << QByteArray(R"("message_conv_type":{"x":1})") << "convType" << "0";
    QTest::newRow("sender as number") << QByteArray(R"("message_sender":12)") << "sender" << "";
    QTest::newRow("is-from-self as number") << QByteArray(R"("message_is_from_self":1)") << "isFromSelf" << "false";
    QTest::newRow("at users as string") << QByteArray(R"("message_group_at_user_array":"u1")") << "atUsers" << "";
    // Only strings and whole numbers survive: {}, null and 2.5 are dropped, and 7 becomes "7".
    QTest::newRow("at users with junk") << QByteArray(R"("message_group_at_user_array":["u1",{},null,2.5,7])")
                                        << "atUsers" << "u1,7";
    QTest::newRow("profile as array") << QByteArray(R"("message_sender_profile":["u"])") << "profile" << "";
    // A level of 1e20 reads as 0 while the identifier is kept, which gives "u/0".
    QTest::newRow("profile level huge") << QByteArray(R"("message_sender_profile":{"user_profile_identifier":"u","user_profile_level":1e20})")
                                        << "profile" << "u/0";
    // 2^63-1 is read exactly and logs nothing, hence the exception in the log check below.
    QTest::newRow("largest exact id") << QByteArray(R"("message_unique_id":9223372036854775807)") << "uniqueId"
                                      << "9223372036854775807";
}

void TestImMessage::hostileFields()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    LogCapture log;
    const im_sdk::Message msg = convert("{" + fields + R"(,"message_conv_id":"g","message_elem_array":[)"
                                        R"({"elem_type":0,"text_elem_content":"t"}]})");
    QCOMPARE(msg.convId, QStringLiteral("g"));
    QCOMPARE(msg.elems.size(), 1);

    // Maps each field name to its text form, so that one data column can name which field a row
    // checks.
    const QMap<QString, QString> actual{
        {"uniqueId", QString::number(msg.uniqueId)},
        {"seq", QString::number(msg.seq)},
        {"serverTime", QString::number(msg.serverTime)},
        {"status", QString::number(msg.status)},
        {"convType", QString::number(msg.convType)},
        {"sender", msg.sender},
        {"isFromSelf", msg.isFromSelf ? "true" : "false"},
        {"atUsers", msg.atUsers.join(',')},
        {"profile", msg.senderProfile.identifier.isEmpty()
                        ? QString()
                        : msg.senderProfile.identifier + "/" + QString::number(msg.senderProfile.level)},
    };
    QCOMPARE(actual.value(field), expected);
    // Every row except the largest exact id must leave a tim json warning in the log.
    if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "largest exact id")
        QVERIFY2(log.contains("tim json: "), qPrintable(log.text()));
}

void TestImMessage::hugeStringsSurvive()
{
    // 8 * 1024 * 1024 = 8388608 copies of one non-ASCII character, built straight as a QJsonObject
    // without any text parsing.
    const QString big(8 * 1024 * 1024, QChar(0x4e2d));
    QJsonObject obj{{"message_conv_id", "g"},
                    {"message_elem_array", QJsonArray{QJsonObject{{"elem_type", 0}, {"text_elem_content", big}}}}};
    im_sdk::Message msg;
    im_sdk::convertMessage(obj, msg);
    QCOMPARE(msg.elems.at(0).text.size(), big.size());

    // Through the listener, as text, with a deeply nested value that the
    // parser refuses.
    QByteArray nested(100000, '[');
    LogCapture log;
    // 100000 opening brackets nest deeper than the parser takes, so the failure is logged rather
    // than delivered.
    imsdk_double::fireNewMessages(nested);
    QVERIFY(log.contains("json parse failed: "));
}

void TestImMessage::selfMessageTemplate()
{
    // Completing the login and the profile request gives the program a self id and nickname for
    // makeSelfMessage to use.
    im_sdk::login("me", "sig");
    imsdk_double::complete(imsdk_double::lastCall("TIMLogin"), 0);
    imsdk_double::complete(imsdk_double::lastCall("TIMProfileGetUserProfileList"), 0, "",
                           R"([{"user_profile_identifier":"me","user_profile_nick_name":"Me"}])");

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const im_sdk::Message msg = im_sdk::makeSelfMessage();
    QVERIFY(msg.isFromSelf);
    QCOMPARE(msg.sender, QStringLiteral("me"));
    QCOMPARE(msg.senderProfile.nickName, QStringLiteral("Me"));
    // The client time must lie within one second of the time taken just before, and the server
    // time copies it.
    QVERIFY(msg.clientTime >= before && msg.clientTime <= before + 1);
    QCOMPARE(msg.serverTime, msg.clientTime);
    QVERIFY(msg.elems.isEmpty());
    QVERIFY(msg.convId.isEmpty());
    QCOMPARE(msg.uniqueId, 0ULL);
}

QTEST_GUILESS_MAIN(TestImMessage)
#include "tst_im_message.moc"
