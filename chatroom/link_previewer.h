#pragma once

#include "chat_message.h"
#include "link_card_cache.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QVariantMap>

class HtmlRequest;
class RoomInfoRequest;
class VODRoomRequest;

// Fetches the preview card of a message's single platform link: a video's,
// a live room's, or any other page's. Cards are shared through a cache, so a
// link posted many times is fetched once; every message still gets its own
// card, always after the call that asked (never inside it).
class LinkPreviewer : public QObject {
    Q_OBJECT
public:
    explicit LinkPreviewer(QObject* parent = nullptr);

    // Asks for the card of `record`'s link; nothing for a record without one.
    void request(const ChatMessage& record);
    // A fetched card, handed to every message waiting for it.
    void resolve(const QVariantMap& data);

signals:
    // One card for one message, named by its "msgId".
    void cardReady(QVariantMap card);

private:
    void fetch(LinkKind kind, const QString& link, const QString& msgId);
    void queueCard(const QVariantMap& card);
    void showQueuedCards();
    void forget(const QString& msgId);

    VODRoomRequest* videoRequest_ = nullptr;
    RoomInfoRequest* roomRequest_ = nullptr;
    HtmlRequest* pageRequest_ = nullptr;
    LinkCardCache cards_;
    QElapsedTimer clock_;
    QList<QVariantMap> queued_;
};
