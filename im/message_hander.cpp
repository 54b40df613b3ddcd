/*
 * Gives every MessageHander event an empty body. A receiver therefore overrides only the events it
 * handles, and the wrapper can call any event on any handler without checking. Each default
 * ignores all its arguments, including the group pointer, codes and lists.
 */
#include "im/message_hander.h"

namespace im_sdk {

void MessageHander::onError(int, int, const QString&) {}
void MessageHander::onNetworkStatus(int, int, const QString&) {}
void MessageHander::onKickedOffline() {}
void MessageHander::onNewMessage(const Message&) {}
void MessageHander::onJoinGroup(Group*, int, const QString&) {}
void MessageHander::onGroupInfo(const GroupInfo&) {}
void MessageHander::onMemberList(const QString&, const QList<GroupMemberInfo>&, int) {}
void MessageHander::onSelfMemberInfo(const GroupMemberInfo&) {}
void MessageHander::onHistory(const QList<Message>&) {}
void MessageHander::onHistoryEnd(const QString&) {}
void MessageHander::onHistoryFailed(const QString&, int, const QString&) {}
void MessageHander::onRevoke(const MessageLocator&) {}
void MessageHander::onMessagesBySeq(const QList<Message>&) {}

} // namespace im_sdk
