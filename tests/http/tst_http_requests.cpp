// The concrete requests: what each sends and what each makes of the reply.
#include "http/base_info_request.h"
#include "http/card_reply.h"
#include "http/black_list_request.h"
#include "fake_http_server.h"
#include "http/html_request.h"
#include "http/recall_request.h"
#include "http/report_request.h"
#include "http/room_info_request.h"
#include "http/set_admin_request.h"
#include "http/set_black_request.h"
#include "http/shut_time_request.h"
#include "http/slow_mode_request.h"
#include "test_certificates.h"
#include "http/user_sig_request.h"
#include "http/vod_room_request.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <velmoclient/report_intake_request.h>
#include <velmoclient/vod_room_url_request.h>

using Pairs = QList<QPair<QString, QString>>;
// Registers the pair list with the meta-type system so it can be used as a QTest data column.
Q_DECLARE_METATYPE(Pairs)

class TestHttpRequests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void moderationFields_data();
    void moderationFields();
    void userSigData_data();
    void userSigData();
    void shutTime_data();
    void shutTime();
    void baseInfo();
    void baseInfoEmptyStatus();
    void baseInfoFailureIsSilent();
    void overlappingBaseInfoKeepTheirType();
    void blackList();
    void blackListDeletedWhileItsReplyIsOnItsWay();
    void roomInfo();
    void overlappingVideoCardsKeepTheirIds();
    void htmlCard_data();
    void htmlCard();
    void normaliseAddress_data();
    void normaliseAddress();
    void textBetween_data();
    void textBetween();
    void linkify_data();
    void linkify();
    void videoStreams();
    void envelopeReadersTakeOnlyCleanJson_data();
    void envelopeReadersTakeOnlyCleanJson();

private:
    // Builds a reply with the given body and holds it back 300 ms when header key equals value, to
    // force an answer order.
    CannedReply delayedWhen(const RecordedRequest& r, const QString& key, const QString& value, const QByteArray& body);

    FakeHttpServer server_;
    QTemporaryDir dir_;
};

void TestHttpRequests::initTestCase()
{
    QVERIFY(server_.isListening());
    QVERIFY(server_.installEnvironment(dir_));
}

// kind selects the request class in the switch of moderationFields; fields is the exact form, in
// order.
void TestHttpRequests::moderationFields_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Pairs>("fields");
    QTest::newRow("report") << 0 << "/group/report"
                            << Pairs{{"token", "t"}, {"groupId", "g1"}, {"msgSeq", "77"}, {"reason", "2"}};
    // The negative int -2 must be posted as the text "-2".
    QTest::newRow("set admin, negative type") << 1 << "/group/admin"
                                              << Pairs{{"token", "t"}, {"groupId", "g1"}, {"uid", "u9"}, {"type", "-2"}};
    QTest::newRow("set black") << 2 << "/group/black"
                               << Pairs{{"token", "t"}, {"groupId", "g1"}, {"uid", "u9"}, {"duration", "600"},
                                        {"isGlobe", "1"}};
    QTest::newRow("recall") << 3 << "/group/recall"
                            << Pairs{{"token", "t"}, {"groupId", "g1"}, {"uid", "u9"}, {"msgSeq", "78"}};
    QTest::newRow("slow mode") << 4 << "/group/slowmode" << Pairs{{"token", "t"}, {"groupId", "g1"}, {"seconds", "30"}};
}

// Each action posts its fields in order and reports plain success.
void TestHttpRequests::moderationFields()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(Pairs, fields);
    server_.reply(R"({"error":0,"msg":"","data":{"ignored":true}})");
    // Each case builds its own request class so it can call that class's request() signature
    // before handing ownership over.
    std::unique_ptr<HttpRequest> request;
    switch (kind) {
    case 0: {
        auto* r = new ReportRequest;
        r->request("t", "g1", "77", 2);
        request.reset(r);
        break;
    }
    case 1: {
        auto* r = new SetAdminRequest;
        r->request("t", "g1", "u9", -2);
        request.reset(r);
        break;
    }
    case 2: {
        auto* r = new SetBlackRequest;
        r->request("t", "g1", "u9", "600", 1);
        request.reset(r);
        break;
    }
    case 3: {
        auto* r = new RecallRequest;
        r->request("t", "g1", "u9", "78");
        request.reset(r);
        break;
    }
    default: {
        auto* r = new SlowModeRequest;
        r->request("t", "g1", 30);
        request.reset(r);
    }
    }
    // Connecting the spy after request() still catches the signal, because the reply is only
    // processed once finished.wait() runs the event loop.
    QSignalSpy finished(request.get(), &HttpRequest::finished);
    QVERIFY(finished.wait());
    // These requests report success as finished(0, 0, empty message); the data in the reply is
    // ignored.
    QCOMPARE(finished[0], (QVariantList{0, 0, QString()}));
    const RecordedRequest r = server_.requests.last();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, path);
    // The form is compared as an ordered list, so field order is part of the contract.
    QCOMPARE(r.form, fields);
}

void TestHttpRequests::userSigData_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("sig");
    QTest::newRow("object") << QByteArray(R"({"error":0,"data":{"userId":"100003","sig":"eyJ.x.y"}})") << "100003"
                            << "eyJ.x.y";
    // A data value that is not an object still counts as success, leaving userId and sig empty.
    QTest::newRow("data a string") << QByteArray(R"({"error":0,"data":"odd"})") << "" << "";
}

void TestHttpRequests::userSigData()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, userId);
    QFETCH(QString, sig);
    server_.reply(body);
    UserSigRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.request("t");
    QVERIFY(finished.wait());
    QCOMPARE(finished[0], (QVariantList{0, 0, QString()}));
    QCOMPARE(request.userId, userId);
    QCOMPARE(request.sig, sig);
    // Only the token is posted.
    QCOMPARE(server_.requests.last().form, (Pairs{{"token", "t"}}));
}

void TestHttpRequests::shutTime_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("time");
    // The number in data is passed on as it is; -1 is kept, and a text value gives 0.
    QTest::newRow("end") << QByteArray("1900000000") << 1900000000;
    QTest::newRow("without end") << QByteArray("-1") << -1;
    QTest::newRow("text") << QByteArray("\"soon\"") << 0;
}

void TestHttpRequests::shutTime()
{
    QFETCH(QByteArray, data);
    QFETCH(int, time);
    server_.reply(R"({"error":0,"data":)" + data + "}");
    ShutTimeRequest request;
    QSignalSpy result(&request, &ShutTimeRequest::shutTimeResult);
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.request("t", "g1", "u9");
    // The result comes through shutTimeResult; a successful reply emits no finished.
    QVERIFY(result.wait());
    QCOMPARE(result[0][0].toInt(), time);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(server_.requests.last().form, (Pairs{{"token", "t"}, {"groupId", "g1"}, {"uid", "u9"}}));
}

void TestHttpRequests::baseInfo()
{
    // Exercises the reshaping: online "1234人" becomes "1234", inputType "2" gives no emoji but
    // pictures, and the profile is linkified.
    server_.reply(QString(R"({"error":0,"data":{"status":1,"info":{"groupId":"10001","groupName":"Fans",
        "profile":"see https://velmo.localhost/a\nbye","online":"1234人","icon":"https://i/x.png","inputType":"2"},
        "topList":[{"title":"T1","content":"c1","tag":"hot","type":2,"link":"https://l/1"},{"title":"T2"}]}})")
                      .toUtf8());
    BaseInfoRequest request;
    QSignalSpy result(&request, &BaseInfoRequest::baseInfoResult);
    // The third argument travels as a "type" header, not a query parameter, and comes back as
    // pointType.
    request.request("t", "10001", 1);
    QVERIFY(result.wait());
    const RecordedRequest r = server_.requests.last();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.query, (Pairs{{"token", "t"}, {"groupId", "10001"}}));
    QCOMPARE(r.headers.value("type"), QByteArray("1"));
    QCOMPARE(result[0][0].toInt(), 1);
    const QVariantMap map = result[0][1].toMap();
    QCOMPARE(map.value("pointType").toString(), QString("1"));
    QCOMPARE(map.value("groupName").toString(), QString("Fans"));
    QCOMPARE(map.value("online").toString(), QString("1234"));
    QCOMPARE(map.value("hasEmoFunc").toBool(), false);
    QCOMPARE(map.value("hasImgFunc").toBool(), true);
    // The linkified address ends in </html>, and the newline becomes <br>.
    QVERIFY(map.value("profile").toString().endsWith("</html><br>bye"));
    const QVariantList top = result[0][2].toList();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0].toMap().value("type").toInt(), 2);
    QCOMPARE(top[0].toMap().value("link").toString(), QString("https://l/1"));
    // A notice without type or content gets 0 and an empty string.
    QCOMPARE(top[1].toMap().value("type").toInt(), 0);
    QCOMPARE(top[1].toMap().value("content").toString(), QString());
}

void TestHttpRequests::baseInfoEmptyStatus()
{
    // With status 0 the map holds only pointType and the notice list is empty, even though info
    // and topList are present.
    server_.reply(R"({"error":0,"data":{"status":0,"info":{"groupName":"x"},"topList":[{"title":"t"}]}})");
    BaseInfoRequest request;
    QSignalSpy result(&request, &BaseInfoRequest::baseInfoResult);
    request.request("t", "404", 2);
    QVERIFY(result.wait());
    QCOMPARE(result[0][0].toInt(), 0);
    QCOMPARE(result[0][1].toMap(), (QVariantMap{{"pointType", "2"}}));
    QVERIFY(result[0][2].toList().isEmpty());
}

void TestHttpRequests::baseInfoFailureIsSilent()
{
    const QHash<QString, QByteArray> bodies = {{"not-json", "nope"},
                                               {"refused", R"({"error":2001,"msg":"x","data":{}})"},
                                               {"array-data", R"({"error":0,"data":[]})"},
                                               {"no-data", R"({"error":0})"}};
    // The handler picks the body by groupId; "down" has no entry, so it gets an empty body with
    // status 503.
    server_.setHandler([&bodies](const RecordedRequest& r) {
        CannedReply reply;
        reply.body = bodies.value(r.value("groupId"));
        reply.status = r.value("groupId") == "down" ? 503 : 200;
        return reply;
    });
    BaseInfoRequest request;
    QSignalSpy result(&request, &BaseInfoRequest::baseInfoResult);
    QSignalSpy finished(&request, &HttpRequest::finished);
    const int before = server_.requests.size();
    // Four groups from the hash plus "down" make five requests on one object; hash order does not
    // matter.
    for (const QString& group : bodies.keys() + QStringList{"down"})
        request.request("t", group, 1);
    QVERIFY(server_.waitForRequests(before + 5));
    // After all five requests reach the server, 300 ms gives their answers time to arrive; none
    // may emit anything.
    QTest::qWait(300);
    QCOMPARE(result.size(), 0);
    QCOMPARE(finished.size(), 0);
}

CannedReply TestHttpRequests::delayedWhen(const RecordedRequest& r, const QString& key, const QString& value,
                                          const QByteArray& body)
{
    CannedReply reply;
    reply.body = body;
    // The header name is lower-cased because RecordedRequest stores header names in lower case.
    if (r.headers.value(key.toLower().toLatin1()) == value.toLatin1())
        reply.delayMs = 300;
    return reply;
}

// The first call answers last; each result still carries its own type.
void TestHttpRequests::overlappingBaseInfoKeepTheirType()
{
    // The type 1 request is held back, so the type 2 answer arrives first; each result must still
    // carry the type it was asked with, not the latest one.
    server_.setHandler([this](const RecordedRequest& r) {
        return delayedWhen(r, "type", "1", R"({"error":0,"data":{"status":1,"info":{}}})");
    });
    BaseInfoRequest request;
    QSignalSpy result(&request, &BaseInfoRequest::baseInfoResult);
    request.request("t", "10001", 1);
    request.request("t", "10001", 2);
    QVERIFY(QTest::qWaitFor([&]() { return result.size() == 2; }, 5000));
    QCOMPARE(result[0][1].toMap().value("pointType").toString(), QString("2"));
    QCOMPARE(result[1][1].toMap().value("pointType").toString(), QString("1"));
}

void TestHttpRequests::blackList()
{
    BlackListRequest request;
    QSignalSpy result(&request, &BlackListRequest::blackListResult);
    QSignalSpy finished(&request, &HttpRequest::finished);
    // Entries map nickname to nickName and account to uid; a missing expire becomes 0.
    server_.reply(R"({"error":0,"data":[{"nickname":"A","account":"100004","icon":"https://i/a","expire":1900000000},
                     {"nickname":"B","account":"100005"}]})");
    request.request("t", "10001");
    QVERIFY(result.wait());
    QCOMPARE(server_.requests.last().query, (Pairs{{"token", "t"}, {"groupId", "10001"}}));
    QVERIFY(result[0][1].toBool());
    const auto entries = result[0][0].value<QList<BlackListEntry>>();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].nickName, QString("A"));
    QCOMPARE(entries[0].uid, QString("100004"));
    QCOMPARE(entries[0].expire, 1900000000);
    QCOMPARE(entries[1].expire, 0);

    // Not a list: nothing replaces the list shown.
    server_.reply(R"({"error":0,"data":{"not":"a list"}})");
    request.request("t", "10001");
    QVERIFY(result.wait());
    // The second argument is false when data is not a list, so the caller keeps the list it shows.
    QVERIFY(!result[1][1].toBool());

    server_.reply(R"({"error":0,"data":[]})");
    request.request("t", "10001");
    QVERIFY(result.wait());
    // An empty list is still a valid list and is reported with true.
    QVERIFY(result[2][1].toBool());
    QCOMPARE(result[2][0].value<QList<BlackListEntry>>().size(), 0);

    server_.reply(R"({"error":3003,"msg":"not an administrator","data":{}})");
    request.request("t", "10001");
    QVERIFY(finished.wait());
    QCOMPARE(finished[0], (QVariantList{3, 3003, QString("not an administrator")}));
    // An API refusal goes through finished as type 3 with its code and message; blackListResult
    // fires no fourth time.
    QCOMPARE(result.size(), 3);
}

// The window can close while the black list is on its way: the request goes
// with the room, and the late answer reaches nobody.
void TestHttpRequests::blackListDeletedWhileItsReplyIsOnItsWay()
{
    server_.setHandler([](const RecordedRequest&) {
        CannedReply r;
        r.body = R"({"error":0,"data":[{"nickname":"A","account":"100004"}]})";
        r.delayMs = 300;
        return r;
    });
    // The request is a child of room, so deleting room deletes the request too.
    auto* room = new QObject;
    auto* gone = new BlackListRequest(room);
    QObject receiver;
    int goneResults = 0;
    // Counting through a separate receiver keeps both connections alive after the request is gone,
    // so any late emission would show up.
    connect(gone, &BlackListRequest::blackListResult, &receiver, [&] { ++goneResults; });
    connect(gone, &HttpRequest::finished, &receiver, [&] { ++goneResults; });
    const int before = server_.requests.size();
    gone->request("t", "10001");
    // Waits until the server holds the request, so its delayed answer is still on its way when the
    // request is deleted.
    QVERIFY(server_.waitForRequests(before + 1));
    QPointer<BlackListRequest> request = gone;
    room->deleteLater();
    QTRY_VERIFY(!request);

    // Asked after the first, answered after it.
    BlackListRequest sentinel;
    QSignalSpy sentinelResult(&sentinel, &BlackListRequest::blackListResult);
    sentinel.request("t", "10001");
    QVERIFY(sentinelResult.wait(5000));
    QCOMPARE(sentinelResult[0][0].value<QList<BlackListEntry>>().size(), 1);
    QCOMPARE(goneResults, 0);
}

void TestHttpRequests::roomInfo()
{
    server_.reply(R"({"error":0,"data":{"room_id":"8001","nickname":"anchor","room_name":"Live!",
                     "room_src":"https://c/1.jpg","AvatarMid":"https://a/1.jpg"}})");
    RoomInfoRequest request;
    QSignalSpy card(&request, &RoomInfoRequest::fetchRoomInfoData);
    // The message id is kept as the text given, even at the largest unsigned 64-bit value.
    request.setParams("8001", "18446744073709551615");
    request.get();
    QVERIFY(card.wait());
    const RecordedRequest r = server_.requests.last();
    // The room id goes in the path; this request sends neither token nor signature.
    QCOMPARE(r.path, QString("/live/room/8001"));
    QVERIFY(r.values("token").isEmpty());
    QVERIFY(!r.headers.contains("x-velmo-signature"));
    const QVariantMap map = card[0][0].toMap();
    QCOMPARE(map.value("msgId").toString(), QString("18446744073709551615"));
    QCOMPARE(map.value("roomId").toInt(), 0); // text, not a number
    QCOMPARE(map.value("name").toString(), QString("anchor"));
    QCOMPARE(map.value("title").toString(), QString("Live!"));
    QCOMPARE(map.value("avatar").toString(), QString("https://a/1.jpg"));
    // Room cards are type 2.
    QCOMPARE(map.value("type").toInt(), 2);

    server_.reply(R"({"error":3004,"msg":"no such room","data":{}})");
    request.setParams("9", "1");
    request.get();
    QTest::qWait(200);
    // An API error produces no card; after 200 ms the count must still be one.
    QCOMPARE(card.size(), 1);
}

void TestHttpRequests::overlappingVideoCardsKeepTheirIds()
{
    server_.setHandler([this](const RecordedRequest& r) {
        // msgId is sent as a header, which is what delayedWhen matches; v1 also gets an empty data
        // object.
        return delayedWhen(r, "msgId", "101", r.value("vid") == "v1" ? R"({"error":0,"data":{}})"
            : R"({"error":0,"data":{"nickname":"n","video_title":"t2","video_cover":"c2"}})");
    });
    VODRoomRequest request;
    QSignalSpy card(&request, &VODRoomRequest::fetchVODRoomInfo);
    request.setParams("v1", "101");
    request.get();
    request.setParams("v2", "102");
    // setParams is called again before the first answer arrives; each reply must still report the
    // vid and msgId it was sent with.
    request.get();
    QVERIFY(QTest::qWaitFor([&]() { return card.size() == 2; }, 5000));
    const QVariantMap fast = card[0][0].toMap();
    const QVariantMap slow = card[1][0].toMap();
    QCOMPARE(fast.value("msgId").toString(), QString("102"));
    QCOMPARE(fast.value("vid").toString(), QString("v2"));
    QCOMPARE(fast.value("title").toString(), QString("t2"));
    // An empty data object still produces a card, with empty texts and type 3.
    QCOMPARE(slow, (QVariantMap{{"msgId", "101"}, {"vid", "v1"}, {"name", ""}, {"cover", ""}, {"title", ""},
                                {"type", 3}}));
}

void TestHttpRequests::htmlCard_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("img"); // "@": the page's own origin
    // The first img's src is used and resolved against the page's https origin.
    QTest::newRow("full") << QByteArray("<html><head><title>Hi &amp; bye</title><meta name=\"description\" "
                                        "content=\"About it\"></head><body><img class=\"a\" src=\"/x.png\">"
                                        "<img src=\"/y.png\"></body></html>")
                          << true << "Hi & bye" << "About it" << "@/x.png";
    // Named and numeric entities (decimal and hex) in the title are decoded once; unknown ones and
    // &#0; stay as written, and the description's &amp;amp; becomes &amp;.
    QTest::newRow("entities in title and description")
        << QByteArray("<title>&lt;b&gt; &quot;Q&quot; &#39;s &#x4E2D;&#25991; &bogus; &#0;</title>"
                      "<meta name=\"description\" content=\"a &amp;amp; b\">")
        << true << "<b> \"Q\" 's 中文 &bogus; &#0;" << "a &amp; b" << "";
    // A relative src is resolved beside /page, giving /pics/x.png, with &amp; decoded in its
    // query.
    QTest::newRow("relative picture beside the page")
        << QByteArray("<title>T</title><img src=\"pics/x.png?a=1&amp;b=2\">") << true << "T" << ""
        << "@/pics/x.png?a=1&b=2";
    // Every reader loads the card's picture: only an https address is kept.
    QTest::newRow("picture in a local file")
        << QByteArray("<title>T</title><img src=\"file:///etc/passwd\">") << true << "T" << "" << "";
    QTest::newRow("picture over http") << QByteArray("<title>T</title><img src=\"http://a.example/x.png\">") << true
                                       << "T" << "" << "";
    QTest::newRow("picture elsewhere over https")
        << QByteArray("<title>T</title><img src=\"https://a.example/x.png\">") << true << "T" << ""
        << "https://a.example/x.png";
    QTest::newRow("no description, image without src")
        << QByteArray("<title>T</title><img alt=\"x\">") << true << "T" << "" << "";
    // These four rows yield no card: the title must appear as exactly <title>…</title>, in lower
    // case, with no attributes, and must not be empty.
    QTest::newRow("no title") << QByteArray("<html><body>x</body></html>") << false << "" << "" << "";
    QTest::newRow("empty title") << QByteArray("<title></title>") << false << "" << "" << "";
    QTest::newRow("upper-case tag") << QByteArray("<TITLE>T</TITLE>") << false << "" << "" << "";
    QTest::newRow("title with attributes") << QByteArray("<title lang=\"en\">T</title>") << false << "" << "" << "";
}

// Pages are fetched over https only; the test CA signs our local page server.
void TestHttpRequests::htmlCard()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, card);
    QFETCH(QString, title);
    QFETCH(QString, desc);
    QFETCH(QString, img);
    TestCertificates certs;
    QVERIFY(certs.generate());
    FakeHttpServer pages;
    // Each row starts its own TLS page server, so every row pays for a fresh certificate chain.
    pages.enableTls(certs.serverCertificate(), certs.serverKey());
    pages.reply(page);
    QTemporaryDir dir;
    QVERIFY(pages.installEnvironment(dir, QString(), certs.caFile()));
    HtmlRequest request;
    QSignalSpy result(&request, &HtmlRequest::fetchHtmlData);
    const QString address = QStringLiteral("127.0.0.1:%1/page?a=1").arg(pages.serverPort());
    request.request(address, "55");
    QVERIFY(pages.waitForRequests(1));
    // wait returns whether a card arrived within a second, which must match the row's card column.
    QCOMPARE(result.wait(1000), card);
    QVERIFY(pages.requests[0].values("token").isEmpty());
    // Restores the environment before the early return, so rows without a card leave the registry
    // pointing at server_.
    QVERIFY(server_.installEnvironment(dir_));
    if (!card)
        return;
    QCOMPARE(result[0][0].toMap(), (QVariantMap{{"msgId", "55"}, {"url", "https://" + address}, {"title", title},
                                                {"desc", desc},
                                                {"img", img.replace("@", "https://127.0.0.1:" + QString::number(pages.serverPort()))},
                                                {"type", 4}}));
}

void TestHttpRequests::normaliseAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    QTest::newRow("no scheme") << "velmo.localhost/v/1" << "https://velmo.localhost/v/1";
    QTest::newRow("http, and http in the path") << "http://a.b/http-guide" << "https://a.b/http-guide";
    QTest::newRow("https") << "https://a.b/c" << "https://a.b/c";
    QTest::newRow("https only in the query") << "a.b/?next=https" << "https://a.b/?next=https";
    QTest::newRow("http only in the query") << "a.b/?next=http://c.d" << "https://a.b/?next=http://c.d";
    QTest::newRow("upper-case scheme") << "HTTP://a.b" << "https://a.b";
}

void TestHttpRequests::normaliseAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    QCOMPARE(HtmlRequest::normaliseAddress(address), url);
}

void TestHttpRequests::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("result");
    // Finds the first start, then the first end after it; e.g. in "]a[b" the "[" sits at index 2
    // with no "]" after it, so the result is empty.
    QTest::newRow("first pair") << "a[x]b[y]" << "[" << "]" << "x";
    QTest::newRow("no start") << "abc" << "[" << "]" << "";
    QTest::newRow("no end after start") << "]a[b" << "[" << "]" << "";
    QTest::newRow("empty between") << "[]" << "[" << "]" << "";
    // The match is case-sensitive, which is why an upper-case TITLE tag gives no card.
    QTest::newRow("case-sensitive") << "<TITLE>x</TITLE>" << "<title>" << "</title>" << "";
}

void TestHttpRequests::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, result);
    QCOMPARE(HtmlRequest::textBetween(text, start, end), result);
}

void TestHttpRequests::linkify_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // Each address is wrapped in its own <html> anchor with a fixed colour, and the address is
    // used as both href and text.
    const auto anchor = [](const QString& url) {
        return "<html><a href='" + url + "'><font color='#3998ff'>" + url + "</font></a></html>";
    };
    QTest::newRow("address then line break") << "see https://velmo.localhost/r/8001\nok"
                                             << "see " + anchor("https://velmo.localhost/r/8001") + "<br>ok";
    // A trailing comma or period stays outside the link, as "." after f=1 shows.
    QTest::newRow("two addresses") << "http://a.b, https://c.d/e?f=1."
                                   << anchor("http://a.b") + ", " + anchor("https://c.d/e?f=1") + ".";
    // Only lower-case http and https schemes are linked.
    QTest::newRow("upper-case scheme") << "HTTPS://a.b" << "HTTPS://a.b";
    QTest::newRow("quote ends the address") << "https://a.b/'onmouseover='x" << anchor("https://a.b/") + "'onmouseover='x";
    QTest::newRow("plain") << "a\nb" << "a<br>b";
    // A hostile profile or notice shows as the characters typed.
    QTest::newRow("picture tag") << "<img src=https://127.0.0.1/x.png>"
                                 << "&lt;img src=" + anchor("https://127.0.0.1/x.png") + "&gt;";
    QTest::newRow("file anchor") << "<a href=\"file:///etc/passwd\">x</a>"
                                 << "&lt;a href=&quot;file:///etc/passwd&quot;&gt;x&lt;/a&gt;";
    QTest::newRow("script anchor") << "<a href='javascript:alert(1)'>go</a>"
                                   << "&lt;a href='javascript:alert(1)'&gt;go&lt;/a&gt;";
    // Inside an address & is escaped to &amp;, and the escaped < ends the address.
    QTest::newRow("ampersand in address") << "https://a.b/?x=1&y=<2>"
                                          << anchor("https://a.b/?x=1&amp;y=") + "&lt;2&gt;";
}

void TestHttpRequests::linkify()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(BaseInfoRequest::linkify(text), html);
}

void TestHttpRequests::videoStreams()
{
    server_.reply(R"({"error":0,"data":{"vid":"v1","stream":"https://m/1.mp4","high":"https://m/1h.mp4",
                     "super":"https://m/1s.mp4"}})");
    VODRoomURLRequest request;
    QSignalSpy streams(&request, &VODRoomURLRequest::streamFetched);
    request.setParams("v1", "tok");
    request.post();
    QVERIFY(streams.wait());
    // The three addresses come in the order stream, high, super.
    QCOMPARE(streams[0], (QVariantList{"https://m/1.mp4", "https://m/1h.mp4", "https://m/1s.mp4"}));
    const RecordedRequest r = server_.requests.last();
    QCOMPARE(r.path, QString("/vod/stream"));
    QCOMPARE(r.value("vid"), QString("v1"));
    // Unlike the room card, this post is signed in headers.
    QVERIFY(r.headers.contains("x-velmo-signature"));

    server_.reply(R"({"error":3004,"msg":"no such video","data":{}})");
    request.setParams("v9", "tok");
    request.post();
    // An API error emits no streams; 300 ms without the signal is taken as none coming.
    QVERIFY(!streams.wait(300));
}

namespace {

// Counts the replies it has read.
class HandledVideoStreams : public VODRoomURLRequest
{
public:
    int handled = 0;
    // Counts only after the base class has handled the reply, so the count shows when reading is
    // done even if no signal follows.
    void handleResponse(QByteArray& body, QNetworkReply* reply) override
    {
        VODRoomURLRequest::handleResponse(body, reply);
        ++handled;
    }
};

} // namespace

// The readers that read an envelope of their own (link cards, base info,
// video streams, the analytics intake) refuse what the one strict reader
// refuses, and read the same envelope when it is clean.
void TestHttpRequests::envelopeReadersTakeOnlyCleanJson_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    const QByteArray good = R"({"error":0,"msg":"","data":{"status":1,"stream":"https://m/1.mp4"}})";
    QTest::newRow("clean") << good << true;
    // A key repeated at the top level or inside data, a leading byte order mark, or text after the
    // envelope must all be refused.
    QTest::newRow("repeated key")
        << QByteArray(R"({"error":0,"msg":"","data":{"status":1,"stream":"https://m/1.mp4"},"error":0})") << false;
    QTest::newRow("repeated key inside the data")
        << QByteArray(R"({"error":0,"msg":"","data":{"status":1,"stream":"https://m/1.mp4","status":1}})") << false;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + good << false;
    QTest::newRow("text after the envelope") << good + " {}" << false;
}

void TestHttpRequests::envelopeReadersTakeOnlyCleanJson()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    QJsonObject data;
    // The two static readers are checked directly on the same body before the live requests below.
    QCOMPARE(CardReply::dataObject(body, data), read);
    int status = 0;
    QVariantMap info;
    QVariantList notices;
    QCOMPARE(BaseInfoRequest::parseReply(body, &status, &info, &notices), read);

    // Streams arrive only from a clean answer; the count of handled replies
    // tells when the answer was read.
    HandledVideoStreams request;
    QSignalSpy streams(&request, &VODRoomURLRequest::streamFetched);
    server_.reply(body);
    request.setParams("v1", "tok");
    request.post();
    // Waiting on the handled count makes a missing streamFetched meaningful rather than just
    // early.
    QTRY_COMPARE(request.handled, 1);
    QCOMPARE(streams.size(), read ? 1 : 0);

    // The analytics intake counts a batch as taken only from a clean answer.
    ReportIntakeRequest intake;
    QSignalSpy done(&intake, &ReportIntakeRequest::done);
    server_.reply(body);
    intake.send("tok", R"([{"event":"x"}])");
    QVERIFY(done.wait());
    // done's first argument says whether the batch was accepted.
    QCOMPARE(done.first().at(0).toBool(), read);
}

QTEST_MAIN(TestHttpRequests)
#include "tst_http_requests.moc"
