/*
 * Stands in for the chat room in the input tests: each invokable the QML calls is logged in the
 * shared CallRecorder, and results come from fields the tests set beforehand. Sending walks the
 * QQuickTextDocument into sentBlocks and sentImages, so tests read what would have been sent. Two
 * owned MemberModels hold the members and the black list; servePages and serveNextPage feed the
 * member list page by page, driven by the model's own requests.
 */
#include "fake_chat_room.h"

#include "call_recorder.h"
#include "fake_face_parser.h"
#include "models/member_model.h"

#include <QQuickTextDocument>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace {

// Replaces the model's rows with the given maps; a missing key reads as an empty string or 0, so a
// row needs only the fields the test checks.
void fill(MemberModel* model, const QVariantList& rows)
{
    model->clearMembers();
    for (const QVariant& row : rows) {
        const QVariantMap m = row.toMap();
        MemberItem item;
        item.nickName = m.value("nickName").toString();
        item.uid = m.value("uid").toString();
        item.avatar = m.value("avatar").toString();
        item.adminIdentity = m.value("adminIdentity").toInt();
        item.expire = m.value("expire").toInt();
        model->appendMember(item);
    }
}

} // namespace

FakeChatRoom::FakeChatRoom(CallRecorder* recorder, FakeFaceParser* parser, QObject* parent)
    : QObject(parent)
    , recorder_(recorder)
    , parser_(parser)
    , memberList_(new MemberModel(this))
    , blackList_(new MemberModel(this))
{
    // Counts every request the view makes, so pagesAsked tells how often it scrolled to the end;
    // the zero-delay timer is bound to this object and is dropped if the room is destroyed first.
    connect(memberList_, &MemberModel::morePagesWanted, this, [this] {
        ++pagesAsked_;
        // As from the IM service: never inside the view's call.
        QTimer::singleShot(0, this, &FakeChatRoom::serveNextPage);
    });
}

// Blocks as their text with images written as [img], and the image sources,
// so that tests see paragraphs and pictures the way the sender walks them.
void FakeChatRoom::readDocument(QQuickTextDocument* doc)
{
    // Cleared first, so a null document or one without a text document leaves both lists empty
    // rather than holding the previous send.
    sentBlocks.clear();
    sentImages.clear();
    if (!doc || !doc->textDocument())
        return;
    for (QTextBlock block = doc->textDocument()->begin(); block.isValid(); block = block.next()) {
        QString text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                for (int i = 0; i < fragment.text().count(QChar::ObjectReplacementCharacter); ++i) {
                    text += QStringLiteral("[img]");
                    sentImages.append(QStringLiteral("%1 %2x%3").arg(image.name())
                                          .arg(image.width()).arg(image.height()));
                }
            } else {
                text += fragment.text();
            }
        }
        sentBlocks.append(text);
    }
}

// Logged with the block list; the int returned is whatever the test put in sendResult.
int FakeChatRoom::sendMessage(QQuickTextDocument* doc)
{
    readDocument(doc);
    recorder_->record("sendMessage", {sentBlocks});
    return sendResult;
}

// The reply form, logged as sendReply with its custom data and the user it addresses.
int FakeChatRoom::sendMessage(QQuickTextDocument* doc, QVariantMap custom_data, QString at_user_id)
{
    readDocument(doc);
    recorder_->record("sendReply", {sentBlocks, custom_data, at_user_id});
    return sendResult;
}

// Logs the path and answers with the fileOutOfSize the test chose, false unless set.
bool FakeChatRoom::isFileOutOfSize(QString filePath)
{
    recorder_->record("isFileOutOfSize", {filePath});
    return fileOutOfSize;
}

void FakeChatRoom::requestMemberInfo() { recorder_->record("requestMemberInfo"); }

void FakeChatRoom::requestReport(QString msgSeq, int reason)
{
    recorder_->record("requestReport", {msgSeq, reason});
}

void FakeChatRoom::requestRecall(QString msgSeq, QString uid, QString msgUniqueId)
{
    recorder_->record("requestRecall", {msgSeq, uid, msgUniqueId});
}

void FakeChatRoom::requestSetAdmin(QString uid, int type)
{
    recorder_->record("requestSetAdmin", {uid, type});
}

void FakeChatRoom::requestSetBlack(QString uid, QString duration, int isGlobe)
{
    recorder_->record("requestSetBlack", {uid, duration, isGlobe});
}

void FakeChatRoom::requestBlackList() { recorder_->record("requestBlackList"); }

void FakeChatRoom::revokeMsg(QString msgUniqueId) { recorder_->record("revokeMsg", {msgUniqueId}); }

void FakeChatRoom::fillMembers(const QVariantList& rows) { fill(memberList_, rows); }

// Example: total 5 and pageSize 2 give m0 (owner, 成员0001), m1 and m2 (administrators), m3, m4; the
// first page m0 and m1 is merged at once, and two further requests bring m2 and m3, then m4.
void FakeChatRoom::servePages(int total, int pageSize)
{
    memberList_->clearMembers();
    roomMembers_.clear();
    for (int i = 0; i < total; ++i) {
        roomMembers_.append({{"uid", QStringLiteral("m%1").arg(i)},
                             {"nickName", QStringLiteral("成员%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                             {"adminIdentity", i == 0 ? 3 : i < 3 ? 2 : 1}});
    }
    pageSize_ = pageSize;
    served_ = 0;
    pagesAsked_ = 0;
    // beginReload precedes the first page so the view treats it as a fresh list; the counters are
    // reset before it so pagesAsked counts only requests made after this call.
    memberList_->beginReload();
    serveNextPage();
}

void FakeChatRoom::serveNextPage()
{
    QList<MemberItem> page;
    // Continues from served_, taking at most pageSize_ rows; with all rows served the page is
    // empty and nothing is added.
    for (; served_ < roomMembers_.size() && page.size() < pageSize_; ++served_) {
        const QVariantMap& m = roomMembers_.at(served_);
        MemberItem item;
        item.uid = m.value("uid").toString();
        item.nickName = m.value("nickName").toString();
        item.adminIdentity = m.value("adminIdentity").toInt();
        page.append(item);
    }
    memberList_->mergePage(page);
    // More pages are announced only while unserved rows remain, which is what makes the view ask
    // again.
    memberList_->setMorePages(served_ < roomMembers_.size());
}

void FakeChatRoom::answerBlackList(const QVariantList& rows)
{
    // The same blackList_ model is refilled and sent on every answer, so a test's earlier rows are
    // replaced, not added to.
    fill(blackList_, rows);
    emit blackListResult(blackList_);
}
