// The program's readers of the IM library's JSON (new messages, take-backs,
// profiles, members, group tips) chained into the conversion of a message
// for the message view, and back into the JSON of a send.
#include "fuzz_support.h"

#include <strictjson/strict_json.h>

#include "emoticon/face_image_parser.h"
#include "im/group_member_info.h"
#include "im/group_tips_elem.h"
#include "im/im_sdk.h"
#include "im/message.h"
#include "chatroom/message_converter.h"
#include "im/message_locator.h"
#include "chatroom/user_info.h"
#include "im/user_profile.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Qt 5.15's JSON parser leaks when an object repeats a key. This text
    // comes from the IM library, which writes its JSON with a parser that never
    // does; only peers' payloads are checked for it (StrictJson).
    if (!StrictJson::isClean(fuzz::bytes(data, size)))
        return 0;
    static QTemporaryDir scratch;
    static FaceImageParser faces(scratch.filePath(QStringLiteral("config.ini")), nullptr);
    static UserInfo self;
    static MessageConverter converter(&faces, &self);
    self.setUid(QStringLiteral("alice"));

    QJsonArray array;
    if (!im_sdk::parseArray(fuzz::bytes(data, size), array))
        return 0;
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        // The IM library drops a custom string that repeats a key, too.
        const QString custom = o.value(QStringLiteral("message_cloud_custom_str")).toString();
        if (!custom.isEmpty() && !StrictJson::isClean(custom.toUtf8()))
            continue;
        im_sdk::Message message;
        im_sdk::convertMessage(o, message);
        ChatMessage record;
        converter.convert(message, record);
        im_sdk::toJson(message.raw);
        im_sdk::messageToJson(message);

        im_sdk::MessageLocator locator;
        im_sdk::parseMessageLocator(o, locator);
        im_sdk::UserProfile profile;
        im_sdk::parseUserProfile(o, profile);
        im_sdk::GroupMemberInfo member;
        im_sdk::parseGroupMemberInfo(o, member);
        im_sdk::GroupTipsElem tips;
        im_sdk::parseGroupTipsElem(o, tips);
    }
    return 0;
}
