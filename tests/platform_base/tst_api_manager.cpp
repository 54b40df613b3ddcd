/*
 * Tests how ApiManager loads an environments INI file and picks an environment by name, and how
 * ImEndpoint parses comma-separated "host:port" lists. initTestCase writes the INI and a CA
 * certificate into a temporary folder and sets VELMO_ENVIRONMENTS before the singleton is first
 * used. init then reloads that file and selects "local" before each test. Every test shares the
 * one ApiManager instance, so tests that load other files or pick other environments depend on
 * init to reset it. described() turns endpoints into "host|port" strings so they can be compared
 * with the expected lists.
 */
#include <velmoclient/api_manager.h>

#include <QtTest>

namespace {

// PEM certificate written to conf/certs/ca.pem. caPathResolvesAgainstFileFolder expects it to load
// as exactly one certificate whose common name is "Velmo Test CA".
const char kCaPem[] = R"(-----BEGIN CERTIFICATE-----
MIIBhzCCAS2gAwIBAgIUCW9DAeLirQviVUGc/0TeIh4/9KAwCgYIKoZIzj0EAwIw
GDEWMBQGA1UEAwwNVmVsbW8gVGVzdCBDQTAgFw0yNjEyMTMwMTU5MzZaGA8yMTI2
MTExOTAxNTkzNlowGDEWMBQGA1UEAwwNVmVsbW8gVGVzdCBDQTBZMBMGByqGSM49
AgEGCCqGSM49AwEHA0IABDN5HH5JgLO3I+h5jRsC9cnLp8aZq9cK3GwsdSFljIO4
9EM6nJFkDhe21oIt7prFN0UB1TyIaHByrdfQmZ5Wj9CjUzBRMB0GA1UdDgQWBBS9
Nlwtqmu9oMoncJYMUclwY0oFKjAfBgNVHSMEGDAWgBS9Nlwtqmu9oMoncJYMUclw
Y0oFKjAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQCXtlLkoy5h
ZtItbvaz/xZKRFBhFR9LSzIGEGDSWFO4RQIgPATtwuORU4dzY7h79iRABA6ugGEX
XbhdMiqVstY5JEk=
-----END CERTIFICATE-----
)";

// Two environments, with "local" as the default. Local's relative tls/ca is resolved against the
// INI's folder, while staging's absolute path is kept as written. The tests expect the trailing
// slashes on web/liveRoomHost and api/default to be gone after loading. Staging has no api/<n>
// keys, so every endpoint there falls back to api/default.
const char kIni[] = R"(default=local

[local]
type=1
im/appId=1400000001
im/host=127.0.0.1
im/port=5222
im/domain=velmo.localhost
web/domain=velmo.localhost
web/liveRoomHost=https://live.velmo.localhost:8443/
tls/ca=certs/ca.pem
api/default=https://127.0.0.1:8443/
api/331/domain=https://sig.velmo.localhost:9443
api/331/path=/im/usersig
api/2/path=/api/servertime

[staging]
type=2
im/appId=1400000002
tls/ca=/etc/velmo/staging-ca.pem
api/default=https://staging.example
)";

// Creates any missing parent folders first, so nested paths such as conf/certs/ca.pem can be
// written into the fresh temporary folder.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, just like a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// "host|port" of each endpoint: the host as the socket gets it.
QStringList described(const QList<ImEndpoint>& endpoints)
{
    QStringList out;
    for (const ImEndpoint& e : endpoints)
        out.append(e.host + '|' + QString::number(e.port));
    return out;
}

} // namespace

// QtTest runs each private slot as a test, calling init before each one. The *_data slots supply
// the rows for the test of the same name.
class TestApiManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void knownEnvironment();
    void unknownNameSelectsNothing();
    void emptyNameUsesDefault();
    void emptyNameWithoutDefaultSelectsNothing();
    void caPathResolvesAgainstFileFolder();
    void lookupByImAppId();
    void reloadKeepsSelection();
    void endpointListParsing_data();
    void endpointListParsing();
    void endpointsFromFile_data();
    void endpointsFromFile();

private:
    // Holds every file the tests write; the folder is removed when the test object is destroyed.
    QTemporaryDir dir_;
    QString iniPath_;
};

void TestApiManager::initTestCase()
{
    QVERIFY(dir_.isValid());
    iniPath_ = dir_.filePath("conf/environments.ini");
    QVERIFY(writeFile(iniPath_, kIni));
    QVERIFY(writeFile(dir_.filePath("conf/certs/ca.pem"), kCaPem));
    // Set before the singleton exists: it reads the variable once.
    qputenv("VELMO_ENVIRONMENTS", iniPath_.toLocal8Bit());
    ApiManager* api = ApiManager::getInstance();
    // The manager reports the file as an absolute path, even though it found it through the
    // environment variable.
    QCOMPARE(api->filePath(), QFileInfo(iniPath_).absoluteFilePath());
    QCOMPARE(api->environments().size(), 2);
}

// Puts the shared singleton back to the main file with "local" selected, because several tests
// load other files or select other environments.
void TestApiManager::init()
{
    QVERIFY(ApiManager::getInstance()->loadFile(iniPath_));
    ApiManager::getInstance()->setEnvironmentType("local");
}

void TestApiManager::knownEnvironment()
{
    ApiManager* api = ApiManager::getInstance();
    // The number 1 comes from [local] type=1.
    QCOMPARE(api->getEnvironmentType(), 1);
    QCOMPARE(api->environmentName(), QString("local"));
    const ApiEnvironment& env = api->environment();
    QCOMPARE(env.imAppId, quint64(1400000001));
    QCOMPARE(env.imHost, QString("127.0.0.1"));
    QCOMPARE(env.imPort, 5222);
    QCOMPARE(env.imDomain, QString("velmo.localhost"));
    QCOMPARE(env.liveRoomHost, QString("https://live.velmo.localhost:8443"));
    // An endpoint with its own domain uses it; others fall back to the default.
    QCOMPARE(api->getApiDomain(ApiUserSig), QString("https://sig.velmo.localhost:9443"));
    QCOMPARE(api->getApiPath(ApiUserSig), QString("/im/usersig"));
    QCOMPARE(api->getApiDomain(ApiServerTime), QString("https://127.0.0.1:8443"));
    QCOMPARE(api->getApiPath(ApiServerTime), QString("/api/servertime"));
    // No api/<n>/path entry matches ApiRecall, so its path is empty.
    QCOMPARE(api->getApiPath(ApiRecall), QString());
}

void TestApiManager::unknownNameSelectsNothing()
{
    ApiManager* api = ApiManager::getInstance();
    // An unknown name clears the selection instead of keeping "local". Even the api/default
    // fallback and the CA list then come back empty.
    api->setEnvironmentType("nowhere");
    QCOMPARE(api->getEnvironmentType(), 0);
    QVERIFY(api->environmentName().isEmpty());
    QVERIFY(api->getApiDomain(ApiUserSig).isEmpty());
    QVERIFY(api->getApiDomain(ApiServerTime).isEmpty());
    QVERIFY(api->caCertificates().isEmpty());
}

void TestApiManager::emptyNameUsesDefault()
{
    ApiManager* api = ApiManager::getInstance();
    // Selecting staging first ensures "local" can only come from the default= key, not from a
    // leftover selection.
    api->setEnvironmentType("staging");
    api->setEnvironmentType(QString());
    QCOMPARE(api->environmentName(), QString("local"));
    QCOMPARE(api->getEnvironmentType(), 1);
}

void TestApiManager::emptyNameWithoutDefaultSelectsNothing()
{
    const QString path = dir_.filePath("nodefault.ini");
    // This file has no default= key, so an empty name selects nothing while an explicit name still
    // works.
    QVERIFY(writeFile(path, "[only]\ntype=3\n"));
    ApiManager* api = ApiManager::getInstance();
    QVERIFY(api->loadFile(path));
    api->setEnvironmentType(QString());
    QCOMPARE(api->getEnvironmentType(), 0);
    api->setEnvironmentType("only");
    QCOMPARE(api->getEnvironmentType(), 3);
}

void TestApiManager::caPathResolvesAgainstFileFolder()
{
    // The working directory must not matter, only the file's own folder.
    const QString previous = QDir::currentPath();
    // Loads while the working directory is somewhere else, so a path resolved against the working
    // directory would not find the certificate.
    QDir::setCurrent(QDir::tempPath());
    ApiManager* api = ApiManager::getInstance();
    QVERIFY(api->loadFile(iniPath_));
    // Restores the working directory before the checks, so a failing QCOMPARE cannot leave it
    // changed for later tests.
    QDir::setCurrent(previous);

    // cleanPath normalises the joined folder and file names, matching how the manager stores the
    // resolved path.
    QCOMPARE(api->environment().caCertificate, QDir::cleanPath(dir_.filePath("conf/certs/ca.pem")));
    const QList<QSslCertificate> cas = api->caCertificates();
    QCOMPARE(cas.size(), 1);
    QCOMPARE(cas.first().subjectInfo(QSslCertificate::CommonName), QStringList{"Velmo Test CA"});

    api->setEnvironmentType("staging");
    // An absolute CA path is stored exactly as written.
    QCOMPARE(api->environment().caCertificate, QString("/etc/velmo/staging-ca.pem"));
}

void TestApiManager::lookupByImAppId()
{
    ApiManager* api = ApiManager::getInstance();
    QCOMPARE(api->environments().size(), 2);
    // Lookup by IM app id searches every loaded environment, whatever is currently selected. An
    // unknown id or 0 gives a null pointer.
    const ApiEnvironment* staging = api->environmentForImAppId(1400000002);
    QVERIFY(staging);
    QCOMPARE(staging->name, QString("staging"));
    QCOMPARE(staging->type, 2);
    QVERIFY(!api->environmentForImAppId(42));
    QVERIFY(!api->environmentForImAppId(0));
}

void TestApiManager::reloadKeepsSelection()
{
    ApiManager* api = ApiManager::getInstance();
    api->setEnvironmentType("staging");
    // Reloading keeps the selected name. Staging has no api/<n> entries, so ApiRoomInfo falls back
    // to staging's api/default.
    QVERIFY(api->loadFile(iniPath_));
    QCOMPARE(api->environmentName(), QString("staging"));
    QCOMPARE(api->getApiDomain(ApiRoomInfo), QString("https://staging.example"));

    // A failed load clears everything: no selection and no environments. The next init reloads the
    // main file.
    QVERIFY(!api->loadFile(dir_.filePath("missing.ini")));
    QCOMPARE(api->getEnvironmentType(), 0);
    QVERIFY(api->environments().isEmpty());
}

void TestApiManager::endpointListParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("rejected");
    QTest::newRow("one") << "127.0.0.1:5222" << QStringList{"127.0.0.1|5222"} << QStringList{};
    QTest::newRow("several, spaces, trailing comma")
        << " im1.velmo.localhost:5222 , im2.velmo.localhost:5223, "
        << QStringList{"im1.velmo.localhost|5222", "im2.velmo.localhost|5223"} << QStringList{};
    QTest::newRow("IPv6 in brackets") << "[::1]:5222,[fe80::1%lo]:1"
                                      << QStringList{"::1|5222", "fe80::1%lo|1"} << QStringList{};
    QTest::newRow("IPv6 without brackets") << "::1:5222,fe80::1:80" << QStringList{}
                                           << QStringList{"::1:5222", "fe80::1:80"};
    // Only ports 1 to 65535 are accepted. A sign, trailing characters or a value that is too
    // large, such as "099999", rejects the entry.
    QTest::newRow("port bounds") << "h:0,h:1,h:65535,h:65536,h:-1,h:+80,h:5222x,h:099999"
                                 << QStringList{"h|1", "h|65535"}
                                 << QStringList{"h:0", "h:65536", "h:-1", "h:+80", "h:5222x", "h:099999"};
    QTest::newRow("parts missing") << "h,h:,:5222,[::1],[::1]5222,[::1:5222,[nothost]:5222,[127.0.0.1]:5222"
                                   << QStringList{}
                                   << QStringList{"h", "h:", ":5222", "[::1]", "[::1]5222", "[::1:5222",
                                                  "[nothost]:5222", "[127.0.0.1]:5222"};
    QTest::newRow("more than a host") << "user@h:5222,h/x:5222,h x:5222,-h:5222,good:5222"
                                      << QStringList{"good|5222"}
                                      << QStringList{"user@h:5222", "h/x:5222", "h x:5222", "-h:5222"};
    // The second "a:1" goes to skipped, so each endpoint is tried only once per round.
    QTest::newRow("repeat tried once a round") << "a:1,b:2,a:1" << QStringList{"a|1", "b|2"} << QStringList{"a:1"};
    QTest::newRow("empty") << "" << QStringList{} << QStringList{};
}

void TestApiManager::endpointListParsing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, rejected);
    QStringList skipped;
    // skipped collects the rejected entries while the valid endpoints are returned.
    const QList<ImEndpoint> endpoints = ImEndpoint::parseList(text, &skipped);
    QCOMPARE(described(endpoints), accepted);
    QCOMPARE(skipped, rejected);
    // What the log shows reads back as the same endpoint.
    for (const ImEndpoint& e : endpoints)
        QCOMPARE(ImEndpoint::parseList(e.toString()), QList<ImEndpoint>{e});
}

// imLines is appended to a [cluster] section. The expected column lists the endpoints the
// environment should end up with.
void TestApiManager::endpointsFromFile_data()
{
    QTest::addColumn<QByteArray>("imLines");
    QTest::addColumn<QStringList>("endpoints");
    QTest::newRow("list wins over host and port")
        << QByteArray("im/endpoints=a.example:1, [::1]:2\nim/host=c.example\nim/port=3\n")
        << QStringList{"a.example|1", "::1|2"};
    QTest::newRow("host and port without a list")
        << QByteArray("im/host=c.example\nim/port=3\n") << QStringList{"c.example|3"};
    // A list with no usable entry counts as absent, so the host and port keys are used instead. In
    // the next row, the list still has one good entry, so there is no fallback.
    QTest::newRow("unusable list falls back to host and port")
        << QByteArray("im/endpoints=nowhere\nim/host=c.example\nim/port=3\n") << QStringList{"c.example|3"};
    QTest::newRow("bad entries skipped")
        << QByteArray("im/endpoints=a.example:99999,b.example:4\n") << QStringList{"b.example|4"};
    // A port of 70000 is out of range, so no endpoint is made at all.
    QTest::newRow("port out of range") << QByteArray("im/host=c.example\nim/port=70000\n") << QStringList{};
    QTest::newRow("nothing") << QByteArray() << QStringList{};
}

void TestApiManager::endpointsFromFile()
{
    QFETCH(QByteArray, imLines);
    QFETCH(QStringList, endpoints);
    const QString path = dir_.filePath("endpoints.ini");
    QVERIFY(writeFile(path, "[cluster]\nim/appId=1400000009\n" + imLines));
    ApiManager* api = ApiManager::getInstance();
    QVERIFY(api->loadFile(path));
    // The [cluster] environment is found by its app id, because nothing selects it by name.
    const ApiEnvironment* env = api->environmentForImAppId(1400000009);
    QVERIFY(env);
    QCOMPARE(described(env->imEndpoints), endpoints);
}

// Runs the tests with a QCoreApplication rather than a GUI application.
QTEST_GUILESS_MAIN(TestApiManager)
#include "tst_api_manager.moc"
