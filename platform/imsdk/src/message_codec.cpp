/*
 * Cleans message content at both edges by rebuilding each object from scratch: only the keys
 * allowed for its shape are copied, and each must have the right JSON type and size. decodePayload
 * bounds the bytes, parses with StrictJson, checks the top-level fields and passes the element
 * array to cleanElems as incoming; encodePayload writes the same shape back. cleanTips builds a
 * group-tips element from the service's tip object, cleaning its nested arrays with the same copy
 * helpers.
 */
#include "message_codec.h"

#include "strictjson/strict_json.h"

#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace {

// Counted in QString units, that is UTF-16 code units: at most 16384 per string field and for the
// cloud custom string.
const int kMaxTextChars = 16 * 1024;

// A whole number that fits into 64 signed bits: converting any other double
// to qint64 is undefined (a sender's 1e300 reached the conversion).
bool isIntegral(const QJsonValue& v)
{
    const double d = v.toDouble();
    // The bounds are exactly the qint64 range, -2^63 inclusive and 2^63 exclusive: 3.0 passes,
    // while 2.5 and 1e19 fail. NaN fails the trunc comparison, infinity fails the bounds, and a
    // non-number fails isDouble.
    return v.isDouble() && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// Absent or null passes only for an optional field and writes nothing. A wrong type or an overlong
// string fails, and out may then already hold keys copied by earlier calls.
bool copyString(const QJsonObject& in, const char* key, QJsonObject& out, bool required)
{
    const QJsonValue v = in.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return !required;
    if (!v.isString() || v.toString().size() > kMaxTextChars)
        return false;
    out.insert(QLatin1String(key), v);
    return true;
}

// Always optional: 7 is copied, while "7" as a string or 7.5 fails.
bool copyInt(const QJsonObject& in, const char* key, QJsonObject& out)
{
    const QJsonValue v = in.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!isIntegral(v))
        return false;
    out.insert(QLatin1String(key), v);
    return true;
}

bool isWebUrl(const QString& text)
{
    // StrictMode makes QUrl refuse text it would otherwise repair, and only the http and https
    // schemes pass.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

bool cleanProfile(const QJsonValue& in, QJsonObject& out)
{
    if (!in.isObject())
        return false;
    const QJsonObject o = in.toObject();
    return copyString(o, "user_profile_identifier", out, false) && copyString(o, "user_profile_nick_name", out, false)
           && copyString(o, "user_profile_face_url", out, false) && copyInt(o, "user_profile_level", out)
           && copyInt(o, "user_profile_role", out);
}

bool cleanMember(const QJsonValue& in, QJsonObject& out)
{
    if (!in.isObject())
        return false;
    const QJsonObject o = in.toObject();
    return copyString(o, "group_member_info_identifier", out, false)
           && copyString(o, "group_member_info_group_id", out, false)
           && copyInt(o, "group_member_info_join_time", out) && copyInt(o, "group_member_info_member_role", out)
           && copyInt(o, "group_member_info_msg_seq", out) && copyInt(o, "group_member_info_shutup_time", out)
           && copyString(o, "group_member_info_nick_name", out, false)
           && copyString(o, "group_member_info_face_url", out, false);
}

// One bad entry refuses the whole array, and out gets the key only when every entry passed. An
// empty array is kept as an empty array; an absent or null one leaves no key.
template <typename Clean>
bool cleanArray(const QJsonObject& in, const char* key, QJsonObject& out, Clean clean)
{
    const QJsonValue v = in.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    QJsonArray cleaned;
    for (const QJsonValue& entry : v.toArray()) {
        QJsonObject one;
        if (!clean(entry, one))
            return false;
        cleaned.append(one);
    }
    out.insert(QLatin1String(key), cleaned);
    return true;
}

} // namespace

// Each string is capped at 256 characters; on a bad entry, out keeps the strings appended before
// it.
bool MessageCodec::cleanStringList(const QJsonValue& in, QJsonArray& out)
{
    if (in.isUndefined() || in.isNull())
        return true;
    if (!in.isArray())
        return false;
    for (const QJsonValue& v : in.toArray()) {
        if (!v.isString() || v.toString().size() > 256)
            return false;
        out.append(v);
    }
    return true;
}

bool MessageCodec::cleanElem(const QJsonObject& in, bool outgoing, QJsonObject& out, QString* why)
{
    const QJsonValue typeValue = in.value(QLatin1String("elem_type"));
    // An element without a type is text, as the program reads it.
    const int type = typeValue.isUndefined() ? 0 : isIntegral(typeValue) ? typeValue.toInt() : -1;
    // A present but non-integral type becomes -1 and falls to the default case, so out carries the
    // type that chose the copied keys, never the raw input value.
    out.insert(QStringLiteral("elem_type"), type);
    bool ok = false;
    // Only types 0, 6, 3 and 1 are accepted; any other, including the 5 that cleanTips writes,
    // leaves ok false, so tips never enter through this path.
    switch (type) {
    case 0:
        ok = copyString(in, "text_elem_content", out, true);
        break;
    case 6:
        ok = copyInt(in, "face_elem_index", out) && copyString(in, "face_elem_buf", out, false);
        break;
    case 3:
        ok = copyString(in, "custom_elem_data", out, false) && copyString(in, "custom_elem_desc", out, false)
             && copyString(in, "custom_elem_ext", out, false);
        break;
    case 1:
        if (outgoing) {
            ok = copyString(in, "image_elem_orig_path", out, true) && copyInt(in, "image_elem_level", out);
        } else {
            ok = true;
            // Incoming images need all three URLs, each checked on the value just copied; once one
            // fails, ok short-circuits the remaining keys.
            for (const char* key : {"image_elem_orig_url", "image_elem_thumb_url", "image_elem_large_url"}) {
                ok = ok && copyString(in, key, out, true) && isWebUrl(out.value(QLatin1String(key)).toString());
            }
        }
        break;
    default:
        break;
    }
    if (!ok && why)
        *why = QStringLiteral("bad element of type %1").arg(type);
    return ok;
}

bool MessageCodec::cleanElems(const QJsonArray& in, bool outgoing, QJsonArray& out, QString* why)
{
    for (const QJsonValue& v : in) {
        QJsonObject elem;
        if (!v.isObject() || !cleanElem(v.toObject(), outgoing, elem, why))
            return false;
        out.append(elem);
    }
    // An empty input array is refused here with "no elements".
    if (out.isEmpty() && why)
        *why = QStringLiteral("no elements");
    return !out.isEmpty();
}

bool MessageCodec::cleanTips(const QJsonObject& in, const QString& groupId, QJsonObject& out)
{
    out.insert(QStringLiteral("elem_type"), 5);
    // Unlike copyInt, the tip type is required: isIntegral fails on an absent value before copyInt
    // copies it.
    const bool ok = isIntegral(in.value(QLatin1String("group_tips_elem_tip_type")))
                    && copyInt(in, "group_tips_elem_tip_type", out) && copyString(in, "group_tips_elem_op_user", out, false)
                    && copyString(in, "group_tips_elem_group_name", out, false)
                    && cleanArray(in, "group_tips_elem_member_change_info_array", out,
                                  [](const QJsonValue& e, QJsonObject& o) {
                                      return e.isObject()
                                             && copyString(e.toObject(), "group_tips_member_change_info_identifier", o, true)
                                             && copyInt(e.toObject(), "group_tips_member_change_info_shutupTime", o);
                                  })
                    && cleanArray(in, "group_tips_elem_changed_user_info_array", out, cleanProfile)
                    && cleanArray(in, "group_tips_elem_changed_group_memberinfo_array", out, cleanMember);
    if (!ok)
        return false;
    QJsonArray users;
    if (!cleanStringList(in.value(QLatin1String("group_tips_elem_user_array")), users))
        return false;
    // The user list is written even when it is absent from in, as an empty array, while the
    // optional arrays above are left out in that case.
    out.insert(QStringLiteral("group_tips_elem_user_array"), users);
    // Null is not treated as absent here: cleanProfile and cleanMember refuse a non-object, so a
    // null value fails the whole tip.
    for (const char* key : {"group_tips_elem_op_user_info", "group_tips_elem_op_group_memberinfo"}) {
        const QJsonValue v = in.value(QLatin1String(key));
        QJsonObject cleaned;
        if (v.isUndefined())
            continue;
        const bool good = QLatin1String(key) == QLatin1String("group_tips_elem_op_user_info") ? cleanProfile(v, cleaned)
                                                                                              : cleanMember(v, cleaned);
        if (!good)
            return false;
        out.insert(QLatin1String(key), cleaned);
    }
    // The group id is never read from in; it comes only from the caller.
    out.insert(QStringLiteral("group_tips_elem_group_id"), groupId);
    return true;
}

QByteArray MessageCodec::encodePayload(const QJsonArray& elems, const QJsonArray& atUsers, const QString& cloudCustom,
                                       qint64 clientTime)
{
    QJsonObject payload{{"message_elem_array", elems}, {"message_client_time", double(clientTime)}};
    if (!atUsers.isEmpty())
        payload.insert(QStringLiteral("message_group_at_user_array"), atUsers);
    if (!cloudCustom.isEmpty())
        payload.insert(QStringLiteral("message_cloud_custom_str"), cloudCustom);
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

bool MessageCodec::decodePayload(const QByteArray& text, QJsonArray& elems, QJsonArray& atUsers, QString& cloudCustom,
                                 qint64& clientTime, QString* why)
{
    // Checked on bytes before any parsing; a payload of exactly 65536 bytes is still read.
    if (text.size() > kMaxPayloadBytes) {
        *why = QStringLiteral("payload too large");
        return false;
    }
    // Read as the server's filter read it, or not at all.
    QJsonObject o;
    QString notClean;
    if (!StrictJson::parseObject(text, o, &notClean)) {
        *why = QStringLiteral("payload refused: ") + notClean;
        return false;
    }
    const QJsonValue cloud = o.value(QLatin1String("message_cloud_custom_str"));
    const QJsonValue time = o.value(QLatin1String("message_client_time"));
    // The element array is required. The custom string and client time may be absent but not null,
    // and a present mention list must clean fully. An absent custom string reads as empty, so its
    // length check passes.
    if (!o.value(QLatin1String("message_elem_array")).isArray() || !(cloud.isUndefined() || cloud.isString())
        || cloud.toString().size() > kMaxTextChars || !(time.isUndefined() || isIntegral(time))
        || !cleanStringList(o.value(QLatin1String("message_group_at_user_array")), atUsers)) {
        *why = QStringLiteral("payload has fields of the wrong type");
        return false;
    }
    // The custom string (with the reply quote) is JSON the program reads in
    // turn. The server's filter read its strings only when it was clean JSON,
    // else its raw text: one that is not clean is dropped (the message stays).
    cloudCustom = cloud.toString();
    if (!cloudCustom.isEmpty() && !StrictJson::isClean(cloudCustom.toUtf8()))
        cloudCustom.clear();
    // An absent time reads as 0; a present one passed isIntegral, so the conversion stays within
    // qint64.
    clientTime = qint64(time.toDouble());
    // Elements are cleaned as incoming, so images keep only their web URLs and tips are refused.
    return cleanElems(o.value(QLatin1String("message_elem_array")).toArray(), false, elems, why);
}

// Text contents are joined with markers for images and faces, and other types add nothing. Text
// "hi" followed by an image gives "hi[image]"; a lone custom element gives "[message]".
QString MessageCodec::readableText(const QJsonArray& elems)
{
    QString text;
    for (const QJsonValue& v : elems) {
        const QJsonObject e = v.toObject();
        switch (e.value(QLatin1String("elem_type")).toInt()) {
        case 0:
            text += e.value(QLatin1String("text_elem_content")).toString();
            break;
        case 1:
            text += QStringLiteral("[image]");
            break;
        case 6:
            text += QStringLiteral("[face]");
            break;
        default:
            break;
        }
    }
    // The archive keeps only messages with a body.
    return text.isEmpty() ? QStringLiteral("[message]") : text;
}
