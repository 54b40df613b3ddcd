/*
 * Keeps each member's join and mute times in a hash, reads one member's rows from the shared
 * message model, and sends the clean-up, log, older-message and slow-mode requests. Each request
 * member starts null and is passed to lazyRequest with a lambda that connects its signals. Later
 * calls reuse it through that member. The finished handlers are queued. The uid, count and seconds
 * they report are stored in fields set just before each request, so a second call made before the
 * first answer changes what the first answer reports.
 */
#include "chatroom/member_moderation.h"

#include "http/clean_up_request.h"
#include "chatroom/lazy_request.h"
#include "http/member_messages_request.h"
#include "models/message_model.h"
#include "http/moderation_log_request.h"
#include "http/slow_mode_request.h"

#include <velmoclient/velmo_short_token.h>

MemberModeration::MemberModeration(const QString& groupId, MessageModel* messages, QObject* parent)
    : QObject(parent)
    , groupId_(groupId)
    , messages_(messages)
{
}

void MemberModeration::rememberMember(const QString& uid, qint64 joinTime, qint64 muteUntil)
{
    // When nothing changed, it returns before emitting, so a repeated member-list answer signals
    // only the uids whose values moved.
    const auto known = facts_.constFind(uid);
    if (known != facts_.constEnd() && known->joinTime == joinTime && known->muteUntil == muteUntil)
        return;
    facts_.insert(uid, Facts{joinTime, muteUntil});
    emit factsChanged(uid);
}

QVariantMap MemberModeration::facts(const QString& uid) const
{
    const auto found = facts_.constFind(uid);
    if (found == facts_.constEnd())
        return {{QStringLiteral("known"), false}, {QStringLiteral("joinTime"), 0}, {QStringLiteral("muteUntil"), 0}};
    return {{QStringLiteral("known"), true},
            {QStringLiteral("joinTime"), found->joinTime},
            {QStringLiteral("muteUntil"), found->muteUntil}};
}

QVariantList MemberModeration::recentMessages(const QString& uid, int max) const
{
    QVariantList found;
    // Walks from the last row back to the first and stops after max matches. A max of 0 or less
    // gives an empty list.
    for (int row = messages_->rowCount() - 1; row >= 0 && found.size() < max; --row) {
        const QModelIndex index = messages_->index(row);
        if (messages_->data(index, MessageModel::UidRole).toString() != uid)
            continue;
        found.append(QVariantMap{
            // As text: a JS number would round the ids.
            {QStringLiteral("msgSeq"), messages_->data(index, MessageModel::MsgSeqRole).toString()},
            {QStringLiteral("msgUniqueId"), messages_->data(index, MessageModel::MsgUniqueIdRole).toString()},
            {QStringLiteral("text"), messages_->data(index, MessageModel::FirstLineMsgRole)},
            {QStringLiteral("timeStamp"), messages_->data(index, MessageModel::TimeStampRole)},
            {QStringLiteral("revoked"), messages_->data(index, MessageModel::RevokeTypeRole).toInt() > 0},
        });
    }
    return found;
}

void MemberModeration::cleanUp(const QString& uid, int withinSeconds)
{
    lazyRequest(cleanUp_, this, [this](CleanUpRequest* r) {
        // The count arrives on its own signal and is kept until finished. For example,
        // cleanedUp(5) followed by finished with code 0 reports 5, and any non-zero code reports
        // 0.
        connect(r, &CleanUpRequest::cleanedUp, this, [this](int count) { lastCount_ = count; });
        connect(r, &CleanUpRequest::finished, this, [this](int errorType, int code, const QString& message) {
            emit cleanUpFinished(errorType, code, message, code == 0 ? lastCount_ : 0);
        }, Qt::QueuedConnection);
    });
    // Reset before each request, so an answer that never sent cleanedUp reports 0 and not an older
    // count.
    lastCount_ = 0;
    cleanUp_->request(VelmoShortToken::instance()->getToken(), groupId_, uid, withinSeconds);
}

void MemberModeration::requestLog(const QString& before)
{
    lazyRequest(log_, this, [this](ModerationLogRequest* r) {
        connect(r, &ModerationLogRequest::page, this, &MemberModeration::logPage, Qt::QueuedConnection);
        connect(r, &ModerationLogRequest::finished, this, [this](int errorType, int code, const QString& message) {
            // Only failures are signalled here, and only when errorType or code is non-zero. Pages
            // come through logPage.
            if (code != 0 || errorType != 0)
                emit logFailed(errorType, code, message);
        }, Qt::QueuedConnection);
    });
    log_->request(VelmoShortToken::instance()->getToken(), groupId_, before, kLogPageSize);
}

void MemberModeration::requestOlderMessages(const QString& uid, const QString& before)
{
    lazyRequest(older_, this, [this](MemberMessagesRequest* r) {
        connect(r, &MemberMessagesRequest::page, this, &MemberModeration::olderMessages, Qt::QueuedConnection);
        connect(r, &MemberMessagesRequest::finished, this, [this](int errorType, int code, const QString& message) {
            if (code != 0 || errorType != 0)
                emit olderMessagesFailed(olderUid_, errorType, code, message);
        }, Qt::QueuedConnection);
    });
    // Read by the failure handler, so a failure is reported under the uid of the latest call.
    olderUid_ = uid;
    older_->request(VelmoShortToken::instance()->getToken(), groupId_, uid, before, kMessagesPageSize);
}

void MemberModeration::setSlowMode(int seconds)
{
    lazyRequest(slowMode_, this, [this](SlowModeRequest* r) {
        connect(r, &SlowModeRequest::finished, this, [this](int errorType, int code, const QString& message) {
            emit slowModeFinished(errorType, code, message, askedSlowMode_);
        }, Qt::QueuedConnection);
    });
    // Reported back in slowModeFinished, so the caller learns which value the answer concerns.
    askedSlowMode_ = seconds;
    slowMode_->request(VelmoShortToken::instance()->getToken(), groupId_, seconds);
}
