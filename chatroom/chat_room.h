#pragma once

#include "report/chat_view_reporter.h"
#include "emoticon/face_image_parser.h"
#include "chatroom/group_draft.h"
#include "models/member_model.h"
#include "chatroom/message_converter.h"
#include "im/message_hander.h"
#include "models/message_model.h"
#include "chatroom/send_bookkeeping.h"
#include "chatroom/user_info.h"
#include "models/window_kinds.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class BaseInfoRequest;
class HistoryPager;
class LinkPreviewer;
class MemberPager;
class MemberModeration;
class ModerationRequests;
class QQuickTextDocument;
class QTimer;
class VODRoomURLRequest;

namespace im_sdk {
class Group;
}

// The controller of one open chat group, known to its window as _chat_room.
// It joins the IM group once the login is up, turns the group's IM events
// into rows of its message and member models, sends what the user writes,
// carries out moderation through the platform API, and reports everything
// the user must see through showErrorMsg.
class ChatRoom : public QObject, public im_sdk::MessageHander {
    Q_OBJECT
    Q_INTERFACES(im_sdk::MessageHander)
    Q_PROPERTY(MessageModel* messageList READ messageList CONSTANT)
    Q_PROPERTY(MemberModel* memberList READ memberList CONSTANT)
    Q_PROPERTY(FaceImageParser* faceImageParser READ faceImageParser CONSTANT)
    Q_PROPERTY(UserInfo* userInfo READ userInfo CONSTANT)
    Q_PROPERTY(ChatViewReporter* viewReporter READ viewReporter CONSTANT)
    Q_PROPERTY(GroupDraft* draft READ draft CONSTANT)
    // The member card's and the moderation log's requests (member_moderation.h).
    Q_PROPERTY(QObject* memberModeration READ memberModeration CONSTANT)
public:
    ChatRoom(const QString& groupId, QObject* parent = nullptr);
    ~ChatRoom() override;

    Q_INVOKABLE QString groupId() const { return groupId_; }
    QObject* memberModeration() const;
    QString groupName() const { return groupName_; }

    // Joins the group; run when the IM login is up. A second run releases
    // the handle of the first before joining again.
    void start();
    // Stops receiving the group's events and quits the group.
    void leave();
    bool isStarted() const { return started_; }

    MessageModel* messageList() const { return messageList_; }
    MemberModel* memberList() const { return memberList_; }
    FaceImageParser* faceImageParser() const { return faceImageParser_; }
    UserInfo* userInfo() const { return userInfo_; }
    ChatViewReporter* viewReporter() const { return viewReporter_; }
    // What the logged-in user is writing here, kept until sent.
    GroupDraft* draft() const { return draft_; }
    // Ids of messages this room asked to take back, oldest first.
    QStringList recallIds() const { return recallIds_; }

    // Sending (the input area).
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc);
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id);
    Q_INVOKABLE bool isFileOutOfSize(QString filePath);
    Q_INVOKABLE void parsePaste();
    Q_INVOKABLE void copyMessage(QString msg);

    // The message view.
    Q_INVOKABLE void refreshMsgTime();
    Q_INVOKABLE void requestHistoryMsg();
    Q_INVOKABLE int setPosTo(QString msgId);
    Q_INVOKABLE QVariantMap imgPreInfo(QString msgId, int imgIndex, int type);
    Q_INVOKABLE void openLink(QString link);
    Q_INVOKABLE void requestVideoUrl(QString vid);

    // Group information and members.
    Q_INVOKABLE void requestMemberInfo();
    // `type` a BasicInfoReason.
    Q_INVOKABLE void requestBasicInfo(int type);
    Q_INVOKABLE void requestBasicInfo() { requestBasicInfo(BasicInfoReason::MembersChanged); }
    Q_INVOKABLE void refreshChatRoom();

    // Moderation.
    Q_INVOKABLE void requestReport(QString msgSeq, int reason);
    Q_INVOKABLE void requestRecall(QString msgSeq, QString uid, QString msgUniqueId);
    Q_INVOKABLE void requestSetAdmin(QString uid, int type);
    Q_INVOKABLE void requestSetBlack(QString uid, QString duration, int isGlobe);
    Q_INVOKABLE void requestBlackList();
    Q_INVOKABLE void revokeMsg(QString msgUniqueId);
    Q_INVOKABLE void clearShutTime();

    // IM events, passed on by the message router.
    void onError(int type, int code, const QString& desc) override;
    void onNetworkStatus(int status, int code, const QString& desc) override;
    void onKickedOffline() override;
    void onNewMessage(const im_sdk::Message& msg) override;
    void onJoinGroup(im_sdk::Group* group, int code, const QString& desc) override;
    void onGroupInfo(const im_sdk::GroupInfo& info) override;
    void onMemberList(const QString& groupId, const QList<im_sdk::GroupMemberInfo>& list, int nextSeq) override;
    void onSelfMemberInfo(const im_sdk::GroupMemberInfo& info) override;
    void onHistory(const QList<im_sdk::Message>& list) override;
    void onHistoryEnd(const QString& groupId) override;
    void onHistoryFailed(const QString& groupId, int code, const QString& desc) override;
    void onRevoke(const im_sdk::MessageLocator& locator) override;
    void onMessagesBySeq(const QList<im_sdk::Message>& list) override;

signals:
    void newMessageReceived(int _atIndex, QString _sendAtName);
    // Comes just before newMessageReceived for a message that mentions the
    // user: the view can find it again by id, and page it back from the
    // archive, after its row is gone (a busy room holds a bounded number).
    void mentionReceived(QString _msgId, QString _msgSeq);
    // A live message that mentions the user, as it arrived: it may never
    // get a row (a busy window holds a bounded number of them), so what the
    // desktop is told comes from here.
    void mentionArrived(QString msgId, QString sender, QString summary, bool fromSelf);
    // Rows a history page added; 0 only when nothing older is left (a page
    // of which nothing shows is read past, never reported).
    void historyMessageReceived(int _count);
    // A request for older history brought no page (the library refused it,
    // or it failed on the way: server error, time-out, connection lost).
    // Never emitted inside requestHistoryMsg; a later request may succeed.
    void historyRequestFailed(int _code);
    void activeWindow();
    void showErrorMsg(QString _msg);
    // The group's pace refused a send: the user may send again in _seconds;
    // _slowMode is the group's slow mode when that held it, else 0.
    void sendHeld(int _seconds, int _slowMode);
    void baseInfoResult(int _status, QVariantMap _map, QVariantList _topList);
    void blackListResult(QObject* _model);
    void noticeRequestFinished(int _errorType, int _code, QString _message);
    void requestFinished(int _errorType, int _code, QString _message);
    void streamFetched(QString _stream, QString _hight, QString _super);
    void fetchRoomInfoData(QVariantMap _data);
    void revokeMsgReceived(QString _msgId);
    void onlineNumChange(int _online);
    void groupNameChanged(QString _group_name);
    void forceOut();
    // The IM service refused the login's signature on a reconnect: the
    // login runs again (ChatRoomLogin::renew) and the room starts again.
    void signatureRefused();
    // Bring this message into view (a desktop notification was clicked).
    void showMessageRequested(QString _msgId);

public slots:
    void onImLoginFinished(int type, int code, QString msg);
    void handleRoomInfoData(QVariantMap data);
    void onGroupNumberUpdate();
    void shutTimeResult(int time);

private:
    void releaseGroup(bool quit);
    void handleSendResult(const im_sdk::Message& msg);
    void showNewMessage(const im_sdk::Message& msg);
    void showMissed(const im_sdk::Message& msg);
    void showTakenBack(const im_sdk::Message& msg);
    void requestCardOfConfirmedCopy(const im_sdk::Message& echo);

    void requestShutTime();
    void showCard(const QVariantMap& card);
    QVariantMap outgoingCustomData(const QVariantMap& custom_data) const;

    im_sdk::Group* group_ = nullptr;
    MessageModel* messageList_;
    MemberModel* memberList_;
    UserInfo* userInfo_;
    ChatViewReporter* viewReporter_;
    FaceImageParser* faceImageParser_;
    GroupDraft* draft_;
    QString groupId_;
    QString groupName_;
    BaseInfoRequest* baseInfoRequest_ = nullptr;
    VODRoomURLRequest* vodRoomUrlRequest_ = nullptr;
    QTimer* onlineTimer_;
    // Asks the IM service for the room's online count while joined.
    QTimer* onlineCountTimer_;
    int onlineShown_ = 0;
    QStringList recallIds_;
    MessageConverter converter_;
    LinkPreviewer* linkPreviewer_;
    ModerationRequests* moderation_;
    MemberModeration* memberModeration_;
    // Older pages and the rejoin gap.
    HistoryPager* history_;
    // The member list, a page at a time.
    MemberPager* memberPager_;
    // Refused copies and pasted pictures of the room's own sends.
    SendBookkeeping sends_;
    bool started_ = false;
};
