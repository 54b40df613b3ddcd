#pragma once

#include "models/chat_message.h"
#include "chatroom/link_classifier.h"
#include "im/message.h"

#include <QStringList>

class FaceImageParser;
class UserInfo;

// Turns an IM message into the record the message view shows: text made
// safe for rich-text display with emoticons as images and platform links as
// anchors, pictures as parts, a one-line summary and the single link's kind.
// Group tips about the current user update their standing on the way.
class MessageConverter {
public:
    MessageConverter(FaceImageParser* faces, UserInfo* userInfo);

    // False when the message has nothing to show.
    bool convert(const im_sdk::Message& message, ChatMessage& out);

    // The text part of a received text: HTML-escaped first, so that nothing
    // the sender typed is read as markup, then emoticon images and platform
    // link anchors. The anchored links are appended to `links`;
    // `copyContent` gets the text without anchors.
    QString richText(const QString& text, QString* copyContent, QStringList& links);

    static QString anchor(const QString& link);

private:
    QString shownText(const QString& text);
    void applyGroupTips(const im_sdk::GroupTipsElem& tips);
    void classifyLink(const QString& link, ChatMessage& out);
    const LinkClassifier& classifier();

    FaceImageParser* faces_;
    UserInfo* userInfo_;
    LinkClassifier classifier_;
};
