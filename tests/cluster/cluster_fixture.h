#pragma once

#include "cluster_stack.h"
#include "im_test_user.h"
#include "plain_device.h"
#include "platform_call.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>

inline const quint64 kFirstAppId = 1400000001;
inline const QString kGroup = QStringLiteral("10001");
inline const QMap<QString, QString> kUids{{"anchor", "100001"}, {"moderator", "100002"}, {"viewer", "100003"},
                                          {"guest", "100004"}, {"host2", "100005"}};

// What the cluster's tests share: two IM nodes and two platform service
// instances on one database, started by devstack/stack as separate
// processes once for the test executable, and the members of one group
// logged in through either node. A member on node 1 ("viewer") and one on
// node 2 ("guest") are in the group from the start. The tests of a class
// run in order and build on each other: they share the members and the
// group's history.
class ClusterFixture : public QObject
{
    Q_OBJECT

protected:
    // The text of a message's first part, and its sequence number.
    static QString textOf(const QJsonObject& message);
    static quint64 seqOf(const QJsonObject& message);
    // A file's bytes; empty when it cannot be read.
    static QByteArray readFile(const QString& path);
    // A call to the platform service instance that serves node `node`'s environment.
    PlatformCall::Reply post(int instance, ApiIdentity id, const QString& caller,
                             const VelmoHttpRequest::Params& fields);
    PlatformCall::Reply get(int instance, ApiIdentity id, const QString& caller,
                            const VelmoHttpRequest::Params& fields);
    PlatformCall::Reply call(bool usePost, int instance, ApiIdentity id, const QString& caller,
                             const VelmoHttpRequest::Params& fields);
    // A member logged in through node `node`'s environment (that node first
    // in its endpoint list), joined to the group.
    ImTestUser* member(const QString& name, int node = 1);
    QString roomJid() const;
    // `name` logged in through node `node` with a plain XMPP client (no
    // library) as `resource`, in the group; null when the login or the join failed.
    std::unique_ptr<PlainDevice> plainDevice(const QString& name, int node, const QString& resource);
    // What `name` logs in with through node `node` as `resource`.
    PlainDevice::Account plainAccount(const QString& name, int node, const QString& resource);
    // What the platform's IM admin account logs in with through node `node` as `resource`.
    PlainDevice::Account adminAccount(int node, const QString& resource);
    QString nextText(const QString& who);
    // The group's newest messages as `user` reads them: sequence number -> text.
    QMultiMap<quint64, QString> history(ImTestUser* user, int count = 60);
    // How often a live message with this text reached the user.
    static int received(const ImTestUser& user, const QString& text);
    static int timesRevoked(const ImTestUser& user, quint64 seq);
    static bool revoked(const ImTestUser& user, quint64 seq);
    // Members reading through node 1 and through node 2.
    QList<ImTestUser*> readersOnBothNodes();
    // Of `texts`, those that reached the user live, in the order they came.
    static QStringList receivedOf(const ImTestUser& user, const QStringList& texts);

    ClusterStack stack{2, 2};
    QTemporaryDir dataDir;
    std::map<QString, std::unique_ptr<ImTestUser>> members;
    QMap<QString, QString> tokens;
    int said = 0;

private slots:
    void initTestCase();
    void cleanupTestCase();
};
