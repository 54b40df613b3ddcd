#pragma once

#include "call_recorder.h"
#include "chatroom/group_draft.h"
#include "models/member_model.h"
#include "models/message_model.h"
#include "stand_in_reporter.h"
#include "stand_in_user_info.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Stands in for one chat room in every QML test: the real message and
// member models filled by the test, every call from the window recorded as
// "name(args)" (and by name and arguments in a call log where a test gives
// one), the image viewer's questions answered from a queue the test fills,
// what a send saw in the editor's document, and the room's signals for the
// test to raise.
class StandInRoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(MessageModel* messageList READ messageList CONSTANT)
    Q_PROPERTY(MemberModel* memberList READ memberList CONSTANT)
    // None unless a test gives one (the emoticon tools then stay shut).
    Q_PROPERTY(QObject* faceImageParser MEMBER faceImageParser_ CONSTANT)
    Q_PROPERTY(StandInUserInfo* userInfo READ userInfo CONSTANT)
    Q_PROPERTY(StandInReporter* viewReporter READ viewReporter CONSTANT)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(GroupDraft* draft READ draft CONSTANT)
    Q_PROPERTY(int sendResult MEMBER sendResult_)
    Q_PROPERTY(bool fileOutOfSize MEMBER fileOutOfSize_)
    // What the last send saw in the document: its blocks, pictures written
    // as [img], and the pictures as "name widthxheight".
    Q_PROPERTY(QStringList sentBlocks MEMBER sentBlocks_)
    Q_PROPERTY(QStringList sentImages MEMBER sentImages_)
    Q_PROPERTY(QVariantList imgPreInfoCalls READ imgPreInfoCalls NOTIFY callsChanged)
    // The image viewer's questions answered by the message model, as the
    // room does, instead of from the queue.
    Q_PROPERTY(bool picturesFromModel MEMBER picturesFromModel_)
    // The room's MemberModeration: none unless a test gives its stand-in.
    Q_PROPERTY(QObject* memberModeration MEMBER memberModeration_ NOTIFY memberModerationChanged)
public:
    explicit StandInRoom(QObject* parent = nullptr);

    MessageModel* messageList() const { return messages_; }
    MemberModel* memberList() const { return memberList_; }
    void setFaceImageParser(QObject* parser) { faceImageParser_ = parser; }
    void setCallLog(CallRecorder* log) { callLog_ = log; }
    StandInUserInfo* userInfo() const { return userInfo_; }
    StandInReporter* viewReporter() const { return reporter_; }
    QStringList calls() const { return calls_; }
    // A real draft, in the data folder of the test's environment.
    GroupDraft* draft() const { return draft_; }
    Q_INVOKABLE void setDraftOwner(const QString& userId) { draft_->setOwner(userId); }
    // The room's sending contract: the editor's plain text is recorded, a
    // send that succeeds forgets the draft.
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc);
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id);

    // Appends a row; keys are the role names without "_Role_".
    Q_INVOKABLE void addMessage(const QVariantMap& row);
    // A live message as the room hands it on: through the model's live
    // path (held while the reader is scrolled up), then announced.
    Q_INVOKABLE void addLiveMessage(const QVariantMap& row);
    // A live message that mentions the user, announced as the room does:
    // its id first, then its row (-1 once the held rows let it go).
    Q_INVOKABLE void addLiveMention(const QVariantMap& row, const QString& sendAtName);
    // Rows the model keeps while the reader follows the bottom.
    Q_INVOKABLE void setWindowRows(int rows) { messages_->setWindowRows(rows); }
    // Puts rows on top, as a history page does, and announces them.
    Q_INVOKABLE void addHistory(const QVariantList& rows);
    Q_INVOKABLE void markRevoked(const QString& uniqueId, bool bySelf);
    // A link preview arriving as the room hands it on: kept by the model, then announced.
    Q_INVOKABLE void deliverLinkPreview(const QVariantMap& card);

    Q_INVOKABLE QString groupId() const { return QStringLiteral("g1"); }
    Q_INVOKABLE void parsePaste() { record("parsePaste()"); }
    Q_INVOKABLE void copyMessage(QString msg) { record("copyMessage(" + msg + ")"); }
    Q_INVOKABLE void refreshMsgTime() { record("refreshMsgTime()"); }
    Q_INVOKABLE void requestHistoryMsg() { record("requestHistoryMsg()"); }
    Q_INVOKABLE int setPosTo(QString msgId);
    Q_INVOKABLE void openLink(QString link) { record("openLink(" + link + ")"); }
    Q_INVOKABLE void requestVideoUrl(QString vid);
    // The image viewer's steps: each question is kept as [msgId, imgIndex,
    // type] (a video request as ["requestVideoUrl", vid]) and answered with
    // the oldest queued answer; an empty queue answers "no picture".
    Q_INVOKABLE QVariantMap imgPreInfo(QString msgId, int imgIndex, int type);
    Q_INVOKABLE void queueImgPreInfo(const QVariantMap& answer) { imgAnswers_.append(answer); }
    QVariantList imgPreInfoCalls() const { return imgCalls_; }
    // Forgets the queued answers and every recorded call.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void refreshChatRoom() { record("refreshChatRoom()"); }
    Q_INVOKABLE void clearShutTime() { record("clearShutTime()"); }

    // The member page's and the moderation dialogs' requests.
    Q_INVOKABLE bool isFileOutOfSize(QString filePath);
    Q_INVOKABLE void requestMemberInfo();
    Q_INVOKABLE void requestBlackList();
    Q_INVOKABLE void requestReport(QString msgSeq, int reason);
    Q_INVOKABLE void requestRecall(QString msgSeq, QString uid, QString msgUniqueId);
    Q_INVOKABLE void requestSetAdmin(QString uid, int type);
    Q_INVOKABLE void requestSetBlack(QString uid, QString duration, int isGlobe);
    Q_INVOKABLE void revokeMsg(QString msgUniqueId);

    // Members. Rows are maps with nickName, uid, avatar, adminIdentity and
    // expire.
    Q_INVOKABLE void fillMembers(const QVariantList& rows);
    // Emits blackListResult with a model holding these rows.
    Q_INVOKABLE void answerBlackList(const QVariantList& rows);
    // A room of `total` members ("成员0001" ...; the first the owner, the
    // next two administrators) read as the room reads them: the first page
    // at once, each further one a moment after the view asks for it.
    Q_INVOKABLE void servePages(int total, int pageSize);
    // Pages the view asked for since servePages.
    Q_INVOKABLE int pagesAsked() const { return pagesAsked_; }

signals:
    void newMessageReceived(int _atIndex, QString _sendAtName);
    void mentionReceived(QString _msgId, QString _msgSeq);
    void historyMessageReceived(int _count);
    void historyRequestFailed(int _code);
    void activeWindow();
    void showErrorMsg(QString _msg);
    void baseInfoResult(int _status, QVariantMap _map, QVariantList _topList);
    void noticeRequestFinished(int _errorType, int _code, QString _message);
    void streamFetched(QString _stream, QString _hight, QString _super);
    void fetchRoomInfoData(QVariantMap _data);
    void revokeMsgReceived(QString _msgId);
    void onlineNumChange(int _online);
    void groupNameChanged(QString _group_name);
    void forceOut();
    void showMessageRequested(QString _msgId);
    void blackListResult(QObject* _model);
    void sendHeld(int _seconds, int _slowMode);
    void callsChanged();
    void memberModerationChanged();

private:
    void record(const QString& call);
    void readDocument(QQuickTextDocument* doc);
    void serveNextPage();
    static ChatMessage toMessage(const QVariantMap& row);

    MessageModel* messages_;
    StandInUserInfo* userInfo_;
    StandInReporter* reporter_;
    QStringList calls_;
    QVariantList imgAnswers_;
    QVariantList imgCalls_;
    GroupDraft* draft_;
    int sendResult_ = 0;
    bool fileOutOfSize_ = false;
    QStringList sentBlocks_;
    QStringList sentImages_;
    MemberModel* memberList_;
    MemberModel* blackList_;
    QList<QVariantMap> roomMembers_;
    int pageSize_ = 0;
    int served_ = 0;
    int pagesAsked_ = 0;
    QObject* faceImageParser_ = nullptr;
    CallRecorder* callLog_ = nullptr;
    bool picturesFromModel_ = false;
    QObject* memberModeration_ = nullptr;
};
