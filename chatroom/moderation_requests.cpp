/*
 * Sends one group's moderation requests and turns their answers into this object's signals. Each
 * public method hands lazyRequest its request field and a lambda that connects the new object's
 * signals here. It then calls request on the object it gets back, with the current token and
 * groupId_. The black list answer is first copied into blackListModel_ by showBlackList, and the
 * mute end is forwarded from signal to signal.
 */
#include "chatroom/moderation_requests.h"

#include "http/black_list_request.h"
#include "chatroom/lazy_request.h"
#include "models/member_model.h"
#include "http/recall_request.h"
#include "http/report_request.h"
#include "http/set_admin_request.h"
#include "http/set_black_request.h"
#include "http/shut_time_request.h"

#include <velmoclient/velmo_short_token.h>

namespace {

// Read again for each request rather than kept in the object.
QString token()
{
    return VelmoShortToken::instance()->getToken();
}

} // namespace

// Parented to this object, the model lives as long as it does, and the same pointer goes out with
// every blackListResult.
ModerationRequests::ModerationRequests(const QString& groupId, QObject* parent)
    : QObject(parent)
    , groupId_(groupId)
    , blackListModel_(new MemberModel(this))
{
}

void ModerationRequests::report(const QString& msgSeq, int reason)
{
    // Queued: noticeRequestFinished is emitted from the event loop after the request's finished,
    // never inside it.
    lazyRequest(report_, this, [this](ReportRequest* r) {
        connect(r, &ReportRequest::finished, this, &ModerationRequests::noticeRequestFinished, Qt::QueuedConnection);
    })->request(token(), groupId_, msgSeq, reason);
}

void ModerationRequests::recall(const QString& msgSeq, const QString& uid)
{
    // The request takes uid before msgSeq, the reverse of this method's order.
    lazyRequest(recall_, this, [this](RecallRequest* r) {
        connect(r, &RecallRequest::finished, this, &ModerationRequests::noticeRequestFinished, Qt::QueuedConnection);
    })->request(token(), groupId_, uid, msgSeq);
}

void ModerationRequests::setAdmin(const QString& uid, int type)
{
    lazyRequest(setAdmin_, this, [this](SetAdminRequest* r) {
        // A direct connection, unlike report and recall: the notice is emitted inside the
        // request's finished.
        connect(r, &SetAdminRequest::finished, this, &ModerationRequests::noticeRequestFinished);
    })->request(token(), groupId_, uid, type);
}

void ModerationRequests::setBlack(const QString& uid, const QString& duration, int isGlobe)
{
    lazyRequest(setBlack_, this, [this](SetBlackRequest* r) {
        connect(r, &SetBlackRequest::finished, this, &ModerationRequests::noticeRequestFinished);
    })->request(token(), groupId_, uid, duration, isGlobe);
}

void ModerationRequests::blackList()
{
    lazyRequest(blackList_, this, [this](BlackListRequest* r) {
        connect(r, &BlackListRequest::blackListResult, this, &ModerationRequests::showBlackList);
        connect(r, &BlackListRequest::finished, this, &ModerationRequests::requestFinished);
    })->request(token(), groupId_);
}

void ModerationRequests::shutTime(const QString& uid)
{
    lazyRequest(shutTime_, this, [this](ShutTimeRequest* r) {
        connect(r, &ShutTimeRequest::shutTimeResult, this, &ModerationRequests::shutTimeResult);
        connect(r, &ShutTimeRequest::finished, this, &ModerationRequests::requestFinished);
    })->request(token(), groupId_, uid);
}

// Only a list replaces the rows; a reply without one leaves the last list
// shown.
void ModerationRequests::showBlackList(const QList<BlackListEntry>& entries, bool isList)
{
    if (isList) {
        blackListModel_->clearMembers();
        for (const BlackListEntry& entry : entries) {
            MemberItem item;
            item.nickName = entry.nickName;
            item.uid = entry.uid;
            item.avatar = entry.avatar;
            item.expire = entry.expire;
            blackListModel_->appendMember(item);
        }
    }
    emit blackListResult(blackListModel_);
}
