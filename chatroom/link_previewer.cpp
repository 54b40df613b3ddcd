/*
 * Turns each link-bearing record into a cache lookup keyed by link kind and address. A known card
 * is queued and emitted on a later event-loop turn, and a link already on its way just waits;
 * otherwise one of three lazily made request objects is asked. Answers arrive queued, in
 * resolve(), which fans the card out to every waiting message, or in noCard(), which retries
 * unreachable failures with doubling delays and otherwise drops the link from the cache.
 */
#include "chatroom/link_previewer.h"

#include "http/html_request.h"
#include "chatroom/lazy_request.h"
#include "models/message_part.h"
#include "http/room_info_request.h"
#include "http/vod_room_request.h"

#include <QTimer>
#include <utility>

LinkPreviewer::LinkPreviewer(QObject* parent)
    : QObject(parent)
{
    clock_.start();
}

void LinkPreviewer::request(const ChatMessage& record)
{
    const auto kind = static_cast<LinkKind>(record.linkType);
    if (kind != LinkKind::Video && kind != LinkKind::LiveRoom && kind != LinkKind::WebPage)
        return;
    const QString msgId = record.uniqueIdText();
    // The key is the kind number, a space and the link, so the same address seen as two kinds gets
    // two cache entries.
    const QString key = QString::number(record.linkType) + QLatin1Char(' ') + record.link;
    QVariantMap card;
    switch (cards_.lookUp(key, msgId, clock_.elapsed(), card)) {
    case LinkCardCache::Step::Fetch:
        fetch(kind, record.link, msgId);
        break;
    case LinkCardCache::Step::Ready:
        queueCard(card);
        break;
    case LinkCardCache::Step::Wait:
        break;
    }
}

void LinkPreviewer::fetch(LinkKind kind, const QString& link, const QString& msgId)
{
    // operator[] creates the entry or resets an existing one; send then raises attempts from 0 to
    // 1.
    Asked& asked = asked_[msgId];
    asked.kind = kind;
    asked.link = link;
    asked.attempts = 0;
    send(asked, msgId);
}

// Answers come back queued, so that a card never reaches the room inside
// the call that added its row.
void LinkPreviewer::send(const Asked& asked, const QString& msgId)
{
    // The count goes up through the map because the parameter is const; both callers pass a
    // reference to this same entry.
    asked_[msgId].attempts += 1;
    switch (asked.kind) {
    case LinkKind::Video:
        // The connections are made only when the object is first created. One object serves every
        // message of its kind, with setParams changing its link and msgId before each get().
        lazyRequest(videoRequest_, this, [this](VODRoomRequest* r) {
            connect(r, &VODRoomRequest::fetchVODRoomInfo, this, &LinkPreviewer::resolve, Qt::QueuedConnection);
            connect(r, &VODRoomRequest::noCard, this, &LinkPreviewer::noCard, Qt::QueuedConnection);
        })->setParams(asked.link, msgId);
        videoRequest_->get();
        break;
    case LinkKind::LiveRoom:
        lazyRequest(roomRequest_, this, [this](RoomInfoRequest* r) {
            connect(r, &RoomInfoRequest::fetchRoomInfoData, this, &LinkPreviewer::resolve, Qt::QueuedConnection);
            connect(r, &RoomInfoRequest::noCard, this, &LinkPreviewer::noCard, Qt::QueuedConnection);
        })->setParams(asked.link, msgId);
        roomRequest_->get();
        break;
    default:
        lazyRequest(pageRequest_, this, [this](HtmlRequest* r) {
            connect(r, &HtmlRequest::fetchHtmlData, this, &LinkPreviewer::resolve, Qt::QueuedConnection);
            connect(r, &HtmlRequest::noCard, this, &LinkPreviewer::noCard, Qt::QueuedConnection);
        })->request(asked.link, msgId);
        break;
    }
}

// A card known already is still handed over later, as a fetched one would
// be: its row is in the model by then, and the view sees the same order.
void LinkPreviewer::queueCard(const QVariantMap& card)
{
    queued_.append(card);
    // Only the first card of a batch schedules the timer; later cards join that batch.
    if (queued_.size() == 1)
        QTimer::singleShot(0, this, &LinkPreviewer::showQueuedCards);
}

void LinkPreviewer::showQueuedCards()
{
    // The list is emptied before emitting, so a card queued from a cardReady handler starts a new
    // batch.
    const QList<QVariantMap> cards = std::exchange(queued_, {});
    for (const QVariantMap& card : cards)
        emit cardReady(card);
}

void LinkPreviewer::noCard(const QString& msgId, bool unreachable)
{
    const auto it = asked_.constFind(msgId);
    if (unreachable && it != asked_.constEnd() && it->attempts < kMaxAttempts) {
        // Whoever waits for the same link keeps waiting for this retry.
        const int delayMs = kFirstRetryDelayMs << (it->attempts - 1);
        QTimer::singleShot(delayMs, this, [this, msgId] { retry(msgId); });
        return;
    }
    asked_.remove(msgId);
    cards_.forget(msgId);
}

void LinkPreviewer::retry(const QString& msgId)
{
    const auto it = asked_.constFind(msgId);
    if (it != asked_.constEnd())
        send(*it, msgId);
}

void LinkPreviewer::resolve(const QVariantMap& data)
{
    // A card whose msgId no message asked for comes back from the cache alone and is emitted
    // unchanged.
    asked_.remove(data.value(MessagePart::Key::msgId).toString());
    for (const QVariantMap& card : cards_.resolve(data, clock_.elapsed()))
        emit cardReady(card);
}
