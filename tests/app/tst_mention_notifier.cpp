#include "chatroom/chat_room.h"
#include "fake_notification_service.h"
#include "im/group.h"
#include "app/mention_notifier.h"
#include "private_session_bus.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

namespace {

// A room with a name whose mentions the test raises as the room does.
struct Room {
    explicit Room(const QString& groupId, const QString& name)
        : room(groupId)
    {
        im_sdk::GroupInfo info;
        info.groupId = groupId;
        info.groupName = name;
        room.onGroupInfo(info);
    }

    // Appends a message and announces it; `mention` as the room computes it.
    void receive(quint64 uniqueId, const QString& sender, const QString& summary, bool mention,
                 bool self = false)
    {
        ChatMessage m;
        m.msgUniqueId = uniqueId;
        m.nickName = sender;
        m.firstLineMsg = summary;
        m.isSelf = self;
        room.messageList()->insertAtBottom(m);
        const int row = room.messageList()->rowCount() - 1;
        if (mention)
            emit room.mentionArrived(m.uniqueIdText(), sender, summary, self);
        emit room.newMessageReceived(mention ? row : -1, mention ? sender : QString());
    }

    // As a window's room does: the message waits for the next batch, or
    // below while the reader is scrolled up, and is announced by the row it
    // will get.
    void receiveWhileWaiting(quint64 uniqueId, const QString& sender, const QString& summary, bool scrolledUp)
    {
        room.messageList()->setBatching(true);
        room.messageList()->setFollowingBottom(!scrolledUp);
        ChatMessage m;
        m.msgUniqueId = uniqueId;
        m.nickName = sender;
        m.firstLineMsg = summary;
        const QString id = m.uniqueIdText();
        const int row = room.messageList()->appendSoon(m);
        emit room.mentionArrived(id, sender, summary, false);
        emit room.newMessageReceived(row, sender);
    }

    // A live text message as the IM library hands it to the room, which
    // finds out itself whether it mentions the user ("me").
    void receiveFromIm(quint64 uniqueId, const QString& sender, const QString& text, bool mention)
    {
        room.userInfo()->setUid("me");
        im_sdk::Message msg;
        im_sdk::MessageElem elem;
        elem.text = text;
        msg.elems = {elem};
        msg.sender = "u7";
        msg.senderProfile.nickName = sender;
        msg.uniqueId = uniqueId;
        msg.seq = uniqueId;
        msg.serverTime = 1700000000;
        msg.status = im_sdk::Message::StatusSent;
        if (mention)
            msg.atUsers = QStringList{"me"};
        room.onNewMessage(msg);
    }

    ChatRoom room;
};

} // namespace

// Mentions on the desktop: what the notification says, when there is none,
// bursts, the click that brings the window back, and the tray fallback.
// Each test runs its own session bus with a fake notification service.
class TestMentionNotifier : public QObject {
    Q_OBJECT

    // Shows `window` as the focused one: the chat window of `room`, or
    // another window of the program when none.
    static bool activate(QWindow& window, QObject* room = nullptr)
    {
        if (room)
            window.setProperty("_chat_room", QVariant::fromValue<QObject*>(room));
        window.resize(200, 200);
        window.show();
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    }

private slots:
    void init()
    {
        bus_.reset(new PrivateSessionBus);
        QVERIFY2(bus_->start(), "dbus-daemon did not start");
        serviceBus_.reset(new QDBusConnection(QDBusConnection::connectToBus(bus_->address(), "service")));
        clientBus_.reset(new QDBusConnection(QDBusConnection::connectToBus(bus_->address(), "client")));
        QVERIFY(serviceBus_->isConnected() && clientBus_->isConnected());
        service_.reset(new FakeNotificationService(*serviceBus_));
    }

    void cleanup()
    {
        service_.reset();
        clientBus_.reset();
        serviceBus_.reset();
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("client");
        bus_.reset();
    }

    void mentionRaisesNotificationAndClickShowsTheMessage()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        QSignalSpy shown(&night.room, &ChatRoom::showMessageRequested);

        night.receive(1001, "阿杰", "今晚几点集合？", false);
        night.receive(1002, "我", "@自己", true, true);
        night.receive(1003, "小明", "@你 八点老地方", true);
        QTRY_COMPARE(service_->calls().size(), 1);
        const FakeNotificationService::Call call = service_->calls().first();
        QCOMPARE(call.summary, QString("夜跑小队聊天群"));
        QCOMPARE(call.body, QString("小明：@你 八点老地方"));
        QVERIFY(call.actions.contains("default"));

        // Someone else's notification, then ours.
        service_->click(77);
        service_->click(1);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QString("1003"));
    }

    void burstGathersIntoOneNotificationPerGroup()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        notifier.setBurstWindow(300);
        Room night("g1", "夜跑小队");
        Room other("g2", "读书会");
        notifier.watch(&night.room);
        notifier.watch(&other.room);

        night.receive(1, "小明", "第一条", true);
        night.receive(2, "小红", "第二条", true);
        night.receive(3, "小刚", "第三条", true);
        other.receive(9, "老王", "另一群", true);
        QTRY_COMPARE(service_->calls().size(), 3);
        const auto calls = service_->calls();
        QCOMPARE(calls[0].body, QString("小明：第一条"));
        // Another group is not held back by this one's burst.
        QCOMPARE(calls[1].body, QString("老王：另一群"));
        QCOMPARE(calls[2].body, QString("3 条新提及"));
        QCOMPARE(calls[2].summary, QString("夜跑小队聊天群"));
        QCOMPARE(calls[2].replacesId, 1u);

        // A click on the gathered notification shows the latest mention.
        QSignalSpy shown(&night.room, &ChatRoom::showMessageRequested);
        service_->click(1);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QString("3"));
    }

    void aMentionNotYetInTheViewIsNotified_data()
    {
        QTest::addColumn<bool>("scrolledUp");
        QTest::newRow("waiting for the next batch") << false;
        QTest::newRow("held while the reader is scrolled up") << true;
    }

    void aMentionNotYetInTheViewIsNotified()
    {
        QFETCH(bool, scrolledUp);
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        night.receive(1001, "阿杰", "今晚几点集合？", false);
        QSignalSpy shown(&night.room, &ChatRoom::showMessageRequested);

        night.receiveWhileWaiting(1003, "小明", "@你 八点老地方", scrolledUp);
        QTRY_COMPARE(service_->calls().size(), 1);
        QCOMPARE(service_->calls().first().body, QString("小明：@你 八点老地方"));
        service_->click(1);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QString("1003"));
    }

    // A flood while the reader is scrolled up: the window holds only the
    // newest of the live messages, and a mention among them is notified
    // all the same, whether the held ones already let some go or let the
    // mention itself go right after it.
    void aMentionInAFloodBeyondTheHeldMessagesIsNotified_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("held ones already over their bound") << 5 << 0;
        QTest::newRow("pushed out by the messages after it") << 0 << 5;
    }

    void aMentionInAFloodBeyondTheHeldMessagesIsNotified()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        night.room.messageList()->setWindowRows(3);
        night.room.messageList()->setFollowingBottom(false);
        QSignalSpy shown(&night.room, &ChatRoom::showMessageRequested);

        quint64 id = 1;
        for (int i = 0; i < before; ++i)
            night.receiveFromIm(id++, "路人", "刷屏", false);
        night.receiveFromIm(500, "小明", "@me 八点老地方", true);
        for (int i = 0; i < after; ++i)
            night.receiveFromIm(id++, "路人", "刷屏", false);
        QTRY_COMPARE(service_->calls().size(), 1);
        QCOMPARE(service_->calls().first().body, QString("小明：@me 八点老地方"));
        service_->click(1);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), QString("500"));
    }

    void noNotificationWhileTheWindowIsActive()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "夜跑小队");
        Room other("g2", "读书会");
        notifier.watch(&night.room);
        notifier.watch(&other.room);
        QWindow window;
        QVERIFY(activate(window, &night.room));

        night.receive(1, "小明", "在看吗", true);
        other.receive(2, "老王", "另一群", true);
        // Calls arrive in order: had the first been sent, it would be first.
        QTRY_COMPARE(service_->calls().size(), 1);
        QCOMPARE(service_->calls().first().body, QString("老王：另一群"));
    }

    // The desktop tells the program that its window lost the keyboard a
    // moment after the fact (X11 waits to see whether another window of the
    // program takes it): a mention arriving in that moment was never seen
    // and is notified once the window turns out to be inactive.
    void aMentionAsTheReaderLeavesTheWindowIsNotified()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        QWindow window;
        QVERIFY(activate(window, &night.room));

        night.receive(1, "小明", "在看吗", true);
        QWindow elsewhere;
        QVERIFY(activate(elsewhere));
        QTRY_COMPARE(service_->calls().size(), 1);
        QCOMPARE(service_->calls().first().body, QString("小明：在看吗"));
    }

    // Mentions keep arriving while the reader is still in the window; it
    // leaves between them: each one arrived before the leaving counts as
    // unseen, the earliest and the latest alike.
    void mentionsAsTheReaderLeavesAreNotifiedEachOne()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        notifier.setBurstWindow(0);
        // Long enough for a loaded machine to move the keyboard meanwhile.
        notifier.setFocusSettle(3000);
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        QWindow window;
        QVERIFY(activate(window, &night.room));

        night.receive(1, "小明", "第一条", true);
        QTest::qWait(200);
        night.receive(2, "老王", "第二条", true);
        QWindow elsewhere;
        QVERIFY(activate(elsewhere));
        QTRY_COMPARE_WITH_TIMEOUT(service_->calls().size(), 2, 15000);
        QCOMPARE(service_->calls().at(0).body, QString("小明：第一条"));
        QCOMPARE(service_->calls().at(1).body, QString("老王：第二条"));
    }

    // Servers render the body's markup: a member's tags and entities are
    // shown as typed, never as links or bold. The summary is plain text by
    // the protocol and goes as it is; the tray shows plain text too.
    void markupInAMentionIsShownAsTyped()
    {
        QVERIFY(service_->registerOnBus());
        MentionNotifier notifier(clientBus());
        Room night("g1", "<b>夜跑</b> & 小队");
        notifier.watch(&night.room);
        night.receive(1, "<i>小明</i>", "@你 <a href=\"https://x.example/\">领奖</a> &amp; <b>快</b>", true);
        QTRY_COMPARE(service_->calls().size(), 1);
        const FakeNotificationService::Call call = service_->calls().first();
        QCOMPARE(call.body, QString("&lt;i&gt;小明&lt;/i&gt;：@你 &lt;a href=\"https://x.example/\"&gt;领奖&lt;/a&gt; "
                                    "&amp;amp; &lt;b&gt;快&lt;/b&gt;"));
        QCOMPARE(call.summary, QString("<b>夜跑</b> & 小队聊天群"));

        QStringList tray;
        MentionNotifier noService([] { return QDBusConnection(QString()); });
        noService.setFallback([&tray](const QString& title, const QString& body) { tray << title + "|" + body; });
        Room other("g2", "夜跑");
        noService.watch(&other.room);
        other.receive(2, "小明", "<b>&</b>", true);
        QTRY_COMPARE(tray, QStringList{"夜跑聊天群|小明：<b>&</b>"});
    }

    void withoutNotificationServiceTheTrayShowsIt()
    {
        MentionNotifier notifier(clientBus());
        QStringList tray;
        notifier.setFallback([&tray](const QString& title, const QString& body) { tray << title + "|" + body; });
        Room night("g1", "夜跑小队");
        notifier.watch(&night.room);
        night.receive(1, "小明", "在看吗", true);
        QTRY_COMPARE(tray, QStringList{"夜跑小队聊天群|小明：在看吗"});
    }

private:
    std::function<QDBusConnection()> clientBus() const
    {
        const QDBusConnection bus = *clientBus_;
        return [bus] { return bus; };
    }

    QScopedPointer<PrivateSessionBus> bus_;
    QScopedPointer<QDBusConnection> serviceBus_;
    QScopedPointer<QDBusConnection> clientBus_;
    QScopedPointer<FakeNotificationService> service_;
};

QTEST_MAIN(TestMentionNotifier)

#include "tst_mention_notifier.moc"
