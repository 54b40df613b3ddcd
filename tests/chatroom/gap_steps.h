#pragma once

#include "chatroom/chat_room.h"
#include "rich_editor.h"
#include "room_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>
#include <QTest>
#include <imsdk_double.h>

#include <memory>

// Steps the rejoin gap's tests share.
namespace gap_steps {

// The content of someone else's message `id`: the text "m<id>".
inline QJsonArray text(quint64 id)
{
    return QJsonArray{sdk_json::textElem(QStringLiteral("m%1").arg(id))};
}

// The first line of every row, top down.
inline QStringList shownTexts(ChatRoom& room)
{
    QStringList shown;
    for (int row = 0; row < room.messageList()->rowCount(); ++row)
        shown << room.messageList()->messageAt(row).firstLineMsg;
    return shown;
}

// The user sends `words`. The service's answer finds the copy by the
// millisecond it was sent at: the next send waits for the clock to move.
inline bool sendOwn(ChatRoom& room, const QString& words)
{
    Editor writing;
    writing.text(words);
    const bool sent = writing.doc && room.sendMessage(writing.doc) == 0;
    const qint64 done = QDateTime::currentMSecsSinceEpoch();
    return sent && QTest::qWaitFor([done] { return QDateTime::currentMSecsSinceEpoch() > done; });
}

// The IM double answers every send and archive page with success.
inline void answerSendsAndPages()
{
    imsdk_double::setReturnCode(sdk_json::kSendFunction, 0);
    imsdk_double::setReturnCode("TIMMsgGetMsgList", 0);
}

// A fresh room for a gap test, with no call of an earlier test left in the
// IM double and the platform API answering success.
inline std::unique_ptr<ChatRoom> freshGapRoom(RoomFixture& fixture)
{
    imsdk_double::clearCalls();
    answerSendsAndPages();
    fixture.server().reply(R"({"error":0,"msg":"","data":{}})");
    return fixture.freshRoom();
}

} // namespace gap_steps
