#pragma once

#include "models/chat_message.h"
#include "models/live_feed.h"
#include "models/message_index.h"
#include "models/time_labels.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimeZone>

#include <deque>
#include <functional>
#include <optional>

// The rows of one chat window's message view, oldest at row 0. Live messages
// are appended at the bottom, history pages prepended at the top. The model
// stores the rows and finds them; it applies revokes, link cards and send
// confirmations to rows already shown. Its parts: a LiveFeed brings live
// messages in (batching, held rows, the row window), TimeLabels labels
// messages with their time, a PictureStepper steps the image viewer from one
// picture to the next.
//
// Rows are found by unique id through an index, so a lookup costs the same
// however long the conversation has grown.
//
// Busy rooms: live messages come in through appendSoon(), as LiveFeed
// describes; every call here that reads or changes rows takes the waiting
// ones in first, so callers never see a row half-arrived. Updates for a held
// message (its card, its send confirmation, its take-back) apply to it where
// it waits, so it comes in complete.
class MessageModel : public QAbstractListModel, private LiveFeed::Rows {
    Q_OBJECT
    Q_PROPERTY(bool followingBottom READ followingBottom WRITE setFollowingBottom NOTIFY followingBottomChanged)
public:
    // Numbered from 0 as the views expect; 14 is not used.
    enum Role {
        ContentRole = 0,
        NickNameRole,
        UidRole,
        AvatarRole,
        TimeStampRole,
        TimeRole,
        AdminIdentityRole,
        RoomIdRole,
        IsSelfRole,
        RevokeTypeRole,
        MsgIdRole,
        MsgUniqueIdRole,
        MsgSeqRole,
        MsgStatusRole,
        CustomDataRole = 15,
        AtUserRole,
        ImgCountRole,
        FirstLineMsgRole,
        SendCodeRole,
    };
    Q_ENUM(Role)

    // Makes the roles known to QML as MessageModel.<Name>Role, for views
    // that read a row through data().
    static void registerForQml();

    // Current time, seconds since the epoch.
    using Clock = TimeLabels::Clock;

    explicit MessageModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows kept while the reader follows the bottom (LiveFeed).
    static constexpr int kDefaultWindowRows = LiveFeed::kDefaultWindowRows;

    void insertAtBottom(ChatMessage message);
    // A live message for the bottom. Returns the row it has or will have
    // once it is in the view (rows dropped at the top later move it up).
    int appendSoon(ChatMessage message);
    // Takes waiting live messages into the view now.
    Q_INVOKABLE void flushPending();
    void setBatching(bool on) { feed_.setBatching(on); }
    int windowRows() const { return feed_.windowRows(); }
    void setWindowRows(int rows) { feed_.setWindowRows(rows); }
    bool followingBottom() const { return feed_.followingBottom(); }
    // False while the reader is scrolled up; true brings held messages in.
    void setFollowingBottom(bool following);
    // Live messages held while the reader is scrolled up.
    Q_INVOKABLE int heldCount() const { return feed_.held().size(); }
    // Live messages waiting for the next batch.
    Q_INVOKABLE int pendingCount() const { return feed_.waitingCount(); }
    // The reader scrolled down to the last row while messages are held:
    // they come in below it, and later ones are held again. False when they
    // replaced the rows instead (some were lost to the bound, so they do not
    // continue them).
    Q_INVOKABLE bool releaseHeld() { return feed_.releaseHeld(); }
    // History pages arrive newest first, so successive calls build up the
    // page in chronological order above the existing rows.
    void insertAtTop(ChatMessage message);
    // Rows outside the model are ignored.
    void removeMessageAt(int row);
    // Every row leaves, and every live message held or waiting: the view
    // starts again at the bottom from the rows that come next, with older
    // ones paged back from the archive above them.
    void clearRows();
    // Takes out the rows and held messages `pick` chooses, oldest first
    // (held ones are newer than every row), to be shown again: an own copy
    // among them is not counted as gone before its confirmation.
    std::deque<ChatMessage> takeRows(const std::function<bool(const ChatMessage&)>& pick);

    // The label of a message about to be appended (atTop false) or
    // prepended (atTop true); empty when it is within ten minutes of the
    // last labelled message on that side.
    QString timeText(int timeStamp, bool atTop);
    // Before a history page, so its oldest message gets a label.
    void resetTopTime();
    // At local midnight: today's labels become yesterday's, yesterday's get
    // their date; held messages' as well.
    void refreshTimes();

    // The anchor of the next history request: the IM message of row 0, or
    // an empty message (no raw form, unique id 0) when there are no rows.
    im_sdk::Message firstImMessage();
    // The archive sequence of the newest row that has one (own copies not
    // yet confirmed have none); 0 when no row has.
    quint64 newestSeq();
    // The IM message of the row or held message with unique id `id`
    // (decimal text), or an empty message when none has it.
    im_sdk::Message imMessageOf(const QString& id);
    // Whether a row, a held message or one waiting for the next frame has
    // unique id `id` (decimal text); nothing moves into the list for it.
    Q_INVOKABLE bool contains(const QString& id) const;
    // The row or held message with unique id `id` (decimal text).
    std::optional<ChatMessage> messageOf(const QString& id);
    void markRevoked(quint64 id, bool bySelf);
    // Appends a link card to the content of the message named by its "msgId".
    void attachLinkInfo(const QVariantMap& info);
    // Row of the message with unique id `id` (decimal text), or -1. A
    // message held while the reader is scrolled up brings the held ones in.
    int positionOf(const QString& id);
    // Next (direction 1) or previous (-1) picture for the image viewer,
    // looked for among the rows and then the held messages (newer than every
    // row); "msgId" -1 when there is none there, or when no row or held
    // message has `msgId` (its row was let go: history pages it back).
    QVariantMap imagePreviewInfo(const QString& msgId, int imgIndex, int direction);
    // Merges the service's confirmation of an own message into its local
    // copy, matched by the "time" value both carry; removes the copy when
    // the service rejected its text (10103). The copy takes the role the
    // service gave the sender. False when no local copy matches (a message
    // the user sent from another device); true as well for a copy that left
    // the model before its confirmation came (it pages back from history).
    bool updateSentMessage(const im_sdk::Message& echo);
    // Whether the service's answer to an own message sent at `sendTime`
    // ("time") is for a local copy here: shown, held, or gone before its
    // answer came.
    bool awaitsAnswer(qint64 sendTime);
    // The local copy sent at `sendTime` ("time") shows as failed with `code`.
    void markSendFailed(qint64 sendTime, int code);
    // Drops the local copy sent at `sendTime`; false when there is none.
    bool removeLocalCopy(qint64 sendTime);

    // The row as stored; `row` must be within 0 .. rowCount() - 1.
    const ChatMessage& messageAt(int row) const;

    // Labels follow this clock and zone; by default the system's.
    void setClock(Clock clock);
    void setTimeZone(const QTimeZone& zone);

signals:
    void followingBottomChanged();
    // The oldest `count` rows left the model: rows below moved up by that.
    void topRowsDropped(int count);

private:
    // Where a message an update names is: a row of the view, or held.
    struct Place {
        bool held = false;
        // The model's key of the row, or the held message's key.
        qint64 key = 0;
    };

    // LiveFeed::Rows
    int count() const override { return rowCount(); }
    void appendRows(std::deque<ChatMessage>& rows) override;
    void replaceRows(std::deque<ChatMessage>& rows) override;
    void dropTopRows(int count) override;
    void letGo(const ChatMessage& leaving) override { rememberUnconfirmedCopy(leaving); }

    std::optional<Place> placeById(const QString& id) const;
    std::optional<Place> placeBySendTime(qint64 sendTime) const;
    QVector<Place> placesTouchedByRevoke(quint64 id) const;
    const ChatMessage& messageIn(const Place& place) const;
    // Applies `change`, keeping the index right and announcing a shown row.
    void edit(const Place& place, const std::function<void(ChatMessage&)>& change);
    void remove(const Place& place);
    void rememberUnconfirmedCopy(const ChatMessage& leaving);
    int rowOfKey(qint64 key) const { return static_cast<int>(key - frontKey_); }
    qint64 keyOfRow(int row) const { return frontKey_ + row; }
    std::optional<int> firstRowById(const QString& id) const;
    void rowChanged(int row);
    void shiftKeys(int first, int last, qint64 delta);
    // The rows, then the held messages: what the image viewer steps through.
    const ChatMessage& pictureMessageAt(int place) const;
    std::optional<int> picturePlaceOf(const QString& id) const;

    std::deque<ChatMessage> messages_;
    MessageIndex index_;
    // Key of row 0; falls by one with every row put on top.
    qint64 frontKey_ = 0;
    TimeLabels labels_;
    LiveFeed feed_{*this};
    // "time" values of own copies that left the model (dropped at the top or
    // at the bound of held ones) before the service confirmed them; each
    // goes with its confirmation, which every send gets.
    QSet<qint64> unconfirmedGone_;
};
