/*
 * Builds the exact library JSON the full-message send test expects, with each object's keys in
 * alphabetical order as QJsonDocument writes them. Only the send time in the cloud custom string
 * and the picture's local path vary; every other character is fixed.
 */
#include "send_expectations.h"

QString expectedFullMessageJson(qint64 time, const QString& picturePath)
{
    return QString(R"({"message_cloud_custom_str":"{\"admin_identity\":2,\"replyContent\":\"earlier\",)"
                   R"(\"replyMsgId\":\"42\",\"replyMsgSeq\":\"7\",\"replyName\":\"Seven\",\"room_id\":\"8801\",)"
                   R"(\"time\":%1}","message_elem_array":[)"
                   R"({"elem_type":0,"text_elem_content":"hi [smile] see https://live.localhost:8443/8801"},)"
                   R"({"elem_type":1,"image_elem_level":1,"image_elem_orig_path":"%2"},)"
                   R"({"elem_type":0,"text_elem_content":"after"},)"
                   R"({"custom_elem_data":"https://img.localhost/w.png","elem_type":3}],)"
                   R"("message_group_at_user_array":["u7"]})")
        .arg(time)
        .arg(picturePath);
}
