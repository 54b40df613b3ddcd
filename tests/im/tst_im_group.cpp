// The group handle: requests it builds, and what its completions deliver.
#include "log_capture.h"
#include "recording_handler.h"

#include "im/group.h"
#include "im/im_sdk.h"
#include <imsdk_double.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// One member-list page with next seq 25 and two entries, the second being the logged-in user "me",
// so both the paging test and the self-member test can use it.
const QByteArray kMemberPage = R"({"group_get_memeber_info_list_result_next_seq":25,)"
                               R"("group_get_memeber_info_list_result_info_array":[)"
                               R"({"group_member_info_identifier":"a","group_member_info_group_id":"g1",)"
                               R"("group_member_info_member_role":300,"group_member_info_shutup_time":60},)"
                               R"({"group_member_info_identifier":"me","group_member_info_group_id":"g1",)"
                               R"("group_member_info_nick_name":"Me"}]})";

} // namespace

// Every test starts with a fresh handler and a handle that has already issued its join request for
// g1, so lastCall("TIMGroupJoin") is that request until a test joins again.
class TestImGroup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void joinCompletion_data();
    void joinCompletion();
    void joinRefusedSynchronouslyStillReturnsHandle();
    void groupInfoDeliversSuccessfulEntries();
    void memberListPage();
    void memberListFailureAndOddNextSeq();
    void selfMemberInfoKeepsOnlyOwnEntries();
    void historyRequest_data();
    void historyRequest();
    void historyAndBySeqResults();
    void sendDeliversCompletionWithCode();
    void sendCompletionWithoutMessageDeliversNothing();
    void revokeFailureReportsError();
    void quitAndDeleteQuitsWithoutHandle();
    void completionAfterDeleteIsDropped_data();
    void completionAfterDeleteIsDropped();
    void handlerDeletingHandleDuringJoinError();

private:
    RecordingHandler* handler_ = nullptr;
    im_sdk::Group* group_ = nullptr;
};

void TestImGroup::initTestCase()
{
    // Done once for the whole run; the login is never completed in this file, yet "me" is the
    // identity that getSelfMemberInfo asks for later.
    im_sdk::init(1, "c", "l");
    im_sdk::login("me", "sig");
}

void TestImGroup::init()
{
    // Calls are cleared before joining, so each test's recorded requests begin with its own join.
    imsdk_double::clearCalls();
    handler_ = new RecordingHandler;
    // The handler is set before join, so any completion of this join, failed or not, has somewhere
    // to go.
    im_sdk::setHandler(handler_);
    group_ = im_sdk::Group::join("g1");
}

void TestImGroup::cleanup()
{
    // The handle is deleted before the handler is unset and freed; group_ is null when a test
    // already deleted the handle or let quitAndDelete do it, and deleting null does nothing.
    delete group_;
    im_sdk::setHandler(nullptr);
    delete handler_;
    imsdk_double::reset();
}

void TestImGroup::joinCompletion_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("logged");

    // Only the refusal produces an error event and a log line, and that error comes before the
    // join event; 10013, labelled already a member, is reported as a plain join.
    QTest::newRow("joined") << 0 << QStringList({"join g1 0 desc"}) << QString();
    QTest::newRow("already a member") << 10013 << QStringList({"join g1 10013 desc"}) << QString();
    QTest::newRow("refused") << 10015 << QStringList({"error 3 10015 desc", "join g1 10015 desc"})
                             << QStringLiteral("tim group join failed: code: 10015, desc");
}

void TestImGroup::joinCompletion()
{
    QFETCH(int, code);
    QFETCH(QStringList, events);
    QFETCH(QString, logged);

    const auto call = imsdk_double::lastCall("TIMGroupJoin");
    // The join request carries the group id and a fixed "hello" as its second argument.
    QCOMPARE(call.args, QStringList({"g1", "hello"}));
    LogCapture log;
    imsdk_double::complete(call, code, "desc");
    QCOMPARE(handler_->events, events);
    // For success and refusal alike, the join event hands back the very handle that join returned.
    QCOMPARE(handler_->joinedGroup, group_);
    if (logged.isEmpty())
        QVERIFY(!log.contains("tim group join failed"));
    else
        QVERIFY(log.contains(logged));
}

void TestImGroup::joinRefusedSynchronouslyStillReturnsHandle()
{
    // A nonzero return from the join call is only logged: join still returns a handle with the
    // asked group id, which the caller then owns.
    imsdk_double::setReturnCode("TIMGroupJoin", 6013);
    LogCapture log;
    std::unique_ptr<im_sdk::Group> other(im_sdk::Group::join("g2"));
    QVERIFY(other);
    QCOMPARE(other->groupId, QStringLiteral("g2"));
    QVERIFY(log.contains("tim group join return: 6013"));
}

void TestImGroup::groupInfoDeliversSuccessfulEntries()
{
    // getGroupInfo returns 0 once the request is issued; the group id is sent as a one-element
    // JSON array.
    QCOMPARE(group_->getGroupInfo(), 0);
    const auto call = imsdk_double::lastCall("TIMGroupGetGroupInfoList");
    QCOMPARE(call.args.at(0), QStringLiteral(R"(["g1"])"));

    LogCapture log;
    // The result list holds a failed entry first and a good one second: the failed entry is only
    // logged, the good one is delivered, so exactly one groupInfo event is expected.
    imsdk_double::complete(call, 0, "",
                           R"([{"get_groups_info_result_code":10010,"get_groups_info_result_desc":"gone"},)"
                           R"({"get_groups_info_result_code":0,"get_groups_info_result_info":{)"
                           R"("group_detial_info_group_id":"g1","group_detial_info_group_name":"Fans",)"
                           R"("group_detial_info_member_num":120,"group_detial_info_is_shutup_all":true,)"
                           R"("group_detial_info_owener_identifier":"boss","group_detial_info_next_msg_seq":77}}])");
    QVERIFY(log.contains("tim group: get group info failed: code: 10010, gone"));
    QCOMPARE(handler_->events, QStringList({"groupInfo g1"}));
    const auto& info = handler_->groupInfos.first();
    QCOMPARE(info.groupName, QStringLiteral("Fans"));
    QCOMPARE(info.memberNum, 120);
    QVERIFY(info.isShutupAll);
    QCOMPARE(info.ownerIdentifier, QStringLiteral("boss"));
    QCOMPARE(info.nextMsgSeq, 77);

    // A failed completion of the whole request delivers nothing, not even an error event, so the
    // count stays at one.
    imsdk_double::complete(call, 10004, "bad");
    QCOMPARE(handler_->events.size(), 1);
}

void TestImGroup::memberListPage()
{
    QCOMPARE(group_->getMemberList(25), 0);
    const auto call = imsdk_double::lastCall("TIMGroupGetMemberInfoList");
    // The argument of getMemberList goes into the request as next_seq, here 25.
    QCOMPARE(call.args.at(0), QStringLiteral(R"({"group_get_members_info_list_param_group_id":"g1",)"
                                             R"("group_get_members_info_list_param_next_seq":25})"));
    // Both entries arrive in one event, whose last number is the page's next seq 25.
    imsdk_double::complete(call, 0, "", kMemberPage);
    QCOMPARE(handler_->events, QStringList({"members g1 2 25"}));
    QCOMPARE(handler_->members.at(0).memberRole, 300);
    QCOMPARE(handler_->members.at(0).shutupTime, 60);
    QCOMPARE(handler_->members.at(1).nickName, QStringLiteral("Me"));

    // An empty last page is still reported by the handle.
    imsdk_double::complete(call, 0, "", R"({"group_get_memeber_info_list_result_next_seq":0})");
    // A result without any info array still yields a members event with zero entries and next seq
    // 0.
    QCOMPARE(handler_->events.last(), QStringLiteral("members g1 0 0"));
}

void TestImGroup::memberListFailureAndOddNextSeq()
{
    group_->getMemberList(0);
    const auto call = imsdk_double::lastCall("TIMGroupGetMemberInfoList");
    LogCapture log;
    // A failed member-list request both logs and emits an error event, whose type here is 4.
    imsdk_double::complete(call, 10007, "no right");
    QVERIFY(log.contains("tim group: TIMGroupGetMemberInfoList failed, code: 10007, no right"));
    // A next sequence beyond 32 bits must end the paging, not wrap to another page.
    imsdk_double::complete(call, 0, "", R"({"group_get_memeber_info_list_result_next_seq":4294967296,)"
                                        R"("group_get_memeber_info_list_result_info_array":[{}]})");
    // 4294967296 is 2^32; the event shows next seq 0, which ends the paging, and the empty object
    // {} still counts as one member.
    QCOMPARE(handler_->events, QStringList({"error 4 10007 no right", "members g1 1 0"}));
}

void TestImGroup::selfMemberInfoKeepsOnlyOwnEntries()
{
    group_->getSelfMemberInfo();
    const auto call = imsdk_double::lastCall("TIMGroupGetMemberInfoList");
    // Unlike a page request, the self request names "me" in the identifier array and always starts
    // at next seq 0.
    QCOMPARE(call.args.at(0), QStringLiteral(R"({"group_get_members_info_list_param_group_id":"g1",)"
                                             R"("group_get_members_info_list_param_identifier_array":["me"],)"
                                             R"("group_get_members_info_list_param_next_seq":0})"));
    // A result without "me" delivers nothing and leaves selfMemberInfo empty.
    imsdk_double::complete(call, 0, "", R"({"group_get_memeber_info_list_result_info_array":[)"
                                        R"({"group_member_info_identifier":"a"}]})");
    QVERIFY(handler_->events.isEmpty());
    QVERIFY(group_->selfMemberInfo.identifier.isEmpty());

    // kMemberPage holds "a" and "me": only "me" is delivered, and it is also stored in the
    // handle's selfMemberInfo together with its group id.
    imsdk_double::complete(call, 0, "", kMemberPage);
    QCOMPARE(handler_->events, QStringList({"selfMember me"}));
    QCOMPARE(group_->selfMemberInfo.nickName, QStringLiteral("Me"));
    QCOMPARE(group_->selfMemberInfo.groupId, QStringLiteral("g1"));
}

void TestImGroup::historyRequest_data()
{
    QTest::addColumn<bool>("withAnchor");
    QTest::addColumn<QString>("expected");
    // Without an anchor the options hold only the count and the two flags; with one, the anchor's
    // conv id, seq and unique id are added as last_msg.
    QTest::newRow("newest page")
        << false
        << R"({"msg_getmsglist_param_count":30,"msg_getmsglist_param_is_forward":false,"msg_getmsglist_param_is_remble":true})";
    QTest::newRow("before anchor")
        << true
        << R"({"msg_getmsglist_param_count":30,"msg_getmsglist_param_is_forward":false,"msg_getmsglist_param_is_remble":true,)"
           R"("msg_getmsglist_param_last_msg":{"message_conv_id":"g1","message_seq":41,"message_unique_id":6912345678901234567}})";
}

void TestImGroup::historyRequest()
{
    QFETCH(bool, withAnchor);
    QFETCH(QString, expected);
    // The anchor's unique id 6912345678901234567 is above 2^53, beyond what a double holds
    // exactly, so the expected text checks that all 19 digits reach the request.
    const QVariantMap anchor = QJsonDocument::fromJson(
        R"({"message_conv_id":"g1","message_seq":41,"message_unique_id":6912345678901234567})").object().toVariantMap();
    QCOMPARE(group_->getHistory(withAnchor ? &anchor : nullptr, 30), 0);
    const auto call = imsdk_double::lastCall("TIMMsgGetMsgList");
    // The arguments are the conversation id, the conversation type as text, then the options as
    // JSON.
    QCOMPARE(call.args.at(0), QStringLiteral("g1"));
    QCOMPARE(call.args.at(1), QStringLiteral("2"));
    QCOMPARE(call.args.at(2), expected);
}

void TestImGroup::historyAndBySeqResults()
{
    group_->getHistory(nullptr, 30);
    const auto history = imsdk_double::lastCall("TIMMsgGetMsgList");
    // 18446744073709551615 is 2^64-1, the largest unsigned 64-bit seq; it must appear unchanged as
    // last_msg_seq.
    group_->getMessagesBySeq(18446744073709551615ULL, 1);
    const auto bySeq = imsdk_double::lastCall("TIMMsgGetMsgList");
    QCOMPARE(bySeq.args.at(2), QStringLiteral(R"({"msg_getmsglist_param_count":1,"msg_getmsglist_param_is_forward":false,)"
                                              R"("msg_getmsglist_param_is_remble":true,)"
                                              R"("msg_getmsglist_param_last_msg_seq":18446744073709551615})"));

    // A history page of two messages is delivered as one history event, in the order the list
    // gives them.
    imsdk_double::complete(history, 0, "", R"([{"message_conv_id":"g1","message_seq":3},{"message_conv_id":"g1","message_seq":2}])");
    // An empty page is what turns into the history end event for the group.
    imsdk_double::complete(history, 0, "", "[]");
    imsdk_double::complete(bySeq, 0, "", R"([{"message_conv_id":"g1","message_seq":1}])");
    LogCapture log;
    // A failed history request becomes a history failed event carrying group, code and text, as
    // well as a log line.
    imsdk_double::complete(history, 10002, "busy");
    // A by-seq reply that is an object instead of a list produces no event; the parse failure is
    // only logged.
    imsdk_double::complete(bySeq, 0, "", "{}");
    QVERIFY(log.contains("tim group: TIMMsgGetMsgList failed, code: 10002, busy"));
    QVERIFY(log.contains("json parse failed: "));

    // The four deliveries arrive in the order they were completed, all recorded in one list.
    QCOMPARE(handler_->events, QStringList({"history 2", "history end g1", "bySeq 1", "history failed g1 10002 busy"}));
    // The messages list keeps the library's order, seq 3 before seq 2.
    QCOMPARE(handler_->messages.at(0).seq, 3ULL);
    QCOMPARE(handler_->messages.at(1).seq, 2ULL);
}

void TestImGroup::sendDeliversCompletionWithCode()
{
    im_sdk::Message msg;
    im_sdk::MessageElem text;
    text.text = "hi";
    msg.elems.append(text);
    QCOMPARE(group_->send(msg), 0);
    const auto call = imsdk_double::lastCall("TIMMsgSendNewMsg");
    QCOMPARE(call.args, QStringList({"g1", "2", R"({"message_elem_array":[{"elem_type":0,"text_elem_content":"hi"}]})"}));
    // The send request carries null user data and the message JSON with only its elements.
    QCOMPARE(call.userData, nullptr);

    LogCapture log;
    // A failed send still delivers the returned message, with the failure code as its sendCode and
    // status 3 as the library gave it; the failure is logged as well.
    imsdk_double::complete(call, 10017, "muted",
                           R"({"message_conv_id":"g1","message_conv_type":2,"message_is_from_self":true,)"
                           R"("message_status":3,"message_elem_array":[{"elem_type":0,"text_elem_content":"hi"}]})");
    QVERIFY(log.contains("tim send msg failed: code: 10017, muted"));
    QCOMPARE(handler_->events, QStringList({"message g1 10017"}));
    QCOMPARE(handler_->messages.first().status, 3);

    // A nonzero return from the send call is returned to the caller unchanged and logged;
    // sendToConversation takes the conversation id and type directly.
    imsdk_double::setReturnCode("TIMMsgSendNewMsg", 6017);
    QCOMPARE(im_sdk::sendToConversation("c2c-user", 1, msg), 6017);
    QVERIFY(log.contains("tim send msg return: 6017"));
    QCOMPARE(imsdk_double::lastCall("TIMMsgSendNewMsg").args.mid(0, 2), QStringList({"c2c-user", "1"}));
}

void TestImGroup::sendCompletionWithoutMessageDeliversNothing()
{
    // An empty message is still sent, with an empty element array.
    group_->send(im_sdk::Message());
    const auto call = imsdk_double::lastCall("TIMMsgSendNewMsg");
    QCOMPARE(call.args.at(2), QStringLiteral(R"({"message_elem_array":[]})"));
    LogCapture log;
    // With no message text in the completion there is nothing to deliver, so the failure appears
    // only in the log.
    imsdk_double::complete(call, 6200, "net", QByteArray());
    QVERIFY(handler_->events.isEmpty());
    QVERIFY(log.contains("tim send msg failed: code: 6200, net"));
}

void TestImGroup::revokeFailureReportsError()
{
    // The sender holds an escaped quote and a backslash, and the unique id has 19 digits; revoke
    // must pass the converted raw form back as exactly this input text.
    const QByteArray rawText = R"({"message_msg_id":"m1","message_sender":"a\"b\\c","message_seq":12,)"
                               R"("message_unique_id":6912345678901234567})";
    im_sdk::Message msg;
    im_sdk::convertMessage(QJsonDocument::fromJson(rawText).object(), msg);
    QCOMPARE(group_->revoke(msg.raw), 0);
    const auto call = imsdk_double::lastCall("TIMMsgRevoke");
    QCOMPARE(call.args, QStringList({"g1", "2", QString::fromUtf8(rawText)}));
    // A successful revoke emits nothing.
    imsdk_double::complete(call, 0);
    QVERIFY(handler_->events.isEmpty());
    LogCapture log;
    // A failed revoke emits an error event whose type here is 5, plus a log line.
    imsdk_double::complete(call, 20016, "too late");
    QCOMPARE(handler_->events, QStringList({"error 5 20016 too late"}));
    QVERIFY(log.contains("tim group: TIMMsgRevoke failed: code: 20016, too late"));
}

void TestImGroup::quitAndDeleteQuitsWithoutHandle()
{
    // quitAndDelete deletes the handle itself, so group_ is cleared to keep cleanup from deleting
    // it a second time.
    group_->quitAndDelete();
    group_ = nullptr;
    const auto call = imsdk_double::lastCall("TIMGroupQuit");
    QCOMPARE(call.args, QStringList({"g1"}));
    // The quit request carries null user data, so its completion has no handle to report to: a
    // failure is only logged.
    QCOMPARE(call.userData, nullptr);
    LogCapture log;
    imsdk_double::complete(call, 10009, "owner");
    QVERIFY(log.contains("tim group quit failed: code: 10009, owner"));
    QVERIFY(handler_->events.isEmpty());
}

void TestImGroup::completionAfterDeleteIsDropped_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("json");
    // Each row completes one kind of request issued before the handle was deleted, with a code and
    // result that would otherwise have produced an event.
    QTest::newRow("join") << "TIMGroupJoin" << 0 << QByteArray();
    QTest::newRow("failed join") << "TIMGroupJoin" << 10015 << QByteArray();
    QTest::newRow("group info") << "TIMGroupGetGroupInfoList" << 0
                                << QByteArray(R"([{"get_groups_info_result_info":{"group_detial_info_group_id":"g1"}}])");
    QTest::newRow("member list") << "TIMGroupGetMemberInfoList" << 0 << kMemberPage;
    QTest::newRow("failed member list") << "TIMGroupGetMemberInfoList" << 1 << QByteArray();
    QTest::newRow("history") << "TIMMsgGetMsgList" << 0 << QByteArray(R"([{"message_conv_id":"g1"}])");
    QTest::newRow("failed revoke") << "TIMMsgRevoke" << 1 << QByteArray();
}

void TestImGroup::completionAfterDeleteIsDropped()
{
    QFETCH(QString, function);
    QFETCH(int, code);
    QFETCH(QByteArray, json);

    // Every request kind is issued first, then quitAndDelete removes the handle.
    group_->getGroupInfo();
    group_->getMemberList(0);
    group_->getSelfMemberInfo();
    group_->getHistory(nullptr, 30);
    group_->revoke(QVariantMap());
    group_->quitAndDelete();
    group_ = nullptr;
    // A new handle may take the old one's address; the stale completion must
    // not reach it either.
    std::unique_ptr<im_sdk::Group> successor(im_sdk::Group::join("g1"));

    // All calls of the row's function are completed except the successor's own join, recognised by
    // its user data.
    for (const auto& call : imsdk_double::callsOf(function)) {
        if (call.userData != imsdk_double::lastCall("TIMGroupJoin").userData)
            imsdk_double::complete(call, code, "late", json);
    }
    // On failure the message lists the events that still got through.
    QVERIFY2(handler_->events.isEmpty(), qPrintable(handler_->events.join("; ")));
    // A stale member page containing "me" must not fill the successor's selfMemberInfo either.
    QVERIFY(successor->selfMemberInfo.identifier.isEmpty());
}

void TestImGroup::handlerDeletingHandleDuringJoinError()
{
    // A room may close on a join error; the join result must then not be
    // delivered with the deleted handle.
    handler_->after = [this](const QString& event) {
        // The hook runs once the error line is recorded and deletes the handle right there.
        if (event.startsWith("error")) {
            delete group_;
            group_ = nullptr;
        }
    };
    imsdk_double::complete(imsdk_double::lastCall("TIMGroupJoin"), 10015, "refused");
    // Events end at the error: no join event follows with the handle the hook just deleted.
    QCOMPARE(handler_->events, QStringList({"error 3 10015 refused"}));
}

QTEST_GUILESS_MAIN(TestImGroup)
#include "tst_im_group.moc"
