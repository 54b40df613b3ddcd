#pragma once

#include "im_session.h"

#include <QStringList>

#include <functional>

class IqChannel;
class QXmppDiscoveryIq;

// What the server offers this session, learnt once after connecting with
// service discovery (XEP-0030): the group service, the upload service, and
// the service accounts the server lists under "admin-addresses" (XEP-0157),
// which may send group tips and take back any message.
class ServiceDiscovery
{
public:
    ServiceDiscovery(ImSession& session, IqChannel& iq) : session(session), iq(iq) {}

    // Asks the server and each of its items; then() runs when all answered.
    void discover(std::function<void()> then);

    QString mucDomain() const { return muc; }
    QString uploadService() const { return upload; }
    QString roomJid(const QString& groupId) const { return groupId + QLatin1Char('@') + muc; }

    // The room itself (empty nick) can only speak through the server; the
    // nick rule makes a nick equal to its owner's user id.
    bool isTrusted(const QString& nick) const { return nick.isEmpty() || serviceAccounts.contains(nick); }
    QStringList trustedSenders() const { return serviceAccounts + QStringList{QString()}; }

    // What discovery would have found, for tests that run without a server.
    void assumeForTest(const QString& mucDomain, const QStringList& accounts)
    {
        muc = mucDomain;
        serviceAccounts = accounts;
    }

    // A disco#info request to jid, as QXmpp writes it.
    static QXmppDiscoveryIq infoRequest(const QString& jid);

private:
    void readServerInfo(const QXmppDiscoveryIq& info);
    void readServiceInfo(const QString& jid, const QXmppDiscoveryIq& info);

    ImSession& session;
    IqChannel& iq;
    QString muc, upload;
    QStringList serviceAccounts;
};
