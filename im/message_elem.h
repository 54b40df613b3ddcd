#pragma once

#include "im/group_tips_elem.h"

#include <QJsonObject>
#include <QString>
#include <array>

namespace im_sdk {

struct MessageElem {
    enum Type { Text = 0, Image = 1, Custom = 3, GroupTips = 5, Face = 6 };
    // Slots of imageUrls.
    enum ImageUrl { LocalPath = 0, OriginalUrl = 1, ThumbUrl = 2, LargeUrl = 3 };

    int type = Text;
    QString text;
    int faceIndex = 0;
    std::array<QString, 4> imageUrls;
    GroupTipsElem groupTips;
    QString customData;
};

// Reads one element object of a received message. Returns false for element
// types the program does not show; the element is then to be dropped.
bool parseMessageElem(const QJsonObject& obj, MessageElem& out);

// The element object of an outgoing message. Only text, face, image and
// custom elements are ever sent; other types give an empty object.
QJsonObject messageElemToJson(const MessageElem& elem);

} // namespace im_sdk
