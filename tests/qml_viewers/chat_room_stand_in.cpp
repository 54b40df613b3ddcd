/*
 * Answers the viewers' image questions from a queue the test fills, and logs every call in one
 * list that QML watches through callsChanged.
 */
#include "chat_room_stand_in.h"

QVariantMap ChatRoomStandIn::imgPreInfo(QString msgId, int imgIndex, int type)
{
    // Stored as [msgId, imgIndex, type]; requestVideoUrl entries go into the same list, starting
    // with their name.
    calls_.append(QVariant(QVariantList{msgId, imgIndex, type}));
    emit callsChanged();
    // An empty queue answers with msgId -1.
    if (answers_.isEmpty())
        return QVariantMap{{"msgId", -1}};
    return answers_.takeFirst().toMap();
}

void ChatRoomStandIn::requestVideoUrl(QString vid)
{
    calls_.append(QVariant(QVariantList{QStringLiteral("requestVideoUrl"), vid}));
    emit callsChanged();
}

void ChatRoomStandIn::queueImgPreInfo(const QVariantMap& answer)
{
    answers_.append(answer);
}

void ChatRoomStandIn::reset()
{
    answers_.clear();
    calls_.clear();
    emit callsChanged();
}
