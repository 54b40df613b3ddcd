#pragma once

#include "models/chat_message.h"
#include "chatroom/link_card_cache.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

class HtmlRequest;
class RoomInfoRequest;
class VODRoomRequest;

// Fetches the preview card of a message's single platform link: a video's,
// a live room's, or any other page's. Cards are shared through a cache, so a
// link posted many times is fetched once; every message still gets its own
// card, always after the call that asked (never inside it). A request that
// finds the service unreachable (it restarts, say) is made again a little
// later, a few times at most; after that, or after any other failure, the
// message shows no card and the next message with the link asks afresh.
class LinkPreviewer : public QObject {
    Q_OBJECT
public:
    // Requests made for one message at most, the first included.
    // Five cover about 15 s (1 + 2 + 4 + 8): a service restart, not just a blip.
    static constexpr int kMaxAttempts = 5;
    // Wait before the first retry; doubled for each later one.
    static constexpr int kFirstRetryDelayMs = 1000;

    explicit LinkPreviewer(QObject* parent = nullptr);

    // Asks for the card of `record`'s link; nothing for a record without one.
    void request(const ChatMessage& record);
    // A fetched card, handed to every message waiting for it.
    void resolve(const QVariantMap& data);

signals:
    // One card for one message, named by its "msgId".
    void cardReady(QVariantMap card);

private:
    struct Asked {
        LinkKind kind = LinkKind::None;
        QString link;
        int attempts = 0;
    };

    void fetch(LinkKind kind, const QString& link, const QString& msgId);
    void send(const Asked& asked, const QString& msgId);
    void queueCard(const QVariantMap& card);
    void showQueuedCards();
    void noCard(const QString& msgId, bool unreachable);
    void retry(const QString& msgId);

    VODRoomRequest* videoRequest_ = nullptr;
    RoomInfoRequest* roomRequest_ = nullptr;
    HtmlRequest* pageRequest_ = nullptr;
    LinkCardCache cards_;
    QElapsedTimer clock_;
    QList<QVariantMap> queued_;
    QHash<QString, Asked> asked_; // by message id, while its request is on its way
};
