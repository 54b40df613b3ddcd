#include "member_model.h"

MemberModel::MemberModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MemberModel::rowCount(const QModelIndex&) const { return members.size(); }

QVariant MemberModel::data(const QModelIndex& index, int role) const
{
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

void MemberModel::appendMember(const MemberItem& member)
{
    beginInsertRows(QModelIndex(), members.size(), members.size());
    members.append(member);
    endInsertRows();
}

void MemberModel::clearMembers()
{
    if (members.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, members.size() - 1);
    members.clear();
    endRemoveRows();
}

void MemberModel::sortMembers()
{
    QList<MemberItem> sorted;
    for (const MemberItem& m : qAsConst(members)) {
        if (m.adminIdentity == 3) {
            sorted.append(m);
            break;
        }
    }
    for (int role : {2, 1}) {
        for (const MemberItem& m : qAsConst(members)) {
            if (m.adminIdentity == role)
                sorted.append(m);
        }
    }
    clearMembers();
    for (const MemberItem& m : qAsConst(sorted))
        appendMember(m);
}
