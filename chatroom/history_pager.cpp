#include "chatroom/history_pager.h"

#include "im/group.h"
#include "im/im_result_code.h"
#include "im/packed_message.h"
#include "chatroom/carried_own_rows.h"
#include "chatroom/link_previewer.h"
#include "chatroom/message_converter.h"
#include "models/message_model.h"

#include <QTimer>
#include <functional>
#include <limits>
#include <utility>

namespace {

const int kPageSize = 30;
const int kRejoinGapTimeoutMs = 10000;

using RowPick = std::function<bool(const ChatMessage&)>;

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

// A gap cut short, the rows give way: the user's own ones that history
// would not page back stay, newer than the part shown or not in the
// archive (yet).
RowPick ownRowsBeyondHistory(quint64 oldestShown)
{
    return [oldestShown](const ChatMessage& row) {
        return row.isSelf && (row.msgSeq == 0 || row.msgSeq >= oldestShown);
    };
}

// A gap read through, the rows stay: the user's own ones sent while it was
// read are below them, above the older messages it brings. A send that
// failed has no place in the archive and stays where it is.
RowPick ownRowsSentDuringGap(quint64 newestBefore)
{
    return [newestBefore](const ChatMessage& row) {
        const bool waiting = row.msgSeq == 0 && row.msgStatus != im_sdk::Message::StatusFailed;
        return row.isSelf && (row.msgSeq > newestBefore || waiting);
    };
}

} // namespace

HistoryPager::HistoryPager(MessageModel* messages, MessageConverter* converter, LinkPreviewer* linkPreviewer,
                           QObject* parent)
    : QObject(parent)
    , messages_(messages)
    , converter_(converter)
    , linkPreviewer_(linkPreviewer)
    , gapTimer_(new QTimer(this))
{
    // A gap read back page by page must not hold live messages back for
    // long: after this time no further page is asked for.
    gapTimer_->setObjectName(QStringLiteral("rejoinGapTimer"));
    gapTimer_->setSingleShot(true);
    gapTimer_->setInterval(kRejoinGapTimeoutMs);
    connect(gapTimer_, &QTimer::timeout, this, &HistoryPager::gapTimedOut);
}

void HistoryPager::readAfterJoin()
{
    // Joining again with rows shown (a second login): keep them and fetch
    // only what was said meanwhile. Joining while the gap is still read (a
    // new login on its way meanwhile), the gap is read again from the
    // newest page after the same rows: the user's own rows sent meanwhile
    // are newer than what it misses.
    if (gap_.active()) {
        gap_.readAgain();
    } else {
        const quint64 newestSeq = messages_->newestSeq();
        if (newestSeq == 0) {
            group_->getHistory(nullptr, kPageSize);
            return;
        }
        gap_.begin(newestSeq);
    }
    gapTimedOut_ = false;
    gapPageLost_ = false;
    gapAnchor_ = im_sdk::Message();
    gapTimer_->start();
    // A gap whose first page is refused has nothing to wait for.
    if (!askGapPage())
        closeGap();
}

bool HistoryPager::askGapPage()
{
    gapPageLost_ = false;
    gapPageOut_ = group_ && group_->getHistory(gapAnchor_.raw.isEmpty() ? nullptr : &gapAnchor_.raw, kPageSize) == 0;
    return gapPageOut_;
}

void HistoryPager::forgetPageOnItsWay()
{
    // Asked again once the new handle's connection is there.
    if (gapPageOut_)
        gapPageLost_ = gap_.active();
    gapPageOut_ = false;
    if (gapTimedOut_)
        closeGap();
}

void HistoryPager::connectionBack()
{
    if (!gap_.active() || !gapPageLost_ || gapPageOut_)
        return;
    // The gap's time counts again from here: live messages were not held
    // back by a read while nothing could arrive.
    gapTimer_->start();
    // Refused at once, the connection belongs to a new login still on its
    // way: the room starts again once it is done and reads the gap afresh
    // (or the gap's time runs out).
    if (!askGapPage())
        gapPageLost_ = true;
}

void HistoryPager::request()
{
    if (!group_)
        return;
    // While the gap after a rejoin is read back, pages belong to it.
    if (gap_.active()) {
        askedDuringGap_ = true;
        return;
    }
    // With no row there is nothing to page back from: ask for the newest
    // page, as the join does, instead of handing the service an empty anchor.
    const im_sdk::Message anchor = messages_->firstImMessage();
    const int refused = group_->getHistory(anchor.raw.isEmpty() ? nullptr : &anchor.raw, kPageSize);
    // Refused at once (not logged in while the connection is down, say): no
    // page will come, and the view hears so after this call returns.
    if (refused != 0) {
        QMetaObject::invokeMethod(
            this, [this, refused] { emit requestFailed(refused); }, Qt::QueuedConnection);
    }
}

bool HistoryPager::holdDuringGap(const im_sdk::Message& msg)
{
    if (!gap_.active() || msg.isFromSelf)
        return false;
    gap_.holdLive(msg);
    return true;
}

void HistoryPager::noteRevoke(quint64 uniqueId)
{
    if (gap_.active())
        gap_.holdRevoke(uniqueId);
}

bool HistoryPager::leftToHistory(const im_sdk::Message& msg) const
{
    if (msg.seq == 0 || msg.seq >= historyBelowSeq_)
        return false;
    // The answer to a copy of the user's own send completes it where it is.
    return !msg.isFromSelf || !messages_->awaitsAnswer(im_sdk::sendTimeOf(msg));
}

void HistoryPager::takeEnd()
{
    takePage({});
}

// The page that was asked for will not come. While the rejoin gap is read
// back it was the gap's: the gap closes with what it has (as its timer would
// close it later), and a request the view made meanwhile is made now.
void HistoryPager::takeFailure(int code)
{
    if (!gap_.active()) {
        emit requestFailed(code);
        return;
    }
    gapPageOut_ = false;
    // Lost with the connection: asked again once it is back, the gap's
    // time stopped meanwhile. Any other failure closes the gap.
    const bool connectionWent = code == im_sdk::ResultConnectionLost || code == im_sdk::ResultNotLoggedIn;
    if (connectionWent && !gapTimedOut_) {
        gapPageLost_ = true;
        gapTimer_->stop();
        return;
    }
    closeGap();
}

void HistoryPager::takePage(const QList<im_sdk::Message>& list)
{
    if (gap_.active())
        takeGapPage(list);
    else
        showPage(list);
}

void HistoryPager::takeGapPage(const QList<im_sdk::Message>& list)
{
    gapPageOut_ = false;
    im_sdk::Message anchor;
    const bool older = gap_.takePage(list, kPageSize, anchor) && group_ && !gapTimedOut_;
    if (!older) {
        closeGap();
        return;
    }
    gapAnchor_ = anchor;
    if (!askGapPage())
        closeGap();
}

void HistoryPager::showPage(const QList<im_sdk::Message>& list)
{
    lookUpReplies(list);
    messages_->resetTopTime();
    // The page comes newest first; labels are worked out oldest first.
    QList<ChatMessage> records;
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->status != im_sdk::Message::StatusSent)
            continue;
        ChatMessage record;
        if (!converter_->convert(*it, record))
            continue;
        record.time = messages_->timeText(record.timeStamp, true);
        records.prepend(std::move(record));
    }
    // Nothing of the page shows (failed sends, messages taken back, tips),
    // yet older history may: the next page is read at once from the page's
    // oldest message, so that the view hears of rows or of the real end
    // (an empty page), and never takes such a page for the end. Each page
    // is older than the last, so this stops at the end or at a failure.
    if (records.isEmpty() && !list.isEmpty() && group_) {
        if (const int refused = group_->getHistory(&list.last().raw, kPageSize))
            emit requestFailed(refused);
        return;
    }
    for (ChatMessage& record : records) {
        if (record.linkType != 0)
            linkPreviewer_->request(record);
        messages_->insertAtTop(std::move(record));
    }
    emit pageShown(records.size());
}

void HistoryPager::lookUpReplies(const QList<im_sdk::Message>& list)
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

// The page on its way is the gap's last: it still lands in the gap (every
// request of the library is answered or fails within its request time-out),
// whereas closing now would let it come as older history, at the top.
void HistoryPager::gapTimedOut()
{
    gap_.timeRanOut();
    if (gapPageOut_)
        gapTimedOut_ = true;
    else
        closeGap();
}

void HistoryPager::closeGap()
{
    gapTimer_->stop();
    gapPageOut_ = false;
    gapTimedOut_ = false;
    gapPageLost_ = false;
    gapAnchor_ = im_sdk::Message();
    const bool cutShort = gap_.cutShort();
    const quint64 newestBefore = gap_.lastSeq();
    const QList<im_sdk::Message> missed = gap_.finish();
    if (!missed.isEmpty()) {
        std::deque<ChatMessage> ownRows;
        if (cutShort) {
            historyBelowSeq_ = missed.first().seq;
            ownRows = messages_->takeRows(ownRowsBeyondHistory(historyBelowSeq_));
            messages_->clearRows();
        } else {
            ownRows = messages_->takeRows(ownRowsSentDuringGap(newestBefore));
        }
        showGap(missed, std::move(ownRows));
    }
    if (std::exchange(askedDuringGap_, false))
        request();
}

void HistoryPager::showGap(const QList<im_sdk::Message>& missed, std::deque<ChatMessage> ownRows)
{
    CarriedOwnRows carried(std::move(ownRows), missed);
    for (const im_sdk::Message& msg : missed) {
        showAgain(carried.takeUpTo(msg));
        emit missedMessage(msg);
    }
    showAgain(carried.takeRest());
}

void HistoryPager::showAgain(std::deque<ChatMessage> rows)
{
    for (ChatMessage& row : rows) {
        row.time = messages_->timeText(row.timeStamp, false);
        messages_->appendSoon(std::move(row));
    }
}
