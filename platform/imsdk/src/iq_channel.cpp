/*
 * Tracks IQ requests by id. Each request gets a single-shot timer and a handler, and its id is
 * registered with StanzaTap so the answer comes back through iqAnswered. A tracked request ends
 * once, through its answer, its time-out, a failed send or failAll, and each of these paths
 * removes the entry, tells the tap to forget the id and deletes the timer later. Handlers for
 * failed sends are queued through session.post, so they never run inside the caller's call.
 * errorCode and errorText turn an XMPP stanza error into the library's codes and a description.
 */
#include "iq_channel.h"

#include "im_codes.h"
#include "stanza_tap.h"
#include "xml_stanza.h"

#include <QTimer>
#include <QUuid>

#include <QXmppClient.h>
#include <QXmppIq.h>

using namespace imsdk;

namespace {

const char* const kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

} // namespace

IqChannel::IqChannel(ImSession& session, QXmppClient* client, StanzaTap* tap, QObject* parent)
    : QObject(parent), session(session), client(client), tap(tap)
{
    connect(tap, &StanzaTap::iqAnswered, this, &IqChannel::answer);
}

IqChannel::~IqChannel()
{
    // The timers are deleted without calling the handlers, so requests still open at destruction
    // never complete.
    for (auto& entry : open)
        delete entry.first;
}

bool IqChannel::isConnected() const
{
    return client && client->isConnected();
}

void IqChannel::track(const QString& id, Handler handler)
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] { finish(id, kErrTimeout, QDomElement()); });
    open.insert(id, {timer, std::move(handler)});
    // The request is tracked before it is sent, so an answer that arrives quickly finds its entry.
    tap->expectIq(id);
    timer->start(session.requestTimeoutMs);
}

void IqChannel::send(QXmppIq& iq, Handler handler)
{
    // A random UUID without braces serves as the id that pairs the answer with its handler.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    iq.setId(id);
    track(id, std::move(handler));
    if (!isConnected() || !client->sendPacket(iq)) {
        // Never answer inside the caller's own call.
        const auto entry = open.take(id);
        tap->forgetIq(id);
        entry.first->deleteLater();
        const Handler h = entry.second;
        session.post([h] { h(kErrNotLoggedIn, QDomElement()); });
    }
}

void IqChannel::query(const QString& to, const QString& childXml, Handler handler)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    track(id, std::move(handler));
    // The address is escaped, but childXml is inserted as given. The whole stanza is checked in
    // sendXml before it is sent.
    const QString xml =
        QStringLiteral("<iq type='get' id='%1' to='%2'>%3</iq>").arg(id, XmlStanza::escape(to), childXml);
    if (!sendXml(xml)) {
        const auto entry = open.take(id);
        tap->forgetIq(id);
        entry.first->deleteLater();
        const Handler h = entry.second;
        session.post([h] { h(kErrNotLoggedIn, QDomElement()); });
    }
}

bool IqChannel::sendXml(const QString& xml)
{
    XmlStanza stanza(xml);
    if (!stanza.isValid()) {
        session.log("error", QStringLiteral("internal: malformed stanza not sent"));
        return false;
    }
    return sendStanza(stanza);
}

bool IqChannel::sendStanza(const QXmppStanza& stanza)
{
    return isConnected() && client->sendPacket(stanza);
}

void IqChannel::answer(const QDomElement& iq)
{
    const bool ok = iq.attribute(QStringLiteral("type")) == QLatin1String("result");
    // Any answer type other than "result" is mapped by errorCode, with kErrNotAllowed when no
    // condition is recognised.
    finish(iq.attribute(QStringLiteral("id")), ok ? kOk : errorCode(iq, kErrNotAllowed), iq);
}

void IqChannel::finish(const QString& id, int code, const QDomElement& iq)
{
    const auto entry = open.take(id);
    // An id that is unknown or already finished is ignored, for example an answer that arrives
    // after the time-out.
    if (!entry.first)
        return;
    tap->forgetIq(id);
    // deleteLater is needed because finish may be running from inside this timer's own timeout
    // signal.
    entry.first->deleteLater();
    if (entry.second)
        entry.second(code, iq);
}

void IqChannel::failAll(int code)
{
    // The map is swapped out first, so requests that handlers start during failAll go into a fresh
    // map. Unlike a failed send, these handlers are called directly.
    const auto pending = std::exchange(open, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        tap->forgetIq(it.key());
        it.value().first->deleteLater();
        if (it.value().second)
            it.value().second(code, QDomElement());
    }
}

int IqChannel::errorCode(const QDomElement& stanza, int fallback)
{
    const QDomElement error = childElement(stanza, "error");
    // The first recognised condition in the stanzas namespace decides the code: "forbidden" gives
    // kErrMuted, and "item-not-found" gives kErrGroupNotFound.
    for (QDomElement e = error.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() != QLatin1String(kNsStanzas))
            continue;
        const QString c = e.tagName();
        if (c == QLatin1String("forbidden"))
            return kErrMuted;
        if (c == QLatin1String("policy-violation"))
            return kErrWordFilter;
        if (c == QLatin1String("not-acceptable") || c == QLatin1String("registration-required"))
            return kErrNotGroupMember;
        if (c == QLatin1String("item-not-found") || c == QLatin1String("remote-server-not-found"))
            return kErrGroupNotFound;
        if (c == QLatin1String("not-allowed"))
            return kErrNotAllowed;
    }
    return fallback;
}

QString IqChannel::errorText(const QDomElement& stanza)
{
    const QDomElement error = childElement(stanza, "error");
    // The <text> element is used when present. Otherwise the first condition's tag name is used,
    // such as "not-allowed", and "error" when there is no condition at all.
    const QString text = childElement(error, "text", kNsStanzas).text();
    if (!text.isEmpty())
        return text;
    const QDomElement condition = error.firstChildElement();
    return condition.isNull() ? QStringLiteral("error") : condition.tagName();
}
