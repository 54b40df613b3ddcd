// The process-wide wrapper: initialisation, login flow, profile, listeners.
#include "log_capture.h"
#include "recording_handler.h"

#include "im/im_sdk.h"
#include <imsdk_double.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Exercises the process-wide im_sdk wrapper against imsdk_double, a recording double of the IM
// library's C API. Each test drives the wrapper, inspects the calls the double recorded or
// completes them with chosen codes and payloads, then checks what reached the RecordingHandler,
// the login callback and the captured log. im_sdk::init runs once, in initTestCase, and its calls
// are copied into initCalls_ there, because cleanup resets the double after every test. Each test
// gets a fresh handler, and cleanup detaches it before deleting it. The login callback is
// registered once, with userData_ as its user data.
QStringList loginCallbackLog;
// When set, the login callback also appends here, so a test can interleave callback entries with
// handler entries in one ordered list; cleanup nulls it so it never points at a finished test's
// local list.
QStringList* journal = nullptr;

// Has the wrapper's login callback signature; userData is read as an int, so it must point at one
// (userData_ gives entries like "login callback 6206 42").
void loginCallback(int code, void* userData)
{
    const QString entry = QStringLiteral("login callback %1 %2").arg(code).arg(*static_cast<int*>(userData));
    loginCallbackLog.append(entry);
    if (journal)
        journal->append(entry);
}

// Builds a one-element profile list in the shape the wrapper's profile result parsing reads,
// compact so it can be passed straight to imsdk_double::complete as the result payload.
QByteArray profileJson(const QString& id, const QString& nick)
{
    return QJsonDocument(QJsonArray{QJsonObject{{"user_profile_identifier", id}, {"user_profile_nick_name", nick},
                                                {"user_profile_level", 3}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestImWrapper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initRegistersListenersThenInitialises();
    void initFailureIsReturnedAndLogged();
    void failedLoginReportsErrorBeforeCallback();
    void successfulLoginRequestsProfileBeforeCallback();
    void loginRefusedSynchronouslyHasNoCompletion();
    void profileResultUpdatesOnlyOwnProfile();
    void profileFailureReportsError();
    void newMessageBatches_data();
    void newMessageBatches();
    void revokeListenerFillsLocator();
    void networkAndKickedListenersPassThrough();
    void eventsWithoutHandlerAreDropped();
    void logoutFailureIsOnlyLogged();
    void compactJsonHasSortedKeys();

private:
    // Created in init and deleted in cleanup, only after the wrapper has been given nullptr in its
    // place.
    RecordingHandler* handler_ = nullptr;
    // Copy of the double's call record taken right after init, before any cleanup reset can wipe
    // it.
    QList<imsdk_double::Call> initCalls_;
    // Its address is the login callback's user data, so 42 appears in every expected callback
    // entry.
    int userData_ = 42;
};

void TestImWrapper::initTestCase()
{
    // The two paths come back as the two keys of the JSON config string checked in
    // initRegistersListenersThenInitialises.
    QCOMPARE(im_sdk::init(1400000001, "/data/imsdk/config", "/data/imsdk/log"), 0);
    initCalls_ = imsdk_double::calls();
    im_sdk::setLoginCallback(loginCallback, &userData_);
}

void TestImWrapper::init()
{
    handler_ = new RecordingHandler;
    im_sdk::setHandler(handler_);
    loginCallbackLog.clear();
}

void TestImWrapper::cleanup()
{
    // Detach before delete so a later event from the double cannot reach a freed handler.
    im_sdk::setHandler(nullptr);
    delete handler_;
    // Clears the double's record so each test's lastCall and callsOf see only its own calls.
    imsdk_double::reset();
    journal = nullptr;
}

void TestImWrapper::initRegistersListenersThenInitialises()
{
    QStringList names;
    for (const auto& call : initCalls_)
        names.append(call.function);
    // Every listener is in place, once, before the library starts: nothing it
    // reports straight away is lost. Among themselves their order is free.
    QCOMPARE(names.size(), 6);
    QCOMPARE(names.last(), QStringLiteral("TIMInit"));
    const QStringList listeners = names.mid(0, 5);
    QCOMPARE(QSet<QString>(listeners.begin(), listeners.end()),
             QSet<QString>({"TIMAddRecvNewMsgCallback", "TIMSetMsgRevokeCallback", "TIMSetGroupTipsEventCallback",
                            "TIMSetNetworkStatusListenerCallback", "TIMSetKickedOfflineCallback"}));
    // The app id is passed as its decimal string, and the config as compact JSON with sorted keys,
    // the same form compactJsonHasSortedKeys checks for toJson.
    const auto initCall = initCalls_.last();
    QCOMPARE(initCall.args.at(0), QStringLiteral("1400000001"));
    QCOMPARE(initCall.args.at(1), QStringLiteral(R"({"sdk_config_config_file_path":"/data/imsdk/config",)"
                                                 R"("sdk_config_log_file_path":"/data/imsdk/log"})"));
}

void TestImWrapper::initFailureIsReturnedAndLogged()
{
    // Forces TIMInit to fail; init must hand the library's code back unchanged.
    imsdk_double::setReturnCode("TIMInit", 6013);
    LogCapture log;
    QCOMPARE(im_sdk::init(7, "c", "l"), 6013);
    QVERIFY(log.contains("tim init return: 6013"));
    // A retried init must not add a second new-message listener.
    QCOMPARE(imsdk_double::calls().size(), 1);
    // One event reaching the handler exactly once shows the listener registered in initTestCase is
    // still active and was not doubled by the retry.
    imsdk_double::fireNewMessages(R"([{"message_conv_id":"g"}])");
    QCOMPARE(handler_->events.size(), 1);
}

void TestImWrapper::failedLoginReportsErrorBeforeCallback()
{
    QStringList order;
    // The handler and the login callback both append to order, so the comparison below fixes their
    // relative order: the error report (kind 1) first, then the callback.
    journal = &order;
    RecordingHandler ordered(QStringLiteral("handler"), &order);
    im_sdk::setHandler(&ordered);

    LogCapture log;
    // Zero means the library accepted the request; the outcome arrives only when the test
    // completes the recorded call.
    QCOMPARE(im_sdk::login("u1", "sig"), 0);
    const auto call = imsdk_double::lastCall("TIMLogin");
    QCOMPARE(call.args, QStringList({"u1", "sig"}));
    QVERIFY(imsdk_double::complete(call, 6206, "sig expired"));

    QCOMPARE(order, QStringList({"handler: error 1 6206 sig expired", "login callback 6206 42"}));
    QVERIFY(log.contains("tim login failed: code: 6206, sig expired"));
    // A failed login must not go on to request the user's profile.
    QVERIFY(imsdk_double::callsOf("TIMProfileGetUserProfileList").isEmpty());
}

void TestImWrapper::successfulLoginRequestsProfileBeforeCallback()
{
    int profileRequestsAtCallback = -1;
    // Static because the callback is a captureless lambda passed as a plain function pointer; it
    // can reach the local counter only through this.
    static int* seen = nullptr;
    seen = &profileRequestsAtCallback;
    im_sdk::setLoginCallback([](int, void*) { *seen = imsdk_double::callsOf("TIMProfileGetUserProfileList").size(); },
                             nullptr);

    im_sdk::login("u2", "sig");
    // Completing with code 0 makes the wrapper issue the profile request and then run the
    // callback, which counts requests at that moment and so expects 1.
    imsdk_double::complete(imsdk_double::lastCall("TIMLogin"), 0, "", "");
    // Restored before any check so a failing QCOMPARE cannot leave the lambda installed with seen
    // pointing at a dead local.
    im_sdk::setLoginCallback(loginCallback, &userData_);

    QCOMPARE(profileRequestsAtCallback, 1);
    // The request asks for the logged-in id without forcing an update, as compact JSON with sorted
    // keys.
    QCOMPARE(imsdk_double::lastCall("TIMProfileGetUserProfileList").args.at(0),
             QStringLiteral(R"({"friendship_getprofilelist_param_force_update":false,)"
                            R"("friendship_getprofilelist_param_identifier_array":["u2"]})"));
    QVERIFY(handler_->events.isEmpty());
}

void TestImWrapper::loginRefusedSynchronouslyHasNoCompletion()
{
    // A nonzero return from TIMLogin is a synchronous refusal, so no completion will ever follow.
    imsdk_double::setReturnCode("TIMLogin", 6017);
    LogCapture log;
    QCOMPARE(im_sdk::login("u3", "sig"), 6017);
    QVERIFY(log.contains("tim login return: 6017"));
    // The requested id is kept even though the library refused the login.
    QCOMPARE(im_sdk::selfUserId(), QStringLiteral("u3"));
    QVERIFY(loginCallbackLog.isEmpty());
}

void TestImWrapper::profileResultUpdatesOnlyOwnProfile()
{
    im_sdk::login("self", "sig");
    imsdk_double::complete(imsdk_double::lastCall("TIMLogin"), 0);
    // The same recorded request is completed three times with different payloads to test how
    // profile results are handled.
    const auto request = imsdk_double::lastCall("TIMProfileGetUserProfileList");

    imsdk_double::complete(request, 0, "", profileJson("self", "Me"));
    QVERIFY(im_sdk::selfProfile().valid);
    QCOMPARE(im_sdk::selfProfile().nickName, QStringLiteral("Me"));
    QCOMPARE(im_sdk::selfProfile().level, 3);

    // A profile for another identifier must leave the stored one as it was.
    imsdk_double::complete(request, 0, "", profileJson("someone-else", "Other"));
    QCOMPARE(im_sdk::selfProfile().nickName, QStringLiteral("Me"));

    LogCapture log;
    // Truncated JSON is only logged; the stored profile stays and the handler gets no error.
    imsdk_double::complete(request, 0, "", "[{\"user_profile_identifier\":");
    QVERIFY(log.contains("json parse failed: "));
    QCOMPARE(im_sdk::selfProfile().nickName, QStringLiteral("Me"));
    QVERIFY(handler_->events.isEmpty());
}

void TestImWrapper::profileFailureReportsError()
{
    // A failed profile request is reported to the handler as error kind 2 and is also logged.
    im_sdk::getUserProfile("x");
    LogCapture log;
    imsdk_double::complete(imsdk_double::lastCall("TIMProfileGetUserProfileList"), 70001, "no user");
    QCOMPARE(handler_->events, QStringList({"error 2 70001 no user"}));
    QVERIFY(log.contains("tim get user profile failed: code: 70001, no user"));
}

void TestImWrapper::newMessageBatches_data()
{
    // Each row gives a raw batch, the handler events it yields in order, and a log fragment
    // expected only when parsing fails.
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("two messages in array order")
        << QByteArray(R"([{"message_conv_id":"g2","message_conv_type":2},{"message_conv_id":"c1","message_conv_type":1}])")
        << QStringList({"message g2 0", "message c1 0"}) << QString();
    QTest::newRow("empty array") << QByteArray("[]") << QStringList() << QString();
    // A top-level object is rejected like malformed text, not read as a batch of one message.
    QTest::newRow("object instead of array") << QByteArray(R"({"message_conv_id":"g"})") << QStringList()
                                             << QStringLiteral("json parse failed: ");
    QTest::newRow("truncated") << QByteArray(R"([{"message_conv_id":)") << QStringList()
                               << QStringLiteral("json parse failed: ");
    // An empty byte array, with no text at all, is also logged as a parse failure.
    QTest::newRow("null text") << QByteArray() << QStringList() << QStringLiteral("json parse failed: ");
    // Entries that are not objects are skipped while the object among them still yields its
    // message.
    QTest::newRow("non-object entries skipped") << QByteArray(R"([1,"x",null,{"message_conv_id":"g"}])")
                                                << QStringList({"message g 0"}) << QString();
}

void TestImWrapper::newMessageBatches()
{
    QFETCH(QByteArray, batch);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);

    LogCapture log;
    QVERIFY(imsdk_double::fireNewMessages(batch));
    QCOMPARE(handler_->events, expected);
    // Rows with an empty log fragment skip the log check.
    if (!logged.isEmpty())
        QVERIFY(log.contains(logged));
}

void TestImWrapper::revokeListenerFillsLocator()
{
    // seq 4294967301 is 2^32 + 5 and the unique id lies above 2^62, so the checks below show both
    // fields are read as 64-bit values without truncation.
    imsdk_double::fireRevoke(R"([{"message_locator_conv_id":"g1","message_locator_conv_type":2,)"
                             R"("message_locator_is_revoked":true,"message_locator_time":1700000000,)"
                             R"("message_locator_seq":4294967301,"message_locator_is_self":true,)"
                             R"("message_locator_rand":123,"message_locator_unique_id":6912345678901234567}])");
    QCOMPARE(handler_->locators.size(), 1);
    const auto& l = handler_->locators.first();
    QCOMPARE(l.convId, QStringLiteral("g1"));
    QCOMPARE(l.convType, 2);
    QVERIFY(l.isRevoked);
    QCOMPARE(l.time, Q_INT64_C(1700000000));
    QCOMPARE(l.seq, Q_UINT64_C(4294967301));
    QVERIFY(l.isSelf);
    QCOMPARE(l.rand, Q_UINT64_C(123));
    QCOMPARE(l.uniqueId, Q_UINT64_C(6912345678901234567));

    LogCapture log;
    // Malformed text adds no locator and is only logged.
    imsdk_double::fireRevoke("not json");
    QCOMPARE(handler_->locators.size(), 1);
    QVERIFY(log.contains("json parse failed: "));
}

void TestImWrapper::networkAndKickedListenersPassThrough()
{
    // Status, code and text are passed through as given; no text gives an empty last field, as in
    // "network 0 0 ".
    imsdk_double::fireNetworkStatus(3, 9520, "timeout");
    imsdk_double::fireNetworkStatus(0, 0, QByteArray());
    imsdk_double::fireKickedOffline();
    // Group tips produce no handler event: the expected list holds only the network and kicked
    // entries.
    imsdk_double::fireGroupTips("[{}]");
    QCOMPARE(handler_->events, QStringList({"network 3 9520 timeout", "network 0 0 ", "kicked"}));
}

void TestImWrapper::eventsWithoutHandlerAreDropped()
{
    // With no handler set, listener events and the login error are dropped; handler_ stays alive
    // but detached, so its empty record proves nothing reached it.
    im_sdk::setHandler(nullptr);
    imsdk_double::fireNewMessages(R"([{"message_conv_id":"g","message_elem_array":[{"text_elem_content":"x"}]}])");
    imsdk_double::fireRevoke(R"([{"message_locator_conv_id":"g"}])");
    imsdk_double::fireNetworkStatus(1, 0, "down");
    imsdk_double::fireKickedOffline();
    im_sdk::login("u", "s");
    imsdk_double::complete(imsdk_double::lastCall("TIMLogin"), 1, "bad");
    QVERIFY(handler_->events.isEmpty());
    // The login callback does not depend on the handler.
    QCOMPARE(loginCallbackLog, QStringList({"login callback 1 42"}));
}

void TestImWrapper::logoutFailureIsOnlyLogged()
{
    // Zero means the logout was accepted; its later failure is logged and not reported to the
    // handler.
    QCOMPARE(im_sdk::logout(), 0);
    LogCapture log;
    imsdk_double::complete(imsdk_double::lastCall("TIMLogout"), 6014, "not logged in");
    QVERIFY(log.contains("tim logout failed: code: 6014, not logged in"));
    QVERIFY(handler_->events.isEmpty());

    // loginStatus returns whatever status the library reports, here 2 as set on the double.
    imsdk_double::setLoginStatus(2);
    QCOMPARE(im_sdk::loginStatus(), 2);
}

void TestImWrapper::compactJsonHasSortedKeys()
{
    // Keys are inserted out of order and nested; toJson must sort them at every level, keep null,
    // and emit compact text.
    const QJsonObject obj{{"b", 1}, {"a", QJsonArray{"x", 2}}, {"c", QJsonObject{{"z", true}, {"y", QJsonValue()}}}};
    QCOMPARE(im_sdk::toJson(obj), QByteArray(R"({"a":["x",2],"b":1,"c":{"y":null,"z":true}})"));
    QCOMPARE(im_sdk::toJson(QJsonArray{"g1"}), QByteArray(R"(["g1"])"));

    // parseObject must reject both a non-object and malformed text, and leave the output object
    // unchanged when it fails.
    QJsonObject out{{"kept", 1}};
    LogCapture log;
    QVERIFY(!im_sdk::parseObject("[1]", out));
    QVERIFY(!im_sdk::parseObject("{", out));
    QCOMPARE(out, QJsonObject({{"kept", 1}}));
    QVERIFY(log.contains("json parse failed: "));
}

// Runs the test class with a non-GUI application object.
QTEST_GUILESS_MAIN(TestImWrapper)
#include "tst_im_wrapper.moc"
