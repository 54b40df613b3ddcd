// The room's member list read a page at a time from the IM service, and its
// online number, as the member panel and the title bar see them.
#include "chatroom/chat_room.h"
#include "room_fixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <imsdk_double.h>

using namespace sdk_json;

namespace {

const char* const kMemberList = "TIMGroupGetMemberInfoList";

// The member-list pages asked for (the own member record is asked with the
// same call, naming the user): the next_seq of each, oldest first.
QStringList pagesAsked()
{
    QStringList out;
    for (const imsdk_double::Call& call : imsdk_double::callsOf(kMemberList)) {
        const QJsonObject request = QJsonDocument::fromJson(call.args.value(0).toUtf8()).object();
        if (!request.contains("group_get_members_info_list_param_identifier_array"))
            out << QString::number(request.value("group_get_members_info_list_param_next_seq").toVariant().toLongLong());
    }
    return out;
}

imsdk_double::Call lastPageAsked()
{
    imsdk_double::Call last;
    for (const imsdk_double::Call& call : imsdk_double::callsOf(kMemberList)) {
        if (!call.args.value(0).contains("identifier_array"))
            last = call;
    }
    return last;
}

// "uid:role" or "uid:role:nick name".
QJsonObject member(const QString& spec)
{
    const QStringList parts = spec.split(':');
    return memberInfo(parts.value(0), parts.value(1).toInt(), parts.value(2));
}

// The rows as "uid:role", and "uid:role:nick" where a nick name was given.
QString rowsOf(const MemberModel& model)
{
    QStringList out;
    for (const MemberItem& m : model.members) {
        QString row = m.uid + ':' + QString::number(m.adminIdentity);
        if (m.nickName != m.uid.toUpper())
            row += ':' + m.nickName;
        out << row;
    }
    return out.join(' ');
}

} // namespace

class TestMemberPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void init()
    {
        fixture.server().reply(R"({"error":0,"msg":"","data":{}})");
        room = fixture.joinedRoom();
        imsdk_double::clearCalls();
    }

    void cleanup()
    {
        room->leave();
        room.reset();
    }

    // Steps: "reload" (the panel asks for members), "scroll" (the view
    // nears the end of its rows and asks the model for more), "more" / "end"
    // (whether the view may ask for more), "page NEXT uid:role ..." (the IM
    // service answers the page asked last, NEXT its next sequence).
    void pagesMergeIntoTheRows_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("removed");

        QTest::newRow("the first page shows, the next waits for the view")
            << QStringList{"reload", "page 2 a:1 b:1", "more"} << "a:1 b:1" << QStringList{"0"} << 0;
        QTest::newRow("pages in order as the view scrolls")
            << QStringList{"reload", "page 2 o:3 a:2", "more", "scroll", "page 4 m:1 n:1", "more", "scroll",
                           "page 0 p:1", "end", "scroll"}
            << "o:3 a:2 m:1 n:1 p:1" << QStringList{"0", "2", "4"} << 0;
        QTest::newRow("a member on two pages stays one row")
            << QStringList{"reload", "page 2 a:1 b:1", "scroll", "page 0 b:1 c:1", "end"} << "a:1 b:1 c:1"
            << QStringList{"0", "2"} << 0;
        QTest::newRow("a member met again with a new role and name moves to the role's place")
            << QStringList{"reload", "page 2 o:3 a:1 b:1", "scroll", "page 0 b:2:Bee c:1 d:2"}
            << "o:3 b:2:Bee d:2 a:1 c:1" << QStringList{"0", "2"} << 1;
        QTest::newRow("an administrator on a later page goes above the members")
            << QStringList{"reload", "page 2 a:1 b:1", "scroll", "page 0 x:2 y:3 z:0 w:3"} << "y:3 x:2 a:1 b:1"
            << QStringList{"0", "2"} << 0;
        // b leaves after the first page: the service's later pages no longer
        // name b; only a reload read to the end can tell it is gone.
        QTest::newRow("a member who left between pages goes at the next reload, no one else")
            << QStringList{"reload", "page 2 a:1 b:1", "scroll", "page 0 c:1 d:1", "reload", "page 2 a:1 c:1",
                           "page 0 d:1 e:1", "end"}
            << "a:1 c:1 d:1 e:1" << QStringList{"0", "2", "0", "2"} << 1;
        QTest::newRow("a reload keeps the rows and reads as far as they went")
            << QStringList{"reload", "page 2 a:1 b:1", "scroll", "page 4 c:1 d:1", "scroll", "page 6 e:1 f:1",
                           "reload", "page 2 a:1 b:1:Bea", "page 4 c:1 d:1", "page 6 e:1 f:1", "more"}
            << "a:1 b:1:Bea c:1 d:1 e:1 f:1" << QStringList{"0", "2", "4", "0", "2", "4"} << 0;
        QTest::newRow("an empty page before the end stops the reading")
            << QStringList{"reload", "page 2 a:1 b:1", "scroll", "page 4", "end", "scroll"} << "a:1 b:1"
            << QStringList{"0", "2"} << 0;
        QTest::newRow("a reload asked while a page is on its way starts when it is in")
            << QStringList{"reload", "reload", "page 2 stale:1", "page 0 a:1 b:1", "end"} << "a:1 b:1"
            << QStringList{"0", "0"} << 0;
    }

    void pagesMergeIntoTheRows()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, rows);
        QFETCH(QStringList, asked);
        QFETCH(int, removed);
        MemberModel* model = room->memberList();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy online(room.get(), &ChatRoom::onlineNumChange);
        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            if (step == "reload") {
                room->requestMemberInfo();
            } else if (step == "scroll") {
                if (model->canFetchMore(QModelIndex()))
                    model->fetchMore(QModelIndex());
            } else if (step == "more") {
                QVERIFY2(model->canFetchMore(QModelIndex()), "the view may not ask for the next page");
            } else if (step == "end") {
                QVERIFY2(!model->canFetchMore(QModelIndex()), "the view may ask past the end");
            } else {
                QJsonArray page;
                for (const QString& spec : words.mid(2)) {
                    if (!spec.isEmpty())
                        page.append(member(spec));
                }
                QVERIFY(imsdk_double::complete(lastPageAsked(), 0, "", memberListResult(page, words.at(1).toInt())));
            }
        }
        QCOMPARE(rowsOf(*model), rows);
        QCOMPARE(pagesAsked(), asked);
        int removedRows = 0;
        for (const QVariantList& args : removals)
            removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
        QCOMPARE(removedRows, removed);
        QCOMPARE(resets.count(), 0);
        // The rows are what was read so far, not the number in the room.
        QCOMPARE(online.count(), 0);
    }

    void aFailedPageCanBeAskedForAgain()
    {
        MemberModel* model = room->memberList();
        room->requestMemberInfo();
        QVERIFY(imsdk_double::complete(lastPageAsked(), 0, "", memberListResult(QJsonArray{member("a:1")}, 1)));
        model->fetchMore(QModelIndex());
        QVERIFY(!model->canFetchMore(QModelIndex()));
        QSignalSpy errors(room.get(), &ChatRoom::showErrorMsg);
        QVERIFY(imsdk_double::complete(lastPageAsked(), 10010, "timed out"));
        QCOMPARE(errors.count(), 1);
        QVERIFY(model->canFetchMore(QModelIndex()));
        model->fetchMore(QModelIndex());
        QCOMPARE(pagesAsked(), QStringList({"0", "1", "1"}));
    }

    void theOnlineNumberIsTheServicesCount()
    {
        QSignalSpy online(room.get(), &ChatRoom::onlineNumChange);
        const auto answer = [](int count) {
            return array(QJsonObject{{"get_groups_info_result_code", 0},
                                     {"get_groups_info_result_info",
                                      QJsonObject{{"group_detial_info_group_id", "g1"},
                                                  {"group_detial_info_group_name", "Fans"},
                                                  {"group_detial_info_member_num", 5200},
                                                  {"group_detial_info_online_member_num", count}}}});
        };
        // Asked again every few seconds while the room is joined, without
        // listing anyone.
        QTRY_VERIFY_WITH_TIMEOUT(!imsdk_double::callsOf("TIMGroupGetGroupInfoList").isEmpty(), 15000);
        QVERIFY(pagesAsked().isEmpty());
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetGroupInfoList"), 0, "", answer(4321)));
        QCOMPARE(online.count(), 1);
        QCOMPARE(online.last().first().toInt(), 4321);
        // The same count again changes nothing; a new one is shown.
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetGroupInfoList"), 0, "", answer(4321)));
        QCOMPARE(online.count(), 1);
        QVERIFY(imsdk_double::complete(imsdk_double::lastCall("TIMGroupGetGroupInfoList"), 0, "", answer(4330)));
        QCOMPARE(online.count(), 2);
        QCOMPARE(online.last().first().toInt(), 4330);
    }

private:
    RoomFixture fixture;
    std::unique_ptr<ChatRoom> room;
};

QTEST_MAIN(TestMemberPages)
#include "tst_member_pages.moc"
