/*
 * Builds each kind of message part as a QVariantMap under the shared key constants, and reads
 * picture parts back by number. The builders set "type" to the kind's integer value. isPicture and
 * previewOf read the maps these builders produce, so a key or kind changed here changes what both
 * sides see.
 */
#include "models/message_part.h"

namespace MessagePart {

namespace Key {
const QString type = QStringLiteral("type");
const QString content = QStringLiteral("content");
const QString copyContent = QStringLiteral("copyContent");
const QString preview = QStringLiteral("preview");
const QString imgIndex = QStringLiteral("imgIndex");
const QString msgId = QStringLiteral("msgId");
const QString name = QStringLiteral("name");
const QString cover = QStringLiteral("cover");
const QString title = QStringLiteral("title");
const QString roomId = QStringLiteral("roomId");
const QString avatar = QStringLiteral("avatar");
const QString desc = QStringLiteral("desc");
const QString img = QStringLiteral("img");
} // namespace Key

// The same message carries two forms: html is what the view renders, copy is what goes to the
// clipboard.
QVariantMap text(const QString& html, const QString& copy)
{
    return {{Key::type, Text}, {Key::copyContent, copy}, {Key::content, html}};
}

// imgIndex is what isPicture later matches, so pictures of one message should be numbered 0, 1, 2
// in order.
QVariantMap picture(const QString& content, const QString& preview, int imgIndex)
{
    return {{Key::type, Picture}, {Key::content, content}, {Key::preview, preview}, {Key::imgIndex, imgIndex}};
}

QVariantMap liveRoomCard(int roomId, const QString& name, const QString& cover, const QString& avatar,
                         const QString& title)
{
    return {{Key::type, LiveRoomCard}, {Key::roomId, roomId}, {Key::name, name},
            {Key::cover, cover},       {Key::avatar, avatar}, {Key::title, title}};
}

QVariantMap videoCard(const QString& name, const QString& cover, const QString& title)
{
    return {{Key::type, VideoCard}, {Key::name, name}, {Key::cover, cover}, {Key::title, title}};
}

QVariantMap webCard(const QString& title, const QString& desc, const QString& img)
{
    return {{Key::type, WebCard}, {Key::title, title}, {Key::desc, desc}, {Key::img, img}};
}

// A part that is not a map gives an empty map whose type reads as 0 (Text), so it never matches. A
// picture numbered 1 matches only imgIndex 1.
bool isPicture(const QVariant& part, int imgIndex)
{
    const QVariantMap map = part.toMap();
    return map.value(Key::type).toInt() == Picture && map.value(Key::imgIndex).toInt() == imgIndex;
}

// A part that is not a picture, or has no preview, gives an empty string.
QString previewOf(const QVariant& part)
{
    return part.toMap().value(Key::preview).toString();
}

} // namespace MessagePart
