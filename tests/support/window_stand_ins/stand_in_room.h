#pragma once

#include "chatroom/group_draft.h"
#include "models/message_model.h"
#include "stand_in_reporter.h"
#include "stand_in_user_info.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Stands in for one chat room in the window and viewer tests: the real
// message model filled by the test, every call from the window recorded as
// "name(args)", the image viewer's questions answered from a queue the test
// fills, and the room's signals for the test to raise.
class StandInRoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(MessageModel* messageList READ messageList CONSTANT)
    Q_PROPERTY(QObject* memberList READ memberList CONSTANT)
    Q_PROPERTY(QObject* faceImageParser READ faceImageParser CONSTANT)
    Q_PROPERTY(StandInUserInfo* userInfo READ userInfo CONSTANT)
    Q_PROPERTY(StandInReporter* viewReporter READ viewReporter CONSTANT)
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
    Q_PROPERTY(GroupDraft* draft READ draft CONSTANT)
    Q_PROPERTY(int sendResult MEMBER sendResult_)
    Q_PROPERTY(QVariantList imgPreInfoCalls READ imgPreInfoCalls NOTIFY callsChanged)
    // The image viewer's questions answered by the message model, as the
    // room does, instead of from the queue.
    Q_PROPERTY(bool picturesFromModel MEMBER picturesFromModel_)
public:
    explicit StandInRoom(QObject* parent = nullptr);

    MessageModel* messageList() const { return messages_; }
    QObject* memberList() const { return nullptr; }
    QObject* faceImageParser() const { return nullptr; }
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
    Q_INVOKABLE void requestMemberInfo() { record("requestMemberInfo()"); }
    Q_INVOKABLE void refreshChatRoom() { record("refreshChatRoom()"); }
    Q_INVOKABLE void clearShutTime() { record("clearShutTime()"); }
    Q_INVOKABLE void requestBlackList() { record("requestBlackList()"); }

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
    void callsChanged();

private:
    void record(const QString& call);
    static ChatMessage toMessage(const QVariantMap& row);

    MessageModel* messages_;
    StandInUserInfo* userInfo_;
    StandInReporter* reporter_;
    QStringList calls_;
    QVariantList imgAnswers_;
    QVariantList imgCalls_;
    GroupDraft* draft_;
    int sendResult_ = 0;
    bool picturesFromModel_ = false;
};
