// Token, signature and password primitives, checked against vectors computed
// independently of this code.
#include "crypto.h"
#include "jwt_signer.h"
#include "request_signature.h"
#include "short_token_codec.h"

#include <QtTest>

// Each private slot is run by QtTest as a test; a slot with a matching _data slot runs once per
// row that the _data slot adds, and it reads that row's columns with QFETCH.
class TestApiCrypto : public QObject {
    Q_OBJECT
private slots:
    void signatureWorkedExample();
    void canonicalParams_data();
    void canonicalParams();
    void shortToken_data();
    void shortToken();
    void passwordHash();
    void base64Url_data();
    void base64Url();
    void jwtRejectsWeakKeys_data();
    void jwtRejectsWeakKeys();
};

// The example of README.md; the client library's tests use the same figures.
void TestApiCrypto::signatureWorkedExample()
{
    // The same token is passed to sign() and also appears among the signed params. The expected
    // canonical string below shows that it is signed like any other field.
    const std::string token = "MTAwMDAzLjE5MjQ5OTIwMDAuZXhhbXBsZQ";
    const RequestSignature::Params params = {{"token", token}, {"groupId", "10001"}, {"uid", "100004"},
                                             {"duration", "600"}, {"isGlobe", "0"}, {"note", "a b/你"}};
    // Keys come out sorted, and values are percent-encoded byte by byte: the space becomes %20,
    // '/' becomes %2F, and the UTF-8 bytes of 你 become %E4%BD%A0.
    QCOMPARE(QString::fromStdString(RequestSignature::canonicalParams(params)),
             QString("duration=600&groupId=10001&isGlobe=0&note=a%20b%2F%E4%BD%A0"
                     "&token=MTAwMDAzLjE5MjQ5OTIwMDAuZXhhbXBsZQ&uid=100004"));
    // The digest depends on the token, the method, the path, the params, the millisecond timestamp
    // and the nonce. Changing any of these inputs is expected to change the 64 hex characters.
    QCOMPARE(QString::fromStdString(
                 RequestSignature::sign(token, "POST", "/group/black", params, "1700000000000", "n0nce-0001")),
             QString("6e7e1c6a91f1ab8d08a7b93770c216ad0abba61cbcb80ac7a2cb72a00efed8a4"));
}

// Each row holds the params as a flat list in which keys and values alternate.
void TestApiCrypto::canonicalParams_data()
{
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("sorted by key") << QStringList{"b", "1", "a", "2"} << "a=2&b=1";
    QTest::newRow("same key sorted by value") << QStringList{"k", "z", "k", "a"} << "k=a&k=z";
    // The names vsig, vts and vnonce are dropped from the canonical string, so only a=1 is left.
    QTest::newRow("signature fields left out")
        << QStringList{"vsig", "x", "vts", "1", "vnonce", "n", "a", "1"} << "a=1";
    // '+', '=' and '&' are escaped so that a value cannot pass for a separator. '~' stays as it
    // is.
    QTest::newRow("reserved characters encoded") << QStringList{"q", "a+b=c&d~"} << "q=a%2Bb%3Dc%26d~";
    QTest::newRow("empty value kept") << QStringList{"e", ""} << "e=";
    // An empty list gives an empty string, not an error.
    QTest::newRow("no params") << QStringList{} << "";
    // Byte order, not locale order: upper case sorts before lower case.
    QTest::newRow("byte order") << QStringList{"b", "1", "B", "2"} << "B=2&b=1";
}

void TestApiCrypto::canonicalParams()
{
    QFETCH(QStringList, pairs);
    QFETCH(QString, canonical);
    RequestSignature::Params params;
    // Pairs are added in the row's order, so any sorting comes from canonicalParams. Params
    // accepts a repeated key, which the "same key" row needs. A trailing odd entry would be
    // skipped by the i + 1 bound.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        params.emplace_back(pairs[i].toStdString(), pairs[i + 1].toStdString());
    QCOMPARE(QString::fromStdString(RequestSignature::canonicalParams(params)), canonical);
}

// The rows name a kind of token rather than holding one, because the tokens depend on the codec
// and the clock that shortToken sets up.
void TestApiCrypto::shortToken_data()
{
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<int>("status");
    QTest::newRow("valid") << "valid" << int(ShortTokenCodec::Status::Valid);
    QTest::newRow("expired") << "expired" << int(ShortTokenCodec::Status::Expired);
    QTest::newRow("other secret") << "other secret" << int(ShortTokenCodec::Status::BadSignature);
    QTest::newRow("uid changed") << "uid changed" << int(ShortTokenCodec::Status::BadSignature);
    QTest::newRow("garbage") << "garbage" << int(ShortTokenCodec::Status::Malformed);
    QTest::newRow("empty") << "" << int(ShortTokenCodec::Status::Malformed);
}

void TestApiCrypto::shortToken()
{
    QFETCH(QString, tokenKind);
    QFETCH(int, status);
    // The secret is 32 bytes of 's', and the clock is fixed, so every row is deterministic.
    const ShortTokenCodec codec(std::string(32, 's'));
    const int64_t now = 1700000000;
    std::string token;
    // A token that expires at now + 60 is valid. A token that expires at exactly now must be
    // reported as Expired.
    if (tokenKind == "valid")
        token = codec.issue(100003, now + 60);
    else if (tokenKind == "expired")
        token = codec.issue(100003, now);
    else if (tokenKind == "other secret")
        token = ShortTokenCodec(std::string(32, 't')).issue(100003, now + 60);
    else if (tokenKind == "uid changed") {
        // The uid case decodes a good token, sets its sixth byte to '4' and encodes it again. The
        // token stays well formed, so only the signature check can reject it: BadSignature, not
        // Malformed.
        std::string decoded;
        Crypto::base64UrlDecode(codec.issue(100003, now + 60), &decoded);
        decoded[5] = '4';
        token = Crypto::base64UrlEncode(decoded);
    } else if (tokenKind == "garbage")
        token = "!!not-a-token";
    // The uid and expire out-params are checked only for a Valid token.
    int64_t uid = 0, expire = 0;
    QCOMPARE(int(codec.verify(token, now, &uid, &expire)), status);
    if (status == int(ShortTokenCodec::Status::Valid)) {
        QCOMPARE(uid, int64_t(100003));
        QCOMPARE(expire, now + 60);
    }
}

void TestApiCrypto::passwordHash()
{
    // The stored record begins with the scheme and the iteration count (1000 here) and does not
    // contain the password itself.
    const std::string stored = Crypto::hashPassword("s3cret", 1000);
    QVERIFY(QString::fromStdString(stored).startsWith("pbkdf2-sha256$1000$"));
    QVERIFY(stored.find("s3cret") == std::string::npos);
    QVERIFY(Crypto::verifyPassword("s3cret", stored));
    // A trailing space makes the password fail, so input is not trimmed.
    QVERIFY(!Crypto::verifyPassword("s3cret ", stored));
    QVERIFY(!Crypto::verifyPassword("", stored));
    // A record that lacks the scheme prefix fails to verify; it is not compared as plain text.
    QVERIFY(!Crypto::verifyPassword("s3cret", "plain-text"));
    // Salted: the same password stored twice gives two different records.
    QVERIFY(Crypto::hashPassword("s3cret", 1000) != stored);
}

// The lengths 0, 1, 2, 3 and 6 cover every remainder modulo 3. 0xff starts with the 6-bit value 63
// and 0xfb with 62, which the URL alphabet writes as '_' and '-' instead of '/' and '+'.
void TestApiCrypto::base64Url_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one") << QByteArray("\xff", 1);
    QTest::newRow("two") << QByteArray("\xfb\xff", 2);
    QTest::newRow("three") << QByteArray("abc");
    QTest::newRow("binary") << QByteArray::fromHex("00ff10fe3e3f");
}

void TestApiCrypto::base64Url()
{
    QFETCH(QByteArray, bytes);
    // Qt's URL-safe encoding without trailing '=' serves as the independent reference.
    const std::string encoded = Crypto::base64UrlEncode(bytes.toStdString());
    QCOMPARE(QByteArray::fromStdString(encoded),
             bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    std::string decoded;
    QVERIFY(Crypto::base64UrlDecode(encoded, &decoded));
    QCOMPARE(QByteArray::fromStdString(decoded), bytes);
}

// Every row must make the JwtSigner constructor throw std::runtime_error.
void TestApiCrypto::jwtRejectsWeakKeys_data()
{
    QTest::addColumn<QString>("jwk");
    QTest::newRow("not json") << "oct";
    // The k value here is well formed; only kty is wrong.
    QTest::newRow("wrong kty") << R"({"kty":"RSA","k":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";
    QTest::newRow("short key") << R"({"kty":"oct","k":"c2hvcnQ"})";
    // '+' is not in the base64url alphabet, so this k must be refused even though it is long
    // enough.
    QTest::newRow("bad alphabet") << R"({"kty":"oct","k":"AAAA+AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";
}

void TestApiCrypto::jwtRejectsWeakKeys()
{
    QFETCH(QString, jwk);
    QVERIFY_EXCEPTION_THROWN(JwtSigner signer(jwk.toStdString()), std::runtime_error);
}

QTEST_GUILESS_MAIN(TestApiCrypto)
#include "tst_api_crypto.moc"
