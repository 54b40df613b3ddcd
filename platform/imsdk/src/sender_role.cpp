/*
 * Reads the role the server stamped on a group message and writes it into the custom data's
 * "admin_identity" key, overriding whatever the sender put there.
 */
#include "sender_role.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kAdminIdentityKey = "admin_identity";

} // namespace

int SenderRole::fromStanza(const QDomElement& message)
{
    int stamps = 0;
    int role = 0;
    // Every child in the stamp namespace counts as a stamp; a non-numeric role or an element not
    // named "sender" marks the result invalid with -1.
    for (QDomElement e = message.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.namespaceURI() != QLatin1String(stampNamespace()))
            continue;
        ++stamps;
        bool ok = false;
        role = e.attribute(QStringLiteral("role")).toInt(&ok);
        if (!ok || e.localName() != QLatin1String("sender"))
            role = -1;
    }
    // One <sender role="2"/> gives 2; two stamps give 0 even when both are valid; role="7" or
    // role="x" gives 0.
    return stamps == 1 && role >= 0 && role <= kHighestRole ? role : 0;
}

QString SenderRole::withAdminIdentity(const QString& cloudCustom, int role)
{
    const QLatin1String key(kAdminIdentityKey);
    QJsonObject custom;
    if (!cloudCustom.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(cloudCustom.toUtf8());
        if (!doc.isObject())
            return role == 0 ? cloudCustom : QJsonDocument(QJsonObject{{key, role}}).toJson(QJsonDocument::Compact);
        custom = doc.object();
    }
    const QJsonValue claimed = custom.value(key);
    // A missing key counts as role 0; a present key matches only as the same number, so a string
    // "2" is rewritten to 2.
    const bool alreadySo = claimed.isUndefined() ? role == 0 : claimed.isDouble() && claimed.toDouble() == role;
    if (alreadySo)
        return cloudCustom;
    custom.insert(key, role);
    return QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact));
}
