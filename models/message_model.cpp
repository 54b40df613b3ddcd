/*
 * Serves one chat's messages to the views as a list model and finds rows by unique id, quoted id
 * or send time. Each row's key is frontKey_ plus its row, so keys stay fixed as rows come or go at
 * the top and only removals inside the list rename them. LiveFeed calls back through appendRows,
 * replaceRows, dropTopRows and letGo, and keeps held messages that updates reach through Place.
 * unconfirmedGone_ remembers own copies that left before their confirmation. Most calls flush
 * waiting live messages before reading rows.
 */
#include "models/message_model.h"

#include "im/im_result_code.h"
#include "models/message_part.h"
#include "models/picture_stepper.h"

#include <QQmlEngine>

#include <algorithm>

namespace {

const QString kReplyMsgId = QStringLiteral("replyMsgId");
const QString kAdminIdentity = QStringLiteral("admin_identity");

// Rows are matched by the decimal text of their unique id, so only the
// canonical spelling of a number names a row ("007" or "+7" name none).
std::optional<quint64> parseUniqueId(const QString& text)
{
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    // Empty or non-numeric text, or a number beyond quint64, already fails toULongLong; the round
    // trip rejects other spellings, e.g. "007" parses to 7, whose text "7" differs.
    if (!ok || QString::number(id) != text)
        return std::nullopt;
    return id;
}

} // namespace

void MessageModel::registerForQml()
{
    qmlRegisterUncreatableType<MessageModel>("Velmo", 1, 0, "MessageModel",
                                             QStringLiteral("MessageModel only names the message roles"));
}

MessageModel::MessageModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MessageModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children below its items.
    return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant MessageModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows and unknown roles give an invalid QVariant.
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const ChatMessage& m = messages_[static_cast<size_t>(index.row())];
    switch (role) {
    case ContentRole: return m.content;
    case NickNameRole: return m.nickName;
    case UidRole: return m.uid;
    case AvatarRole: return m.avatar;
    case TimeStampRole: return m.timeStamp;
    case TimeRole: return m.time;
    case AdminIdentityRole: return m.adminIdentity;
    case RoomIdRole: return m.roomId;
    case IsSelfRole: return m.isSelf;
    case RevokeTypeRole: return m.revokeType;
    case MsgIdRole: return m.msgId;
    // 64-bit ids cross into QML as decimal text: a JS number would round them.
    case MsgUniqueIdRole: return QString::number(m.msgUniqueId);
    case MsgSeqRole: return QString::number(m.msgSeq);
    case MsgStatusRole: return m.msgStatus;
    case CustomDataRole: return m.customData;
    case AtUserRole: return m.atUser;
    case ImgCountRole: return m.imgCount;
    case FirstLineMsgRole: return m.firstLineMsg;
    case SendCodeRole: return m.sendCode;
    default: return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    // "Revork" is the name the views bind to.
    return {
        {ContentRole, "_Role_Content"},
        {NickNameRole, "_Role_NickName"},
        {UidRole, "_Role_Uid"},
        {AvatarRole, "_Role_Avatar"},
        {TimeStampRole, "_Role_TimeStamp"},
        {TimeRole, "_Role_Time"},
        {AdminIdentityRole, "_Role_AdminIdentity"},
        {RoomIdRole, "_Role_RoomId"},
        {IsSelfRole, "_Role_IsSelf"},
        {RevokeTypeRole, "_Role_RevorkType"},
        {MsgIdRole, "_Role_MsgId"},
        {MsgUniqueIdRole, "_Role_MsgUniqueId"},
        {MsgSeqRole, "_Role_MsgSeq"},
        {MsgStatusRole, "_Role_MsgStatus"},
        {CustomDataRole, "_Role_Custom_data"},
        {AtUserRole, "_Role_At_user"},
        {ImgCountRole, "_Role_Img_Count"},
        {FirstLineMsgRole, "_Role_FirstLineMsg"},
        {SendCodeRole, "_Role_SendCode"},
    };
}

void MessageModel::insertAtBottom(ChatMessage message)
{
    // Waiting live messages go in first, so this one lands below them and rowCount() is final.
    flushPending();
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    // Indexed before `message` is moved into the list.
    index_.add(message, keyOfRow(row));
    messages_.push_back(std::move(message));
    endInsertRows();
}

int MessageModel::appendSoon(ChatMessage message)
{
    return feed_.appendSoon(std::move(message));
}

void MessageModel::flushPending()
{
    feed_.flush();
}

void MessageModel::setFollowingBottom(bool following)
{
    if (feed_.setFollowingBottom(following))
        emit followingBottomChanged();
}

void MessageModel::appendRows(std::deque<ChatMessage>& rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    // One insert covers the whole batch: 3 rows added to 10 announce rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (ChatMessage& message : rows) {
        // rowCount() grows with each push, so the keys run on from the last row.
        index_.add(message, keyOfRow(rowCount()));
        messages_.push_back(std::move(message));
    }
    rows.clear();
    endInsertRows();
}

void MessageModel::dropTopRows(int count)
{
    // `count` must be from 1 to rowCount(): the removal range and the erase rely on it.
    beginRemoveRows(QModelIndex(), 0, count - 1);
    for (int row = 0; row < count; ++row) {
        index_.remove(messages_[static_cast<size_t>(row)], keyOfRow(row));
        // An own copy still waiting for its confirmation is remembered, so updateSentMessage can
        // still claim that confirmation.
        rememberUnconfirmedCopy(messages_[static_cast<size_t>(row)]);
    }
    messages_.erase(messages_.begin(), messages_.begin() + count);
    // Raising the front key keeps every remaining row's key: with frontKey_ -3 and keys -3 to 0,
    // dropping 2 makes frontKey_ -1, and the new row 0 keeps key -1.
    frontKey_ += count;
    endRemoveRows();
    emit topRowsDropped(count);
}

void MessageModel::replaceRows(std::deque<ChatMessage>& rows)
{
    beginResetModel();
    for (const ChatMessage& leaving : messages_)
        rememberUnconfirmedCopy(leaving);
    // The index is rebuilt from nothing and keys restart at 0, so each key equals its row.
    index_ = MessageIndex();
    messages_.clear();
    frontKey_ = 0;
    for (ChatMessage& message : rows) {
        index_.add(message, keyOfRow(static_cast<int>(messages_.size())));
        messages_.push_back(std::move(message));
    }
    rows.clear();
    endResetModel();
}

void MessageModel::clearRows()
{
    flushPending();
    // Held messages leave as well and are remembered like rows; the rows themselves go through
    // replaceRows.
    for (const ChatMessage& leaving : feed_.held().takeAll())
        rememberUnconfirmedCopy(leaving);
    std::deque<ChatMessage> none;
    replaceRows(none);
    setFollowingBottom(true);
}

std::deque<ChatMessage> MessageModel::takeRows(const std::function<bool(const ChatMessage&)>& pick)
{
    flushPending();
    std::deque<ChatMessage> taken;
    // From the bottom up, so that each row taken leaves the rows above it
    // where they are; those picked are mostly the newest.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (!pick(messages_[static_cast<size_t>(row)]))
            continue;
        // Copied, not moved: removeMessageAt still needs the message's fields to take it out of
        // the index. push_front keeps the result oldest first.
        taken.push_front(messages_[static_cast<size_t>(row)]);
        removeMessageAt(row);
    }
    for (ChatMessage& held : feed_.held().takeIf(pick))
        taken.push_back(std::move(held));
    return taken;
}

void MessageModel::insertAtTop(ChatMessage message)
{
    flushPending();
    beginInsertRows(QModelIndex(), 0, 0);
    // The new row 0 gets a key below every existing one, so no other key changes; with frontKey_ 0
    // the new row has key -1.
    --frontKey_;
    index_.add(message, frontKey_);
    messages_.push_front(std::move(message));
    endInsertRows();
}

void MessageModel::removeMessageAt(int row)
{
    flushPending();
    const int count = rowCount();
    if (row < 0 || row >= count)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Taken out of the index before any renaming, so its key is free for a neighbour to take.
    index_.remove(messages_[static_cast<size_t>(row)], keyOfRow(row));
    // Close the gap from the nearer end, so removing a recent message (the
    // usual case) renames only the few rows below it.
    if (row < count / 2) {
        // Rows above take one key more before frontKey_ rises, since keyOfRow reads frontKey_.
        // With 10 rows, frontKey_ 0 and row 2 removed, rows 0 and 1 go from keys 0, 1 to 1, 2 and
        // frontKey_ becomes 1. After the erase, each row's key is again frontKey_ plus its row.
        shiftKeys(0, row - 1, +1);
        ++frontKey_;
    } else {
        // Rows below take one key less, which after the erase equals frontKey_ plus their new row.
        shiftKeys(row + 1, count - 1, -1);
    }
    messages_.erase(messages_.begin() + row);
    endRemoveRows();
}

void MessageModel::shiftKeys(int first, int last, qint64 delta)
{
    // Walk against the shift so that no row takes a key another row still
    // holds.
    if (delta > 0) {
        // For +1 over rows 0 to 1, this renames row 1 (1 to 2) before row 0 (0 to 1).
        for (int row = last; row >= first; --row)
            index_.rekey(messages_[static_cast<size_t>(row)], keyOfRow(row), keyOfRow(row) + delta);
    } else {
        for (int row = first; row <= last; ++row)
            index_.rekey(messages_[static_cast<size_t>(row)], keyOfRow(row), keyOfRow(row) + delta);
    }
}

QString MessageModel::timeText(int timeStamp, bool atTop)
{
    return labels_.next(timeStamp, atTop);
}

void MessageModel::resetTopTime()
{
    labels_.resetTop();
}

// Held messages too: they may come in after midnight, labelled before it.
void MessageModel::refreshTimes()
{
    flushPending();
    for (int row = 0; row < rowCount(); ++row) {
        ChatMessage& m = messages_[static_cast<size_t>(row)];
        // turnDay reports whether the label changed, and only changed rows are announced.
        if (labels_.turnDay(m.time, m.timeStamp))
            rowChanged(row);
    }
    // Held messages are not shown, so they change without a signal.
    feed_.held().forEach([this](ChatMessage& m) { labels_.turnDay(m.time, m.timeStamp); });
}

im_sdk::Message MessageModel::firstImMessage()
{
    flushPending();
    return messages_.empty() ? im_sdk::Message() : messages_.front().imForm.unpack();
}

im_sdk::Message MessageModel::imMessageOf(const QString& id)
{
    const std::optional<ChatMessage> message = messageOf(id);
    return message ? message->imForm.unpack() : im_sdk::Message();
}

bool MessageModel::contains(const QString& id) const
{
    // Asked for every live message (the duplicate check): answering from
    // the frame's batch too, without flushing it, keeps a flood to one
    // insert a frame.
    if (placeById(id).has_value())
        return true;
    // const, so the waiting batch is asked by unique id instead of being flushed; text that is not
    // a canonical decimal number matches nothing.
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    return uniqueId && feed_.waiting(*uniqueId);
}

std::optional<ChatMessage> MessageModel::messageOf(const QString& id)
{
    flushPending();
    const std::optional<Place> place = placeById(id);
    if (!place)
        return std::nullopt;
    // A copy: later changes to the row do not reach the caller.
    return messageIn(*place);
}

void MessageModel::markRevoked(quint64 id, bool bySelf)
{
    flushPending();
    const QString idText = QString::number(id);
    for (const Place& place : placesTouchedByRevoke(id)) {
        edit(place, [&](ChatMessage& m) {
            // A place is listed for either reason, so each condition is checked on its own.
            // revokeType 1 marks a take-back by the user, 2 one by someone else.
            if (m.msgUniqueId == id)
                m.revokeType = bySelf ? 1 : 2;
            // A reply stops quoting a message that was taken back.
            if (m.replyMsgId() == idText)
                m.customData.insert(kReplyMsgId, QString(""));
        });
    }
}

// Rows in top-down order, then held messages; each once.
QVector<MessageModel::Place> MessageModel::placesTouchedByRevoke(quint64 id) const
{
    const QString idText = QString::number(id);
    QVector<Place> places;
    const auto addEachOnce = [&places](QVector<qint64> keys, bool held) {
        std::sort(keys.begin(), keys.end());
        // Keys from the two lookups may overlap; sorting and unique leave each once, e.g. 5, 3 and
        // 5, 7 give 3, 5, 7.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const qint64 key : keys)
            places.append({held, key});
    };
    addEachOnce(index_.keysById(id) + index_.keysQuoting(idText), false);
    addEachOnce(feed_.held().keysById(id) + feed_.held().keysQuoting(idText), true);
    return places;
}

void MessageModel::attachLinkInfo(const QVariantMap& info)
{
    flushPending();
    // Only the topmost row with that id, or else the held message, gets the card; with no match
    // nothing changes.
    if (const std::optional<Place> place = placeById(info.value(MessagePart::Key::msgId).toString()))
        edit(*place, [&info](ChatMessage& m) { m.content.append(info); });
}

int MessageModel::positionOf(const QString& id)
{
    flushPending();
    const std::optional<Place> place = placeById(id);
    if (!place || !place->held)
        return place ? rowOfKey(place->key) : -1;
    // Asked for a message that waits outside the view (a mention, say):
    // the waiting ones come in, so that the reader can be shown it.
    setFollowingBottom(true);
    // After the held messages came in, the message is looked up again as a row; the result is -1
    // if it is still not one.
    return firstRowById(id).value_or(-1);
}

QVariantMap MessageModel::imagePreviewInfo(const QString& msgId, int imgIndex, int direction)
{
    flushPending();
    const std::optional<int> place = picturePlaceOf(msgId);
    if (!place)
        return PictureStepper::none();
    // The stepper walks places 0 to rows plus held minus one, reading each through
    // pictureMessageAt.
    const PictureStepper stepper(rowCount() + feed_.held().size(),
                                 [this](int p) -> const ChatMessage& { return pictureMessageAt(p); });
    return stepper.step(*place, msgId, imgIndex, direction);
}

const ChatMessage& MessageModel::pictureMessageAt(int place) const
{
    if (place < rowCount())
        return messages_[static_cast<size_t>(place)];
    return feed_.held().messages()[static_cast<size_t>(place - rowCount())];
}

std::optional<int> MessageModel::picturePlaceOf(const QString& id) const
{
    if (const std::optional<int> row = firstRowById(id))
        return row;
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    if (!uniqueId)
        return std::nullopt;
    if (const std::optional<int> held = feed_.held().positionById(*uniqueId))
        return rowCount() + *held;
    return std::nullopt;
}

quint64 MessageModel::newestSeq()
{
    // Held messages are newer than every row.
    const std::deque<ChatMessage>& held = feed_.held().messages();
    // A sequence of 0 means none; when a held message has one, the answer comes without a flush.
    for (auto it = held.crbegin(); it != held.crend(); ++it) {
        if (it->msgSeq != 0)
            return it->msgSeq;
    }
    flushPending();
    for (auto it = messages_.crbegin(); it != messages_.crend(); ++it) {
        if (it->msgSeq != 0)
            return it->msgSeq;
    }
    return 0;
}

bool MessageModel::updateSentMessage(const im_sdk::Message& echo)
{
    flushPending();
    const qint64 sendTime = im_sdk::sendTimeOf(echo);
    const std::optional<Place> place = placeBySendTime(sendTime);
    // With no copy here, the result is true only if the copy left before its confirmation, and
    // that entry is used up.
    if (!place)
        return unconfirmedGone_.remove(sendTime);
    if (echo.sendCode == im_sdk::ResultSensitive) {
        // A copy whose text the service refused leaves the view or the held list.
        remove(*place);
        return true;
    }
    // edit re-indexes the copy, since fields the index reads, such as the unique id, change here.
    edit(*place, [&echo](ChatMessage& m) {
        m.sendCode = echo.sendCode;
        m.timeStamp = static_cast<int>(echo.serverTime);
        m.msgId = echo.msgId;
        m.msgUniqueId = echo.uniqueId;
        // The answer's SDK form replaces the copy's, also when it brings none.
        m.imForm = im_sdk::PackedMessage(echo);
        m.atUser = echo.atUsers;
        m.msgSeq = echo.seq;
        m.msgStatus = echo.status;
        // The role the service stamped, which every other member sees.
        const auto role = echo.cloudCustom.constFind(kAdminIdentity);
        if (role != echo.cloudCustom.constEnd()) {
            m.adminIdentity = role->toInt();
            m.customData.insert(kAdminIdentity, *role);
        }
    });
    return true;
}

bool MessageModel::awaitsAnswer(qint64 sendTime)
{
    flushPending();
    return placeBySendTime(sendTime).has_value() || unconfirmedGone_.contains(sendTime);
}

void MessageModel::markSendFailed(qint64 sendTime, int code)
{
    flushPending();
    if (const std::optional<Place> place = placeBySendTime(sendTime)) {
        edit(*place, [code](ChatMessage& m) {
            m.msgStatus = im_sdk::Message::StatusFailed;
            m.sendCode = code;
        });
    }
}

bool MessageModel::removeLocalCopy(qint64 sendTime)
{
    flushPending();
    const std::optional<Place> place = placeBySendTime(sendTime);
    if (place)
        remove(*place);
    return place.has_value();
}

// Held messages are newer than every row, so the newest copy is looked
// for among them first.
std::optional<MessageModel::Place> MessageModel::placeBySendTime(qint64 sendTime) const
{
    // 0 is never indexed, so it names nothing.
    if (sendTime == 0)
        return std::nullopt;
    // lastBySendTime gives the largest key, so of several copies with one "time" the newest
    // answers.
    if (const std::optional<qint64> key = feed_.held().lastBySendTime(sendTime))
        return Place{true, *key};
    if (const std::optional<qint64> key = index_.lastBySendTime(sendTime))
        return Place{false, *key};
    return std::nullopt;
}

// Rows are older than held messages, so the topmost match is a row's.
std::optional<MessageModel::Place> MessageModel::placeById(const QString& id) const
{
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    if (!uniqueId)
        return std::nullopt;
    if (const std::optional<qint64> key = index_.firstById(*uniqueId))
        return Place{false, *key};
    if (const std::optional<qint64> key = feed_.held().firstById(*uniqueId))
        return Place{true, *key};
    return std::nullopt;
}

const ChatMessage& MessageModel::messageIn(const Place& place) const
{
    return place.held ? feed_.held().at(place.key) : messages_[static_cast<size_t>(rowOfKey(place.key))];
}

void MessageModel::edit(const Place& place, const std::function<void(ChatMessage&)>& change)
{
    // Held messages are changed where they wait, with no signal.
    if (place.held) {
        feed_.held().edit(place.key, change);
        return;
    }
    const int row = rowOfKey(place.key);
    ChatMessage& m = messages_[static_cast<size_t>(row)];
    // The entry is taken out under the old fields and put back under the new ones; otherwise a
    // changed id, reply or send time would leave stale entries and the new values unfindable.
    index_.remove(m, place.key);
    change(m);
    index_.add(m, place.key);
    rowChanged(row);
}

void MessageModel::remove(const Place& place)
{
    if (place.held)
        feed_.held().remove(place.key);
    else
        removeMessageAt(rowOfKey(place.key));
}

void MessageModel::rememberUnconfirmedCopy(const ChatMessage& leaving)
{
    // Only own messages still at unique id 0 and not failed wait for a confirmation, and a nonzero
    // "time" is needed to match it.
    const bool awaitingConfirmation = leaving.isSelf && leaving.msgUniqueId == 0
        && leaving.msgStatus != im_sdk::Message::StatusFailed;
    if (awaitingConfirmation && leaving.sendTime() != 0)
        unconfirmedGone_.insert(leaving.sendTime());
}

const ChatMessage& MessageModel::messageAt(int row) const
{
    // Q_ASSERT checks this in debug builds only.
    Q_ASSERT(row >= 0 && row < rowCount());
    return messages_[static_cast<size_t>(row)];
}

void MessageModel::setClock(Clock clock)
{
    labels_.setClock(std::move(clock));
}

void MessageModel::setTimeZone(const QTimeZone& zone)
{
    labels_.setTimeZone(zone);
}

std::optional<int> MessageModel::firstRowById(const QString& id) const
{
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    if (!uniqueId)
        return std::nullopt;
    // Rows only: held messages have no row.
    const std::optional<qint64> key = index_.firstById(*uniqueId);
    if (!key)
        return std::nullopt;
    return rowOfKey(*key);
}

void MessageModel::rowChanged(int row)
{
    // No role list is passed, so the views treat every role of the row as changed.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}
