#include "message_model.h"

#include "im_result_code.h"
#include "message_part.h"

#include <QQmlEngine>

#include <algorithm>

namespace {
// One frame at 60 Hz: live rows arriving within it join the view together.
constexpr int kFrameMs = 16;
// While rows keep coming (the last batch went in less than kBusyWithinMs
// ago) a batch waits longer: a flood moves the list ten times a second,
// since each move redraws the whole list (twice, as the new rows settle)
// and nobody reads rows arriving at hundreds a second.
constexpr int kBusyFrameMs = 100;
constexpr qint64 kBusyWithinMs = 200;

const QString kType = QStringLiteral("type");
const QString kImgIndex = QStringLiteral("imgIndex");
const QString kPreview = QStringLiteral("preview");
const QString kMsgId = QStringLiteral("msgId");
const QString kImg = QStringLiteral("img");
const QString kReplyMsgId = QStringLiteral("replyMsgId");
const QString kAdminIdentity = QStringLiteral("admin_identity");

// Rows are matched by the decimal text of their unique id, so only the
// canonical spelling of a number names a row ("007" or "+7" name none).
std::optional<quint64> parseUniqueId(const QString& text)
{
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    if (!ok || QString::number(id) != text)
        return std::nullopt;
    return id;
}

bool isImageWithIndex(const QVariant& part, int imgIndex)
{
    const QVariantMap map = part.toMap();
    return map.value(kType).toInt() == MessagePart::Picture && map.value(kImgIndex).toInt() == imgIndex;
}

QString previewOf(const QVariant& part)
{
    return part.toMap().value(kPreview).toString();
}

bool hasShownImages(const ChatMessage& message)
{
    return message.imgCount > 0 && message.revokeType == 0;
}

QVariantMap noImage()
{
    return {{kMsgId, -1}};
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
    frameTick_.setSingleShot(true);
    connect(&frameTick_, &QTimer::timeout, this, &MessageModel::flushPending);
}

int MessageModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children below its items.
    return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant MessageModel::data(const QModelIndex& index, int role) const
{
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
    message.packRaw();
    flushPending();
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    index_.add(message, keyOfRow(row));
    messages_.push_back(std::move(message));
    endInsertRows();
}

int MessageModel::appendSoon(ChatMessage message)
{
    message.packRaw();
    if (!followingBottom_) {
        if (const std::optional<ChatMessage> dropped = held_.push(std::move(message), windowRows_))
            rememberUnconfirmedCopy(*dropped);
        return held_.lostSome() ? -1 : rowCount() + static_cast<int>(pending_.size()) + held_.size() - 1;
    }
    pending_.push_back(std::move(message));
    const int row = rowCount() + static_cast<int>(pending_.size()) - 1;
    if (!batching_) {
        flushPending();
    } else if (!frameTick_.isActive()) {
        const bool busy = lastFlush_.isValid() && lastFlush_.elapsed() < kBusyWithinMs;
        frameTick_.start(busy ? kBusyFrameMs : kFrameMs);
    }
    return row;
}

void MessageModel::flushPending()
{
    frameTick_.stop();
    if (pending_.empty())
        return;
    appendRows(pending_);
    keepWindow();
    lastFlush_.start();
}

void MessageModel::setBatching(bool on)
{
    batching_ = on;
    if (!on)
        flushPending();
}

void MessageModel::setWindowRows(int rows)
{
    windowRows_ = std::max(1, rows);
    keepWindow();
}

void MessageModel::setFollowingBottom(bool following)
{
    if (following == followingBottom_)
        return;
    flushPending();
    followingBottom_ = following;
    if (following) {
        releaseHeld();
        keepWindow();
    }
    emit followingBottomChanged();
}

bool MessageModel::releaseHeld()
{
    flushPending();
    // Held messages that lost some of their number to the bound can no
    // longer continue the rows: they replace them.
    const bool continues = !held_.lostSome();
    std::deque<ChatMessage> released = held_.takeAll();
    if (released.empty())
        return true;
    if (continues)
        appendRows(released);
    else
        replaceRows(released);
    return continues;
}

void MessageModel::appendRows(std::deque<ChatMessage>& rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (ChatMessage& message : rows) {
        index_.add(message, keyOfRow(rowCount()));
        messages_.push_back(std::move(message));
    }
    rows.clear();
    endInsertRows();
}

void MessageModel::keepWindow()
{
    if (followingBottom_ && rowCount() > windowRows_)
        dropTopRows(rowCount() - windowRows_);
}

void MessageModel::dropTopRows(int count)
{
    beginRemoveRows(QModelIndex(), 0, count - 1);
    for (int row = 0; row < count; ++row) {
        index_.remove(messages_[static_cast<size_t>(row)], keyOfRow(row));
        rememberUnconfirmedCopy(messages_[static_cast<size_t>(row)]);
    }
    messages_.erase(messages_.begin(), messages_.begin() + count);
    frontKey_ += count;
    endRemoveRows();
    emit topRowsDropped(count);
}

void MessageModel::replaceRows(std::deque<ChatMessage>& rows)
{
    beginResetModel();
    for (const ChatMessage& leaving : messages_)
        rememberUnconfirmedCopy(leaving);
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

void MessageModel::insertAtTop(ChatMessage message)
{
    message.packRaw();
    flushPending();
    beginInsertRows(QModelIndex(), 0, 0);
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
    index_.remove(messages_[static_cast<size_t>(row)], keyOfRow(row));
    // Close the gap from the nearer end, so removing a recent message (the
    // usual case) renames only the few rows below it.
    if (row < count / 2) {
        shiftKeys(0, row - 1, +1);
        ++frontKey_;
    } else {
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
        if (labels_.turnDay(m.time, m.timeStamp))
            rowChanged(row);
    }
    held_.forEach([this](ChatMessage& m) { labels_.turnDay(m.time, m.timeStamp); });
}

im_sdk::Message MessageModel::firstImMessage()
{
    flushPending();
    return messages_.empty() ? im_sdk::Message() : messages_.front().sdkMessage();
}

im_sdk::Message MessageModel::imMessageOf(const QString& id)
{
    const std::optional<ChatMessage> message = messageOf(id);
    return message ? message->sdkMessage() : im_sdk::Message();
}

bool MessageModel::contains(const QString& id) const
{
    // Asked for every live message (the duplicate check): answering from
    // the frame's batch too, without flushing it, keeps a flood to one
    // insert a frame.
    if (placeById(id).has_value())
        return true;
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    return uniqueId && std::any_of(pending_.cbegin(), pending_.cend(), [&](const ChatMessage& m) {
        return m.msgUniqueId == *uniqueId;
    });
}

std::optional<ChatMessage> MessageModel::messageOf(const QString& id)
{
    flushPending();
    const std::optional<Place> place = placeById(id);
    if (!place)
        return std::nullopt;
    return messageIn(*place);
}

void MessageModel::markRevoked(quint64 id, bool bySelf)
{
    flushPending();
    const QString idText = QString::number(id);
    for (const Place& place : placesTouchedByRevoke(id)) {
        edit(place, [&](ChatMessage& m) {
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
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const qint64 key : keys)
            places.append({held, key});
    };
    addEachOnce(index_.keysById(id) + index_.keysQuoting(idText), false);
    addEachOnce(held_.keysById(id) + held_.keysQuoting(idText), true);
    return places;
}

void MessageModel::attachLinkInfo(const QVariantMap& info)
{
    flushPending();
    if (const std::optional<Place> place = placeById(info.value(kMsgId).toString()))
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
    return firstRowById(id).value_or(-1);
}

QVariantMap MessageModel::imagePreviewInfo(const QString& msgId, int imgIndex, int direction)
{
    flushPending();
    const std::optional<int> place = picturePlaceOf(msgId);
    if (!place)
        return noImage();
    if (direction == 1)
        return nextImage(*place, msgId, imgIndex);
    if (direction == -1)
        return previousImage(*place, msgId, imgIndex);
    return noImage();
}

const ChatMessage& MessageModel::pictureMessageAt(int place) const
{
    if (place < rowCount())
        return messages_[static_cast<size_t>(place)];
    return held_.messages()[static_cast<size_t>(place - rowCount())];
}

std::optional<int> MessageModel::picturePlaceOf(const QString& id) const
{
    if (const std::optional<int> row = firstRowById(id))
        return row;
    const std::optional<quint64> uniqueId = parseUniqueId(id);
    if (!uniqueId)
        return std::nullopt;
    if (const std::optional<int> held = held_.positionById(*uniqueId))
        return rowCount() + *held;
    return std::nullopt;
}

QVariantMap MessageModel::nextImage(int place, const QString& msgId, int imgIndex) const
{
    QVariantMap info = noImage();
    const ChatMessage& current = pictureMessageAt(place);
    if (imgIndex + 1 < current.imgCount) {
        info[kMsgId] = msgId;
        info[kImgIndex] = imgIndex + 1;
        const auto part = std::find_if(current.content.cbegin(), current.content.cend(),
            [&](const QVariant& p) { return isImageWithIndex(p, imgIndex + 1); });
        if (part != current.content.cend())
            info[kImg] = previewOf(*part);
        return info;
    }
    for (int p = place + 1; p < picturePlaces(); ++p) {
        const ChatMessage& m = pictureMessageAt(p);
        if (!hasShownImages(m))
            continue;
        const auto part = std::find_if(m.content.cbegin(), m.content.cend(),
            [](const QVariant& p) { return isImageWithIndex(p, 0); });
        if (part != m.content.cend()) {
            info[kMsgId] = m.uniqueIdText();
            info[kImgIndex] = 0;
            info[kImg] = previewOf(*part);
        }
        return info;
    }
    return info;
}

QVariantMap MessageModel::previousImage(int place, const QString& msgId, int imgIndex) const
{
    QVariantMap info = noImage();
    if (imgIndex >= 1) {
        const ChatMessage& current = pictureMessageAt(place);
        info[kMsgId] = msgId;
        info[kImgIndex] = imgIndex - 1;
        const auto part = std::find_if(current.content.cbegin(), current.content.cend(),
            [&](const QVariant& p) { return isImageWithIndex(p, imgIndex - 1); });
        if (part != current.content.cend())
            info[kImg] = previewOf(*part);
        return info;
    }
    for (int p = place - 1; p >= 0; --p) {
        const ChatMessage& m = pictureMessageAt(p);
        if (!hasShownImages(m))
            continue;
        const int last = m.imgCount - 1;
        const auto part = std::find_if(m.content.crbegin(), m.content.crend(),
            [&](const QVariant& p) { return isImageWithIndex(p, last); });
        if (part != m.content.crend()) {
            info[kMsgId] = m.uniqueIdText();
            info[kImgIndex] = last;
            info[kImg] = previewOf(*part);
        }
        return info;
    }
    return info;
}

quint64 MessageModel::newestSeq()
{
    // Held messages are newer than every row.
    for (auto it = held_.messages().crbegin(); it != held_.messages().crend(); ++it) {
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
    const qint64 sendTime = ChatMessage::sendTimeOf(echo);
    const std::optional<Place> place = placeBySendTime(sendTime);
    if (!place)
        return unconfirmedGone_.remove(sendTime);
    if (echo.sendCode == im_sdk::ResultSensitive) {
        remove(*place);
        return true;
    }
    edit(*place, [&echo](ChatMessage& m) {
        m.sendCode = echo.sendCode;
        m.timeStamp = static_cast<int>(echo.serverTime);
        m.msgId = echo.msgId;
        m.msgUniqueId = echo.uniqueId;
        // The answer's SDK form replaces the copy's, also when it brings none.
        m.imMessage = echo;
        m.packedRaw.clear();
        m.packRaw();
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
    if (sendTime == 0)
        return std::nullopt;
    if (const std::optional<qint64> key = held_.lastBySendTime(sendTime))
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
    if (const std::optional<qint64> key = held_.firstById(*uniqueId))
        return Place{true, *key};
    return std::nullopt;
}

const ChatMessage& MessageModel::messageIn(const Place& place) const
{
    return place.held ? held_.at(place.key) : messages_[static_cast<size_t>(rowOfKey(place.key))];
}

void MessageModel::edit(const Place& place, const std::function<void(ChatMessage&)>& change)
{
    if (place.held) {
        held_.edit(place.key, change);
        return;
    }
    const int row = rowOfKey(place.key);
    ChatMessage& m = messages_[static_cast<size_t>(row)];
    index_.remove(m, place.key);
    change(m);
    index_.add(m, place.key);
    rowChanged(row);
}

void MessageModel::remove(const Place& place)
{
    if (place.held)
        held_.remove(place.key);
    else
        removeMessageAt(rowOfKey(place.key));
}

void MessageModel::rememberUnconfirmedCopy(const ChatMessage& leaving)
{
    const bool awaitingConfirmation = leaving.isSelf && leaving.msgUniqueId == 0
        && leaving.msgStatus != im_sdk::Message::StatusFailed;
    if (awaitingConfirmation && leaving.sendTime() != 0)
        unconfirmedGone_.insert(leaving.sendTime());
}

const ChatMessage& MessageModel::messageAt(int row) const
{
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
    const std::optional<qint64> key = index_.firstById(*uniqueId);
    if (!key)
        return std::nullopt;
    return rowOfKey(*key);
}

void MessageModel::rowChanged(int row)
{
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}
