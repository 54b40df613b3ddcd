#include "chatroom/chat_room.h"

#include "http/base_info_request.h"
#include "channel/client_user_info.h"
#include "im/group.h"
#include "chatroom/history_pager.h"
#include "chatroom/im_notices.h"
#include "im/im_result_code.h"
#include "im/im_sdk.h"
#include "chatroom/link_previewer.h"
#include "chatroom/member_pager.h"
#include "chatroom/message_composer.h"
#include "im/message_router.h"
#include "chatroom/member_moderation.h"
#include "chatroom/moderation_requests.h"
#include "chatroom/paste_preparer.h"
#include "http/picture_limits.h"
#include "http/picture_source_policy.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <velmoclient/velmo_short_token.h>
#include <velmoclient/vod_room_url_request.h>
#include <vllog2/vllog2.h>

namespace {

const int kBaseInfoIntervalMs = 30000;
// The online number is the IM service's count of the members in the room,
// asked for this often: a busy room's number moves by the second, and a
// count is one small answer, where listing the members would be thousands.
const int kOnlineCountIntervalMs = 5000;

QString token()
{
    return VelmoShortToken::instance()->getToken();
}

QString idText(quint64 id)
{
    return QString::number(id);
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
    , onlineCountTimer_(new QTimer(this))
    , converter_(faceImageParser_, userInfo_)
    , linkPreviewer_(new LinkPreviewer(this))
    , moderation_(new ModerationRequests(groupId, this))
    , memberModeration_(new MemberModeration(groupId, messageList_, this))
    , history_(new HistoryPager(messageList_, &converter_, linkPreviewer_, this))
    , memberPager_(new MemberPager(memberList_, this))
    , sends_(messageList_)
{
    faceImageParser_->buildFaceMap();
    connect(linkPreviewer_, &LinkPreviewer::cardReady, this, &ChatRoom::showCard);
    connect(moderation_, &ModerationRequests::noticeRequestFinished, this, &ChatRoom::noticeRequestFinished);
    connect(moderation_, &ModerationRequests::requestFinished, this, &ChatRoom::requestFinished);
    connect(moderation_, &ModerationRequests::blackListResult, this, &ChatRoom::blackListResult);
    connect(moderation_, &ModerationRequests::shutTimeResult, this, &ChatRoom::shutTimeResult);
    onlineTimer_->setSingleShot(false);
    onlineTimer_->setInterval(kBaseInfoIntervalMs);
    connect(onlineTimer_, &QTimer::timeout, this, &ChatRoom::onGroupNumberUpdate);
    onlineCountTimer_->setInterval(kOnlineCountIntervalMs);
    connect(onlineCountTimer_, &QTimer::timeout, this, [this] {
        if (group_)
            group_->getGroupInfo();
    });
    connect(history_, &HistoryPager::pageShown, this, &ChatRoom::historyMessageReceived);
    connect(history_, &HistoryPager::requestFailed, this, &ChatRoom::historyRequestFailed);
    connect(history_, &HistoryPager::missedMessage, this, &ChatRoom::showMissed);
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
    history_->setGroup(nullptr);
    memberPager_->setGroup(nullptr);
    onlineCountTimer_->stop();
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
    // A gap page of the old handle goes nowhere: the gap waits no longer.
    history_->forgetPageOnItsWay();
    MessageRouter::instance()->registerRoom(groupId_, this);
    started_ = true;
    group_ = im_sdk::Group::join(groupId_);
    history_->setGroup(group_);
    memberPager_->setGroup(group_);
    // Drafts belong to the user who is logged in now.
    draft_->setOwner(im_sdk::selfUserId());
    requestBasicInfo(BasicInfoReason::WindowShown);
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
    history_->readAfterJoin();
    onlineTimer_->start();
    onlineCountTimer_->start();
}

void ChatRoom::onGroupInfo(const im_sdk::GroupInfo& info)
{
    groupName_ = info.groupName;
    emit groupNameChanged(groupName_);
    // The service's own count; a member reading it is in the room, so 0
    // means the answer carried no count.
    if (info.onlineMemberNum > 0 && info.onlineMemberNum != onlineShown_) {
        onlineShown_ = info.onlineMemberNum;
        emit onlineNumChange(onlineShown_);
    }
}

void ChatRoom::onSelfMemberInfo(const im_sdk::GroupMemberInfo& info)
{
    userInfo_->setUid(info.identifier);
    userInfo_->setJoinTime(info.joinTime);
    userInfo_->setMemberRole(info.memberRole);
    userInfo_->setNickName(info.nickName);
    userInfo_->setFaceUrl(PictureSourcePolicy::shownAddress(info.faceUrl));
    requestShutTime();
}

void ChatRoom::refreshChatRoom()
{
    requestBasicInfo(BasicInfoReason::WindowShown);
    if (!group_)
        return;
    group_->getGroupInfo();
    group_->getSelfMemberInfo();
}

void ChatRoom::onGroupNumberUpdate()
{
    requestBasicInfo(BasicInfoReason::MembersChanged);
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

QObject* ChatRoom::memberModeration() const
{
    return memberModeration_;
}

void ChatRoom::requestMemberInfo()
{
    memberPager_->reload();
}

void ChatRoom::onMemberList(const QString& groupId, const QList<im_sdk::GroupMemberInfo>& list, int nextSeq)
{
    Q_UNUSED(groupId)
    for (const im_sdk::GroupMemberInfo& info : list)
        memberModeration_->rememberMember(info.identifier, info.joinTime, info.shutupTime);
    memberPager_->takePage(list, nextSeq);
}

// --- Messages ---------------------------------------------------------

void ChatRoom::onNewMessage(const im_sdk::Message& msg)
{
    if (history_->leftToHistory(msg))
        return;
    if (!history_->holdDuringGap(msg))
        showNewMessage(msg);
}

void ChatRoom::showNewMessage(const im_sdk::Message& msg)
{
    if (msg.isFromSelf && msg.status != 0) {
        handleSendResult(msg);
        if (msg.status != im_sdk::Message::StatusSending)
            sends_.removePastedPicturesOf(msg);

        if (msg.cloudCustom.contains(QStringLiteral("time"))) {
            if (messageList_->updateSentMessage(msg)) {
                requestCardOfConfirmedCopy(msg);
                return;
            }
            // Sent from another device of the user's: no local copy here,
            // so it is shown like anyone else's message.
            if (msg.status != im_sdk::Message::StatusSent)
                return;
        }
    }
    // The service reads what a reconnect missed from the archive, and the
    // room reads its own gap after a new login: a message shown once stays so.
    if (msg.uniqueId != 0 && messageList_->contains(idText(msg.uniqueId)))
        return;
    ChatMessage record;
    if (!converter_.convert(msg, record))
        return;
    record.time = messageList_->timeText(record.timeStamp, false);
    const QStringList atUser = record.atUser;
    const QString nickName = record.nickName;
    const QString uniqueId = idText(record.msgUniqueId);
    const QString seq = QString::number(record.msgSeq);
    const QString summary = record.firstLineMsg;
    const bool fromSelf = record.isSelf;
    // A local copy has no id yet: its card is asked for once the service
    // confirms it, so that the card lands on this row and no other.
    if (record.linkType != 0 && record.msgUniqueId != 0)
        linkPreviewer_->request(record);
    const int row = messageList_->appendSoon(std::move(record));
    int atIndex = -1;
    QString atName;
    if (!userInfo_->uid().isEmpty() && atUser.contains(userInfo_->uid())) {
        atIndex = row;
        atName = nickName;
        emit mentionArrived(uniqueId, nickName, summary, fromSelf);
        emit mentionReceived(uniqueId, seq);
    }
    emit newMessageReceived(atIndex, atName);
}

void ChatRoom::requestCardOfConfirmedCopy(const im_sdk::Message& echo)
{
    if (echo.status != im_sdk::Message::StatusSent || echo.uniqueId == 0)
        return;
    // The copy may wait outside the view (the reader is scrolled up): it
    // stays there, and its card with it.
    const std::optional<ChatMessage> copy = messageList_->messageOf(idText(echo.uniqueId));
    if (copy && copy->linkType != 0)
        linkPreviewer_->request(*copy);
}

void ChatRoom::handleSendResult(const im_sdk::Message& msg)
{
    if (msg.sendCode == im_sdk::ResultMuted)
        requestShutTime();
    const QString paceNotice = ImNotices::ofPaceRefusal(msg.sendCode, msg.retryAfterSeconds);
    if (!paceNotice.isEmpty()) {
        // The window holds its send button for the wait the server named.
        emit sendHeld(msg.retryAfterSeconds, msg.slowModeSeconds);
        emit showErrorMsg(paceNotice);
        return;
    }
    const QString notice = ImNotices::ofSendResult(msg.sendCode);
    if (!notice.isEmpty())
        emit showErrorMsg(notice);
}

void ChatRoom::requestHistoryMsg()
{
    history_->request();
}

void ChatRoom::onHistory(const QList<im_sdk::Message>& list)
{
    history_->takePage(list);
}

void ChatRoom::onHistoryEnd(const QString& groupId)
{
    Q_UNUSED(groupId)
    history_->takeEnd();
}

void ChatRoom::onHistoryFailed(const QString& groupId, int code, const QString& desc)
{
    Q_UNUSED(groupId)
    VLOG_WARNING("room") << "history of group " << groupId_ << " not read, code: " << code << ", " << desc;
    history_->takeFailure(code);
}

// A message of the rejoin gap, shown as it would have been live unless a
// row of it is there already.
void ChatRoom::showMissed(const im_sdk::Message& msg)
{
    if (messageList_->contains(idText(msg.uniqueId)))
        return;
    if (msg.status == im_sdk::Message::StatusRevoked)
        showTakenBack(msg);
    else
        showNewMessage(msg);
}

// Said and taken back while the room was away: shown as it would have been
// live, the message first and then its take-back, but without calling
// anyone's attention to a mention that is gone already.
void ChatRoom::showTakenBack(const im_sdk::Message& msg)
{
    im_sdk::Message said = msg;
    said.status = im_sdk::Message::StatusSent;
    said.atUsers.clear();
    showNewMessage(said);
    const QString key = idText(msg.uniqueId);
    const bool bySelf = recallIds_.removeOne(key) || msg.isFromSelf;
    messageList_->markRevoked(msg.uniqueId, bySelf);
    emit revokeMsgReceived(key);
}

void ChatRoom::onMessagesBySeq(const QList<im_sdk::Message>& list)
{
    for (const im_sdk::Message& msg : list) {
        if (msg.status != im_sdk::Message::StatusRevoked)
            continue;
        messageList_->markRevoked(msg.uniqueId, msg.isFromSelf);
        emit revokeMsgReceived(idText(msg.uniqueId));
    }
}

void ChatRoom::onRevoke(const im_sdk::MessageLocator& locator)
{
    const QString key = idText(locator.uniqueId);
    history_->noteRevoke(locator.uniqueId);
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

void ChatRoom::showCard(const QVariantMap& card)
{
    messageList_->attachLinkInfo(card);
    emit fetchRoomInfoData(card);
}

void ChatRoom::handleRoomInfoData(QVariantMap data)
{
    linkPreviewer_->resolve(data);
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

// Links come from members' messages and the platform's texts; the desktop
// would hand any other scheme (file:, a program's own, a script) to whatever
// handles it, so only web pages are opened.
void ChatRoom::openLink(QString link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const bool webPage = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!webPage) {
        VLOG_WARNING("room") << "link not opened: not a web address";
        return;
    }
    QDesktopServices::openUrl(url);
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
    sends_.dropRefusedCopyOf(message);
    // The local copy is shown at once; the service's answer completes it.
    if (im_sdk::selfProfile().valid)
        onNewMessage(message);
    const int result = group_->send(message);
    if (result == 0) {
        sends_.keepPastedPicturesUntilSent(message);
        viewReporter_->reportChatRoomSendMessage(groupId_, groupName_, composer.imageCount());
        draft_->discard();
    } else {
        sends_.keepRefusedCopy(message, result);
    }
    return result;
}

bool ChatRoom::isFileOutOfSize(QString filePath)
{
    const QFileInfo file(MessageComposer::localPathOf(filePath));
    const qint64 size = file.isFile() ? file.size() : 0;
    return size > PictureLimits::kMaxBytes;
}

void ChatRoom::parsePaste()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    int refused = 0;
    if (QMimeData* replacement = PastePreparer::prepare(clipboard->mimeData(QClipboard::Clipboard), &refused))
        clipboard->setMimeData(replacement, QClipboard::Clipboard);
    if (refused > 0)
        emit showErrorMsg(tr("已移除无法发送的图片"));
}

void ChatRoom::copyMessage(QString msg)
{
    auto* data = new QMimeData;
    data->setHtml(msg);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// --- Moderation -------------------------------------------------------

void ChatRoom::requestReport(QString msgSeq, int reason)
{
    moderation_->report(msgSeq, reason);
}

void ChatRoom::requestRecall(QString msgSeq, QString uid, QString msgUniqueId)
{
    moderation_->recall(msgSeq, uid);
    recallIds_.append(msgUniqueId);
}

void ChatRoom::requestSetAdmin(QString uid, int type)
{
    moderation_->setAdmin(uid, type);
}

void ChatRoom::requestSetBlack(QString uid, QString duration, int isGlobe)
{
    moderation_->setBlack(uid, duration, isGlobe);
}

void ChatRoom::requestBlackList()
{
    moderation_->blackList();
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
    moderation_->shutTime(userInfo_->uid());
}

void ChatRoom::shutTimeResult(int time)
{
    userInfo_->setShutupTime(time);
}

// --- Service state ----------------------------------------------------

void ChatRoom::onError(int type, int code, const QString& desc)
{
    if (type == MemberListError)
        memberPager_->takeFailure();
    emit showErrorMsg(type == RevokeError ? ImNotices::ofRevokeFailure(code) : desc);
}

void ChatRoom::onNetworkStatus(int status, int code, const QString& desc)
{
    Q_UNUSED(desc)
    if (code == im_sdk::ResultSignatureRefused)
        emit signatureRefused();
    if (status == im_sdk::NetworkConnected)
        history_->connectionBack();
    const QString notice = ImNotices::ofNetworkStatus(status);
    if (!notice.isEmpty())
        emit showErrorMsg(notice);
}

void ChatRoom::onKickedOffline()
{
    emit forceOut();
}
