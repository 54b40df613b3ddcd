/*
 * Rows from a test become ChatMessage values through toMessage and enter the real MessageModel at
 * the bottom, by the live path or at the top. Each live path is followed by the signal the window
 * expects. Window requests go to calls_ through record(), which emits callsChanged, and many also
 * go to the optional call log. A send reads the editor's document into sentBlocks and sentImages
 * and discards the draft on a zero result. Member pages come from a generated list, and the later
 * ones are deferred through the event loop.
 */
#include "stand_in_room.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTimer>

namespace {

// Clears the model first, so a call replaces the members. Missing keys become empty strings or
// zero.
void fill(MemberModel* model, const QVariantList& rows)
{
    model->clearMembers();
    for (const QVariant& row : rows) {
        const QVariantMap m = row.toMap();
        MemberItem item;
        item.nickName = m.value("nickName").toString();
        item.uid = m.value("uid").toString();
        item.avatar = m.value("avatar").toString();
        item.adminIdentity = m.value("adminIdentity").toInt();
        item.expire = m.value("expire").toInt();
        model->appendMember(item);
    }
}

} // namespace

StandInRoom::StandInRoom(QObject* parent)
    : QObject(parent),
      messages_(new MessageModel(this)),
      userInfo_(new StandInUserInfo(this)),
      reporter_(new StandInReporter(this)),
      draft_(new GroupDraft(groupId(), nullptr, this)),
      memberList_(new MemberModel(this)),
      blackList_(new MemberModel(this))
{
    // Each request from the view counts towards pagesAsked and is answered on a zero-delay timer,
    // so mergePage runs only after the emitting call has returned.
    connect(memberList_, &MemberModel::morePagesWanted, this, [this] {
        ++pagesAsked_;
        // As from the IM service: never inside the view's call.
        QTimer::singleShot(0, this, &StandInRoom::serveNextPage);
    });
}

int StandInRoom::sendMessage(QQuickTextDocument* doc)
{
    return sendMessage(doc, QVariantMap(), QString());
}

int StandInRoom::sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id)
{
    // The plain text is taken before readDocument. A null document records an empty text.
    const QString text = doc && doc->textDocument() ? doc->textDocument()->toPlainText() : QString();
    readDocument(doc);
    // The log name depends on whether either reply value is present. For example, custom_data
    // {replyMsgId: 7} logs sendReply and records "sendMessage(hi, reply 7)".
    if (custom_data.isEmpty() && at_user_id.isEmpty())
        logCall(callLog_, "sendMessage", {sentBlocks_});
    else
        logCall(callLog_, "sendReply", {sentBlocks_, custom_data, at_user_id});
    record("sendMessage(" + text + (custom_data.isEmpty() ? QString() : ", reply " + custom_data.value("replyMsgId").toString())
           + (at_user_id.isEmpty() ? QString() : ", @" + at_user_id) + ")");
    // Only a zero result discards the draft. A test that sets sendResult to a nonzero value keeps
    // it.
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
    // appendSoon may hold the row. The signal carries -1 and an empty name.
    messages_->appendSoon(toMessage(row));
    emit newMessageReceived(-1, QString());
}

void StandInRoom::addLiveMention(const QVariantMap& row, const QString& sendAtName)
{
    // The id and seq are read before the message is moved into the model. mentionReceived fires
    // before newMessageReceived, which carries the row index appendSoon returned.
    ChatMessage message = toMessage(row);
    const QString id = message.uniqueIdText();
    const QString seq = QString::number(message.msgSeq);
    const int at = messages_->appendSoon(std::move(message));
    emit mentionReceived(id, seq);
    emit newMessageReceived(at, sendAtName);
}

void StandInRoom::deliverLinkPreview(const QVariantMap& card)
{
    // The model gets the card before fetchRoomInfoData fires, so handlers already find it in the
    // rows.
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
    // An id that is not a number converts to 0.
    messages_->markRevoked(uniqueId.toULongLong(), bySelf);
}

int StandInRoom::setPosTo(QString msgId)
{
    record("setPosTo(" + msgId + ")");
    return messages_->positionOf(msgId);
}

void StandInRoom::requestVideoUrl(QString vid)
{
    // Video requests share the image call list, marked by their name in the first slot, so a test
    // sees the viewer's steps in one order.
    imgCalls_.append(QVariant(QVariantList{QStringLiteral("requestVideoUrl"), vid}));
    record("requestVideoUrl(" + vid + ")");
}

QVariantMap StandInRoom::imgPreInfo(QString msgId, int imgIndex, int type)
{
    imgCalls_.append(QVariant(QVariantList{msgId, imgIndex, type}));
    // Emitted here directly because record() is not used, so bindings on imgPreInfoCalls refresh.
    emit callsChanged();
    // With picturesFromModel the queue is skipped and left untouched.
    if (picturesFromModel_)
        return messages_->imagePreviewInfo(msgId, imgIndex, type);
    if (imgAnswers_.isEmpty())
        return QVariantMap{{"msgId", -1}};
    return imgAnswers_.takeFirst().toMap();
}

void StandInRoom::reset()
{
    // Messages, members, sentBlocks and sentImages are left as they are.
    imgAnswers_.clear();
    imgCalls_.clear();
    calls_.clear();
    emit callsChanged();
}

// Blocks as their text with images written as [img], and the image sources,
// so that tests see paragraphs and pictures the way the sender walks them.
void StandInRoom::readDocument(QQuickTextDocument* doc)
{
    // Both lists are emptied even for a null document, so such a send reports no blocks.
    sentBlocks_.clear();
    sentImages_.clear();
    if (!doc || !doc->textDocument())
        return;
    for (QTextBlock block = doc->textDocument()->begin(); block.isValid(); block = block.next()) {
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                // One image fragment can hold several adjacent pictures of the same format, one
                // replacement character each. For example, two characters of a 64x48 a.png give
                // "[img][img]" and two entries "a.png 64x48".
                for (int i = 0; i < fragment.text().count(QChar::ObjectReplacementCharacter); ++i) {
                    text += QStringLiteral("[img]");
                    sentImages_.append(QStringLiteral("%1 %2x%3").arg(image.name())
                                           .arg(image.width()).arg(image.height()));
                }
            } else {
                text += fragment.text();
            }
        }
        sentBlocks_.append(text);
    }
}

bool StandInRoom::isFileOutOfSize(QString filePath)
{
    logCall(callLog_, "isFileOutOfSize", {filePath});
    record("isFileOutOfSize(" + filePath + ")");
    return fileOutOfSize_;
}

void StandInRoom::requestMemberInfo()
{
    logCall(callLog_, "requestMemberInfo");
    record("requestMemberInfo()");
}

void StandInRoom::requestBlackList()
{
    logCall(callLog_, "requestBlackList");
    record("requestBlackList()");
}

void StandInRoom::requestReport(QString msgSeq, int reason)
{
    logCall(callLog_, "requestReport", {msgSeq, reason});
    record(QStringLiteral("requestReport(%1, %2)").arg(msgSeq).arg(reason));
}

void StandInRoom::requestRecall(QString msgSeq, QString uid, QString msgUniqueId)
{
    logCall(callLog_, "requestRecall", {msgSeq, uid, msgUniqueId});
    record("requestRecall(" + msgSeq + ", " + uid + ", " + msgUniqueId + ")");
}

void StandInRoom::requestSetAdmin(QString uid, int type)
{
    logCall(callLog_, "requestSetAdmin", {uid, type});
    record(QStringLiteral("requestSetAdmin(%1, %2)").arg(uid).arg(type));
}

void StandInRoom::requestSetBlack(QString uid, QString duration, int isGlobe)
{
    logCall(callLog_, "requestSetBlack", {uid, duration, isGlobe});
    record(QStringLiteral("requestSetBlack(%1, %2, %3)").arg(uid, duration).arg(isGlobe));
}

void StandInRoom::revokeMsg(QString msgUniqueId)
{
    logCall(callLog_, "revokeMsg", {msgUniqueId});
    record("revokeMsg(" + msgUniqueId + ")");
}

void StandInRoom::fillMembers(const QVariantList& rows) { fill(memberList_, rows); }

void StandInRoom::servePages(int total, int pageSize)
{
    // Clears both the model and the generated list, so a second call starts a fresh room.
    memberList_->clearMembers();
    roomMembers_.clear();
    for (int i = 0; i < total; ++i) {
        // Nicknames count from 1, zero-padded to four digits, so index 0 gets 0001. adminIdentity
        // is 3 for index 0, 2 for indexes 1 and 2, and 1 for the rest.
        roomMembers_.append({{"uid", QStringLiteral("m%1").arg(i)},
                             {"nickName", QStringLiteral("成员%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                             {"adminIdentity", i == 0 ? 3 : i < 3 ? 2 : 1}});
    }
    pageSize_ = pageSize;
    served_ = 0;
    pagesAsked_ = 0;
    // The first page is served synchronously after beginReload. Later pages wait for
    // morePagesWanted.
    memberList_->beginReload();
    serveNextPage();
}

void StandInRoom::serveNextPage()
{
    QList<MemberItem> page;
    // Takes up to pageSize rows from where the last page stopped. For example, 25 members with
    // pageSize 10 are served as 10, 10, then 5, and setMorePages turns false after the third. With
    // pageSize 0 every page is empty.
    for (; served_ < roomMembers_.size() && page.size() < pageSize_; ++served_) {
        const QVariantMap& m = roomMembers_.at(served_);
        MemberItem item;
        item.uid = m.value("uid").toString();
        item.nickName = m.value("nickName").toString();
        item.adminIdentity = m.value("adminIdentity").toInt();
        page.append(item);
    }
    memberList_->mergePage(page);
    memberList_->setMorePages(served_ < roomMembers_.size());
}

void StandInRoom::answerBlackList(const QVariantList& rows)
{
    // Replaces the rows of the single black-list model and passes that same model with the signal.
    fill(blackList_, rows);
    emit blackListResult(blackList_);
}
