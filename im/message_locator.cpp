/*
 * Fills a MessageLocator from a JSON object the IM library reports. Each of its eight fields is
 * read through the json_reader helpers from a key named after it with the "message_locator_"
 * prefix.
 */
#include "im/message_locator.h"

#include "im/json_reader.h"

namespace im_sdk {

// Overwrites every field of out, so no value from an earlier message survives a reuse of the same
// struct.
void parseMessageLocator(const QJsonObject& obj, MessageLocator& out)
{
    out.convId = readString(obj, "message_locator_conv_id");
    out.convType = readInt(obj, "message_locator_conv_type");
    out.isRevoked = readBool(obj, "message_locator_is_revoked");
    out.time = readInt64(obj, "message_locator_time");
    out.seq = readUInt64(obj, "message_locator_seq");
    out.isSelf = readBool(obj, "message_locator_is_self");
    out.rand = readUInt64(obj, "message_locator_rand");
    out.uniqueId = readUInt64(obj, "message_locator_unique_id");
}

} // namespace im_sdk
