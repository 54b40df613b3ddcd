#include "chat_room.h"

#include "base_info_request.h"
#include "black_list_request.h"
#include "client_user_info.h"
#include "group.h"
#include "html_request.h"
#include "im_sdk.h"
#include "message_composer.h"
#include "message_router.h"
#include "paste_preparer.h"
#include "recall_request.h"
#include "report_request.h"
#include "room_info_request.h"
#include "set_admin_request.h"
#include "set_black_request.h"
#include "shut_time_request.h"
#include "vod_room_request.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <utility>
#include <velmoclient/velmo_short_token.h>
#include <velmoclient/vod_room_url_request.h>
#include <vllog2/vllog2.h>

namespace {

const int kPageSize = 30;
const int kBaseInfoIntervalMs = 30000;
const qint64 kMaxPictureBytes = 5 * 1024 * 1024;

// Send results of the IM service that the user is told about.
const int kCodeMuted = 10017;
const int kCodeNotMember = 10007;
const int kCodeSensitive = 10103;
const int kCodeRevokeTooLate = 10031;

const int kStatusSent = 2;
const int kStatusRevoked = 6;

QString token()
{
    return VelmoShortToken::instance()->getToken();
}

QString idText(quint64 id)
{
    return QString::number(id);
}

// "replyMsgSeq" of a reply; the all-ones value when absent or unreadable.
quint64 replySeqOf(const im_sdk::Message& msg)
{
    const quint64 none = std::numeric_limits<quint64>::max();
    const QVariant value = msg.cloudCustom.value(QStringLiteral("replyMsgSeq"));
    if (!value.isValid())
        return none;
    bool ok = false;
    const quint64 seq = value.toULongLong(&ok);
    return ok ? seq : none;
}

} // namespace

ChatRoom::ChatRoom(const QString& groupId, QObject* parent)
    : QObject(parent)
    , messageList_(new MessageModel(this))
    , memberList_(new MemberModel(this))
    , userInfo_(new UserInfo(this))
    , viewReporter_(new ChatViewReporter(this))
    , faceImageParser_(new FaceImageParser(this))
    , draft_(new GroupDraft(groupId, faceImageParser_, this))
    , groupId_(groupId)
    , onlineTimer_(new QTimer(this))
    , converter_(faceImageParser_, userInfo_)
{
    faceImageParser_->buildFaceMap();
    cardClock_.start();
    onlineTimer_->setSingleShot(false);
    onlineTimer_->setInterval(kBaseInfoIntervalMs);
    connect(onlineTimer_, &QTimer::timeout, this, &ChatRoom::onGroupNumberUpdate);
}

ChatRoom::~ChatRoom()
{
    // A room deleted without leave must not stay reachable from the router.
    if (started_)
        MessageRouter::instance()->unregisterRoom(groupId_);
    delete group_;
}

// --- Lifecycle ---------------------------------------------------------

void ChatRoom::releaseGroup(bool quit)
{
    im_sdk::Group* old = group_;
    group_ = nullptr;
    if (!old)
        return;
    if (quit)
        old->quitAndDelete();
    else
        delete old;
}

void ChatRoom::start()
{
    VLOG_INFO("room") << "start group " << groupId_;
    // A new login starts the room again: the old handle is dropped (its late
    // completions go nowhere) without quitting, as the join follows at once.
    if (started_)
        MessageRouter::instance()->unregisterRoom(groupId_);
    releaseGroup(false);
    MessageRouter::instance()->registerRoom(groupId_, this);
    started_ = true;
    group_ = im_sdk::Group::join(groupId_);
    // Drafts belong to the user who is logged in now.
    draft_->setOwner(im_sdk::selfUserId());
    requestBasicInfo(1);
}

void ChatRoom::leave()
{
    VLOG_INFO("room") << "leave group " << groupId_;
    if (started_)
        MessageRouter::instance()->unregisterRoom(groupId_);
    started_ = false;
    releaseGroup(true);
    draft_->flush();
}

void ChatRoom::onImLoginFinished(int type, int code, QString msg)
{
    Q_UNUSED(type)
    if (code == 0) {
        start();
        return;
    }
    emit showErrorMsg(msg + QStringLiteral(", code: %1").arg(code));
}

void ChatRoom::onJoinGroup(im_sdk::Group* group, int code, const QString& desc)
{
    Q_UNUSED(code)
    Q_UNUSED(desc)
    // A completion for a handle that a later start replaced is not ours.
    if (!group_ || group != group_)
        return;
    group_->getGroupInfo();
    group_->getSelfMemberInfo();
    group_->getHistory(nullptr, kPageSize);
    onlineTimer_->start();
}

void ChatRoom::onGroupInfo(const im_sdk::GroupInfo& info)
{
    groupName_ = info.groupName;
    emit groupNameChanged(groupName_);
}

void ChatRoom::onSelfMemberInfo(const im_sdk::GroupMemberInfo& info)
{
    userInfo_->setUid(info.identifier);
    userInfo_->setJoinTime(info.joinTime);
    userInfo_->setMemberRole(info.memberRole);
    userInfo_->setNickName(info.nickName);
    userInfo_->setFaceUrl(info.faceUrl);
    requestShutTime();
}

void ChatRoom::refreshChatRoom()
{
    requestBasicInfo(1);
    if (!group_)
        return;
    group_->getGroupInfo();
    group_->getSelfMemberInfo();
}

void ChatRoom::onGroupNumberUpdate()
{
    requestBasicInfo(0);
}

void ChatRoom::requestBasicInfo(int type)
{
    if (!baseInfoRequest_) {
        baseInfoRequest_ = new BaseInfoRequest(this);
        connect(baseInfoRequest_, &BaseInfoRequest::baseInfoResult, this, &ChatRoom::baseInfoResult);
        connect(baseInfoRequest_, &BaseInfoRequest::finished, this, &ChatRoom::requestFinished);
    }
    baseInfoRequest_->request(token(), groupId_, type);
}

// --- Members ----------------------------------------------------------

void ChatRoom::requestMemberInfo()
{
    memberList_->clearMembers();
    if (group_)
        group_->getMemberList(0);
}

void ChatRoom::onMemberList(const QList<im_sdk::GroupMemberInfo>& list, int nextSeq)
{
    for (const im_sdk::GroupMemberInfo& info : list) {
        MemberItem item;
        item.uid = info.identifier;
        item.nickName = info.nickName;
        item.avatar = info.faceUrl;
        item.adminIdentity = info.memberRole;
        memberList_->appendMember(item);
    }
    if (nextSeq > 0 && group_) {
        group_->getMemberList(nextSeq);
        return;
    }
    memberList_->sortMembers();
    emit onlineNumChange(memberList_->rowCount());
}

// --- Messages ---------------------------------------------------------

void ChatRoom::onNewMessage(const im_sdk::Message& msg)
{
    if (msg.isFromSelf && msg.status != 0) {
        handleSendResult(msg);
        if (msg.cloudCustom.contains(QStringLiteral("time"))) {
            messageList_->updateSentMessage(msg);
            return;
        }
    }
    ChatMessage record;
    if (!converter_.convert(msg, record))
        return;
    record.time = messageList_->timeText(record.timeStamp, false);
    const QStringList atUser = record.atUser;
    const QString nickName = record.nickName;
    const bool hasPreview = record.linkType != 0;
    if (hasPreview)
        requestLinkPreview(record);
    messageList_->insertAtBottom(std::move(record));
    int atIndex = -1;
    QString atName;
    if (!userInfo_->uid().isEmpty() && atUser.contains(userInfo_->uid())) {
        atIndex = messageList_->rowCount() - 1;
        atName = nickName;
    }
    emit newMessageReceived(atIndex, atName);
}

void ChatRoom::handleSendResult(const im_sdk::Message& msg)
{
    switch (msg.sendCode) {
    case kCodeMuted:
        requestShutTime();
        break;
    case kCodeNotMember:
        emit showErrorMsg(QStringLiteral("该用户已不在本群"));
        break;
    case kCodeSensitive:
        emit showErrorMsg(QStringLiteral("发言存在敏感内容"));
        break;
    default:
        break;
    }
}

void ChatRoom::requestHistoryMsg()
{
    if (!group_)
        return;
    // With no row there is nothing to page back from: ask for the newest
    // page, as the join does, instead of handing the service an empty anchor.
    const im_sdk::Message anchor = messageList_->firstImMessage();
    group_->getHistory(anchor.raw.isEmpty() ? nullptr : &anchor.raw, kPageSize);
}

void ChatRoom::lookUpReplies(const QList<im_sdk::Message>& list)
{
    if (!group_)
        return;
    for (const im_sdk::Message& msg : list) {
        if (msg.atUsers.isEmpty())
            continue;
        const quint64 seq = replySeqOf(msg);
        if (seq != std::numeric_limits<quint64>::max())
            group_->getMessagesBySeq(seq, 1);
    }
}

void ChatRoom::onHistory(const QList<im_sdk::Message>& list)
{
    lookUpReplies(list);
    messageList_->resetTopTime();
    // The page comes newest first; labels are worked out oldest first.
    QList<ChatMessage> records;
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->status != kStatusSent)
            continue;
        ChatMessage record;
        if (!converter_.convert(*it, record))
            continue;
        record.time = messageList_->timeText(record.timeStamp, true);
        records.prepend(std::move(record));
    }
    for (ChatMessage& record : records) {
        if (record.linkType != 0)
            requestLinkPreview(record);
        messageList_->insertAtTop(std::move(record));
    }
    emit historyMessageReceived(records.size());
}

void ChatRoom::onMessagesBySeq(const QList<im_sdk::Message>& list)
{
    for (const im_sdk::Message& msg : list) {
        if (msg.status != kStatusRevoked)
            continue;
        messageList_->markRevoked(msg.uniqueId, msg.isFromSelf);
        emit revokeMsgReceived(idText(msg.uniqueId));
    }
}

void ChatRoom::onRevoke(const im_sdk::MessageLocator& locator)
{
    const QString key = idText(locator.uniqueId);
    const bool bySelf = recallIds_.removeOne(key);
    messageList_->markRevoked(locator.uniqueId, bySelf);
    emit revokeMsgReceived(key);
}

void ChatRoom::refreshMsgTime()
{
    messageList_->refreshTimes();
}

int ChatRoom::setPosTo(QString msgId)
{
    return messageList_->positionOf(msgId);
}

QVariantMap ChatRoom::imgPreInfo(QString msgId, int imgIndex, int type)
{
    return messageList_->imagePreviewInfo(msgId, imgIndex, type);
}

// --- Link previews ----------------------------------------------------

void ChatRoom::requestLinkPreview(const ChatMessage& record)
{
    if (record.linkType < 1 || record.linkType > 3)
        return;
    const QString msgId = record.uniqueIdText();
    const QString key = QString::number(record.linkType) + QLatin1Char(' ') + record.link;
    QVariantMap card;
    switch (linkCards_.lookUp(key, msgId, cardClock_.elapsed(), card)) {
    case LinkCardCache::Step::Fetch:
        fetchLinkCard(record.linkType, record.link, msgId);
        break;
    case LinkCardCache::Step::Ready:
        queueCard(card);
        break;
    case LinkCardCache::Step::Wait:
        break;
    }
}

void ChatRoom::fetchLinkCard(int linkType, const QString& link, const QString& msgId)
{
    switch (linkType) {
    case 1:
        if (!vodRoomRequest_) {
            vodRoomRequest_ = new VODRoomRequest(this);
            connect(vodRoomRequest_, &VODRoomRequest::fetchVODRoomInfo, this, &ChatRoom::handleRoomInfoData,
                    Qt::QueuedConnection);
            connect(vodRoomRequest_, &VODRoomRequest::noCard, this, &ChatRoom::forgetLinkCard, Qt::QueuedConnection);
        }
        vodRoomRequest_->setParams(link, msgId);
        vodRoomRequest_->get();
        break;
    case 2:
        if (!roomInfoRequest_) {
            roomInfoRequest_ = new RoomInfoRequest(this);
            connect(roomInfoRequest_, &RoomInfoRequest::fetchRoomInfoData, this, &ChatRoom::handleRoomInfoData,
                    Qt::QueuedConnection);
            connect(roomInfoRequest_, &RoomInfoRequest::noCard, this, &ChatRoom::forgetLinkCard, Qt::QueuedConnection);
        }
        roomInfoRequest_->setParams(link, msgId);
        roomInfoRequest_->get();
        break;
    default:
        if (!htmlRequest_) {
            htmlRequest_ = new HtmlRequest(this);
            connect(htmlRequest_, &HtmlRequest::fetchHtmlData, this, &ChatRoom::handleRoomInfoData,
                    Qt::QueuedConnection);
            connect(htmlRequest_, &HtmlRequest::noCard, this, &ChatRoom::forgetLinkCard, Qt::QueuedConnection);
        }
        htmlRequest_->request(link, msgId);
        break;
    }
}

// A card known already is still handed over later, as a fetched one would
// be: its row is in the model by then, and the view sees the same order.
void ChatRoom::queueCard(const QVariantMap& card)
{
    queuedCards_.append(card);
    if (queuedCards_.size() == 1)
        QTimer::singleShot(0, this, &ChatRoom::showQueuedCards);
}

void ChatRoom::showQueuedCards()
{
    const QList<QVariantMap> cards = std::exchange(queuedCards_, {});
    for (const QVariantMap& card : cards)
        showCard(card);
}

void ChatRoom::showCard(const QVariantMap& card)
{
    messageList_->attachLinkInfo(card);
    emit fetchRoomInfoData(card);
}

void ChatRoom::forgetLinkCard(const QString& msgId)
{
    linkCards_.forget(msgId);
}

void ChatRoom::handleRoomInfoData(QVariantMap data)
{
    for (const QVariantMap& card : linkCards_.resolve(data, cardClock_.elapsed()))
        showCard(card);
}

void ChatRoom::requestVideoUrl(QString vid)
{
    if (!vodRoomUrlRequest_) {
        vodRoomUrlRequest_ = new VODRoomURLRequest(this);
        connect(vodRoomUrlRequest_, &VODRoomURLRequest::streamFetched, this, &ChatRoom::streamFetched);
    }
    vodRoomUrlRequest_->setParams(vid, token());
    vodRoomUrlRequest_->post();
}

void ChatRoom::openLink(QString link)
{
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

// --- Sending ----------------------------------------------------------

int ChatRoom::sendMessage(QQuickTextDocument* doc)
{
    return sendMessage(doc, QVariantMap(), QString());
}

QVariantMap ChatRoom::outgoingCustomData(const QVariantMap& custom_data) const
{
    QVariantMap custom = custom_data;
    const QString roomId = ClientUserInfo::instance()->roomId();
    if (!roomId.isEmpty())
        custom.insert(QStringLiteral("room_id"), roomId);
    custom.insert(QStringLiteral("admin_identity"), userInfo_->memberRole());
    if (im_sdk::selfProfile().valid)
        custom.insert(QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch());
    return custom;
}

int ChatRoom::sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id)
{
    if (!group_ || !doc || !doc->textDocument())
        return -1;
    MessageComposer composer(faceImageParser_);
    if (!composer.compose(*doc->textDocument())) {
        emit showErrorMsg(composer.error());
        return -1;
    }
    im_sdk::Message message = im_sdk::makeSelfMessage();
    message.elems = composer.elems();
    if (!at_user_id.isEmpty())
        message.atUsers = QStringList{at_user_id};
    message.cloudCustom = outgoingCustomData(custom_data);
    // The local copy is shown at once; the service's answer completes it.
    if (im_sdk::selfProfile().valid)
        onNewMessage(message);
    const int result = group_->send(message);
    if (result == 0) {
        viewReporter_->reportChatRoomSendMessage(groupId_, groupName_, composer.imageCount());
        draft_->discard();
    }
    return result;
}

bool ChatRoom::isFileOutOfSize(QString filePath)
{
    const QFileInfo file(MessageComposer::localPathOf(filePath));
    const qint64 size = file.isFile() ? file.size() : 0;
    return size > kMaxPictureBytes;
}

void ChatRoom::parsePaste()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (QMimeData* replacement = PastePreparer::prepare(clipboard->mimeData(QClipboard::Clipboard)))
        clipboard->setMimeData(replacement, QClipboard::Clipboard);
}

void ChatRoom::copyMessage(QString msg)
{
    auto* data = new QMimeData;
    data->setHtml(msg);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// --- Moderation -------------------------------------------------------

ReportRequest* ChatRoom::reportRequest()
{
    if (!reportRequest_) {
        reportRequest_ = new ReportRequest(this);
        connect(reportRequest_, &ReportRequest::finished, this, &ChatRoom::noticeRequestFinished,
                Qt::QueuedConnection);
    }
    return reportRequest_;
}

RecallRequest* ChatRoom::recallRequest()
{
    if (!recallRequest_) {
        recallRequest_ = new RecallRequest(this);
        connect(recallRequest_, &RecallRequest::finished, this, &ChatRoom::noticeRequestFinished,
                Qt::QueuedConnection);
    }
    return recallRequest_;
}

SetAdminRequest* ChatRoom::setAdminRequest()
{
    if (!setAdminRequest_) {
        setAdminRequest_ = new SetAdminRequest(this);
        connect(setAdminRequest_, &SetAdminRequest::finished, this, &ChatRoom::noticeRequestFinished);
    }
    return setAdminRequest_;
}

SetBlackRequest* ChatRoom::setBlackRequest()
{
    if (!setBlackRequest_) {
        setBlackRequest_ = new SetBlackRequest(this);
        connect(setBlackRequest_, &SetBlackRequest::finished, this, &ChatRoom::noticeRequestFinished);
    }
    return setBlackRequest_;
}

BlackListRequest* ChatRoom::blackListRequest()
{
    if (!blackListRequest_) {
        blackListRequest_ = new BlackListRequest(this);
        connect(blackListRequest_, &BlackListRequest::blackListResult, this, &ChatRoom::blackListResult);
        connect(blackListRequest_, &BlackListRequest::finished, this, &ChatRoom::requestFinished);
    }
    return blackListRequest_;
}

ShutTimeRequest* ChatRoom::shutTimeRequest()
{
    if (!shutTimeRequest_) {
        shutTimeRequest_ = new ShutTimeRequest(this);
        connect(shutTimeRequest_, &ShutTimeRequest::shutTimeResult, this, &ChatRoom::shutTimeResult);
        connect(shutTimeRequest_, &ShutTimeRequest::finished, this, &ChatRoom::requestFinished);
    }
    return shutTimeRequest_;
}

void ChatRoom::requestReport(QString msgSeq, int reason)
{
    reportRequest()->request(token(), groupId_, msgSeq, reason);
}

void ChatRoom::requestRecall(QString msgSeq, QString uid, QString msgUniqueId)
{
    recallRequest()->request(token(), groupId_, uid, msgSeq);
    recallIds_.append(msgUniqueId);
}

void ChatRoom::requestSetAdmin(QString uid, int type)
{
    setAdminRequest()->request(token(), groupId_, uid, type);
}

void ChatRoom::requestSetBlack(QString uid, QString duration, int isGlobe)
{
    setBlackRequest()->request(token(), groupId_, uid, duration, isGlobe);
}

void ChatRoom::requestBlackList()
{
    blackListRequest()->request(token(), groupId_);
}

void ChatRoom::revokeMsg(QString msgUniqueId)
{
    if (!group_)
        return;
    const im_sdk::Message message = messageList_->imMessageOf(msgUniqueId);
    group_->revoke(message.raw);
    recallIds_.append(msgUniqueId);
}

void ChatRoom::clearShutTime()
{
    userInfo_->setShutupTime(0);
}

void ChatRoom::requestShutTime()
{
    shutTimeRequest()->request(token(), groupId_, userInfo_->uid());
}

void ChatRoom::shutTimeResult(int time)
{
    userInfo_->setShutupTime(time);
}

// --- Service state ----------------------------------------------------

void ChatRoom::onError(int type, int code, const QString& desc)
{
    if (type != RevokeError) {
        emit showErrorMsg(desc);
        return;
    }
    emit showErrorMsg(code == kCodeRevokeTooLate ? QStringLiteral("超过1分钟的发言无法撤回")
                                                 : QStringLiteral("撤回消息失败"));
}

void ChatRoom::onNetworkStatus(int status, int code, const QString& desc)
{
    Q_UNUSED(code)
    Q_UNUSED(desc)
    switch (status) {
    case 1:
        emit showErrorMsg(QStringLiteral("群聊服务器已断开连接"));
        break;
    case 2:
        emit showErrorMsg(QStringLiteral("群聊服务器正在连接"));
        break;
    case 3:
        emit showErrorMsg(QStringLiteral("群聊服务器连接失败"));
        break;
    default:
        break;
    }
}

void ChatRoom::onKickedOffline()
{
    emit forceOut();
}
