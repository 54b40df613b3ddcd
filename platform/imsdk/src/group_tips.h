#pragma once
/*
 * How group events travel.
 *
 * The platform service announces a change of a member's role or mute with a
 * groupchat message to the group's room, sent by its admin account (the
 * account the server lists under "admin-addresses" in its service info,
 * XEP-0157) or by the room itself (the admin API's send_stanza from the room
 * JID). It carries one tip object as JSON text in our own element:
 *
 *   <message type="groupchat" to="GROUP@MUC-SERVICE" id="...">
 *     <body>group tips</body>
 *     <tips xmlns="urn:velmo:tips:0">{"group_tips_elem_tip_type":7,
 *        "group_tips_elem_op_user":"admin",
 *        "group_tips_elem_user_array":["alice"],
 *        "group_tips_elem_member_change_info_array":[
 *          {"group_tips_member_change_info_identifier":"alice",
 *           "group_tips_member_change_info_shutupTime":1712345678}]}</tips>
 *   </message>
 *
 * Tip types: 4 set administrator, 5 administrator removed, 7 member
 * information changed (the new mute end in
 * group_tips_member_change_info_shutupTime: seconds since the epoch, 0 lifted,
 * -1 without end). Every key of a group-tips element may be given; the
 * library fills "group_tips_elem_group_id" itself. Receivers get the tip as a
 * message with one element of type 5 and through the group-tips listener.
 * Tips from anyone else are dropped.
 *
 * The <body> is only for plain XMPP clients; it is not shown (the server
 * archives, and so stamps an archive id on, only messages with a body).
 * The platform service builds these tips in devstack/platform-api/group_tips.cpp.
 */

namespace imsdk {

inline const char* tipsNamespace() { return "urn:velmo:tips:0"; }

} // namespace imsdk
