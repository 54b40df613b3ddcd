/*
 * Wraps the IM library's group calls for one joined group. Each request hands the library a
 * callback from this file and the handle's registry number as its user data. The callback logs
 * failures, looks the number up, drops the result when the handle is gone, parses the JSON and
 * passes what it finds to the global handler. Handles enter the shared registry when built and
 * leave it when destroyed, and a callback looks the handle up again after any handler call that
 * may delete it. Quit and send pass no number, so their completions never touch a handle.
 */
#include "im/group.h"

#include "im/im_sdk.h"
#include "im/json_reader.h"
#include "im/message_hander.h"

#include <QJsonArray>
#include <imsdk/imsdk.h>
#include <limits>
#include <unordered_map>
#include <vllog2/vllog2.h>

namespace im_sdk {
namespace {

// The library's conversation type for groups, used by every message call a handle makes.
const int kConvGroup = TIM_CONV_GROUP;

// Handles are not handed to the library as pointers but as numbers that are
// never reused, so a completion for a deleted handle (the room closed before
// the library answered) finds nothing here, even if a new handle was
// allocated at the old address.
struct Registry {
    std::unordered_map<quintptr, Group*> live;
    // Numbering starts at 1, so every token is a non-null pointer value.
    quintptr next = 1;
};

Registry& registry()
{
    static Registry r;
    return r;
}

QByteArray text(const char* s)
{
    // A null C string from the library becomes an empty array, so parsers and log lines never read
    // a null pointer.
    return s ? QByteArray(s) : QByteArray();
}

QString description(const char* desc)
{
    return QString::fromUtf8(text(desc));
}

// The handle of a completion, or null (and logged) when it was deleted.
Group* liveGroup(const void* token, const char* operation)
{
    Group* group = Group::fromToken(token);
    if (!group)
        VLOG_INFO("") << "tim group: " << operation << " result for a closed group dropped";
    return group;
}

QList<Message> convertMessages(const QJsonArray& array)
{
    QList<Message> list;
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        Message msg;
        convertMessage(value.toObject(), msg);
        list.append(std::move(msg));
    }
    return list;
}

// Member objects of a member-list result, in the library's order.
QList<GroupMemberInfo> memberInfos(const QJsonObject& result)
{
    QList<GroupMemberInfo> list;
    for (const QJsonValue& value : readArray(result, "group_get_memeber_info_list_result_info_array")) {
        if (!value.isObject())
            continue;
        GroupMemberInfo info;
        parseGroupMemberInfo(value.toObject(), info);
        list.append(info);
    }
    return list;
}

// The room pages on while the sequence is positive; a value that does not fit
// must end the paging rather than wrap into some other positive number.
int narrowNextSeq(qint64 nextSeq)
{
    // Example: 5000000000 is above 2147483647 and, like any negative value, is logged and becomes
    // 0, which stops the paging.
    if (nextSeq < 0 || nextSeq > std::numeric_limits<int>::max()) {
        VLOG_WARNING("") << "tim group: member list next seq out of range: " << static_cast<long long>(nextSeq);
        return 0;
    }
    return static_cast<int>(nextSeq);
}

void onJoinDone(int code, const char* desc, const char*, const void* token)
{
    // Already being a member is treated as success: it is neither logged nor reported, and the
    // join is still announced with that code.
    if (code != 0 && code != TIM_ERR_ALREADY_GROUP_MEMBER)
        VLOG_ERROR("") << "tim group join failed: code: " << code << ", " << description(desc);
    // The failure is logged before the look-up, so it is recorded even when the room has already
    // closed.
    Group* group = liveGroup(token, "join");
    if (!group)
        return;
    if (code != 0 && code != TIM_ERR_ALREADY_GROUP_MEMBER) {
        if (MessageHander* h = handler())
            h->onError(MessageHander::JoinError, code, description(desc));
    }
    // The error handler may have closed the room and deleted the handle.
    group = Group::fromToken(token);
    if (!group)
        return;
    if (MessageHander* h = handler())
        h->onJoinGroup(group, code, description(desc));
}

void onQuitDone(int code, const char* desc, const char*, const void*)
{
    // Quit passes no token, so only the log sees this result; the handle may already be gone.
    if (code != 0)
        VLOG_ERROR("") << "tim group quit failed: code: " << code << ", " << description(desc);
}

void onGroupInfoDone(int code, const char* desc, const char* json, const void* token)
{
    if (code != 0) {
        VLOG_ERROR("") << "tim group: TIMGroupGetGroupInfoList failed, code: " << code << ", " << description(desc);
        return;
    }
    QJsonArray results;
    // The token is checked only for liveness; each successful entry goes to the handler whichever
    // group it names.
    if (!liveGroup(token, "group info") || !parseArray(text(json), results))
        return;
    for (const QJsonValue& value : results) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        // Each entry has its own code; a failed one is logged and skipped without stopping the
        // rest.
        const int entryCode = readInt(entry, "get_groups_info_result_code");
        if (entryCode != 0) {
            VLOG_ERROR("") << "tim group: get group info failed: code: " << entryCode << ", "
                           << readString(entry, "get_groups_info_result_desc");
            continue;
        }
        GroupInfo info;
        parseGroupInfo(readObject(entry, "get_groups_info_result_info"), info);
        if (MessageHander* h = handler())
            h->onGroupInfo(info);
    }
}

void onMemberListDone(int code, const char* desc, const char* json, const void* token)
{
    if (code != 0) {
        VLOG_ERROR("") << "tim group: TIMGroupGetMemberInfoList failed, code: " << code << ", " << description(desc);
        // The handler hears of the failure only while the handle is still live.
        if (liveGroup(token, "member list")) {
            if (MessageHander* h = handler())
                h->onError(MessageHander::MemberListError, code, description(desc));
        }
        return;
    }
    QJsonObject result;
    const Group* group = liveGroup(token, "member list");
    if (!group || !parseObject(text(json), result))
        return;
    const QList<GroupMemberInfo> list = memberInfos(result);
    if (MessageHander* h = handler())
        h->onMemberList(group->groupId, list, narrowNextSeq(readInt64(result, "group_get_memeber_info_list_result_next_seq")));
}

void onSelfMemberInfoDone(int code, const char* desc, const char* json, const void* token)
{
    if (code != 0) {
        VLOG_ERROR("") << "tim group: TIMGroupGetMemberInfoList failed, code: " << code << ", " << description(desc);
        return;
    }
    QJsonObject result;
    if (!liveGroup(token, "own member record") || !parseObject(text(json), result))
        return;
    // The request names only this user, yet the result is filtered by identifier, so records of
    // other members change nothing.
    const QString self = selfUserId();
    for (const GroupMemberInfo& info : memberInfos(result)) {
        if (info.identifier != self)
            continue;
        // The handler may delete the handle; look it up before each write.
        Group* group = Group::fromToken(token);
        if (!group)
            return;
        // The record is on the handle before the handler runs, so the handler can read it there.
        group->selfMemberInfo = info;
        if (MessageHander* h = handler())
            h->onSelfMemberInfo(info);
    }
}

// History pages and look-ups by sequence share the call and its result shape.
template <void (MessageHander::*Deliver)(const QList<Message>&)>
void onMessagesDone(int code, const char* desc, const char* json, const void* token)
{
    if (code != 0) {
        VLOG_ERROR("") << "tim group: TIMMsgGetMsgList failed, code: " << code << ", " << description(desc);
        return;
    }
    QJsonArray array;
    if (!liveGroup(token, "message list") || !parseArray(text(json), array))
        return;
    const QList<Message> list = convertMessages(array);
    // Deliver is fixed per instantiation: onHistory for history pages, onMessagesBySeq for
    // look-ups by sequence.
    if (MessageHander* h = handler())
        (h->*Deliver)(list);
}

// A history page, the end of the history or a failed request. Neither an
// empty page nor a failure names a group, so the handle's own group is told:
// nothing older is left, or no page will come for this request.
void onHistoryDone(int code, const char* desc, const char* json, const void* token)
{
    QJsonArray array;
    // A successful reply that does not parse is dropped without a word to the handler, unlike an
    // empty page or a failure.
    if (code == 0 && !parseArray(text(json), array))
        return;
    if (code == 0 && !array.isEmpty()) {
        // That path parses the array again; the parse here only tells a page from the end.
        onMessagesDone<&MessageHander::onHistory>(code, desc, json, token);
        return;
    }
    if (code != 0)
        VLOG_ERROR("") << "tim group: TIMMsgGetMsgList failed, code: " << code << ", " << description(desc);
    const Group* group = liveGroup(token, "message list");
    if (!group)
        return;
    MessageHander* h = handler();
    // Example: code 0 with an empty array reaches onHistoryEnd; any nonzero code reaches
    // onHistoryFailed, never the end.
    if (h && code != 0)
        h->onHistoryFailed(group->groupId, code, description(desc));
    else if (h)
        h->onHistoryEnd(group->groupId);
}

void onSendDone(int code, const char* desc, const char* json, const void*)
{
    // A failed send is still delivered when its JSON parses, with sendCode holding the error code,
    // so the handler sees the failure on the message itself.
    if (code != 0)
        VLOG_ERROR("") << "tim send msg failed: code: " << code << ", " << description(desc);
    QJsonObject obj;
    if (!parseObject(text(json), obj))
        return;
    Message msg;
    convertMessage(obj, msg);
    msg.sendCode = code;
    if (MessageHander* h = handler())
        h->onNewMessage(msg);
}

void onRevokeDone(int code, const char* desc, const char*, const void* token)
{
    // Success is silent; only failures reach the log and, for a live handle, the handler.
    if (code == 0)
        return;
    VLOG_ERROR("") << "tim group: TIMMsgRevoke failed: code: " << code << ", " << description(desc);
    if (!liveGroup(token, "revoke"))
        return;
    if (MessageHander* h = handler())
        h->onError(MessageHander::RevokeError, code, description(desc));
}

int logReturn(int ret, const char* text)
{
    // Only a nonzero return is logged; the code goes back to the caller unchanged.
    if (ret != 0)
        VLOG_ERROR("") << text << ret;
    return ret;
}

} // namespace

void parseGroupInfo(const QJsonObject& obj, GroupInfo& out)
{
    // Every field of out is assigned from obj, so a reused record keeps nothing of its old values.
    out.groupId = readString(obj, "group_detial_info_group_id");
    out.groupName = readString(obj, "group_detial_info_group_name");
    out.notification = readString(obj, "group_detial_info_notification");
    out.introduction = readString(obj, "group_detial_info_introduction");
    out.faceUrl = readString(obj, "group_detial_info_face_url");
    out.nextMsgSeq = readInt(obj, "group_detial_info_next_msg_seq");
    out.lastMsgTime = readInt(obj, "group_detial_info_last_msg_time");
    out.memberNum = readInt(obj, "group_detial_info_member_num");
    out.maxMemberNum = readInt(obj, "group_detial_info_max_member_num");
    out.onlineMemberNum = readInt(obj, "group_detial_info_online_member_num");
    out.isShutupAll = readBool(obj, "group_detial_info_is_shutup_all");
    out.ownerIdentifier = readString(obj, "group_detial_info_owener_identifier");
}

Group::Group(const QString& id)
    : groupId(id)
    , token_(registry().next++)
{
    // Numbers come from a counter that only grows, so a number is not given to a second handle
    // while the process runs.
    registry().live.emplace(token_, this);
}

Group::~Group()
{
    // Leaving the registry here is what makes fromToken return null for completions that arrive
    // later.
    registry().live.erase(token_);
}

const void* Group::token() const
{
    return reinterpret_cast<const void*>(token_);
}

Group* Group::fromToken(const void* token)
{
    const auto it = registry().live.find(reinterpret_cast<quintptr>(token));
    return it == registry().live.end() ? nullptr : it->second;
}

Group* Group::join(const QString& groupId)
{
    // The handle is built first so its token can go with the join; it is returned even when the
    // call fails.
    Group* group = new Group(groupId);
    logReturn(TIMGroupJoin(groupId.toUtf8().constData(), "hello", onJoinDone, group->token()),
              "tim group join return: ");
    return group;
}

int Group::getGroupInfo()
{
    // The library takes a JSON array of group ids; this one asks for this group only.
    const QByteArray json = toJson(QJsonArray{groupId});
    return logReturn(TIMGroupGetGroupInfoList(json.constData(), onGroupInfoDone, token()),
                     "tim group: TIMGroupGetGroupInfoList return: ");
}

int Group::getMemberList(qint64 nextSeq)
{
    const QJsonObject request{{"group_get_members_info_list_param_group_id", groupId},
                              {"group_get_members_info_list_param_next_seq", nextSeq}};
    return logReturn(TIMGroupGetMemberInfoList(toJson(request).constData(), onMemberListDone, token()),
                     "tim group: TIMGroupGetMemberInfoList return: ");
}

int Group::getSelfMemberInfo()
{
    // Sequence 0 with an identifier array holding just this user asks for this member's own
    // record; the reply goes to onSelfMemberInfoDone, not to the member list.
    const QJsonObject request{{"group_get_members_info_list_param_group_id", groupId},
                              {"group_get_members_info_list_param_next_seq", 0},
                              {"group_get_members_info_list_param_identifier_array", QJsonArray{selfUserId()}}};
    return logReturn(TIMGroupGetMemberInfoList(toJson(request).constData(), onSelfMemberInfoDone, token()),
                     "tim group: TIMGroupGetMemberInfoList return: ");
}

int Group::getHistory(const QVariantMap* lastMsg, int count)
{
    QVariantMap request{{"msg_getmsglist_param_count", count},
                        {"msg_getmsglist_param_is_remble", true},
                        {"msg_getmsglist_param_is_forward", false}};
    if (lastMsg)
        request.insert("msg_getmsglist_param_last_msg", *lastMsg);
    return logReturn(TIMMsgGetMsgList(groupId.toUtf8().constData(), kConvGroup, toJson(request).constData(),
                                      onHistoryDone, token()),
                     "tim group: TIMMsgGetMsgList return: ");
}

int Group::getMessagesBySeq(quint64 seq, int count)
{
    // The same request as getHistory, anchored by sequence number instead of a message, with its
    // result delivered through onMessagesBySeq rather than as a history page.
    const QVariantMap request{{"msg_getmsglist_param_count", count},
                              {"msg_getmsglist_param_is_remble", true},
                              {"msg_getmsglist_param_is_forward", false},
                              {"msg_getmsglist_param_last_msg_seq", seq}};
    return logReturn(TIMMsgGetMsgList(groupId.toUtf8().constData(), kConvGroup, toJson(request).constData(),
                                      onMessagesDone<&MessageHander::onMessagesBySeq>, token()),
                     "tim group: TIMMsgGetMsgList return: ");
}

int Group::send(const Message& msg)
{
    return sendToConversation(groupId, kConvGroup, msg);
}

int Group::revoke(const QVariantMap& rawMsg)
{
    const QByteArray json = toJson(rawMsg);
    return logReturn(TIMMsgRevoke(groupId.toUtf8().constData(), kConvGroup, json.constData(), onRevokeDone, token()),
                     "tim group: TIMMsgRevoke return: ");
}

int Group::quit()
{
    // No token goes with the quit, so it can complete after the handle is deleted without touching
    // it.
    return logReturn(TIMGroupQuit(groupId.toUtf8().constData(), onQuitDone, nullptr), "tim group quit return: ");
}

void Group::quitAndDelete()
{
    quit();
    // The caller must not use the pointer afterwards; the destructor removes the registry entry,
    // so pending completions drop.
    delete this;
}

int sendToConversation(const QString& convId, int convType, const Message& msg)
{
    const QByteArray json = messageToJson(msg);
    // Sends carry no token either; their completion reaches onNewMessage whether or not any handle
    // still exists.
    return logReturn(TIMMsgSendNewMsg(convId.toUtf8().constData(), convType, json.constData(), onSendDone, nullptr),
                     "tim send msg return: ");
}

} // namespace im_sdk
