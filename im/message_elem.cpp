/*
 * Converts message elements between the SDK's JSON objects and MessageElem. Parsing fills only the
 * fields that belong to the element's type. Writing gives the send form, in which an image carries
 * its local path and a level instead of URLs.
 */
#include "im/message_elem.h"

#include "im/json_reader.h"

namespace im_sdk {

// out.type is set even for an unknown type, and fields of the other types keep whatever they held
// before. The caller drops the element when this returns false.
bool parseMessageElem(const QJsonObject& obj, MessageElem& out)
{
    out.type = readInt(obj, "elem_type");
    switch (out.type) {
    case MessageElem::Text:
        out.text = readString(obj, "text_elem_content");
        return true;
    case MessageElem::Face:
        out.faceIndex = readInt(obj, "face_elem_index");
        return true;
    // LocalPath is left as it was, because a received image carries only these three URLs.
    case MessageElem::Image:
        out.imageUrls[MessageElem::OriginalUrl] = readString(obj, "image_elem_orig_url");
        out.imageUrls[MessageElem::ThumbUrl] = readString(obj, "image_elem_thumb_url");
        out.imageUrls[MessageElem::LargeUrl] = readString(obj, "image_elem_large_url");
        return true;
    case MessageElem::GroupTips:
        parseGroupTipsElem(obj, out.groupTips);
        return true;
    case MessageElem::Custom:
        out.customData = readString(obj, "custom_elem_data");
        return true;
    default:
        return false;
    }
}

QJsonObject messageElemToJson(const MessageElem& elem)
{
    switch (elem.type) {
    case MessageElem::Text:
        return {{"elem_type", elem.type}, {"text_elem_content", elem.text}};
    case MessageElem::Face:
        return {{"elem_type", elem.type}, {"face_elem_index", elem.faceIndex}};
    case MessageElem::Image:
        // Level 1: the service keeps the original picture as sent.
        return {{"elem_type", elem.type},
                {"image_elem_orig_path", elem.imageUrls[MessageElem::LocalPath]},
                {"image_elem_level", 1}};
    case MessageElem::Custom:
        return {{"elem_type", elem.type}, {"custom_elem_data", elem.customData}};
    default:
        return QJsonObject();
    }
}

} // namespace im_sdk
