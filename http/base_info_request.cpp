#include "http/base_info_request.h"

#include "http/picture_source_policy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <strictjson/strict_json.h>
#include <velmoclient/api_manager.h>

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QVariantMap notice(const QJsonObject& n)
{
    QVariantMap map;
    map.insert(QStringLiteral("title"), text(n, "title"));
    map.insert(QStringLiteral("content"), BaseInfoRequest::linkify(text(n, "content")));
    map.insert(QStringLiteral("tag"), text(n, "tag"));
    map.insert(QStringLiteral("type"), n.value(QStringLiteral("type")).toInt(0));
    map.insert(QStringLiteral("link"), text(n, "link"));
    return map;
}

void fillInfo(const QJsonObject& info, QVariantMap& map)
{
    map.insert(QStringLiteral("groupId"), text(info, "groupId"));
    map.insert(QStringLiteral("groupName"), text(info, "groupName"));
    map.insert(QStringLiteral("profile"), BaseInfoRequest::linkify(text(info, "profile")));
    map.insert(QStringLiteral("online"), text(info, "online").remove(QStringLiteral("人")));
    map.insert(QStringLiteral("icon"), PictureSourcePolicy::shownAddress(text(info, "icon")));
    const QString inputType = text(info, "inputType");
    map.insert(QStringLiteral("hasEmoFunc"), inputType.contains(QLatin1Char('1')));
    map.insert(QStringLiteral("hasImgFunc"), inputType.contains(QLatin1Char('2')));
    // Seconds between two messages of a member, 0 when slow mode is off.
    map.insert(QStringLiteral("slowMode"), info.value(QStringLiteral("slowMode")).toInt(0));
}

} // namespace

BaseInfoRequest::BaseInfoRequest(QObject* parent)
    : ApiRequest(ApiBaseInfo, Method::Get, parent)
{
}

void BaseInfoRequest::request(const QString& token, const QString& groupId, int type)
{
    addRawHeader(QStringLiteral("type"), QString::number(type));
    send({{"token", token}, {"groupId", groupId}});
}

// The platform's texts are plain text: they are escaped before anything is
// marked up, so that markup in a profile or notice shows as the characters
// typed and never reaches the rich-text view as tags or foreign links. The
// addresses are found in the text as typed; each piece is escaped on its own.
QString BaseInfoRequest::linkify(const QString& text)
{
    static const QRegularExpression address(
        QStringLiteral("((https?)://)[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|]"));
    const auto shown = [](const QString& piece) {
        return piece.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString out;
    int done = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString url = match.captured(0).toHtmlEscaped();
        out += shown(text.mid(done, match.capturedStart(0) - done));
        out += QStringLiteral("<html><a href='") + url + QStringLiteral("'><font color='#3998ff'>") + url
            + QStringLiteral("</font></a></html>");
        done = match.capturedEnd(0);
    }
    return out + shown(text.mid(done));
}

// A failed transfer has no valid envelope, so the checks below cover it.
bool BaseInfoRequest::handleResponse2(QNetworkReply* reply)
{
    int status = 0;
    QVariantMap map;
    QVariantList topList;
    if (!parseReply(HttpRequest::replyText(reply), &status, &map, &topList))
        return true;
    map.insert(QStringLiteral("pointType"), sentHeader(reply, "type"));
    emit baseInfoResult(status, map, topList);
    return true;
}

bool BaseInfoRequest::parseReply(const QByteArray& body, int* status, QVariantMap* map, QVariantList* topList)
{
    QJsonObject envelope;
    if (!StrictJson::parseObject(body, envelope))
        return false;
    const QJsonValue dataValue = envelope.value(QStringLiteral("data"));
    if (envelope.value(QStringLiteral("error")).toInt(-101) != 0 || !dataValue.isObject())
        return false;
    const QJsonObject data = dataValue.toObject();
    *status = data.value(QStringLiteral("status")).toInt(0);
    if (*status > 0) {
        fillInfo(data.value(QStringLiteral("info")).toObject(), *map);
        const QJsonValue top = data.value(QStringLiteral("topList"));
        if (top.isArray()) {
            for (const QJsonValue& n : top.toArray())
                topList->append(notice(n.toObject()));
        }
    }
    return true;
}
