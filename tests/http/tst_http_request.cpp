// The request base: envelope rules, transport failures, signing, reuse and
// what reaches the log.
#include "fake_http_server.h"
#include "http/http_request.h"
#include "http/set_black_request.h"
#include "log_capture.h"
#include "test_certificates.h"
#include "http/user_sig_request.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <velmoclient/api_manager.h>
#include <velmoclient/redact_secrets.h>
#include <velmoclient/velmo_request_signer.h>

namespace {

// A plain envelope request that records what reached parseResponse.
class ProbeRequest : public HttpRequest {
public:
    using HttpRequest::HttpRequest;
    // Resolves through the ApiBaseInfo domain, which installEnvironment points at the fake server,
    // so /probe reaches whichever server installed the environment last.
    QString domain() const override { return ApiManager::getInstance()->getApiDomain(ApiBaseInfo); }
    QString path() const override { return QStringLiteral("/probe"); }
    void parseResponse(const QJsonValue& data) override
    {
        parsed = true;
        // The parsed flag is what tests wait on, because a successful reply reaches this method
        // without emitting finished (see nullDataIsParsed).
        this->data = data;
    }
    bool parsed = false;
    QJsonValue data;
};

const QString kToken = QStringLiteral("MTAwMDAzLjE5MjQ5OTIwMDAuZXhhbXBsZQ");

// Recomputes the signature from what the server actually received (method, decoded path, query and
// form pairs together, the timestamp as a number, the nonce), so a match proves the client signed
// exactly what it sent.
bool verifies(const RecordedRequest& r, const QString& token, const QString& ts, const QString& nonce,
              const QString& sig)
{
    return VelmoRequestSigner::sign(token, QString::fromLatin1(r.method), r.path, r.query + r.form,
                                    ts.toLongLong(), nonce) == sig;
}

} // namespace

class TestHttpRequest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void envelope_data();
    void envelope();
    void nullDataIsParsed();
    void timeoutIsTransportFailure();
    void untrustedCertificateIsTransportFailure();
    void environmentCaIsTrusted();
    void signatureWorkedExample();
    void signedInHeaders();
    void signedInQuery();
    void reusedRequestSendsEachKeyOnce();
    void secretsNeverLogged();
    void redactSecrets_data();
    void redactSecrets();
    void replyDeletedAfterHandling();

private:
    FakeHttpServer server_;
    QTemporaryDir dir_;
};

// The endpoint registry is shared by every request, so the server must be listening and the
// environment installed before any test sends anything.
void TestHttpRequest::initTestCase()
{
    QVERIFY(server_.isListening());
    QVERIFY(server_.installEnvironment(dir_));
}

void TestHttpRequest::envelope_data()
{
    // errorType follows the rows: 1 for a transport failure, 2 for a body that is not acceptable
    // JSON, 3 for a JSON envelope that is malformed or reports an API error.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorType");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // "*": any non-empty text

    // Runs Qt's own parser on the same body so the expected code and text for the "not JSON" row
    // follow whatever Qt reports.
    QJsonParseError notJson;
    QJsonDocument::fromJson("<html>oops</html>", &notJson);

    // A 500 status wins over a body that would otherwise be a valid success envelope: the code is
    // the reply's network error.
    QTest::newRow("transport failure ignores the body")
        << 500 << QByteArray(R"({"error":0,"data":{}})") << 1 << int(QNetworkReply::InternalServerError) << "*";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << 2 << int(notJson.error)
                              << notJson.errorString();
    // Only clean JSON; what Qt itself refuses keeps Qt's error.
    const QByteArray good = R"({"error":5,"msg":"bad group","data":{}})";
    // These three rows expect a parse failure (type 2) with a specific code and only require the
    // message to be non-empty.
    QTest::newRow("repeated key") << 200 << QByteArray(R"({"error":0,"msg":"","data":{},"data":{}})") << 2
                                  << int(QJsonParseError::IllegalValue) << "*";
    QTest::newRow("byte order mark") << 200 << "\xEF\xBB\xBF" + good << 2 << int(QJsonParseError::IllegalValue)
                                     << "*";
    QTest::newRow("text after the envelope") << 200 << good + " {}" << 2 << int(QJsonParseError::GarbageAtEnd) << "*";
    // Envelope failures use negative codes: -100 when the top level is not an object, -101 when
    // error is text or missing (msg becomes the message), -102 when data is absent.
    QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << 3 << -100 << "json not object";
    QTest::newRow("error as text") << 200 << QByteArray(R"({"error":"5","msg":"bad group","data":{}})") << 3
                                   << -101 << "bad group";
    QTest::newRow("error missing") << 200 << QByteArray(R"({"msg":"who knows","data":{}})") << 3 << -101
                                   << "who knows";
    // With an empty msg, a text data value becomes the message; the numeric error 5 is passed
    // through as the code.
    QTest::newRow("error 5, empty msg, text data")
        << 200 << QByteArray(R"({"error":5,"msg":"","data":"not allowed"})") << 3 << 5 << "not allowed";
    QTest::newRow("api error with msg") << 200 << QByteArray(R"({"error":2001,"msg":"token expired","data":{}})")
                                        << 3 << 2001 << "token expired";
    QTest::newRow("no data") << 200 << QByteArray(R"({"error":0,"msg":""})") << 3 << -102 << "no data";
}

// Every row must produce exactly one finished signal and must never reach parseResponse.
void TestHttpRequest::envelope()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorType);
    QFETCH(int, code);
    QFETCH(QString, message);
    // The canned reply stays in place for every later request until replaced, so each row sets its
    // own.
    server_.reply(body, status);
    ProbeRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.get();
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), errorType);
    QCOMPARE(finished[0][1].toInt(), code);
    if (message == QLatin1String("*"))
        QVERIFY(!finished[0][2].toString().isEmpty());
    else
        QCOMPARE(finished[0][2].toString(), message);
    QVERIFY(!request.parsed);
}

// "data" present but null still counts as data and reaches the subclass.
void TestHttpRequest::nullDataIsParsed()
{
    server_.reply(R"({"error":0,"msg":"","data":null})");
    ProbeRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.get();
    // A successful request emits no finished here, so the test polls the parsed flag instead of
    // spying on a signal.
    QVERIFY(QTest::qWaitFor([&]() { return request.parsed; }, 5000));
    QVERIFY(request.data.isNull());
    QCOMPARE(finished.size(), 0);
}

void TestHttpRequest::timeoutIsTransportFailure()
{
    // A silent reply means the server never answers, so only the client's own timeout can end the
    // request.
    server_.setHandler([](const RecordedRequest&) {
        CannedReply r;
        r.silent = true;
        return r;
    });
    ProbeRequest request;
    // With 300 ms the abort comes well inside the 5 second wait; an aborted request reports
    // OperationCanceledError as a transport failure.
    request.setTimeoutMs(300);
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.get();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished[0][0].toInt(), 1);
    QCOMPARE(finished[0][1].toInt(), int(QNetworkReply::OperationCanceledError));
}

// Uses a second, TLS-only server; the handshake fails before any HTTP is exchanged, which is why
// that server records no request.
void TestHttpRequest::untrustedCertificateIsTransportFailure()
{
    TestCertificates certs;
    QVERIFY(certs.generate());
    FakeHttpServer tlsServer;
    tlsServer.enableTls(certs.serverCertificate(), certs.serverKey());
    QTemporaryDir dir;
    // No CA named: the system's roots do not know our test CA.
    QVERIFY(tlsServer.installEnvironment(dir));
    ProbeRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.get();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished[0][0].toInt(), 1);
    QCOMPARE(finished[0][1].toInt(), int(QNetworkReply::SslHandshakeFailedError));
    QVERIFY(tlsServer.requests.isEmpty());
    // Points the shared registry back at server_, since later tests expect it; the same restore
    // ends environmentCaIsTrusted and htmlCard.
    QVERIFY(server_.installEnvironment(dir_));
}

void TestHttpRequest::environmentCaIsTrusted()
{
    TestCertificates certs;
    QVERIFY(certs.generate());
    FakeHttpServer tlsServer;
    tlsServer.enableTls(certs.serverCertificate(), certs.serverKey());
    tlsServer.reply(R"({"error":0,"data":{"ok":1}})");
    QTemporaryDir dir;
    // Naming the test CA file in the environment is what lets the client accept the certificate
    // that the previous test rejected.
    QVERIFY(tlsServer.installEnvironment(dir, QString(), certs.caFile()));
    ProbeRequest request;
    request.get();
    QVERIFY(QTest::qWaitFor([&]() { return request.parsed; }, 10000));
    QCOMPARE(request.data.toObject().value("ok").toInt(), 1);
    QVERIFY(server_.installEnvironment(dir_));
}

// canonicalParams sorts by key and percent-encodes UTF-8 values, e.g. "a b/你" becomes
// a%20b%2F%E4%BD%A0 and the keys come out as duration, groupId, isGlobe, note, token, uid; the
// expected digest pins sign() for fixed inputs.
void TestHttpRequest::signatureWorkedExample()
{
    const VelmoRequestSigner::Params fields = {{"token", kToken}, {"groupId", "10001"}, {"uid", "100004"},
                                               {"duration", "600"}, {"isGlobe", "0"},
                                               {"note", QString::fromUtf8("a b/你")}};
    QCOMPARE(VelmoRequestSigner::canonicalParams(fields),
             QByteArray("duration=600&groupId=10001&isGlobe=0&note=a%20b%2F%E4%BD%A0&token=" + kToken.toLatin1()
                        + "&uid=100004"));
    QCOMPARE(VelmoRequestSigner::sign(kToken, "POST", "/group/black", fields, 1700000000000, "n0nce-0001"),
             QStringLiteral("6e7e1c6a91f1ab8d08a7b93770c216ad0abba61cbcb80ac7a2cb72a00efed8a4"));
}

void TestHttpRequest::signedInHeaders()
{
    server_.reply(R"({"error":0,"data":{}})");
    SetBlackRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.request(kToken, "10001", "100004", "600", 0);
    QVERIFY(finished.wait());
    const RecordedRequest r = server_.requests.last();
    const QString ts = r.headers.value("x-velmo-timestamp");
    const QString nonce = r.headers.value("x-velmo-nonce");
    const QString sig = r.headers.value("x-velmo-signature");
    // The timestamp is in milliseconds and must be within a minute of the test's clock.
    QVERIFY(qAbs(ts.toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
    QVERIFY(nonce.size() >= 8);
    QCOMPARE(sig, sig.toLower());
    QVERIFY(verifies(r, kToken, ts, nonce, sig));
    // The same headers must fail against a different token, so the check is not vacuous.
    QVERIFY(!verifies(r, kToken + "x", ts, nonce, sig));
    // Header signing must leave no vsig among the query or form parameters.
    QVERIFY(r.values("vsig").isEmpty());
}

void TestHttpRequest::signedInQuery()
{
    server_.reply(R"({"error":0,"data":{"userId":"100003","sig":"jwt"}})");
    UserSigRequest request;
    QSignalSpy finished(&request, &HttpRequest::finished);
    request.request(kToken);
    QVERIFY(finished.wait());
    const RecordedRequest r = server_.requests.last();
    QVERIFY(!r.headers.contains("x-velmo-signature"));
    // This request carries its signature as vts, vnonce and vsig parameters rather than headers.
    QVERIFY(verifies(r, kToken, r.value("vts"), r.value("vnonce"), r.value("vsig")));
    QCOMPARE(r.values("vsig").size(), 1);
}

void TestHttpRequest::reusedRequestSendsEachKeyOnce()
{
    server_.reply(R"({"error":0,"data":{}})");
    UserSigRequest sig;
    QSignalSpy sigDone(&sig, &HttpRequest::finished);
    // The same object is sent twice; the second send must replace the token rather than add a
    // second one, and must carry one fresh vsig.
    sig.request("first-token");
    QVERIFY(sigDone.wait());
    sig.request("second-token");
    QVERIFY(QTest::qWaitFor([&]() { return sigDone.size() == 2; }, 5000));
    QCOMPARE(server_.requests.last().values("token"), QStringList{"second-token"});
    QCOMPARE(server_.requests.last().values("vsig").size(), 1);

    SetBlackRequest black;
    QSignalSpy blackDone(&black, &HttpRequest::finished);
    black.request(kToken, "10001", "100004", "600", 0);
    // Both posts start before either answer arrives, so each must keep its own fields even though
    // they share one object.
    black.request(kToken, "10001", "100005", "0", 1);
    QVERIFY(QTest::qWaitFor([&]() { return blackDone.size() == 2; }, 5000));
    // The two posts overlap, so they may arrive in either order.
    QStringList uids;
    // The last two recorded requests are the two posts; each must hold exactly five form fields
    // with one uid.
    for (const RecordedRequest& r : server_.requests.mid(server_.requests.size() - 2)) {
        QCOMPARE(r.form.size(), 5);
        QCOMPARE(r.values("uid").size(), 1);
        uids << r.value("uid") + "/" + r.value("duration") + "/" + r.value("isGlobe");
    }
    // Sorting makes the comparison independent of arrival order.
    uids.sort();
    QCOMPARE(uids, (QStringList{"100004/600/0", "100005/0/1"}));
}

void TestHttpRequest::secretsNeverLogged()
{
    const QString token = QStringLiteral("tok-SECRET-0123456789");
    LogCapture log;
    // The first request is refused by the API with secrets in its data; the second, below, gets a
    // 503, so both an API error and a transport failure are logged.
    server_.reply(R"({"error":2002,"msg":"bad signature","data":{"sig":"JWT-SECRET-abc","userSig":"US-SECRET"}})");
    UserSigRequest inQuery;
    QSignalSpy first(&inQuery, &HttpRequest::finished);
    inQuery.request(token);
    QVERIFY(first.wait());
    server_.reply("gone", 503);
    SetBlackRequest inHeaders;
    QSignalSpy second(&inHeaders, &HttpRequest::finished);
    inHeaders.request(token, "10001", "100004", "600", 0);
    QVERIFY(second.wait());

    const QString text = log.text();
    QVERIFY2(text.contains("bad signature"), qPrintable(text)); // the failure itself is logged
    QVERIFY(text.contains("/im/usersig"));
    // Checks the raw token, the secrets from the reply body, the query signature of the first
    // request (second to last recorded) and the header signature of the second.
    for (const QString& secret : {token, QString("JWT-SECRET"), QString("US-SECRET"),
                                  server_.requests.at(server_.requests.size() - 2).value("vsig"),
                                  QString(server_.requests.last().headers.value("x-velmo-signature"))})
        QVERIFY2(!text.contains(secret), qPrintable(secret));
}

void TestHttpRequest::redactSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Only values of the listed names are masked: token and vsig become ***, while groupId and vts
    // stay.
    QTest::newRow("query") << "https://h/p?groupId=1&token=abc&vsig=ff00&vts=1"
                           << "https://h/p?groupId=1&token=***&vsig=***&vts=1";
    QTest::newRow("form") << "sig=xyz&password=p%20w&name=a" << "sig=***&password=***&name=a";
    // The escaped quote inside the userSig value must not end the match early; the whole value is
    // masked.
    QTest::newRow("json") << R"({"userSig":"a\"b","sig" : "eyJ","msgSeq":"7"})"
                          << R"({"userSig":"***","sig" : "***","msgSeq":"7"})";
    QTest::newRow("header") << "X-Velmo-Signature: 0a1b\nX-Velmo-Nonce: n1" << "X-Velmo-Signature: ***\nX-Velmo-Nonce: n1";
    // Names that merely contain a secret name (msgSig, tokens, signatureless) are left alone.
    QTest::newRow("longer names stay") << "msgSig=1&tokens=2&signatureless" << "msgSig=1&tokens=2&signatureless";
    QTest::newRow("any case") << "TOKEN=abc" << "TOKEN=***";
}

void TestHttpRequest::redactSecrets()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::redactSecrets(text), expected);
}

void TestHttpRequest::replyDeletedAfterHandling()
{
    server_.reply(R"({"error":0,"data":1})");
    ProbeRequest request;
    // get() returns the reply; the QPointer turns null once that reply object is deleted, which
    // must happen after the response is handled.
    QPointer<QNetworkReply> reply = request.get();
    QVERIFY(QTest::qWaitFor([&]() { return reply.isNull(); }, 5000));
    QVERIFY(request.parsed);
}

QTEST_MAIN(TestHttpRequest)
#include "tst_http_request.moc"
