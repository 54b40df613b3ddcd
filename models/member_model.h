#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// One row of the member list or of the black list.
struct MemberItem {
    QString nickName;
    QString uid;
    QString avatar;
    qint32 adminIdentity = 0; // 1 member, 2 administrator, 3 owner, 0 no rights
    qint32 expire = 0;        // black-list end in seconds since the epoch, 0 permanent
};

class MemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NickNameRole = 0, UidRole, AvatarRole, AdminIdentityRole, ExpireRole };

    explicit MemberModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void appendMember(const MemberItem& member);
    void clearMembers();
    // Owner first (only the first one), then administrators, then members,
    // each group in list order; anyone else leaves the list.
    void sortMembers();

    QList<MemberItem> members;
};
