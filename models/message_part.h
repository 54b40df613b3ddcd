#pragma once

#include <QObject>

// The kinds of part a message is shown as, in the "type" of each part map
// of the message model's content; the message view draws each kind with a
// component of its own and reads these by name (MessagePart.Text, ...).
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

// Makes the kinds known to QML as "MessagePart" in module "Velmo" 1.0.
void registerForQml();

} // namespace MessagePart
