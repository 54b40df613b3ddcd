/*
 * Asks a group handle for member pages one at a time and merges each one into the member model.
 * Flags keep a second page from being asked while one is out, and they defer a reload until the
 * page that is out has been handled.
 */
#include "chatroom/member_pager.h"

#include "im/group.h"
#include "models/member_model.h"
#include "http/picture_source_policy.h"

MemberPager::MemberPager(MemberModel* members, QObject* parent)
    : QObject(parent)
    , members_(members)
{
    connect(members_, &MemberModel::morePagesWanted, this, &MemberPager::askNext);
}

void MemberPager::setGroup(im_sdk::Group* group)
{
    group_ = group;
    // A page asked of the old handle never comes, so the flag is cleared here, and a reload that
    // was waiting for it starts now.
    pageOut_ = false;
    if (reloadWaiting_)
        reload();
}

void MemberPager::reload()
{
    if (pageOut_) {
        reloadWaiting_ = true;
        return;
    }
    reloadWaiting_ = false;
    members_->beginReload();
    // With 150 rows shown and pages of 50, the reload reads three pages before it waits for the
    // view.
    toCover_ = members_->rowCount();
    covered_ = 0;
    ask(0);
}

void MemberPager::takePage(const QList<im_sdk::GroupMemberInfo>& list, int nextSeq)
{
    pageOut_ = false;
    // This page belongs to the read before the reload and is dropped.
    if (reloadWaiting_) {
        reload();
        return;
    }
    QList<MemberItem> page;
    page.reserve(list.size());
    for (const im_sdk::GroupMemberInfo& info : list) {
        MemberItem item;
        item.uid = info.identifier;
        item.nickName = info.nickName;
        item.avatar = PictureSourcePolicy::shownAddress(info.faceUrl);
        item.adminIdentity = info.memberRole;
        page.append(item);
    }
    members_->mergePage(page);
    covered_ += list.size();
    nextSeq_ = nextSeq;
    if (nextSeq_ <= 0) {
        members_->endOfList();
        members_->setMorePages(false);
        return;
    }
    // An empty page before the end would have the view ask for ever.
    if (covered_ < toCover_ && !list.isEmpty()) {
        ask(nextSeq_);
        return;
    }
    members_->setMorePages(!list.isEmpty());
}

void MemberPager::takeFailure()
{
    pageOut_ = false;
    if (reloadWaiting_) {
        reload();
        return;
    }
    members_->setMorePages(nextSeq_ > 0);
}

void MemberPager::askNext()
{
    if (!pageOut_ && nextSeq_ > 0)
        ask(nextSeq_);
}

void MemberPager::ask(qint64 seq)
{
    // Cleared while a page is out, so the view stops asking. With no group, nothing is asked and
    // pageOut_ stays false.
    members_->setMorePages(false);
    if (!group_)
        return;
    pageOut_ = true;
    group_->getMemberList(seq);
}
