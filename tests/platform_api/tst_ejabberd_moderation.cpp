// The admin API commands sent for each moderation step, against a stand-in
// admin API on loopback that records what it receives.
#include "ejabberd_moderation.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace {

// A loopback port that was free a moment ago and has no listener now.
int closedPort()
{
    // Binding to port 0 makes the kernel pick a free loopback port. getsockname reads that port
    // back, and the socket is closed without listening, so connections to it are refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// A loopback httplib server records the last request it gets and replies with whatever status and
// body the test sets.
class TestEjabberdModeration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void commands_data();
    void commands();
    void refusalsReported_data();
    void refusalsReported();
    void credentials();

private:
    EjabberdModeration moderation(int port) const;

    // The server thread's handler writes path_, auth_ and body_ and reads status_ and answer_;
    // both sides take mutex_ for these fields.
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string path_, auth_;
    nlohmann::json body_;
    int status_ = 200;
    std::string answer_ = "0";
};

void TestEjabberdModeration::initTestCase()
{
    // The handler records the path, the Authorization header and the body. The body is parsed with
    // exceptions off, so input that is not JSON gives a discarded value instead of throwing on the
    // server thread.
    server_.Post(R"(/api/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = request.path;
        auth_ = request.get_header_value("Authorization");
        body_ = nlohmann::json::parse(request.body, nullptr, false);
        response.status = status_;
        response.set_content(answer_, "application/json");
    });
    // Binding before the thread starts means the port is known, and the server accepts
    // connections, before any test sends a request.
    port_ = server_.bind_to_any_port("127.0.0.1");
    QVERIFY(port_ > 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

void TestEjabberdModeration::cleanupTestCase()
{
    // stop() makes listen_after_bind return, so the join below ends.
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void TestEjabberdModeration::init()
{
    std::lock_guard<std::mutex> lock(mutex_);
    path_.clear();
    // The body is nulled so that a test whose request never arrives fails its checks instead of
    // reading the previous test's body.
    body_ = nullptr;
    status_ = 200;
    answer_ = "0";
}

// The admin JID and password come back as the Basic Authorization header, and imDomain and
// mucService form the JIDs checked below.
EjabberdModeration TestEjabberdModeration::moderation(int port) const
{
    EjabberdModeration::Settings settings;
    settings.apiUrl = "http://127.0.0.1:" + std::to_string(port) + "/api";
    settings.adminJid = "admin@velmo.localhost";
    settings.adminPassword = "pw";
    settings.imDomain = "velmo.localhost";
    settings.mucService = "conference.velmo.localhost";
    return EjabberdModeration(settings);
}

void TestEjabberdModeration::commands_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("affiliation");
    QTest::addColumn<qint64>("muteUntil");
    // Role changes, mute and unmute all use velmo_set_affiliation. A mute sends affiliation "none"
    // with its end time; the other affiliation steps send mute_until 0.
    QTest::newRow("make administrator") << "admin" << "velmo_set_affiliation" << "admin" << qint64(0);
    QTest::newRow("remove administrator") << "member" << "velmo_set_affiliation" << "member" << qint64(0);
    QTest::newRow("mute") << "mute" << "velmo_set_affiliation" << "none" << qint64(1700000600);
    QTest::newRow("lift mute") << "unmute" << "velmo_set_affiliation" << "member" << qint64(0);
    QTest::newRow("take back") << "takeback" << "send_stanza" << "" << qint64(0);
    QTest::newRow("tips") << "tips" << "send_stanza" << "" << qint64(0);
}

void TestEjabberdModeration::commands()
{
    QFETCH(QString, step);
    QFETCH(QString, command);
    QFETCH(QString, affiliation);
    QFETCH(qint64, muteUntil);
    EjabberdModeration im = moderation(port_);
    bool ok = false;
    if (step == "admin")
        ok = im.setRole("10001", "100003", ImModeration::Role::Admin);
    else if (step == "member")
        ok = im.setRole("10001", "100003", ImModeration::Role::Member);
    else if (step == "mute")
        ok = im.setMute("10001", "100003", 1700000600);
    else if (step == "unmute")
        ok = im.liftMute("10001", "100003");
    else if (step == "takeback")
        ok = im.takeBack("10001", "1700000000123456", "100003", "100002");
    else
        ok = im.sendGroupTips("10001", R"({"kind":"mute","note":"<b>&"})");
    QVERIFY(ok);
    // The lock is taken only after the call returns, by which time the server has answered and
    // recorded the request.
    std::lock_guard<std::mutex> lock(mutex_);
    QCOMPARE(QString::fromStdString(path_), "/api/" + command);
    QCOMPARE(QString::fromStdString(auth_),
             "Basic " + QByteArray("admin@velmo.localhost:pw").toBase64());
    if (command == "velmo_set_affiliation") {
        QCOMPARE(QString::fromStdString(body_.value("name", "")), QString("10001"));
        QCOMPARE(QString::fromStdString(body_.value("service", "")), QString("conference.velmo.localhost"));
        // A uid becomes a JID by appending '@' and imDomain.
        QCOMPARE(QString::fromStdString(body_.value("jid", "")), QString("100003@velmo.localhost"));
        QCOMPARE(QString::fromStdString(body_.value("affiliation", "")), affiliation);
        // The default of -2 makes a missing mute_until fail even on rows that expect 0.
        QCOMPARE(qint64(body_.value("mute_until", int64_t(-2))), muteUntil);
        return;
    }
    // Stanza commands address the room as groupId@mucService and are sent from the admin JID.
    QCOMPARE(QString::fromStdString(body_.value("to", "")), QString("10001@conference.velmo.localhost"));
    QCOMPARE(QString::fromStdString(body_.value("from", "")), QString("admin@velmo.localhost"));
    const QString stanza = QString::fromStdString(body_.value("stanza", ""));
    QVERIFY(stanza.startsWith("<message type='groupchat'"));
    if (step == "takeback") {
        QVERIFY(stanza.contains("<apply-to xmlns='urn:xmpp:fasten:0' id='1700000000123456'>"
                                "<retract xmlns='urn:xmpp:message-retract:0'/></apply-to>"));
    } else {
        QVERIFY(stanza.contains("<tips xmlns='urn:velmo:tips:0'>"));
        // The payload is escaped, so it cannot add elements of its own.
        QVERIFY(stanza.contains("&lt;b&gt;&amp;"));
        QVERIFY(!stanza.contains("<b>"));
    }
}

void TestEjabberdModeration::refusalsReported_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("HTTP error") << 400 << R"({"status":"error"})" << false;
    QTest::newRow("command result 1") << 200 << "1" << false;
    // This row alone would be a success; it fails only because the call goes to a closed port.
    QTest::newRow("server not running") << 200 << "0" << true;
    // Only a clean answer counts, whatever a lenient reader would make of it.
    QTest::newRow("result led by a byte order mark") << 200 << QString(QChar(0xFEFF)) + "0" << false;
    // "0 1" and a leading byte order mark must both be refused, although each begins with or
    // contains a valid result.
    QTest::newRow("text after the result") << 200 << "0 1" << false;
    QTest::newRow("not JSON") << 200 << "done" << false;
}

void TestEjabberdModeration::refusalsReported()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(bool, unreachable);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        answer_ = answer.toStdString();
    }
    int port = port_;
    if (unreachable)
        port = closedPort();
    // Every row must make setMute return false.
    QVERIFY(!moderation(port).setMute("10001", "100003", -1));
}

void TestEjabberdModeration::credentials()
{
    EjabberdModeration::Settings settings;
    // loadCredentials needs a JSON object with both "user" and "password", and "user" becomes
    // adminJid. A missing password or text that is not JSON returns false.
    QVERIFY(EjabberdModeration::loadCredentials(R"({"user":"a@b","password":"p"})", &settings));
    QCOMPARE(QString::fromStdString(settings.adminJid), QString("a@b"));
    QVERIFY(!EjabberdModeration::loadCredentials(R"({"user":"a@b"})", &settings));
    QVERIFY(!EjabberdModeration::loadCredentials("user:pw", &settings));
}

QTEST_GUILESS_MAIN(TestEjabberdModeration)
#include "tst_ejabberd_moderation.moc"
