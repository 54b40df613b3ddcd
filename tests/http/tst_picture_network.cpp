// Pictures named by members and pages are loaded by every reader: the
// window's network refuses addresses inside the reader's own network, other
// schemes, oversized downloads and pictures that would decode too large,
// before any byte is decoded. Every server here is on loopback.
#include "fake_http_server.h"
#include "http/guarded_picture_reply.h"
#include "hostile_pictures.h"
#include "http/picture_limits.h"
#include "http/picture_network_access.h"
#include "http/recent_pictures.h"
#include "http/picture_source_policy.h"
#include "test_certificates.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>

#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>
#include <memory>
#include <velmoclient/api_manager.h>
#include <velmoclient/velmo_http_request.h>

namespace {

// Records the requests the picture replies make once their checks passed.
class RecordingPictureAccess : public PictureNetworkAccess {
public:
    using PictureNetworkAccess::PictureNetworkAccess;
    // Holds, in arrival order, only the requests that reached createRequest carrying the
    // kCheckedRequest attribute set to true. The test reads the first one's URL to see which
    // address the connection was sent to.
    QList<QNetworkRequest> checkedRequests;

protected:
    // The request is recorded, then passed unchanged to the base class. The subclass therefore
    // only observes traffic and never changes how a request is handled.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override
    {
        // Requests without the attribute pass through unrecorded. The count of one in the lookup
        // test therefore reflects only requests marked as checked, not every request made.
        if (request.attribute(GuardedPictureReply::kCheckedRequest).toBool())
            checkedRequests << request;
        return PictureNetworkAccess::createRequest(op, request, outgoingData);
    }
};

// Image.status values.
const int kImageReady = 1;
// Both constants are compared with the integer read from an item's "status" property, so they must
// equal the engine's enum values as ints.
const int kImageError = 3;

} // namespace

// All slots share one set of fixtures. There are two TLS servers with identical content and
// certificate, only one of which the installed environment names. There is also one network
// manager made by the factory. Slots clear the servers' request lists themselves before counting.
class TestPictureNetwork : public QObject {
    Q_OBJECT

private slots:
    // This runs once before the other slots. The servers and environment it sets up are reused by
    // every row and slot after it.
    void initTestCase();

    void addressesAreJudgedAfterResolution_data();
    void addressesAreJudgedAfterResolution();
    void theEnvironmentNamesItsOwnServers_data();
    void theEnvironmentNamesItsOwnServers();
    void onlyHttpsPicturesAreShownFromData_data();
    void onlyHttpsPicturesAreShownFromData();

    void loadsAreCheckedBeforeAnyRequest_data();
    void loadsAreCheckedBeforeAnyRequest();
    void aLookedUpHostIsReachedAtTheCheckedAddress();
    void qmlImagesLoadThroughTheCheck();
    void animationsAreCappedByCanvasAndFrames_data();
    void animationsAreCappedByCanvasAndFrames();
    void animatedPicturesMoveOnlyWithinBudget();
    void aPictureFetchedLatelyIsNotFetchedAgain();
    void recentPicturesAreBounded();

private:
    // Blocks in the event loop for up to ten seconds. It returns nullptr on timeout, so the
    // caller's QVERIFY fails instead of reading an unfinished reply.
    std::unique_ptr<QNetworkReply> load(const QString& url);

    TestCertificates certs_;
    FakeHttpServer named_;   // the environment's API server
    FakeHttpServer unnamed_; // another https server on loopback
    // Holds the environment files that installEnvironment writes for the named server.
    QTemporaryDir dir_;
    // Declared before network_, so members are destroyed in reverse order and network_ goes first.
    std::unique_ptr<PictureNetworkAccessFactory> factory_;
    std::unique_ptr<QNetworkAccessManager> network_;
    // Initialised at construction. The handler reads it at request time through the captured this.
    QByteArray picture_ = hostile_pictures::tinyBmp();
};

void TestPictureNetwork::initTestCase()
{
    // The certificate must exist before enableTls is given it below.
    QVERIFY(certs_.generate());
    // Both servers get the same certificate and handler, so refusing unnamed_ can only come from
    // the policy, not from what it would serve.
    for (FakeHttpServer* server : {&named_, &unnamed_}) {
        server->enableTls(certs_.serverCertificate(), certs_.serverKey());
        server->setHandler([this](const RecordedRequest& r) {
            CannedReply reply;
            // Every reply, including GIFs, SVG and plain text, declares image/bmp. The "not a
            // picture" row is therefore refused although its declared type says otherwise.
            reply.contentType = "image/bmp";
            if (r.path == "/p.bmp")
                reply.body = picture_;
            else if (r.path == "/canvas-bomb.gif")
                reply.body = hostile_pictures::animatedGif(8192, 8192, 3);
            else if (r.path == "/long.gif")
                reply.body = hostile_pictures::animatedGif(2048, 2048, 20);
            else if (r.path == "/many-frames.gif")
                reply.body = hostile_pictures::animatedGif(16, 16, PictureLimits::kMaxAnimatedFrames + 1);
            else if (r.path == "/small.gif")
                reply.body = hostile_pictures::animatedGif(16, 16, 3);
            else if (r.path == "/drawing.svg")
                reply.body = hostile_pictures::svgDrawing(picture_);
            else if (r.path == "/bomb.bmp")
                reply.body = hostile_pictures::bmpHeaderClaiming(50000, 50000);
            else if (r.path == "/large.bmp")
                reply.body = hostile_pictures::paddedTo(picture_, int(PictureLimits::kMaxBytes) + 1);
            else if (r.path == "/cover.bmp") {
                // Same bytes as /p.bmp, but delayed 300 ms. This gives the store test time to
                // destroy its reader while the download is still running.
                reply.body = picture_;
                reply.delayMs = 300;
            } else if (r.path == "/words")
                reply.body = "root:x:0:0";
            else
                reply.status = 404;
            // Any path not listed above falls through with status 404.
            return reply;
        });
    }
    // Only named_ is written into the environment. unnamed_ has the same certificate but no entry,
    // and that is what separates the two in the load tests.
    QVERIFY(named_.installEnvironment(dir_, QString(), certs_.caFile()));
    factory_ = std::make_unique<PictureNetworkAccessFactory>();
    // With a null parent, the unique_ptr is the sole owner of the manager.
    network_.reset(factory_->create(nullptr));
}

void TestPictureNetwork::addressesAreJudgedAfterResolution_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("isPublic");
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback, other") << "127.8.9.10" << false;
    QTest::newRow("private 10/8") << "10.1.2.3" << false;
    QTest::newRow("private 172.16/12") << "172.16.0.1" << false;
    QTest::newRow("private 172.16/12, last") << "172.31.255.255" << false;
    QTest::newRow("public next to 172.16/12") << "172.32.0.1" << true;
    QTest::newRow("private 192.168/16") << "192.168.1.1" << false;
    QTest::newRow("link-local, metadata service") << "169.254.169.254" << false;
    QTest::newRow("carrier NAT") << "100.64.0.1" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    QTest::newRow("multicast") << "224.0.0.1" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("public") << "93.184.216.34" << true;
    QTest::newRow("public resolver") << "8.8.8.8" << true;
    QTest::newRow("v6 loopback") << "::1" << false;
    QTest::newRow("v6 unspecified") << "::" << false;
    QTest::newRow("v6 link-local") << "fe80::1" << false;
    QTest::newRow("v6 unique local") << "fd12:3456::1" << false;
    QTest::newRow("v6 multicast") << "ff02::1" << false;
    QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << false;
    QTest::newRow("v4-mapped private") << "::ffff:10.0.0.1" << false;
    QTest::newRow("v4-mapped metadata") << "::ffff:169.254.169.254" << false;
    QTest::newRow("v4-mapped public") << "::ffff:8.8.8.8" << true;
    QTest::newRow("v4-compatible loopback") << "::127.0.0.1" << false;
    QTest::newRow("NAT64 of private") << "64:ff9b::a00:1" << false;
    QTest::newRow("NAT64 for local use") << "64:ff9b:1::a00:1" << false;
    QTest::newRow("NAT64 for local use, last") << "64:ff9b:1:ffff:ffff:ffff:ffff:ffff" << false;
    QTest::newRow("v6 public") << "2001:4860:4860::8888" << true;
}

// Each row gives an address literal and whether it should count as public.
void TestPictureNetwork::addressesAreJudgedAfterResolution()
{
    QFETCH(QString, address);
    QFETCH(bool, isPublic);
    const QHostAddress parsed(address);
    // A mistyped literal would parse to a null address; this line makes it fail here instead of
    // being judged.
    QVERIFY(!parsed.isNull());
    QCOMPARE(PictureSourcePolicy::isPublicAddress(parsed), isPublic);
}

// An origin matches only on scheme, host and port together. The API host on port 9000, the API
// origin over http, and an unnamed subdomain of the web domain all fail.
void TestPictureNetwork::theEnvironmentNamesItsOwnServers_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("named");
    QTest::newRow("API origin") << "https://127.0.0.1:8443/www/a.png" << true;
    QTest::newRow("upload origin") << "https://127.0.0.1:5443/upload/x/a.png" << true;
    // liveRoomHost has no port, so it matches https on the default port.
    QTest::newRow("live-room host, default port") << "https://live.velmo.localhost/c.png" << true;
    QTest::newRow("web domain") << "https://velmo.localhost/d.png" << true;
    QTest::newRow("other port of the API host") << "https://127.0.0.1:9000/a.png" << false;
    QTest::newRow("API origin over http") << "http://127.0.0.1:8443/a.png" << false;
    QTest::newRow("subdomain not named") << "https://evil.velmo.localhost/a.png" << false;
    QTest::newRow("other host") << "https://img.example/a.png" << false;
}

void TestPictureNetwork::theEnvironmentNamesItsOwnServers()
{
    QFETCH(QString, url);
    QFETCH(bool, named);
    ApiEnvironment env;
    env.defaultDomain = "https://127.0.0.1:8443";
    env.uploadOrigin = "https://127.0.0.1:5443";
    env.liveRoomHost = "https://live.velmo.localhost";
    env.videoHost = "http://video.velmo.localhost"; // not https: names nothing
    env.webDomain = "velmo.localhost";
    // A fresh policy is built from the environment for each row, so rows cannot affect one
    // another.
    QCOMPARE(PictureSourcePolicy::fromEnvironment(env).isNamedOrigin(QUrl(url)), named);
}

// https addresses come back unchanged. Every other scheme, and a relative path, comes back as an
// empty string.
void TestPictureNetwork::onlyHttpsPicturesAreShownFromData_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("https") << "https://img.example/a.png" << "https://img.example/a.png";
    QTest::newRow("http") << "http://img.example/a.png" << "";
    QTest::newRow("local file") << "file:///etc/passwd" << "";
    QTest::newRow("network share") << "file://server/share/a.png" << "";
    QTest::newRow("data") << "data:image/png;base64,AAAA" << "";
    QTest::newRow("resource") << "qrc:/images/play.png" << "";
    QTest::newRow("relative") << "a.png" << "";
    QTest::newRow("image provider") << "image://x/y" << "";
}

void TestPictureNetwork::onlyHttpsPicturesAreShownFromData()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(PictureSourcePolicy::shownAddress(url), shown);
}

std::unique_ptr<QNetworkReply> TestPictureNetwork::load(const QString& url)
{
    // The reply is owned here. qWaitFor keeps the event loop turning while it waits.
    std::unique_ptr<QNetworkReply> reply(network_->get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return nullptr;
    return reply;
}

// The two counts show where a refusal happens. Rows refused by address or scheme reach neither
// server (0, 0). Rows refused by content (bomb, large, words) show exactly one request to the
// named server.
void TestPictureNetwork::loadsAreCheckedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("namedRequests");
    QTest::addColumn<int>("unnamedRequests");
    const QString named = named_.baseUrl();
    const QString unnamed = unnamed_.baseUrl();
    QTest::newRow("environment's server") << named + "/p.bmp" << true << 1 << 0;
    QTest::newRow("loopback server the environment does not name") << unnamed + "/p.bmp" << false << 0 << 0;
    // localhost resolves to the named server's own port on loopback, yet no request is made. A
    // server is named by its literal origin, not by the address a name resolves to.
    QTest::newRow("named server under a name resolving to loopback")
        << "https://localhost:" + QString::number(named_.serverPort()) + "/p.bmp" << false << 0 << 0;
    QTest::newRow("plain http") << "http://127.0.0.1:" + QString::number(named_.serverPort()) + "/p.bmp" << false
                                << 0 << 0;
    QTest::newRow("local file") << "file:///etc/hosts" << false << 0 << 0;
    QTest::newRow("data address") << "data:image/bmp;base64," + QString::fromLatin1(picture_.toBase64()) << false
                                  << 0 << 0;
    // A few bytes whose header claims 50000 x 50000 pixels. It is downloaded once, then refused.
    QTest::newRow("50000 x 50000 header") << named + "/bomb.bmp" << false << 1 << 0;
    // Padded to kMaxBytes + 1, one byte over the cap.
    QTest::newRow("over the byte cap") << named + "/large.bmp" << false << 1 << 0;
    QTest::newRow("not a picture") << named + "/words" << false << 1 << 0;
}

void TestPictureNetwork::loadsAreCheckedBeforeAnyRequest()
{
    QFETCH(QString, url);
    QFETCH(bool, served);
    QFETCH(int, namedRequests);
    QFETCH(int, unnamedRequests);
    // The servers are shared across rows, so their counts are reset before each load.
    named_.requests.clear();
    unnamed_.requests.clear();
    const std::unique_ptr<QNetworkReply> reply = load(url);
    QVERIFY(reply);
    QCOMPARE(reply->error() == QNetworkReply::NoError, served);
    // A refused reply reads as empty; a served reply reads as exactly the bytes the server sent.
    QCOMPARE(reply->readAll(), served ? picture_ : QByteArray());
    QCOMPARE(named_.requests.size(), namedRequests);
    QCOMPARE(unnamed_.requests.size(), unnamedRequests);
}

// A host the environment does not name is looked up once, checked, and
// reached at the address checked: a second lookup by the connection could
// answer with another address. The request still names the host, and the
// certificate is verified against the name. Loopback stands in for the
// outside network here.
void TestPictureNetwork::aLookedUpHostIsReachedAtTheCheckedAddress()
{
    // This policy counts loopback as outside, so the unnamed loopback server can play the part of
    // a public host.
    PictureSourcePolicy outside;
    outside.setAddressCheck([](const QHostAddress& address) { return address.isLoopback(); });
    // The access is built directly from this policy, bypassing the factory, so its requests can be
    // recorded.
    RecordingPictureAccess access(outside, VelmoHttpRequest::tlsConfiguration(true));
    unnamed_.requests.clear();
    const QString port = QString::number(unnamed_.serverPort());
    const std::unique_ptr<QNetworkReply> reply(access.get(QNetworkRequest(QUrl("https://localhost:" + port + "/p.bmp"))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), picture_);
    // Exactly one request reached the base class marked as checked.
    QCOMPARE(access.checkedRequests.size(), 1);
    // A name such as localhost parses to a null address that is not loopback. This passes only if
    // the checked request's URL was rewritten to a literal loopback address.
    const QHostAddress connectedTo(access.checkedRequests.first().url().host());
    QVERIFY2(connectedTo.isLoopback(), qPrintable(access.checkedRequests.first().url().toString()));
    QCOMPARE(unnamed_.requests.size(), 1);
    // Although the connection went to the address, the Host header still carries the original name
    // and port.
    QCOMPARE(unnamed_.requests.first().headers.value("host"), ("localhost:" + port).toLatin1());
}


// The engine's images take the same road: a refused address leaves the

// Image in error (the window then shows its default picture).
void TestPictureNetwork::qmlImagesLoadThroughTheCheck()
{
    QQmlEngine engine;
    PictureNetworkAccessFactory factory;
    // Routes every network load by the engine's Image items through the same factory the window
    // uses.
    engine.setNetworkAccessManagerFactory(&factory);
    const auto imageOf = [&](const QString& url) {
        QQmlComponent component(&engine);
        // The source URL is spliced into inline QML; the component has no base URL.
        component.setData("import QtQuick 2.12\nImage { source: \"" + url.toUtf8() + "\" }", QUrl());
        return std::unique_ptr<QObject>(component.create());
    };
    named_.requests.clear();
    unnamed_.requests.clear();
    // All three images start loading before any wait, so they load at the same time.
    const auto shown = imageOf(named_.baseUrl() + "/p.bmp");
    const auto refused = imageOf(unnamed_.baseUrl() + "/p.bmp");
    const auto bomb = imageOf(named_.baseUrl() + "/bomb.bmp");
    QVERIFY(shown && refused && bomb);
    QTRY_COMPARE_WITH_TIMEOUT(shown->property("status").toInt(), kImageReady, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(refused->property("status").toInt(), kImageError, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(bomb->property("status").toInt(), kImageError, 10000);
    // The decoded picture_ is expected to be 2 x 2.
    QCOMPARE(shown->property("sourceSize").toSize(), QSize(2, 2));
    // The refused image never reached its server.
    QVERIFY(unnamed_.requests.isEmpty());
}

// A GIF decodes every frame at its logical screen, whatever its first frame
// claims: a hundred bytes of 1-pixel frames on an 8192 x 8192 screen are
// 256 MiB a frame. Columns: what arrives (empty: refused), and its frames
// and canvas as the decoder sees them.
void TestPictureNetwork::animationsAreCappedByCanvasAndFrames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QSize>("canvas");
    // Only this row keeps every frame.
    QTest::newRow("small animation, as it is") << "/small.gif" << true << 3 << QSize(16, 16);
    // At 4 bytes a pixel, which is the rate behind the 256 MiB above, three frames would take 768
    // MiB. The reply is refused outright.
    QTest::newRow("three 1-pixel frames on 8192 x 8192") << "/canvas-bomb.gif" << false << 0 << QSize();
    // A 2048 x 2048 frame is 16 MiB, and twenty of them are 320 MiB. The reply is served, cut down
    // to its first frame.
    QTest::newRow("20 frames on 2048 x 2048: first only") << "/long.gif" << true << 1 << QSize(2048, 2048);
    // One frame past kMaxAnimatedFrames is enough to reduce the reply to its first frame.
    QTest::newRow("frames over the cap: first only") << "/many-frames.gif" << true << 1 << QSize(16, 16);
    // A drawing decodes the pictures it holds at their own sizes, and costs
    // what its shapes cost to draw: neither is told by its header.
    QTest::newRow("drawing holding a picture") << "/drawing.svg" << false << 0 << QSize();

}

void TestPictureNetwork::animationsAreCappedByCanvasAndFrames()
{
    QFETCH(QString, path);
    QFETCH(bool, served);
    QFETCH(int, frames);
    QFETCH(QSize, canvas);
    const std::unique_ptr<QNetworkReply> reply = load(named_.baseUrl() + path);
    QVERIFY(reply);
    QCOMPARE(reply->error() == QNetworkReply::NoError, served);
    const QByteArray body = reply->readAll();
    // The body is empty exactly when the reply was refused.
    QCOMPARE(body.isEmpty(), !served);
    if (!served)
        return;
    // The served bytes are decoded again here to count the frames actually delivered and check
    // each frame's size.
    QBuffer bytes;
    bytes.setData(body);
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes);
    QCOMPARE(reader.imageCount(), frames);
    QImage frame;
    int decoded = 0;
    // Every frame read must have the canvas size. The number read must match imageCount, so a
    // header claiming fewer frames than it holds would fail.
    while (reader.read(&frame)) {
        QCOMPARE(frame.size(), canvas);
        ++decoded;
    }
    QCOMPARE(decoded, frames);
}

// What the chat's picture rows do with them: a small animation moves, one
// over budget stands still on its first frame, a canvas bomb is refused.
void TestPictureNetwork::animatedPicturesMoveOnlyWithinBudget()
{
    QQmlEngine engine;
    PictureNetworkAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    const auto pictureOf = [&](const QString& path) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.12\nAnimatedImage { cache: false; source: \"" + named_.baseUrl().toUtf8()
                              + path.toUtf8() + "\" }",
                          QUrl());
        return std::unique_ptr<QObject>(component.create());
    };
    // All three start loading together before any wait.
    const auto small = pictureOf("/small.gif");
    const auto still = pictureOf("/long.gif");
    const auto bomb = pictureOf("/canvas-bomb.gif");
    QVERIFY(small && still && bomb);
    QTRY_COMPARE_WITH_TIMEOUT(small->property("status").toInt(), kImageReady, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(still->property("status").toInt(), kImageReady, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(bomb->property("status").toInt(), kImageError, 10000);
    // The engine reads the reply as a stream, which gives no frame count:
    // the frames shown tell. A still of one frame has played when it stops.
    QTRY_COMPARE_WITH_TIMEOUT(small->property("currentFrame").toInt(), 2, 10000);
    // The budgeted animation holds a single frame, so it stops after playing once.
    QTRY_COMPARE_WITH_TIMEOUT(still->property("playing").toBool(), false, 10000);
    QCOMPARE(still->property("currentFrame").toInt(), 0);
    // The kept frame keeps the full 2048 x 2048 canvas.
    QCOMPARE(still->property("sourceSize").toSize(), QSize(2048, 2048));
    // The small animation keeps looping after reaching its last frame.
    QVERIFY(small->property("playing").toBool());

}

// A busy room shows the same card cover in row after row, and during a flood
// each row is often gone before its picture arrives. The picture is fetched
// once: the first reader's download ends in the store although that reader
// is gone, and the rows after it are served from there.
void TestPictureNetwork::aPictureFetchedLatelyIsNotFetchedAgain()
{
    named_.requests.clear();
    const QString url = named_.baseUrl() + "/cover.bmp";
    {
        const std::unique_ptr<QNetworkReply> goneBeforeItArrives(network_->get(QNetworkRequest(QUrl(url))));
        QVERIFY(named_.waitForRequests(1));
        QVERIFY(!goneBeforeItArrives->isFinished());
    }
    // Relies on the factory having created a PictureNetworkAccess.
    auto* access = static_cast<PictureNetworkAccess*>(network_.get());
    // The abandoned download must still finish and be stored.
    QTRY_VERIFY_WITH_TIMEOUT(access->recentPictures().remembers(QUrl(url)), 10000);
    for (int row = 0; row < 3; ++row) {
        const std::unique_ptr<QNetworkReply> reply = load(url);
        QVERIFY(reply);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), picture_);
    }
    // One request served the abandoned reader and all three rows.
    QCOMPARE(named_.requests.size(), 1);

    // What failed a check is fetched (and refused) again, never kept.
    named_.requests.clear();
    // Each of the two loads reaches the server, because a refused picture is not stored.
    for (int row = 0; row < 2; ++row)
        QVERIFY(load(named_.baseUrl() + "/bomb.bmp"));
    QCOMPARE(named_.requests.size(), 2);
}

void TestPictureNetwork::recentPicturesAreBounded()
{
    // Four of these 250-byte pictures fill the 1000-byte store.
    const QByteArray quarter(250, 'p');
    RecentPictures recent(1000, 60000);
    // Five of them are 1250 bytes, so the oldest is dropped: 0.png is forgotten and 4.png is kept.
    for (int n = 0; n < 5; ++n)
        recent.keep(QUrl(QStringLiteral("https://img.example/%1.png").arg(n)), quarter, "image/png");
    QVERIFY(recent.bytes() <= 1000);
    QVERIFY(!recent.remembers(QUrl("https://img.example/0.png")));
    QVERIFY(recent.remembers(QUrl("https://img.example/4.png")));
    // 251 bytes, one over a quarter of the store, is kept but not remembered.
    recent.keep(QUrl("https://img.example/big.png"), QByteArray(251, 'p'), "image/png");
    QVERIFY(!recent.remembers(QUrl("https://img.example/big.png")));

    // A zero second argument means a kept picture is never remembered.
    RecentPictures expired(1000, 0);
    expired.keep(QUrl("https://img.example/a.png"), quarter, "image/png");
    QVERIFY(!expired.remembers(QUrl("https://img.example/a.png")));

    // Readers gone before their picture came: only a few downloads go on.
    int goingOn = 0;
    // The limit of 100 only ends the loop if takeOrphan never refuses.
    while (goingOn < 100 && recent.takeOrphan())
        ++goingOn;
    QCOMPARE(goingOn, RecentPictures::kMaxOrphanedDownloads);
    // Finishing one orphaned download frees one slot, so the next takeOrphan succeeds.
    recent.orphanDone();
    QVERIFY(recent.takeOrphan());
}

// Creates the application and runs every private slot in order. The moc include is needed because
// this Q_OBJECT class is declared in this file.
QTEST_MAIN(TestPictureNetwork)
#include "tst_picture_network.moc"
