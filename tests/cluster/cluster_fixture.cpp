/*
 * Test fixture for the two-node cluster, giving the tests platform calls, logged-in group members,
 * plain XMPP accounts and readings of what members received. Calls to a platform instance switch
 * the client library to that node's environment and always switch back to node 1's, so the rest of
 * the code can assume "local" is current. Login tokens and members are each created on first use
 * and cached by name, so later tests reuse the same sessions. initTestCase must run first: it
 * starts the stack, writes and loads the environment file, and logs in "viewer" on node 1 and
 * "guest" on node 2.
 */
#include "cluster_fixture.h"

#include <velmoclient/api_manager.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QTest>

#include <algorithm>
#include <sys/resource.h>

QString ClusterFixture::textOf(const QJsonObject& message)
{
    // Gives an empty string when the message has no elements or the first has no text content.
    return message.value("message_elem_array").toArray().at(0).toObject().value("text_elem_content").toString();
}

quint64 ClusterFixture::seqOf(const QJsonObject& message)
{
    // JSON numbers arrive as doubles, so the sequence number is read as a double and then cast.
    return quint64(message.value("message_seq").toDouble());
}

QByteArray ClusterFixture::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PlatformCall::Reply ClusterFixture::post(int instance, ApiIdentity id, const QString& caller,
                                         const VelmoHttpRequest::Params& fields)
{
    return call(true, instance, id, caller, fields);
}

PlatformCall::Reply ClusterFixture::get(int instance, ApiIdentity id, const QString& caller,
                                        const VelmoHttpRequest::Params& fields)
{
    return call(false, instance, id, caller, fields);
}

PlatformCall::Reply ClusterFixture::call(bool usePost, int instance, ApiIdentity id, const QString& caller,
                                         const VelmoHttpRequest::Params& fields)
{
    // The platform call goes to whichever environment is current, so the target instance's
    // environment is selected before the login and the call.
    ApiManager::getInstance()->setEnvironmentType(ClusterStack::environmentName(instance));
    // Tokens are cached per caller and instance, for example "viewer@2", so each pair logs in only
    // once per fixture.
    const QString key = caller + '@' + QString::number(instance);
    if (!tokens.contains(key)) {
        const auto login = PlatformCall(ApiLogin).call(
            true, {{"username", caller}, {"password", stack.passwords().value(caller)}});
        tokens.insert(key, login.data.toObject().value("token").toString());
    }
    const PlatformCall::Reply reply = PlatformCall(id).call(usePost, fields, tokens.value(key));
    // Restores node 1's environment, which initTestCase selected and other helpers expect.
    ApiManager::getInstance()->setEnvironmentType(ClusterStack::environmentName(1));
    return reply;
}

ImTestUser* ClusterFixture::member(const QString& name, int node)
{
    // operator[] inserts an empty slot on first use, and the slot is filled below only while it is
    // null.
    auto& slot = members[name];
    if (!slot) {
        // The login signature comes from the platform instance serving `node`.
        const QString sig = post(node, ApiUserSig, name, {}).data.toObject().value("sig").toString();
        // Each node's environment has its own IM application id, kFirstAppId + node - 1, so node 2
        // uses 1400000002.
        slot = ImTestUser::member(kFirstAppId + node - 1, dataDir.filePath(name), kUids.value(name), sig, kGroup);
    }
    return slot.get();
}

QString ClusterFixture::roomJid() const
{
    // The local stack's group service is "groups." under the IM domain.
    return kGroup + "@groups." + ApiManager::getInstance()->environmentForImAppId(kFirstAppId)->imDomain;
}

std::unique_ptr<PlainDevice> ClusterFixture::plainDevice(const QString& name, int node, const QString& resource)
{
    auto device = std::make_unique<PlainDevice>(roomJid());
    // The device is handed back only when it joined the group; otherwise it is destroyed here and
    // null is returned.
    return device->join(plainAccount(name, node, resource), kUids.value(name)) ? std::move(device) : nullptr;
}

PlainDevice::Account ClusterFixture::plainAccount(const QString& name, int node, const QString& resource)
{
    PlainDevice::Account account;
    account.user = kUids.value(name);
    account.domain = ApiManager::getInstance()->environmentForImAppId(kFirstAppId)->imDomain;
    account.resource = resource;
    account.password = post(node, ApiUserSig, name, {}).data.toObject().value("sig").toString();
    account.port = stack.c2sPort(node);
    account.caCertificates = stack.sslConfiguration().caCertificates();
    return account;
}

PlainDevice::Account ClusterFixture::adminAccount(int node, const QString& resource)
{
    PlainDevice::Account account;
    account.user = "admin";
    account.domain = ApiManager::getInstance()->environmentForImAppId(kFirstAppId)->imDomain;
    account.resource = resource;
    // The admin password is read from the state folder and trimmed of its trailing newline; a file
    // that cannot be read gives an empty password.
    account.password = QString::fromUtf8(readFile(stack.statePath("admin.password"))).trimmed();
    account.port = stack.c2sPort(node);
    account.caCertificates = stack.sslConfiguration().caCertificates();
    return account;
}

QString ClusterFixture::nextText(const QString& who)
{
    // The counter is incremented before use, so the first text is "cluster message 1 from …" and
    // every text from one fixture differs.
    return QString("cluster message %1 from %2").arg(++said).arg(who);
}

QMultiMap<quint64, QString> ClusterFixture::history(ImTestUser* user, int count)
{
    // A multimap keeps every entry if two messages report the same sequence number.
    QMultiMap<quint64, QString> bySeq;
    for (const QJsonValue& value : user->history(kGroup, count).array())
        bySeq.insert(seqOf(value.toObject()), textOf(value.toObject()));
    return bySeq;
}

int ClusterFixture::received(const ImTestUser& user, const QString& text)
{
    // Counts every copy, so a message delivered twice gives 2.
    return int(std::count_if(user.messages.cbegin(), user.messages.cend(),
                             [&](const QJsonObject& m) { return textOf(m) == text; }));
}

int ClusterFixture::timesRevoked(const ImTestUser& user, quint64 seq)
{
    return int(std::count_if(user.revokes.cbegin(), user.revokes.cend(), [seq](const QJsonObject& locator) {
        // A revoke is matched when its locator's unique id equals the sequence number.
        return quint64(locator.value("message_locator_unique_id").toDouble()) == seq;
    }));
}

bool ClusterFixture::revoked(const ImTestUser& user, quint64 seq) { return timesRevoked(user, seq) > 0; }

QList<ImTestUser*> ClusterFixture::readersOnBothNodes() { return {member("viewer"), member("moderator", 2)}; }

QStringList ClusterFixture::receivedOf(const ImTestUser& user, const QStringList& texts)
{
    QStringList got;
    for (const QJsonObject& m : user.messages) {
        // Keeps the order of arrival and any repeats, not the order of `texts`.
        if (texts.contains(textOf(m)))
            got << textOf(m);
    }
    return got;
}

void ClusterFixture::initTestCase()
{
    // Brought up from a shell with the usual soft limit of open files.
    rlimit ours{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &ours), 0);
    rlimit usual = ours;
    // While the stack starts, the soft open-file limit is lowered to at most 1024 so the started
    // processes inherit the usual limit and not a raised one.
    usual.rlim_cur = std::min<rlim_t>(1024, ours.rlim_cur);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &usual), 0);
    const bool up = stack.up();
    // The test's own limit is restored before `up` is checked, so a failed start does not leave
    // the limit lowered.
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &ours), 0);
    QVERIFY2(up, qPrintable(stack.errorString()));
    const QString environments = dataDir.filePath("environments.ini");
    QVERIFY(stack.writeEnvironments(environments));
    // Exported so code reading VELMO_ENVIRONMENTS finds the same file that is loaded below.
    qputenv("VELMO_ENVIRONMENTS", environments.toUtf8());
    QVERIFY(ApiManager::getInstance()->loadFile(environments));
    ApiManager::getInstance()->setEnvironmentType(ClusterStack::environmentName(1));
    QVERIFY2(member("viewer", 1), "the member on node 1 could not log in and join");
    QVERIFY2(member("guest", 2), "the member on node 2 could not log in and join");
}

void ClusterFixture::cleanupTestCase()
{
    // Members are destroyed before the stack goes down, while their nodes are still running.
    members.clear();
    stack.down();
}
