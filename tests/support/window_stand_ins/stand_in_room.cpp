#include "stand_in_room.h"

#include <QQuickTextDocument>
#include <QTextDocument>

StandInRoom::StandInRoom(QObject* parent)
    : QObject(parent),
      messages_(new MessageModel(this)),
      userInfo_(new StandInUserInfo(this)),
      reporter_(new StandInReporter(this)),
      draft_(new GroupDraft(groupId(), nullptr, this))
{
}

int StandInRoom::sendMessage(QQuickTextDocument* doc)
{
    return sendMessage(doc, QVariantMap(), QString());
}

int StandInRoom::sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id)
{
    const QString text = doc && doc->textDocument() ? doc->textDocument()->toPlainText() : QString();
    record("sendMessage(" + text + (custom_data.isEmpty() ? QString() : ", reply " + custom_data.value("replyMsgId").toString())
           + (at_user_id.isEmpty() ? QString() : ", @" + at_user_id) + ")");
    if (sendResult_ == 0)
        draft_->discard();
    return sendResult_;
}

void StandInRoom::record(const QString& call)
{
    calls_ << call;
    emit callsChanged();
}

ChatMessage StandInRoom::toMessage(const QVariantMap& row)
{
    ChatMessage m;
    m.content = row.value("Content").toList();
    m.nickName = row.value("NickName").toString();
    m.uid = row.value("Uid").toString();
    m.avatar = row.value("Avatar").toString();
    m.time = row.value("Time").toString();
    m.adminIdentity = row.value("AdminIdentity").toInt();
    m.roomId = row.value("RoomId").toString();
    m.isSelf = row.value("IsSelf").toBool();
    m.revokeType = row.value("RevorkType").toInt();
    m.msgUniqueId = row.value("MsgUniqueId").toULongLong();
    m.msgSeq = row.value("MsgSeq").toULongLong();
    m.msgStatus = row.value("MsgStatus").toInt();
    m.customData = row.value("Custom_data").toMap();
    m.firstLineMsg = row.value("FirstLineMsg").toString();
    m.imgCount = row.value("Img_Count").toInt();
    return m;
}

void StandInRoom::addMessage(const QVariantMap& row)
{
    messages_->insertAtBottom(toMessage(row));
}

void StandInRoom::addLiveMessage(const QVariantMap& row)
{
    messages_->appendSoon(toMessage(row));
    emit newMessageReceived(-1, QString());
}

void StandInRoom::addLiveMention(const QVariantMap& row, const QString& sendAtName)
{
    ChatMessage message = toMessage(row);
    const QString id = message.uniqueIdText();
    const QString seq = QString::number(message.msgSeq);
    const int at = messages_->appendSoon(std::move(message));
    emit mentionReceived(id, seq);
    emit newMessageReceived(at, sendAtName);
}

void StandInRoom::deliverLinkPreview(const QVariantMap& card)
{
    messages_->attachLinkInfo(card);
    emit fetchRoomInfoData(card);
}

void StandInRoom::addHistory(const QVariantList& rows)
{
    // Newest first, as history pages come.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        messages_->insertAtTop(toMessage(it->toMap()));
    emit historyMessageReceived(rows.size());
}

void StandInRoom::markRevoked(const QString& uniqueId, bool bySelf)
{
    messages_->markRevoked(uniqueId.toULongLong(), bySelf);
}

int StandInRoom::setPosTo(QString msgId)
{
    record("setPosTo(" + msgId + ")");
    return messages_->positionOf(msgId);
}

void StandInRoom::requestVideoUrl(QString vid)
{
    imgCalls_.append(QVariant(QVariantList{QStringLiteral("requestVideoUrl"), vid}));
    record("requestVideoUrl(" + vid + ")");
}

QVariantMap StandInRoom::imgPreInfo(QString msgId, int imgIndex, int type)
{
    imgCalls_.append(QVariant(QVariantList{msgId, imgIndex, type}));
    emit callsChanged();
    if (picturesFromModel_)
        return messages_->imagePreviewInfo(msgId, imgIndex, type);
    if (imgAnswers_.isEmpty())
        return QVariantMap{{"msgId", -1}};
    return imgAnswers_.takeFirst().toMap();
}

void StandInRoom::reset()
{
    imgAnswers_.clear();
    imgCalls_.clear();
    calls_.clear();
    emit callsChanged();
}
