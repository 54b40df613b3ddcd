#include "chatroom/message_converter.h"

#include "emoticon/face_image_parser.h"
#include "chatroom/link_scanner.h"
#include "models/message_part.h"
#include "chatroom/local_picture.h"
#include "http/picture_source_policy.h"
#include "chatroom/user_info.h"
#include "models/window_kinds.h"

#include <velmoclient/api_manager.h>

namespace {

const QString kImageSummary = QStringLiteral("[图片]");

// Tip types of group-tips elements that concern the current user's standing.
const int kTipSetAdmin = 4;
const int kTipCancelAdmin = 5;
const int kTipMemberInfoChange = 7;

// The local copy of the user's own message (status 0: never answered by the
// IM service) shows the file just composed, which the composer has checked
// as a picture; every other picture address reaches the window only as an
// https address.
QString shownPicture(const im_sdk::Message& message, const QString& address)
{
    if (message.isFromSelf && message.status == 0 && LocalPicture::isSendable(LocalPicture::pathOf(address)))
        return address;
    return PictureSourcePolicy::shownAddress(address);
}

} // namespace

MessageConverter::MessageConverter(FaceImageParser* faces, UserInfo* userInfo)
    : faces_(faces)
    , userInfo_(userInfo)
    , classifier_(LinkClassifier::fromEnvironment())
{
}

QString MessageConverter::anchor(const QString& link)
{
    return QStringLiteral("<html><a href='") + link + QStringLiteral("'><font color='#3998ff'>") + link
        + QStringLiteral("</font></a></html>");
}

QString MessageConverter::shownText(const QString& text)
{
    QString html = text.toHtmlEscaped();
    if (faces_)
        faces_->convertFaceText(html);
    // Plain text shows as itself: the row's parts and summary then share the
    // message's one copy instead of holding an equal second one.
    return html == text ? text : html;
}

// Links are looked for in the text as typed, so that an escaped "<" or ">"
// right after an address never becomes part of it; each piece is escaped on
// its own and only platform links get an anchor.
QString MessageConverter::richText(const QString& text, QString* copyContent, QStringList& links)
{
    const QString whole = shownText(text);
    if (copyContent)
        *copyContent = whole;
    const QString domain = LinkScanner::webDomain();
    QString html;
    int done = 0;
    for (const LinkScanner::Match& m : LinkScanner::find(text)) {
        const QString link = text.mid(m.position, m.length);
        if (!LinkScanner::isPlatformLink(link, domain))
            continue;
        html += shownText(text.mid(done, m.position - done));
        html += anchor(link.toHtmlEscaped());
        links.append(link);
        done = m.position + m.length;
    }
    if (done == 0)
        return whole;
    html += shownText(text.mid(done));
    return html;
}

bool MessageConverter::convert(const im_sdk::Message& message, ChatMessage& out)
{
    QVariantList parts;
    QStringList links;
    QString summary;
    int imageCount = 0;
    for (const im_sdk::MessageElem& elem : message.elems) {
        switch (elem.type) {
        case im_sdk::MessageElem::Text: {
            if (summary.isEmpty())
                summary = elem.text;
            QString copy;
            const QString html = richText(elem.text, &copy, links);
            parts.append(MessagePart::text(html, copy));
            break;
        }
        case im_sdk::MessageElem::Image: {
            const QString& original = elem.imageUrls[im_sdk::MessageElem::OriginalUrl];
            if (original.isEmpty())
                break;
            parts.append(MessagePart::picture(shownPicture(message, original),
                                   shownPicture(message, elem.imageUrls[im_sdk::MessageElem::LargeUrl]),
                                   imageCount++));
            if (summary.isEmpty())
                summary = kImageSummary;
            break;
        }
        case im_sdk::MessageElem::Custom:
            parts.append(MessagePart::picture(PictureSourcePolicy::shownAddress(elem.customData),
                                   PictureSourcePolicy::shownAddress(elem.customData), imageCount++));
            if (summary.isEmpty())
                summary = kImageSummary;
            break;
        case im_sdk::MessageElem::GroupTips:
            applyGroupTips(elem.groupTips);
            break;
        default:
            break;
        }
    }
    if (parts.isEmpty())
        return false;

    if (links.size() == 1)
        classifyLink(links.first(), out);
    out.msgStatus = im_sdk::Message::StatusSent;
    out.avatar = PictureSourcePolicy::shownAddress(message.senderProfile.faceUrl);
    out.nickName = message.senderProfile.nickName;
    out.uid = message.senderProfile.identifier;
    out.isSelf = message.isFromSelf;
    out.timeStamp = static_cast<int>(message.serverTime);
    out.msgId = message.msgId;
    out.msgUniqueId = message.uniqueId;
    out.content = std::move(parts);
    out.revokeType = 0;
    // The content lives in the parts: the row keeps the IM message only to
    // hand it back to the library.
    out.imForm = im_sdk::PackedMessage(message);
    out.customData = message.cloudCustom;
    out.atUser = message.atUsers;
    out.imgCount = imageCount;
    out.msgSeq = message.seq;
    out.adminIdentity = message.cloudCustom.value(QStringLiteral("admin_identity")).toInt();
    out.firstLineMsg = summary;
    const auto roomId = message.cloudCustom.constFind(QStringLiteral("room_id"));
    if (roomId != message.cloudCustom.constEnd())
        out.roomId = roomId->toString();
    return true;
}

void MessageConverter::classifyLink(const QString& link, ChatMessage& out)
{
    const LinkClassifier::Result kind = classifier().classify(link);
    out.linkType = static_cast<int>(kind.kind);
    out.link = kind.kind == LinkKind::WebPage ? link : kind.id;
}

// The environment can be reloaded while rooms are open; the patterns follow.
const LinkClassifier& MessageConverter::classifier()
{
    const ApiEnvironment& env = ApiManager::getInstance()->environment();
    if (!classifier_.sameHosts(env.liveRoomHost, env.videoHost))
        classifier_ = LinkClassifier(env.liveRoomHost, env.videoHost);
    return classifier_;
}

void MessageConverter::applyGroupTips(const im_sdk::GroupTipsElem& tips)
{
    if (!userInfo_)
        return;
    const QString self = userInfo_->uid();
    if (self.isEmpty())
        return;
    switch (tips.tipType) {
    case kTipMemberInfoChange:
        for (const im_sdk::MemberChangeInfo& change : tips.memberChanges) {
            if (change.identifier == self)
                userInfo_->setShutupTime(change.shutupTime);
        }
        break;
    case kTipSetAdmin:
        if (tips.userArray.contains(self))
            userInfo_->setMemberRole(MemberRole::Admin);
        break;
    case kTipCancelAdmin:
        if (tips.userArray.contains(self))
            userInfo_->setMemberRole(MemberRole::Member);
        break;
    default:
        break;
    }
}
