// The router: which room hears which IM event.
#include "recording_handler.h"

#include "im/group.h"
#include "im/im_sdk.h"
#include <imsdk_double.h>
#include "im/message_router.h"

#include <QtTest>

// Checks MessageRouter, the singleton that the wrapper holds as its handler and that passes each
// IM event to the room registered for its group. Each test starts with two RecordingHandler rooms,
// g-a and g-b, writing into the shared journal_ with their group id as a prefix, so one list shows
// which room heard what and in what order. Single-room events are table-driven: each row holds a
// lambda that calls one router entry point, together with the journal lines it should produce.
// Kicked, network and error events are broadcast to every registered room. std::function<void()>
// is declared as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Builds a message with elemCount default elements; onNewMessage delivers nothing for a message
// with none, as the "without kept elements" row shows.
im_sdk::Message message(const QString& convId, int convType, int elemCount)
{
    im_sdk::Message msg;
    msg.convId = convId;
    msg.convType = convType;
    for (int i = 0; i < elemCount; ++i)
        msg.elems.append(im_sdk::MessageElem());
    return msg;
}

// The fixed identifier "u" is what shows up in the selfMember journal line.
im_sdk::GroupMemberInfo member(const QString& groupId)
{
    im_sdk::GroupMemberInfo info;
    info.identifier = "u";
    info.groupId = groupId;
    return info;
}

} // namespace

class TestMessageRouter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void routerIsTheWrapperHandler();
    void routedEvents_data();
    void routedEvents();
    void broadcastsReachEveryRoomInGroupIdOrder();
    void registrationReplacesAndUnregisterCounts();
    void roomClosingDuringBroadcastDoesNotDisturbIt();

private:
    QStringList journal_;
    RecordingHandler* a_ = nullptr;
    RecordingHandler* b_ = nullptr;
};

void TestMessageRouter::initTestCase()
{
    // Initialises the wrapper once, so the double has registered listeners that can fire into the
    // router.
    im_sdk::init(1, "c", "l");
}

void TestMessageRouter::init()
{
    journal_.clear();
    // Both rooms write into journal_, each line prefixed with the room's group id.
    a_ = new RecordingHandler("g-a", &journal_);
    b_ = new RecordingHandler("g-b", &journal_);
    MessageRouter::instance()->registerRoom("g-a", a_);
    MessageRouter::instance()->registerRoom("g-b", b_);
}

void TestMessageRouter::cleanup()
{
    MessageRouter::instance()->unregisterRoom("g-a");
    MessageRouter::instance()->unregisterRoom("g-b");
    // Rooms are unregistered first so no routed event can reach a freed handler.
    delete a_;
    delete b_;
    imsdk_double::reset();
}

void TestMessageRouter::routerIsTheWrapperHandler()
{
    MessageRouter* router = MessageRouter::instance();
    // The router is the very handler the wrapper holds, so events from the library's listeners
    // land in it.
    QCOMPARE(im_sdk::handler(), static_cast<im_sdk::MessageHander*>(router));

    // From the library's listener to the room of the message's group.
    imsdk_double::fireNewMessages(R"([{"message_conv_id":"g-b","message_conv_type":2,)"
                                  R"("message_elem_array":[{"elem_type":0,"text_elem_content":"x"}]},)"
                                  R"({"message_conv_id":"g-a","message_conv_type":2,)"
                                  R"("message_elem_array":[{"elem_type":2}]}])");
    // The g-a message, whose only element has elem_type 2, reaches no room, while the g-b text
    // message reaches only g-b.
    QCOMPARE(journal_, QStringList({"g-b: message g-b 0"}));
}

void TestMessageRouter::routedEvents_data()
{
    QTest::addColumn<std::function<void()>>("event");
    QTest::addColumn<QStringList>("expected");

    // Rows capture the singleton; each row runs after init has registered g-a and g-b.
    auto* r = MessageRouter::instance();
    QTest::newRow("group message") << std::function<void()>([r] { r->onNewMessage(message("g-a", 2, 1)); })
                                   << QStringList({"g-a: message g-a 0"});
    // Routing needs both the id and conversation type 2; a type-1 conversation with the same id is
    // ignored.
    QTest::newRow("message of another conversation type, same id")
        << std::function<void()>([r] { r->onNewMessage(message("g-a", 1, 1)); }) << QStringList();
    QTest::newRow("message without kept elements")
        << std::function<void()>([r] { r->onNewMessage(message("g-a", 2, 0)); }) << QStringList();
    QTest::newRow("message for an unregistered group")
        << std::function<void()>([r] { r->onNewMessage(message("g-z", 2, 1)); }) << QStringList();
    // A history page goes only to the group of its first entry, and the room sees the page size,
    // here 2.
    QTest::newRow("history page by first entry")
        << std::function<void()>([r] { r->onHistory({message("g-b", 2, 0), message("g-a", 2, 0)}); })
        << QStringList({"g-b: history 2"});
    QTest::newRow("empty history page") << std::function<void()>([r] { r->onHistory({}); }) << QStringList();
    QTest::newRow("end of history reaches its group")
        << std::function<void()>([r] { r->onHistoryEnd("g-a"); }) << QStringList({"g-a: history end g-a"});
    QTest::newRow("end of history of an unregistered group")
        << std::function<void()>([r] { r->onHistoryEnd("g-z"); }) << QStringList();
    QTest::newRow("failed history request reaches its group")
        << std::function<void()>([r] { r->onHistoryFailed("g-b", 6012, "timeout"); })
        << QStringList({"g-b: history failed g-b 6012 timeout"});
    // An empty conversation id matches no room.
    QTest::newRow("history without conversation id")
        << std::function<void()>([r] { r->onHistory({message("", 2, 1)}); }) << QStringList();
    QTest::newRow("by sequence") << std::function<void()>([r] { r->onMessagesBySeq({message("g-a", 2, 0)}); })
                                 << QStringList({"g-a: bySeq 1"});
    QTest::newRow("empty by sequence") << std::function<void()>([r] { r->onMessagesBySeq({}); }) << QStringList();
    // The member page reaches the room with its group id, member count 1 and the last argument 7
    // unchanged.
    QTest::newRow("member page") << std::function<void()>([r] { r->onMemberList("g-b", {member("g-b")}, 7); })
                                 << QStringList({"g-b: members g-b 1 7"});
    // An empty member page is still delivered, unlike an empty history or by-sequence page.
    QTest::newRow("empty last member page reaches its group")
        << std::function<void()>([r] { r->onMemberList("g-a", {}, 0); }) << QStringList({"g-a: members g-a 0 0"});
    QTest::newRow("member page of an unregistered group")
        << std::function<void()>([r] { r->onMemberList("g-z", {member("g-z")}, 0); }) << QStringList();
    QTest::newRow("own member record") << std::function<void()>([r] { r->onSelfMemberInfo(member("g-a")); })
                                       << QStringList({"g-a: selfMember u"});
    QTest::newRow("group info") << std::function<void()>([r] {
        im_sdk::GroupInfo info;
        info.groupId = "g-b";
        r->onGroupInfo(info);
    }) << QStringList({"g-b: groupInfo g-b"});
    QTest::newRow("group revoke") << std::function<void()>([r] {
        im_sdk::MessageLocator l;
        l.convId = "g-a";
        l.convType = 2;
        l.uniqueId = 9;
        r->onRevoke(l);
    }) << QStringList({"g-a: revoke g-a 9"});
    QTest::newRow("revoke of another conversation type") << std::function<void()>([r] {
        im_sdk::MessageLocator l;
        l.convId = "g-a";
        l.convType = 1;
        r->onRevoke(l);
    }) << QStringList();
    // The join result is routed by the group object's id; unique_ptr frees the group once the call
    // returns.
    QTest::newRow("join result") << std::function<void()>([r] {
        std::unique_ptr<im_sdk::Group> group(im_sdk::Group::join("g-b"));
        r->onJoinGroup(group.get(), 10013, "member");
    }) << QStringList({"g-b: join g-b 10013 member"});
}

void TestMessageRouter::routedEvents()
{
    QFETCH(std::function<void()>, event);
    QFETCH(QStringList, expected);
    event();
    QCOMPARE(journal_, expected);
}

void TestMessageRouter::broadcastsReachEveryRoomInGroupIdOrder()
{
    RecordingHandler first("g-0", &journal_);
    // g-0 sorts before g-a and g-b, so it must be heard first in every broadcast.
    MessageRouter::instance()->registerRoom("g-0", &first);
    // A room registered with a null handler is skipped, so it adds no journal line and no crash.
    MessageRouter::instance()->registerRoom("g-null", nullptr);

    imsdk_double::fireKickedOffline();
    imsdk_double::fireNetworkStatus(1, 0, "down");
    // Errors raised on the router itself are broadcast like the library's kicked and network
    // events.
    MessageRouter::instance()->onError(1, 6206, "expired");

    QCOMPARE(journal_, QStringList({"g-0: kicked", "g-a: kicked", "g-b: kicked",
                                    "g-0: network 1 0 down", "g-a: network 1 0 down", "g-b: network 1 0 down",
                                    "g-0: error 1 6206 expired", "g-a: error 1 6206 expired",
                                    "g-b: error 1 6206 expired"}));
    MessageRouter::instance()->unregisterRoom("g-0");
    MessageRouter::instance()->unregisterRoom("g-null");
}

void TestMessageRouter::registrationReplacesAndUnregisterCounts()
{
    RecordingHandler replacement("g-a2", &journal_);
    // Registering an id that is already present replaces its handler rather than adding a second
    // one.
    MessageRouter::instance()->registerRoom("g-a", &replacement);
    MessageRouter::instance()->onNewMessage(message("g-a", 2, 1));
    QCOMPARE(journal_, QStringList({"g-a2: message g-a 0"}));

    // unregisterRoom returns how many entries it removed: 0 for an unknown or already removed id,
    // 1 otherwise.
    QCOMPARE(MessageRouter::instance()->unregisterRoom("g-missing"), 0);
    QCOMPARE(MessageRouter::instance()->unregisterRoom("g-a"), 1);
    QCOMPARE(MessageRouter::instance()->unregisterRoom("g-a"), 0);
    MessageRouter::instance()->onNewMessage(message("g-a", 2, 1));
    QCOMPARE(journal_.size(), 1);
}

void TestMessageRouter::roomClosingDuringBroadcastDoesNotDisturbIt()
{
    // The first room closes on a forced log-out and unregisters itself and
    // the other; the broadcast goes on over the table as it was.
    a_->after = [](const QString&) {
        MessageRouter::instance()->unregisterRoom("g-a");
        MessageRouter::instance()->unregisterRoom("g-b");
    };
    MessageRouter::instance()->onKickedOffline();
    QCOMPARE(journal_, QStringList({"g-a: kicked", "g-b: kicked"}));
    // Both rooms unregistered themselves, so a second broadcast reaches nobody.
    MessageRouter::instance()->onKickedOffline();
    QCOMPARE(journal_.size(), 2);
}

QTEST_GUILESS_MAIN(TestMessageRouter)
#include "tst_message_router.moc"
