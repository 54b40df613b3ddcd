#pragma once

#include "im/group_member_info.h"

#include <QList>
#include <QObject>

class MemberModel;

namespace im_sdk {
class Group;
}

// The room's member list, read from the IM service a page at a time: the
// first page when the member panel asks for members, each further one when
// the view nears the end of the rows (MemberModel::fetchMore), so that a
// room of thousands shows its first page at once and asks for no more than
// the reader scrolls through.
//
// A reload keeps the rows shown: its pages update them in place, and it
// reads on, one page after the other, until it has covered as many members
// as were shown (then it waits for the view again), so a view scrolled far
// down stays where it is. Rows of members that no page of the reload named
// are removed once the list has been read to its end.
//
// One page is on its way at a time. A reload asked for meanwhile starts
// when that page is in (the page itself is dropped: it belongs to the read
// before). The room hands over its current group handle (or none).
class MemberPager : public QObject {
    Q_OBJECT
public:
    MemberPager(MemberModel* members, QObject* parent = nullptr);

    // A new handle (or none): a page asked of the old one never comes.
    void setGroup(im_sdk::Group* group);

    void reload();
    void takePage(const QList<im_sdk::GroupMemberInfo>& list, int nextSeq);
    // The page on its way failed; the view may ask for it again.
    void takeFailure();

private:
    void askNext();
    void ask(qint64 seq);

    MemberModel* members_;
    im_sdk::Group* group_ = nullptr;
    qint64 nextSeq_ = 0;
    bool pageOut_ = false;
    bool reloadWaiting_ = false;
    // Members the reload reads without waiting for the view, and how many
    // its pages named so far.
    int toCover_ = 0;
    int covered_ = 0;
};
