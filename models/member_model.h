#pragma once

#include <QAbstractListModel>
#include <QHash>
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

// The member list of a room, or a black list. A room's list is read page by
// page: each page is merged into the rows shown (a member met again, on a
// later page or in a reload, updates its row in place), rows are only ever
// inserted, moved or removed, never reset, so a view keeps its place. The
// rows stay ordered as the owner first, then administrators, then members,
// each in the order they came; anyone else is left out. A member's row is
// found through an index by user id, never by walking the rows.
//
// The view asks for the next page through fetchMore(): the model announces
// it with morePagesWanted() while whoever reads the pages has said that
// there are more (setMorePages).
class MemberModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NickNameRole = 0, UidRole, AvatarRole, AdminIdentityRole, ExpireRole };

    explicit MemberModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The black list: rows in the order given, nothing merged.
    void appendMember(const MemberItem& member);
    void clearMembers();
    // Owner first (only the first one), then administrators, then members,
    // each group in list order; anyone else leaves the list.
    void sortMembers();

    // The member list, read in pages.
    // A reload starts: rows stay, and those no page of it names are
    // removed once it has read the list to its end (endOfList).
    void beginReload();
    // Merges one page: new members are inserted in their role's place,
    // members already shown are updated (and moved when their role changed),
    // members that lost every role are removed.
    void mergePage(const QList<MemberItem>& page);
    // The list was read to its end: rows of members that no page named since
    // the last beginReload are gone from the group.
    void endOfList();
    // Whether the view may ask for a further page now.
    void setMorePages(bool more);

    // The row of the member with this user id, or -1.
    int rowOf(const QString& uid) const;

    // Read it; change it only through the operations above, which keep the
    // index right.
    QList<MemberItem> members;

signals:
    void morePagesWanted();

private:
    void merge(const MemberItem& member);
    int placeFor(int adminIdentity) const;
    void insertAt(int row, const MemberItem& member);
    void removeAt(int row);
    void reindexFrom(int row);

    QHash<QString, int> rowByUid_;
    // The reload in which each shown member was last named by a page.
    QHash<QString, quint32> seenIn_;
    quint32 reload_ = 0;
    int owners_ = 0;
    int admins_ = 0;
    bool morePages_ = false;
};
