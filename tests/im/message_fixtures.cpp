// JSON fixtures of the message tests. Kept out of the test's own file: the
// meta-object compiler misreads escaped quotes inside raw string literals.
#include "message_fixtures.h"

// A received group message with every kind of element the program shows.
const QByteArray kReceived = R"({
  "message_conv_id": "g1", "message_conv_type": 2, "message_sender": "u7", "message_msg_id": "m-1",
  "message_unique_id": 6912345678901234567, "message_is_from_self": false,
  "message_client_time": 1700000001, "message_server_time": 1700000002, "message_seq": 4294967301,
  "message_status": 2, "message_group_at_user_array": ["u1", "u2"],
  "message_cloud_custom_str": "{\"replyMsgSeq\":12,\"room_id\":\"8801\",\"admin_identity\":2}",
  "message_sender_profile": {"user_profile_identifier": "u7", "user_profile_nick_name": "Seven",
                             "user_profile_face_url": "https://img/7.png", "user_profile_level": 12,
                             "user_profile_role": 1},
  "message_elem_array": [
    {"elem_type": 0, "text_elem_content": "hello [smile]"},
    {"elem_type": 6, "face_elem_index": 14},
    {"elem_type": 1, "image_elem_orig_url": "https://img/o.jpg", "image_elem_thumb_url": "https://img/t.jpg",
     "image_elem_large_url": "https://img/l.jpg", "image_elem_orig_path": "C:/should/not/be/read.jpg"},
    {"elem_type": 2, "sound_elem_file_path": "x.amr"},
    {"elem_type": 3, "custom_elem_data": "{\"replyName\":\"Ann\"}"},
    {"elem_type": 5, "group_tips_elem_tip_type": 4, "group_tips_elem_op_user": "admin",
     "group_tips_elem_group_name": "Fans", "group_tips_elem_group_id": "g1",
     "group_tips_elem_user_array": ["u3", "u4", 5],
     "group_tips_elem_member_change_info_array": [
        {"group_tips_member_change_info_identifier": "u3", "group_tips_member_change_info_shutupTime": 600},
        {"group_tips_member_change_info_identifier": "u4", "group_tips_member_change_info_shutupTime": 0}],
     "group_tips_elem_op_user_info": {"user_profile_identifier": "admin", "user_profile_nick_name": "Boss"},
     "group_tips_elem_op_group_memberinfo": {"group_member_info_identifier": "admin",
                                             "group_member_info_member_role": 400},
     "group_tips_elem_changed_user_info_array": [{"user_profile_identifier": "u3"}, {"user_profile_identifier": "u4"}],
     "group_tips_elem_changed_group_memberinfo_array": [{"group_member_info_identifier": "u4",
                                                         "group_member_info_shutup_time": 30}]}
  ]
})";


// The outgoing form of an image, a custom element, a face and a group-tips
// element (not sendable, left out), with mentions and custom data.
const QByteArray kMixedOutgoing =
    QByteArray(R"({"message_cloud_custom_str":"{\"replyName\":\"小明\",\"time\":1700000000123}",)"
               R"("message_elem_array":[{"elem_type":1,"image_elem_level":1,"image_elem_orig_path":"/tmp/a b.png"},)"
               R"({"custom_elem_data":"{\"k\":1}","elem_type":3},{"elem_type":6,"face_elem_index":3}],)"
               R"("message_group_at_user_array":["u1","u2"]})");
