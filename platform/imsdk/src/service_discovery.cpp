/*
 * Learns the group service, the upload service and the service accounts through service discovery.
 * discover() asks the server domain for its info and its items, then asks each item for its info.
 * A shared counter of outstanding answers makes then() run once, after the last one.
 * readServerInfo() collects service accounts from the "admin-addresses" form field, and
 * readServiceInfo() picks the group and upload services from each item's identities and features.
 */
#include "service_discovery.h"

#include "im_codes.h"
#include "iq_channel.h"

#include <QXmppDataForm.h>
#include <QXmppDiscoveryIq.h>

#include <memory>

using namespace imsdk;

namespace {

const char* const kNsUpload = "urn:xmpp:http:upload:0";
const char* const kAdminAddresses = "admin-addresses";

QXmppDiscoveryIq parsed(const QDomElement& iq)
{
    QXmppDiscoveryIq out;
    // A null answer, as from a failed request, yields an empty result with no items, identities or
    // form.
    if (!iq.isNull())
        out.parse(iq);
    return out;
}

// A form field's values, whether QXmpp read it as a list or as lines.
QStringList valuesOf(const QXmppDataForm::Field& field)
{
    const QVariant v = field.value();
    // A value read as the single string "a@d\nb@d" still gives the two entries "a@d" and "b@d".
    return v.type() == QVariant::StringList ? v.toStringList() : v.toString().split(QLatin1Char('\n'));
}

} // namespace

QXmppDiscoveryIq ServiceDiscovery::infoRequest(const QString& jid)
{
    QXmppDiscoveryIq request;
    request.setType(QXmppIq::Get);
    request.setQueryType(QXmppDiscoveryIq::InfoQuery);
    request.setTo(jid);
    return request;
}

void ServiceDiscovery::discover(std::function<void()> then)
{
    // The count is raised before each request is sent and lowered as each answer is handled, so it
    // cannot reach zero while the items answer is still adding item requests.
    auto remaining = std::make_shared<int>(1);
    auto finishOne = [remaining, then] {
        if (--*remaining == 0)
            then();
    };
    ++*remaining;
    QXmppDiscoveryIq serverInfo = infoRequest(session.domain);
    iq.send(serverInfo, [this, finishOne](int code, const QDomElement& answer) {
        // Cleared even when the request fails, so accounts from an earlier discovery never linger.
        serviceAccounts.clear();
        if (code == kOk)
            readServerInfo(parsed(answer));
        finishOne();
    });
    QXmppDiscoveryIq items;
    items.setType(QXmppIq::Get);
    items.setQueryType(QXmppDiscoveryIq::ItemsQuery);
    items.setTo(session.domain);
    iq.send(items, [this, remaining, finishOne](int code, const QDomElement& answer) {
        const auto list = code == kOk ? parsed(answer).items() : QList<QXmppDiscoveryIq::Item>();
        for (const QXmppDiscoveryIq::Item& item : list) {
            const QString jid = item.jid();
            ++*remaining;
            QXmppDiscoveryIq info = infoRequest(jid);
            iq.send(info, [this, jid, finishOne](int c, const QDomElement& answer) {
                if (c == kOk)
                    readServiceInfo(jid, parsed(answer));
                finishOne();
            });
        }
        // The items request releases its own share only after counting every item request it sent.
        finishOne();
    });
}

void ServiceDiscovery::readServerInfo(const QXmppDiscoveryIq& info)
{
    const QXmppDataForm form = info.form();
    for (const QXmppDataForm::Field& field : form.fields()) {
        if (field.key() != QLatin1String(kAdminAddresses))
            continue;
        for (QString jid : valuesOf(field)) {
            // " xmpp:admin@d " becomes "admin@d" and is kept only when "d" is the session's
            // domain, so accounts of other domains are ignored.
            jid = jid.trimmed().remove(QStringLiteral("xmpp:"));
            if (jid.section(QLatin1Char('@'), 1) == session.domain)
                serviceAccounts.append(localOf(jid));
        }
    }
}

void ServiceDiscovery::readServiceInfo(const QString& jid, const QXmppDiscoveryIq& info)
{
    for (const QXmppDiscoveryIq::Identity& identity : info.identities()) {
        // When several items qualify, the last answer handled decides.
        if (identity.category() == QLatin1String("conference") && identity.type() == QLatin1String("text"))
            muc = jid;
    }
    if (info.features().contains(QLatin1String(kNsUpload)))
        upload = jid;
}
