/*
 * Writes and reads the moderation_log table through ApiStore's parameterized execute. record
 * appends one row with the action stored by its text name. page reads one group's rows newest
 * first, using id as the cursor so that pages join without gaps.
 */
#include "moderation_log.h"

#include "api_store.h"

#include <QSqlQuery>
#include <QVariant>

#include <limits>

// "unknown" is returned only for a value outside the enumerators, such as a cast integer.
const char* ModerationLog::actionName(Action action)
{
    switch (action) {
    case Action::Mute: return "mute";
    case Action::Unmute: return "unmute";
    case Action::TakeBack: return "takeback";
    case Action::CleanUp: return "cleanup";
    case Action::RoleChange: return "role";
    case Action::SlowMode: return "slowmode";
    }
    return "unknown";
}

ModerationLog::ModerationLog(ApiStore& store)
    : store_(store)
{
}

void ModerationLog::record(const std::string& groupId, int64_t actor, int64_t target, Action action,
                           const std::string& detailJson, int64_t atSeconds)
{
    store_.execute("INSERT INTO moderation_log (group_id, actor, target, action, detail, at) VALUES (?, ?, ?, ?, ?, ?)",
                   {QString::fromStdString(groupId), qint64(actor), qint64(target), QString(actionName(action)),
                    QString::fromStdString(detailJson), qint64(atSeconds)});
}

std::vector<ModerationLog::Entry> ModerationLog::page(const std::string& groupId, int64_t beforeId, int limit)
{
    // A beforeId of 0 or below becomes the largest qint64, so "id < ?" admits every row.
    const qint64 before = beforeId > 0 ? beforeId : std::numeric_limits<qint64>::max();
    // For example, before 500 and limit 21 return up to 21 rows with ids from 499 downward.
    QSqlQuery query = store_.execute(
        "SELECT id, actor, target, action, detail, at FROM moderation_log WHERE group_id = ? AND id < ? "
        "ORDER BY id DESC LIMIT ?",
        {QString::fromStdString(groupId), before, limit});
    std::vector<Entry> entries;
    while (query.next()) {
        Entry entry;
        entry.id = query.value(0).toLongLong();
        entry.groupId = groupId;
        entry.actor = query.value(1).toLongLong();
        // A group-wide entry reads back with target 0.
        entry.target = query.value(2).toLongLong();
        entry.action = query.value(3).toString().toStdString();
        entry.detail = query.value(4).toString().toStdString();
        entry.at = query.value(5).toLongLong();
        entries.push_back(entry);
    }
    return entries;
}
