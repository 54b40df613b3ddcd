#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class CallRecorder;
class FakeFaceParser;
class MemberModel;
class QQuickTextDocument;

// Stand-in for the window's _chat_room: the invokables the send area, the
// member page and the notice dialog call, each recorded, and the signals
// they handle, emitted by the tests.
class FakeChatRoom : public QObject {
    Q_OBJECT
    Q_PROPERTY(MemberModel* memberList READ memberList CONSTANT)
    Q_PROPERTY(FakeFaceParser* faceImageParser READ faceImageParser CONSTANT)
    Q_PROPERTY(int sendResult MEMBER sendResult)
    Q_PROPERTY(bool fileOutOfSize MEMBER fileOutOfSize)
    // What the last sendMessage saw in the document.
    Q_PROPERTY(QStringList sentBlocks MEMBER sentBlocks)
    Q_PROPERTY(QStringList sentImages MEMBER sentImages)
    // The room's MemberModeration, a stand-in the tests set.
    Q_PROPERTY(QObject* memberModeration MEMBER memberModeration NOTIFY memberModerationChanged)
public:
    FakeChatRoom(CallRecorder* recorder, FakeFaceParser* parser, QObject* parent = nullptr);

    MemberModel* memberList() const { return memberList_; }
    FakeFaceParser* faceImageParser() const { return parser_; }

    Q_INVOKABLE QString groupId() const { return QStringLiteral("group-7"); }
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc);
    Q_INVOKABLE int sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id);
    Q_INVOKABLE bool isFileOutOfSize(QString filePath);
    Q_INVOKABLE void requestMemberInfo();
    Q_INVOKABLE void requestReport(QString msgSeq, int reason);
    Q_INVOKABLE void requestRecall(QString msgSeq, QString uid, QString msgUniqueId);
    Q_INVOKABLE void requestSetAdmin(QString uid, int type);
    Q_INVOKABLE void requestSetBlack(QString uid, QString duration, int isGlobe);
    Q_INVOKABLE void requestBlackList();
    Q_INVOKABLE void revokeMsg(QString msgUniqueId);

    // Test helpers. Rows are maps with nickName, uid, avatar,
    // adminIdentity and expire.
    Q_INVOKABLE void fillMembers(const QVariantList& rows);
    // Emits blackListResult with a model holding these rows.
    Q_INVOKABLE void answerBlackList(const QVariantList& rows);
    // A room of `total` members ("成员0001" ...; the first the owner, the
    // next two administrators) read as the room reads them: the first page
    // at once, each further one a moment after the view asks for it.
    Q_INVOKABLE void servePages(int total, int pageSize);
    // Pages the view asked for since servePages.
    Q_INVOKABLE int pagesAsked() const { return pagesAsked_; }

    int sendResult = 0;
    bool fileOutOfSize = false;
    QStringList sentBlocks;
    QStringList sentImages;
    QObject* memberModeration = nullptr;

signals:
    void memberModerationChanged();
    void showErrorMsg(QString _msg);
    void revokeMsgReceived(QString _msgId);
    void noticeRequestFinished(int _errorType, int _code, QString _message);
    void blackListResult(QObject* _model);
    void sendHeld(int _seconds, int _slowMode);

private:
    void readDocument(QQuickTextDocument* doc);
    void serveNextPage();

    CallRecorder* recorder_;
    FakeFaceParser* parser_;
    MemberModel* memberList_;
    MemberModel* blackList_;
    QList<QVariantMap> roomMembers_;
    int pageSize_ = 0;
    int served_ = 0;
    int pagesAsked_ = 0;
};
