#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The shape of one part of a shown message: a map in the message model's
// content with its kind under "type". The converter builds text and picture
// parts, the link card requests build the cards, the model and the image
// viewer read pictures back; every key is named here once. The message view
// draws each kind with a component of its own and reads the kinds by name
// (MessagePart.Text, ...).
namespace MessagePart {
Q_NAMESPACE

enum Type {
    Text = 0,
    Picture = 1,
    LiveRoomCard = 2,
    VideoCard = 3,
    WebCard = 4,
};
Q_ENUM_NS(Type)

// The keys of a part map, as the view's components read them.
namespace Key {
extern const QString type;
// Text: the rich text shown; picture: the address shown in the row.
extern const QString content;
// Text: what copying the message gives (emoticons as images, no anchors).
extern const QString copyContent;
// Picture: the large form the image viewer shows, and its number within the
// message, from 0.
extern const QString preview;
extern const QString imgIndex;
// Card: the message it belongs to (the unique id as text).
extern const QString msgId;
extern const QString name;
extern const QString cover;
extern const QString title;
extern const QString roomId;
extern const QString avatar;
extern const QString desc;
extern const QString img;
} // namespace Key

QVariantMap text(const QString& html, const QString& copy);
QVariantMap picture(const QString& content, const QString& preview, int imgIndex);
QVariantMap liveRoomCard(int roomId, const QString& name, const QString& cover, const QString& avatar,
                         const QString& title);
QVariantMap videoCard(const QString& name, const QString& cover, const QString& title);
QVariantMap webCard(const QString& title, const QString& desc, const QString& img);

// Whether `part` is picture number `imgIndex` of its message.
bool isPicture(const QVariant& part, int imgIndex);
QString previewOf(const QVariant& part);

} // namespace MessagePart
