// Two members' chat rooms, each in its own process, on the local stack: what
// one sends reaches the other as rows with the right parts, and moderation
// through the platform service reaches both.
#include "harness_process.h"
#include "stack_fixture.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The group both rooms join, and the uids each member must report in its "self" event.
const QString kGroup = QStringLiteral("10001");
const QString kViewer = QStringLiteral("100003");
const QString kModerator = QStringLiteral("100002");

bool isEvent(const QJsonObject& e, const QString& name)
{
    return e.value("event").toString() == name;
}

// A row of this member's messages that the other room received.
HarnessProcess::Match receivedFrom(const QString& uid, const QString& firstLine)
{
    // The uid and text are captured by copy because the matcher outlives this call.
    return [=](const QJsonObject& e) {
        const QJsonObject f = e.value("fields").toObject();
        return isEvent(e, "rowInserted") && f.value("Uid").toString() == uid
            && f.value("FirstLineMsg").toString() == firstLine;
    };
}

} // namespace

// Test functions run in declaration order and share state. greeting, set by the first test, is
// needed by the reply and recall tests.
class TestChatRoomE2e : public QObject {
    Q_OBJECT

private:
    StackFixture stack;
    HarnessProcess viewer;
    HarnessProcess moderator;
    QString moderatorSmile;
    QJsonObject greeting; // the moderator's row of the viewer's first message

    bool open(HarnessProcess& member, const QString& user, const QString& uid)
    {
        // Each member gets its own data folder under the stack, so their catalogues and SDK files
        // are kept apart.
        if (!member.start(user, stack.passwords.value(user), kGroup, stack.path("member-" + user)))
            return false;
        // start only proves the process launched; open succeeds once the room reports the expected
        // uid.
        const QJsonObject self = member.waitFor([&](const QJsonObject& e) {
            return isEvent(e, "self") && e.value("uid").toString() == uid;
        });
        return !self.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
        QVERIFY(open(viewer, "viewer", kViewer));
        QVERIFY(open(moderator, "moderator", kModerator));
        // The search starts at event 0, so "ready" is found whether it came before or after
        // "self".
        moderatorSmile = moderator.waitForEvent("ready").value("smileSource").toString();
        QVERIFY(moderatorSmile.startsWith("image://emoticon/"));
    }

    void cleanupTestCase()
    {
        // Each room leaves and ends cleanly, leaks included under the sanitizers.
        QCOMPARE(viewer.stop(), 0);
        // A nonzero exit code or a kill makes this comparison fail.
        QCOMPARE(moderator.stop(), 0);
        stack.stop();
    }

    void textWithAnEmoticonArrives()
    {
        // Counting from here keeps events from before this command out of the match.
        const int from = moderator.eventCount();
        viewer.command({{"cmd", "send"}, {"text", "good evening "}, {"emoticon", "[smile]"}});
        // Starting from event 0 finds this send's result because it is the viewer's first send.
        QCOMPARE(viewer.waitForEvent("sent").value("result").toInt(), 0);
        // The receiver's first line joins the text with the emoticon's name.
        const QJsonObject row = moderator.waitFor(receivedFrom(kViewer, "good evening [smile]"), from);
        QVERIFY(!row.isEmpty());
        const QJsonObject fields = row.value("fields").toObject();
        const QJsonArray parts = fields.value("Content").toArray();
        QCOMPARE(parts.size(), 1);
        // The text and the emoticon arrive together as a single part of type 0.
        QCOMPARE(parts.at(0).toObject().value("type").toInt(), 0);
        // Shown with the receiver's own picture of the emoticon.
        QVERIFY2(parts.at(0).toObject().value("content").toString().contains("src=\"" + moderatorSmile + "\""),
                 qPrintable(parts.at(0).toObject().value("content").toString()));
        QCOMPARE(fields.value("IsSelf").toBool(), false);
        QCOMPARE(fields.value("RevorkType").toInt(), 0);
        // MsgSeq arrives as a string because the harness prints 64-bit values as text.
        QVERIFY(fields.value("MsgSeq").toString().toULongLong() > 0);
        // Kept for the reply and recall tests below.
        greeting = fields;
    }

    void aPictureFileArrivesAsAnImagePart()
    {
        const QString file = stack.path("picture.png");
        // A small solid picture, saved in the stack folder, is the file that gets sent.
        QImage picture(48, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(file));
        const int from = moderator.eventCount();
        viewer.command({{"cmd", "send"}, {"text", ""}, {"picture", file}});
        QCOMPARE(viewer.waitForEvent("sent", viewer.eventCount() - 1).value("result").toInt(), 0);
        // The wait is longer than the default because the picture goes through an upload.
        const QJsonObject row = moderator.waitFor(receivedFrom(kViewer, "[图片]"), from, 30000);
        QVERIFY(!row.isEmpty());
        const QJsonObject fields = row.value("fields").toObject();
        QCOMPARE(fields.value("Img_Count").toInt(), 1);
        const QJsonObject part = fields.value("Content").toArray().at(0).toObject();
        QCOMPARE(part.value("type").toInt(), 1);
        QCOMPARE(part.value("imgIndex").toInt(), 0);
        // The image part points at a remote URL, not at the local file that was sent.
        QVERIFY(part.value("content").toString().startsWith("http"));
    }

    void aReplyMentionsTheOther()
    {
        QVERIFY(!greeting.isEmpty());
        const int from = moderator.eventCount();
        // The reply fields come from the greeting row, with its id and sequence as text.
        const QJsonObject reply{{"replyName", "路人甲"},
                                {"replyContent", "good evening [smile]"},
                                {"replyMsgId", greeting.value("MsgUniqueId").toString()},
                                {"replyMsgSeq", greeting.value("MsgSeq").toString()}};
        // "at" carries the moderator's uid; the text itself only names the moderator.
        viewer.command({{"cmd", "send"}, {"text", "@moderator see above"}, {"reply", reply}, {"at", kModerator}});
        const QJsonObject row = moderator.waitFor(receivedFrom(kViewer, "@moderator see above"), from);
        QVERIFY(!row.isEmpty());
        const QJsonObject fields = row.value("fields").toObject();
        QCOMPARE(fields.value("At_user").toArray(), QJsonArray{kModerator});
        const QJsonObject custom = fields.value("Custom_data").toObject();
        QCOMPARE(custom.value("replyMsgId").toString(), greeting.value("MsgUniqueId").toString());
        // Read through toVariant, so the sequence compares as text whether it came back as a
        // number or a string.
        QCOMPARE(custom.value("replyMsgSeq").toVariant().toString(), greeting.value("MsgSeq").toString());
        QCOMPARE(custom.value("replyContent").toString(), QString("good evening [smile]"));
        // The mention points the moderator at the new row.
        const QJsonObject mention = moderator.waitFor(
            [](const QJsonObject& e) { return isEvent(e, "newMessageReceived") && e.value("atIndex").toInt() >= 0; },
            from);
        // The mention must point at the same row index that rowInserted reported.
        QCOMPARE(mention.value("atIndex").toInt(), row.value("row").toInt());
        QVERIFY(!mention.value("atName").toString().isEmpty());
    }

    void aMutedMemberIsRefusedAndBothKnowUntilWhen()
    {
        // Taken before the command, so for example before = 1000 gives an end between 1600 and the
        // current time plus 600.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const int viewerFrom = viewer.eventCount();
        int from = moderator.eventCount();
        moderator.command({{"cmd", "mute"}, {"uid", kViewer}, {"duration", "600"}});
        const QJsonObject done = moderator.waitForEvent("noticeRequestFinished", from);
        QCOMPARE(done.value("type").toInt(), 0);

        // The service's tip tells the muted member until when.
        const QJsonObject shut = viewer.waitFor(
            [](const QJsonObject& e) { return isEvent(e, "shutupTime") && e.value("time").toInt() > 0; }, viewerFrom);
        const qint64 until = shut.value("time").toInt();
        QVERIFY2(until >= before + 600 && until <= QDateTime::currentSecsSinceEpoch() + 600, qPrintable(QString::number(until)));

        const int sendFrom = viewer.eventCount();
        viewer.command({{"cmd", "send"}, {"text", "can I still talk"}});
        const QJsonObject refused = viewer.waitFor(
            [](const QJsonObject& e) {
                const QJsonObject f = e.value("fields").toObject();
                // Waits for the viewer's own unsent row to change with this send code.
                return isEvent(e, "rowChanged") && f.value("SendCode").toInt() == 10017;
            },
            sendFrom);
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused.value("fields").toObject().value("MsgStatus").toInt(), 3);
        // The refusal asks the service again, which must not change the end.
        QVERIFY(viewer.waitFor([](const QJsonObject& e) { return isEvent(e, "shutupTime"); }, sendFrom, 2000).isEmpty());

        from = moderator.eventCount();
        moderator.command({{"cmd", "blackList"}});
        const QJsonArray blackList = moderator.waitForEvent("blackList", from).value("rows").toArray();
        QJsonObject entry;
        for (const QJsonValue& v : blackList) {
            if (v.toObject().value("Uid").toString() == kViewer)
                entry = v.toObject();
        }
        QVERIFY2(!entry.isEmpty(), QJsonDocument(blackList).toJson().constData());
        // The moderator's list and the viewer's tip must give the same end time.
        QCOMPARE(entry.value("Expire").toVariant().toLongLong(), until);
        // The refused message must not reach the moderator within two seconds.
        QVERIFY(moderator.waitFor(receivedFrom(kViewer, "can I still talk"), from, 2000).isEmpty());
    }

    void aRecalledMessageIsTakenBackInBothRooms()
    {
        QVERIFY(!greeting.isEmpty());
        const QString id = greeting.value("MsgUniqueId").toString();
        const int viewerFrom = viewer.eventCount();
        const int moderatorFrom = moderator.eventCount();
        moderator.command({{"cmd", "recall"}, {"msgSeq", greeting.value("MsgSeq").toString()}, {"uid", kViewer},
                           {"msgUniqueId", id}});
        // The recall is acknowledged with type 0 before the rows change.
        QCOMPARE(moderator.waitForEvent("noticeRequestFinished", moderatorFrom).value("type").toInt(), 0);
        // The matcher is shared by both rooms, and it ignores changes that leave RevorkType at 0.
        auto revoked = [&](const QJsonObject& e) {
            const QJsonObject f = e.value("fields").toObject();
            return isEvent(e, "rowChanged") && f.value("MsgUniqueId").toString() == id
                && f.value("RevorkType").toInt() != 0;
        };
        // The moderator took it back; for its sender someone else did.
        QCOMPARE(moderator.waitFor(revoked, moderatorFrom).value("fields").toObject().value("RevorkType").toInt(), 1);
        // The viewer's copy reports 2, not 1.
        QCOMPARE(viewer.waitFor(revoked, viewerFrom).value("fields").toObject().value("RevorkType").toInt(), 2);
    }

    // Paging back through a small group ends: once nothing older is left,
    // the request is answered with an empty page, and so is the next one.
    void pagingBackEndsWithAnEmptyPage()
    {
        // At most 20 pages, so history that never ends fails the test instead of looping.
        int pages = 0;
        bool ended = false;
        while (!ended && pages < 20) {
            const int from = viewer.eventCount();
            viewer.command({{"cmd", "history"}});
            const QJsonObject answer = viewer.waitForEvent("history", from);
            // A failed check inside the loop returns from the test at once.
            QVERIFY2(!answer.isEmpty(), qPrintable(QString("history request %1 went unanswered").arg(pages + 1)));
            ended = answer.value("count").toInt() == 0;
            ++pages;
        }
        QVERIFY(ended);
        const int from = viewer.eventCount();
        viewer.command({{"cmd", "history"}});
        // One more request after the end must also come back empty.
        QCOMPARE(viewer.waitForEvent("history", from).value("count").toInt(), 0);
    }

    // A message said and taken back while the viewer was logged out shows
    // taken back once the viewer is back, beside what was said meanwhile.
    void aMessageTakenBackWhileAwayShowsTakenBackAfterTheRejoin()
    {
        int from = viewer.eventCount();
        viewer.command({{"cmd", "logout"}});
        // A result of 0 means the viewer is logged out before the moderator speaks.
        QCOMPARE(viewer.waitForEvent("loggedOut", from).value("result").toInt(), 0);

        const QString takenBack = QStringLiteral("said and taken back while away");
        const QString kept = QStringLiteral("said while away");
        int moderatorFrom = moderator.eventCount();
        moderator.command({{"cmd", "send"}, {"text", takenBack}});
        QCOMPARE(moderator.waitForEvent("sent", moderatorFrom).value("result").toInt(), 0);
        // The own copy gets its id once the service confirms it.
        const QJsonObject confirmed = moderator.waitFor(
            [&](const QJsonObject& e) {
                const QJsonObject f = e.value("fields").toObject();
                // Both kinds of event count, since the id may be set when the row is inserted or
                // later.
                return (isEvent(e, "rowInserted") || isEvent(e, "rowChanged"))
                    && f.value("FirstLineMsg").toString() == takenBack
                    && f.value("MsgUniqueId").toString().toULongLong() != 0;
            },
            moderatorFrom);
        QVERIFY(!confirmed.isEmpty());
        const QJsonObject fields = confirmed.value("fields").toObject();
        const QString id = fields.value("MsgUniqueId").toString();
        moderatorFrom = moderator.eventCount();
        // The moderator's own uid is passed, since the message being recalled is its own.
        moderator.command({{"cmd", "recall"}, {"msgSeq", fields.value("MsgSeq").toString()}, {"uid", kModerator},
                           {"msgUniqueId", id}});
        // This recall is checked by its code, where the earlier recall checked the type.
        QCOMPARE(moderator.waitForEvent("noticeRequestFinished", moderatorFrom).value("code").toInt(), 0);
        QVERIFY(!moderator.waitFor(
                              [&](const QJsonObject& e) {
                                  const QJsonObject f = e.value("fields").toObject();
                                  return isEvent(e, "rowChanged") && f.value("MsgUniqueId").toString() == id
                                      && f.value("RevorkType").toInt() != 0;
                              },
                              moderatorFrom)
                     .isEmpty());
        moderatorFrom = moderator.eventCount();
        // Sent after the recall, so this message arrives after the one taken back.
        moderator.command({{"cmd", "send"}, {"text", kept}});
        QCOMPARE(moderator.waitForEvent("sent", moderatorFrom).value("result").toInt(), 0);

        from = viewer.eventCount();
        viewer.command({{"cmd", "login"}});
        // The kept message arriving shows the rejoin is done before the rows are listed.
        QVERIFY(!viewer.waitFor(receivedFrom(kModerator, kept), from, 30000).isEmpty());
        from = viewer.eventCount();
        // The full list finds the recalled row however it came back, by insertion or by change.
        viewer.command({{"cmd", "rows"}});
        const QJsonArray rows = viewer.waitForEvent("rows", from).value("rows").toArray();
        QJsonObject shown;
        for (const QJsonValue& row : rows) {
            if (row.toObject().value("MsgUniqueId").toString() == id)
                shown = row.toObject();
        }
        QVERIFY2(!shown.isEmpty(), "the message taken back while away is not shown at all");
        // The viewer shows 2 for a message that someone else took back while it was away.
        QCOMPARE(shown.value("RevorkType").toInt(), 2);
    }
};

// The test process needs no GUI, while each harness child runs its own QGuiApplication.
QTEST_GUILESS_MAIN(TestChatRoomE2e)
#include "tst_chat_room_e2e.moc"
