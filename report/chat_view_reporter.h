#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class ReportBase;

// What the chat window shows and what the user clicks, as analytics events.
// Each call is one event; nothing is filtered here.
class ChatViewReporter : public QObject {
    Q_OBJECT
public:
    explicit ChatViewReporter(QObject* parent = nullptr);
    ~ChatViewReporter() override;

    // btn: 1 refresh, 2 keep on top, 3 minimise, 4 close.
    Q_INVOKABLE void reportChatRoomTopBtnClick(const QString& gid, const QString& name, int btn);
    Q_INVOKABLE void reportChatRoomShow(const QString& gid, const QString& name, int num);
    Q_INVOKABLE void reportChatRoomBasicInfoClick(const QString& gid, const QString& name);
    Q_INVOKABLE void reportChatRoomBasicInfoShow(const QString& gid, const QString& name);
    // pos: 1-based position of the notice.
    Q_INVOKABLE void reportChatRoomTopNoticeClick(const QString& gid, const QString& name, int pos);
    Q_INVOKABLE void reportChatRoomTopNoticeShow(const QString& gid, const QString& name);
    // type: 1 copy, 2 reply, 3 take back, 4 report, 5/6 black list on/off, 7/8 administrator on/off.
    Q_INVOKABLE void reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                  const QString& uid);
    // type: 1 sender's room, 2 live-room card, 3 video card, 4 web link; cid: room id, video id or URL.
    Q_INVOKABLE void reportChatRoomJump(const QString& gid, const QString& name, int type, const QString& cid);
    // num: pictures in the sent message.
    Q_INVOKABLE void reportChatRoomSendMessage(const QString& gid, const QString& name, int num);

    // The transport behind the reports, for its owner's settings.
    ReportBase* reportBase() const { return report_; }

private:
    void send(const char* eventCode, const QString& gid, const QString& name, QVariantMap more = {});

    ReportBase* report_;
};
