/*
 * Writes group message and take-back stanzas as XML text. message takes its body from
 * readableBody, adds one out-of-band element per image that has an address, and escapes the
 * payload JSON into the payload element. retraction puts the target id into both retraction forms
 * with a fallback body. readableBody puts a reply quote line, then mentions missing from the text,
 * then the text, falling back to MessageCodec::readableText when all are blank.
 */
#include "outgoing_stanzas.h"

#include "im_session.h"
#include "message_codec.h"
#include "xml_stanza.h"

#include <QJsonObject>

namespace {

const char* const kNsFasten = "urn:xmpp:fasten:0";
const char* const kNsRetract0 = "urn:xmpp:message-retract:0";
const char* const kNsRetract1 = "urn:xmpp:message-retract:1";
const char* const kNsFallback = "urn:xmpp:fallback:0";
const char* const kNsOob = "jabber:x:oob";
const char* const kNsHints = "urn:xmpp:hints";
const int kMaxQuoteChars = 100;

enum ElemType { kText = 0, kImage = 1, kFace = 6 };

QString imageUrl(const QJsonObject& e)
{
    return e.value(QLatin1String("image_elem_orig_url")).toString();
}

// "> name: first line of the quoted text" for a reply, else empty.
QString quoteLine(const QString& cloudCustom)
{
    QJsonObject custom;
    // When parseJsonObject fails there is no quote line; a name without quoted text still gives ">
    // name: ".
    if (!imsdk::parseJsonObject(cloudCustom.toUtf8(), custom))
        return {};
    const QString name = custom.value(QLatin1String("replyName")).toString();
    QString quoted = custom.value(QLatin1String("replyContent")).toString().section(QLatin1Char('\n'), 0, 0);
    if (name.isEmpty() && quoted.isEmpty())
        return {};
    if (quoted.size() > kMaxQuoteChars)
        quoted = quoted.left(kMaxQuoteChars) + QStringLiteral("…");
    return QStringLiteral("> %1: %2\n").arg(name, quoted);
}

} // namespace

namespace OutgoingStanzas {

QString readableBody(const ArchivedMessage& m, const NameOf& nameOf)
{
    QString text;
    for (const QJsonValue& v : m.elems) {
        const QJsonObject e = v.toObject();
        switch (e.value(QLatin1String("elem_type")).toInt()) {
        case kText:
            text += e.value(QLatin1String("text_elem_content")).toString();
            break;
        case kImage:
            // A space separates an image from the text before it unless a newline or space already
            // does; the image's own trailing space is trimmed away when the image comes last.
            if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char(' ')))
                text += QLatin1Char(' ');
            text += QStringLiteral("[image] ") + imageUrl(e) + QLatin1Char(' ');
            break;
        case kFace:
            text += QStringLiteral("[face]");
            break;
        default:
            break;
        }
    }
    text = text.trimmed();
    QString mentions;
    for (const QJsonValue& v : m.atUsers) {
        const QString name = nameOf(v.toString());
        // A mention is added only when the text lacks "@" followed by either the shown name or the
        // raw id.
        if (!text.contains(QLatin1Char('@') + name) && !text.contains(QLatin1Char('@') + v.toString()))
            mentions += QLatin1Char('@') + name + QLatin1Char(' ');
    }
    // With the quote "> X: see you", a mention shown as Y and the text "ok", the body is "> X: see
    // you\n@Y ok".
    text = quoteLine(m.cloudCustom) + mentions + text;
    // The archive keeps only messages with a body.
    return text.trimmed().isEmpty() ? MessageCodec::readableText(m.elems) : text;
}

QString message(const QString& roomJid, const QString& stanzaId, const ArchivedMessage& m, const QByteArray& payload,
                const NameOf& nameOf)
{
    QString oob;
    for (const QJsonValue& v : m.elems) {
        const QJsonObject e = v.toObject();
        if (e.value(QLatin1String("elem_type")).toInt() == kImage && !imageUrl(e).isEmpty())
            oob += QStringLiteral("<x xmlns='%1'><url>%2</url></x>").arg(kNsOob, XmlStanza::escape(imageUrl(e)));
    }
    // A single multi-argument arg call substitutes in one pass, so a "%1" inside the body or
    // payload is not replaced again. stanzaId goes in unescaped and must hold no XML special
    // characters.
    return QStringLiteral("<message type='groupchat' to='%1' id='%2'><body>%3</body>%4<payload xmlns='%5'>%6</payload>"
                          "</message>")
        .arg(XmlStanza::escape(roomJid), stanzaId, XmlStanza::escape(readableBody(m, nameOf)), oob,
             MessageCodec::payloadNamespace(), XmlStanza::escape(QString::fromUtf8(payload)));
}

QString retraction(const QString& roomJid, const QString& stanzaId, quint64 target)
{
    const QString id = QString::number(target);
    // The id and the version 1 namespace each appear twice, because arg replaces every occurrence
    // of %4 and %6.
    return QStringLiteral("<message type='groupchat' to='%1' id='%2'>"
                          "<apply-to xmlns='%3' id='%4'><retract xmlns='%5'/></apply-to>"
                          "<retract xmlns='%6' id='%4'/>"
                          "<fallback xmlns='%7' for='%6'/><body>%8</body><store xmlns='%9'/></message>")
        .arg(XmlStanza::escape(roomJid), stanzaId, kNsFasten, id, kNsRetract0, kNsRetract1, kNsFallback,
             XmlStanza::escape(retractionFallback()), kNsHints);
}

} // namespace OutgoingStanzas
