/*
 * Keeps a room's member rows ordered as owner, then administrators, then members. rowByUid_ maps
 * each uid to its row. owners_ and admins_ count the first two groups, so placeFor finds a role's
 * insertion point without scanning. Every insert or removal renumbers the index from the changed
 * row downward. Reloads are tracked by a generation counter: beginReload bumps reload_, merge
 * stamps each member it keeps with that value in seenIn_, and endOfList removes rows with an older
 * stamp or none. The black-list path uses appendMember and clearMembers directly and stamps
 * nothing.
 */
#include "models/member_model.h"

#include "models/window_kinds.h"

namespace {

constexpr int kOwner = MemberRole::Owner;
constexpr int kAdministrator = MemberRole::Admin;
constexpr int kMember = MemberRole::Member;

bool listed(int adminIdentity)
{
    // merge drops members whose role is anything but these three.
    return adminIdentity == kOwner || adminIdentity == kAdministrator || adminIdentity == kMember;
}

} // namespace

MemberModel::MemberModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// A flat list: rows have no children of their own.
int MemberModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : members.size(); }

QVariant MemberModel::data(const QModelIndex& index, int role) const
{
    // A row out of range gives an empty QVariant.
    if (index.row() < 0 || index.row() >= members.size())
        return QVariant();
    const MemberItem& m = members.at(index.row());
    switch (role) {
    case NickNameRole: return m.nickName;
    case UidRole: return m.uid;
    case AvatarRole: return m.avatar;
    case AdminIdentityRole: return int(m.adminIdentity);
    case ExpireRole: return int(m.expire);
    default: return QVariant();
    }
}

QHash<int, QByteArray> MemberModel::roleNames() const
{
    return {{NickNameRole, "_Role_NickName"},
            {UidRole, "_Role_Uid"},
            {AvatarRole, "_Role_Avatar"},
            {AdminIdentityRole, "_Role_AdminIdentity"},
            {ExpireRole, "_Role_Expire"}};
}

bool MemberModel::canFetchMore(const QModelIndex& parent) const
{
    // Only the root may fetch, and only while setMorePages has allowed it and no page is in
    // flight.
    return !parent.isValid() && morePages_;
}

void MemberModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // One page at a time: the view asks again once the page is in.
    morePages_ = false;
    // Whoever loads the page must call setMorePages(true) again before the view can ask for
    // another.
    emit morePagesWanted();
}

void MemberModel::setMorePages(bool more) { morePages_ = more; }

void MemberModel::appendMember(const MemberItem& member)
{
    beginInsertRows(QModelIndex(), members.size(), members.size());
    members.append(member);
    rowByUid_.insert(member.uid, members.size() - 1);
    // A bool adds as 0 or 1, which keeps the role counts in step with the rows.
    owners_ += member.adminIdentity == kOwner;
    admins_ += member.adminIdentity == kAdministrator;
    endInsertRows();
}

void MemberModel::clearMembers()
{
    // Cleared even when there are no rows, so no page is requested until setMorePages allows it
    // again.
    morePages_ = false;
    if (members.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, members.size() - 1);
    members.clear();
    rowByUid_.clear();
    seenIn_.clear();
    owners_ = 0;
    admins_ = 0;
    endRemoveRows();
}

void MemberModel::sortMembers()
{
    QList<MemberItem> sorted;
    for (const MemberItem& m : qAsConst(members)) {
        // Only the first owner met is kept. Later owners, and members of unlisted roles, drop out
        // of the sorted list.
        if (m.adminIdentity == kOwner) {
            sorted.append(m);
            break;
        }
    }
    for (int role : {kAdministrator, kMember}) {
        for (const MemberItem& m : qAsConst(members)) {
            if (m.adminIdentity == role)
                sorted.append(m);
        }
    }
    // Rebuilt through clearMembers and appendMember. The view sees every row removed and then
    // reinserted, and all reload stamps are dropped.
    clearMembers();
    for (const MemberItem& m : qAsConst(sorted))
        appendMember(m);
}

int MemberModel::rowOf(const QString& uid) const { return rowByUid_.value(uid, -1); }

// Only bumps the counter. Rows stay, and merge stamps each member named from now on with the new
// value.
void MemberModel::beginReload() { ++reload_; }

void MemberModel::mergePage(const QList<MemberItem>& page)
{
    for (const MemberItem& member : page)
        merge(member);
}

void MemberModel::merge(const MemberItem& member)
{
    const int row = rowOf(member.uid);
    // Same role: the row is updated in place and keeps its position. Only a role change moves a
    // member.
    if (row >= 0 && members.at(row).adminIdentity == member.adminIdentity) {
        seenIn_.insert(member.uid, reload_);
        members[row] = member;
        emit dataChanged(index(row), index(row));
        return;
    }
    // A new member, or one whose role changed: its place is its role's.
    if (row >= 0) {
        // The old stamp leaves with the row. The member is stamped again below only if it gets a
        // new row.
        seenIn_.remove(member.uid);
        removeAt(row);
    }
    if (!listed(member.adminIdentity))
        return;
    // Only one owner is shown, the first one met.
    if (member.adminIdentity == kOwner && owners_ > 0)
        return;
    // Stamped only when a row is inserted, so an unlisted member or a second owner leaves no stamp
    // behind.
    seenIn_.insert(member.uid, reload_);
    // Example: with one owner and two administrators, a new administrator goes to row 3, a new
    // member to the end, and a new owner to row 0.
    insertAt(placeFor(member.adminIdentity), member);
}

void MemberModel::endOfList()
{
    // Walked from the end, so that the rows still to look at keep their numbers.
    int row = members.size() - 1;
    int firstRemoved = -1;
    while (row >= 0) {
        // A row stamped with the current reload was named by some page and stays.
        if (seenIn_.value(members.at(row).uid) == reload_) {
            --row;
            continue;
        }
        int first = row;
        // Extends the run upward over adjacent stale rows, so each run leaves in one removal. With
        // rows 4 to 6 stale and row 3 current, rows 4 to 6 go together.
        while (first > 0 && seenIn_.value(members.at(first - 1).uid) != reload_)
            --first;
        beginRemoveRows(QModelIndex(), first, row);
        // Taken from the bottom of the run, so the indices still to take stay valid.
        for (int r = row; r >= first; --r) {
            const MemberItem gone = members.takeAt(r);
            rowByUid_.remove(gone.uid);
            seenIn_.remove(gone.uid);
            owners_ -= gone.adminIdentity == kOwner;
            admins_ -= gone.adminIdentity == kAdministrator;
        }
        endRemoveRows();
        // Runs are found bottom-up, so the last one recorded is the topmost.
        firstRemoved = first;
        row = first - 1;
    }
    // One renumbering from the topmost removed row covers every run below it.
    if (firstRemoved >= 0)
        reindexFrom(firstRemoved);
}

int MemberModel::placeFor(int adminIdentity) const
{
    switch (adminIdentity) {
    case kOwner: return 0;
    // An administrator goes after the owner and the existing administrators, at row owners_ +
    // admins_.
    case kAdministrator: return owners_ + admins_;
    // Members, and any role not handled above, go at the end.
    default: return members.size();
    }
}

void MemberModel::insertAt(int row, const MemberItem& member)
{
    beginInsertRows(QModelIndex(), row, row);
    members.insert(row, member);
    owners_ += member.adminIdentity == kOwner;
    admins_ += member.adminIdentity == kAdministrator;
    // Members come last, so most inserts renumber nothing.
    reindexFrom(row);
    endInsertRows();
}

void MemberModel::removeAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    const MemberItem gone = members.takeAt(row);
    rowByUid_.remove(gone.uid);
    owners_ -= gone.adminIdentity == kOwner;
    admins_ -= gone.adminIdentity == kAdministrator;
    // Every row below the removed one moved up by one, so their index entries are rewritten.
    reindexFrom(row);
    endRemoveRows();
}

void MemberModel::reindexFrom(int row)
{
    // Rewrites the uid of every row from `row` to the end. Entries above `row` are still right.
    for (int r = row; r < members.size(); ++r)
        rowByUid_.insert(members.at(r).uid, r);
}
