#pragma once

#include "models/chat_message.h"

#include <QMultiHash>
#include <QString>
#include <QVector>

#include <optional>

// Finds the rows of the message model without walking them. Rows are named
// by a key that stays fixed while rows are added at either end: the model
// maps key to row with one subtraction. Several rows may share an id (local
// copies of own messages carry unique id 0 until the service confirms them).
class MessageIndex {
public:
    void add(const ChatMessage& message, qint64 key);
    void remove(const ChatMessage& message, qint64 key);
    // The row's key changed because a row next to it was removed.
    void rekey(const ChatMessage& message, qint64 from, qint64 to);

    // Smallest key of a row with this unique id, i.e. the topmost such row.
    std::optional<qint64> firstById(quint64 id) const;
    // Keys of every row with this unique id, ascending.
    QVector<qint64> keysById(quint64 id) const;
    // Keys of every row quoting `replyId`, ascending.
    QVector<qint64> keysQuoting(const QString& replyId) const;
    // Largest key of an own row sent with this "time" value, i.e. the
    // bottommost such row.
    std::optional<qint64> lastBySendTime(qint64 sendTime) const;

private:
    template <typename K>
    static void rekeyIn(QMultiHash<K, qint64>& hash, const K& k, qint64 from, qint64 to);

    QMultiHash<quint64, qint64> byId_;
    QMultiHash<QString, qint64> byReply_;
    QMultiHash<qint64, qint64> bySendTime_;
};
