#pragma once

#include "im/message_elem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

class FaceImageParser;
class QTextDocument;

// Turns the input area's rich-text document into the elements of one IM
// message under the sending rules: emoticons become their "[name]" tokens,
// pictures image elements (local files) or custom elements (web addresses),
// each text block its own text element; at most ten pictures, only platform
// links, local pictures only when they read as pictures (LocalPicture),
// nothing blank.
class MessageComposer {
    Q_DECLARE_TR_FUNCTIONS(MessageComposer)

public:
    static constexpr int kMaxPictures = 10;

    explicit MessageComposer(FaceImageParser* faces);

    // False when the document is refused; error() then holds the text to
    // show and elems() is empty.
    bool compose(const QTextDocument& doc);

    const QList<im_sdk::MessageElem>& elems() const { return elems_; }
    int imageCount() const { return imageCount_; }
    QString error() const { return error_; }

    // The local path of a "file:///" address; empty for anything else.
    static QString localPathOf(const QString& fileUrl);

private:
    // An emoticon joins the text; a picture ends the text before it.
    bool addFragmentImage(QString source, QString& blockText);
    bool addImage(const QString& source);
    bool flush(QString& blockText);
    bool refuse(const QString& error);

    FaceImageParser* faces_;
    QList<im_sdk::MessageElem> elems_;
    int imageCount_ = 0;
    QString error_;
};
