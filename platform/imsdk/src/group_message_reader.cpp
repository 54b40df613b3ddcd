#include "group_message_reader.h"

#include "group_tips.h"
#include "im_session.h"
#include "message_codec.h"
#include "sender_role.h"
#include "strictjson/strict_json.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace imsdk;

namespace {

const char* const kNsSid = "urn:xmpp:sid:0";
const char* const kNsFasten = "urn:xmpp:fasten:0";
const char* const kNsRetract0 = "urn:xmpp:message-retract:0";
const char* const kNsRetract1 = "urn:xmpp:message-retract:1";
const char* const kNsCorrection = "urn:xmpp:message-correct:0";
const char* const kNsReactions = "urn:xmpp:reactions:0";
const char* const kNsOob = "jabber:x:oob";
const int kMaxMsgIdChars = 128;
const int kMaxPictureUrlChars = 2048;
const int kMaxPicturesPerMessage = 10;

// The https addresses of a message's out-of-band elements.
QStringList pictureAddresses(const QDomElement& message)
{
    QStringList out;
    for (QDomElement x = message.firstChildElement(QStringLiteral("x")); !x.isNull();
         x = x.nextSiblingElement(QStringLiteral("x"))) {
        if (x.namespaceURI() != QLatin1String(kNsOob))
            continue;
        const QString text = childElement(x, "url").text().trimmed();
        const QUrl url(text, QUrl::StrictMode);
        if (text.size() <= kMaxPictureUrlChars && url.isValid() && url.scheme() == QLatin1String("https")
            && !url.host().isEmpty() && out.size() < kMaxPicturesPerMessage)
            out.append(text);
    }
    return out;
}

// Whether an element at or below `element` is named with a namespace prefix.
// The server refuses such messages: it matches names as written, so a
// prefixed retraction or body would pass its rules unseen. QDom resolves
// prefixes (and takes an undeclared one for none), so reading them here
// would honour what the server never checked.
bool hasPrefixedName(const QDomElement& element)
{
    if (!element.prefix().isEmpty() || element.tagName().contains(QLatin1Char(':')))
        return true;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (hasPrefixedName(e))
            return true;
    }
    return false;
}

} // namespace

quint64 GroupMessageReader::archiveIdOf(const QDomElement& message, const QString& roomJid)
{
    quint64 archiveId = 0;
    for (QDomElement e = message.firstChildElement(QStringLiteral("stanza-id")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("stanza-id"))) {
        if (e.namespaceURI() == QLatin1String(kNsSid) && e.attribute(QStringLiteral("by")) == roomJid)
            archiveId = e.attribute(QStringLiteral("id")).toULongLong();
    }
    return archiveId;
}

GroupStanza GroupMessageReader::read(const QDomElement& message, const QString& groupId, const QString& nick,
                                     quint64 archiveId, const QStringList& trusted)
{
    GroupStanza out;
    ArchivedMessage& m = out.message;
    m.id = archiveId;
    m.sender = nick;
    m.msgId = message.attribute(QStringLiteral("id")).left(kMaxMsgIdChars);
    for (QDomElement e = message.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (hasPrefixedName(e)) {
            out.why = QStringLiteral("element with a namespace prefix dropped");
            return out;
        }
    }
    bool isRetraction = false;
    if (readRetraction(message, &out.target, &isRetraction) || isRetraction) {
        out.kind = isRetraction && out.target ? GroupStanza::Kind::Retraction : GroupStanza::Kind::Ignored;
        if (out.kind == GroupStanza::Kind::Ignored)
            out.why = QStringLiteral("take-back without a message id");
        return out;
    }
    if (!childElement(message, "replace", kNsCorrection).isNull()) {
        out.why = QStringLiteral("correction ignored");
        return out;
    }
    if (!childElement(message, "reactions", kNsReactions).isNull()) {
        out.why = QStringLiteral("reaction ignored");
        return out;
    }
    const QDomElement tips = childElement(message, "tips", tipsNamespace());
    if (!tips.isNull()) {
        if (!trusted.contains(nick))
            out.why = QStringLiteral("group tips from %1 dropped").arg(nick);
        else if (readTips(tips, groupId, m, &out.why))
            out.kind = GroupStanza::Kind::Message;
        return out;
    }
    if (nick.isEmpty())
        return out;
    const QDomElement payload = childElement(message, "payload", MessageCodec::payloadNamespace());
    const bool ok = payload.isNull() ? readPlain(message, m, &out.why)
                                     : MessageCodec::decodePayload(payload.text().toUtf8(), m.elems, m.atUsers,
                                                                   m.cloudCustom, m.clientTime, &out.why);
    if (!ok)
        return out;
    // The role the server stamped, not the one the sender claims.
    m.cloudCustom = SenderRole::withAdminIdentity(m.cloudCustom, SenderRole::fromStanza(message));
    out.kind = GroupStanza::Kind::Message;
    return out;
}

bool GroupMessageReader::readRetraction(const QDomElement& message, quint64* target, bool* isRetraction)
{
    // Every target the stanza names, in either spelling: the server passes a
    // take-back only when they are one message.
    QStringList ids;
    for (QDomElement e = message.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const bool fastened = e.tagName() == QLatin1String("apply-to") && e.namespaceURI() == QLatin1String(kNsFasten)
                              && !childElement(e, "retract", kNsRetract0).isNull();
        const bool direct = e.tagName() == QLatin1String("retract") && e.namespaceURI() == QLatin1String(kNsRetract1);
        if ((fastened || direct) && !ids.contains(e.attribute(QStringLiteral("id"))))
            ids.append(e.attribute(QStringLiteral("id")));
    }
    *isRetraction = !ids.isEmpty();
    bool ok = false;
    *target = ids.size() == 1 ? ids.first().toULongLong(&ok) : 0;
    return ok && *target;
}

bool GroupMessageReader::readTips(const QDomElement& tips, const QString& groupId, ArchivedMessage& out, QString* why)
{
    QJsonObject tip, cleaned;
    const QByteArray text = tips.text().toUtf8();
    if (text.size() > MessageCodec::kMaxPayloadBytes || !StrictJson::parseObject(text, tip)
        || !MessageCodec::cleanTips(tip, groupId, cleaned)) {
        *why = QStringLiteral("malformed group tips dropped");
        return false;
    }
    out.elems = QJsonArray{cleaned};
    out.clientTime = qint64(out.id / 1000000);
    return true;
}

bool GroupMessageReader::readPlain(const QDomElement& message, ArchivedMessage& out, QString* why)
{
    const QString text = childElement(message, "body").text().trimmed();
    const QStringList pictures = pictureAddresses(message);
    // Clients repeat the address of what they uploaded as the body. A body
    // that is nothing but those addresses is not shown; any other body is
    // shown whole, as the server's filter read it: cutting the addresses out
    // would join the text around them into words the filter never saw.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const bool onlyAddresses = std::all_of(words.cbegin(), words.cend(),
                                           [&pictures](const QString& word) { return pictures.contains(word); });
    QJsonArray elems;
    if (!onlyAddresses)
        elems.append(QJsonObject{{"elem_type", 0}, {"text_elem_content", text}});
    for (const QString& url : pictures)
        elems.append(QJsonObject{
            {"elem_type", 1}, {"image_elem_orig_url", url}, {"image_elem_thumb_url", url}, {"image_elem_large_url", url}});
    if (elems.isEmpty())
        return false; // chat states, receipts and the like
    out.clientTime = qint64(out.id / 1000000);
    return MessageCodec::cleanElems(elems, false, out.elems, why);
}
