#pragma once

#include "chatroom/draft_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class FaceImageParser;
class QTextDocument;
class QTextImageFormat;

// What the user is writing in one group's editor, kept for the user who is
// logged in (the owner) until it is sent: text, emoticons, pictures and the
// reply being written.
//
// The editor reports each change (edited); the draft is written a moment
// later, and at once by flush(). Emoticons are kept as their "[name]"
// tokens; pictures from files are copied into the draft's own folder, so
// that they outlive temporary files, and only copies found there come back:
// a draft can bring back no file the editor did not hold. Web pictures come
// back only as http(s) addresses, which are sent as addresses, never
// uploaded.
class GroupDraft : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString owner READ owner NOTIFY ownerChanged)
public:
    static constexpr int kWriteDelayMs = 400;

    GroupDraft(const QString& groupId, FaceImageParser* faces, QObject* parent = nullptr,
               const QString& baseFolder = DraftStore::defaultBaseFolder());
    ~GroupDraft() override;

    QString owner() const { return owner_; }
    // The logged-in user's id; a new owner drops what was pending for the
    // previous one unwritten.
    void setOwner(const QString& userId);

    // The editor changed: written kWriteDelayMs later. `reply` holds "name",
    // "content", "msgId", "uid" and "msgSeq" of the message replied to, or
    // nothing.
    Q_INVOKABLE void edited(QQuickTextDocument* doc, const QVariantMap& reply);
    // Writes a pending change now.
    Q_INVOKABLE void flush();
    // {"html": the editor's rich text, "reply": the reply map}, or an empty
    // map when the owner has no draft for this group.
    Q_INVOKABLE QVariantMap restore() const;
    // The draft was sent: forget it.
    Q_INVOKABLE void discard();

    // Writes `doc` at once; an empty document without a reply removes the draft.
    bool save(const QTextDocument& doc, const QVariantMap& reply);

signals:
    void ownerChanged();

private:
    QJsonArray encodeBlocks(const QTextDocument& doc, const QString& pictureFolder,
                            QStringList& keptPictures) const;
    QJsonObject encodeImage(const QTextImageFormat& format, const QString& pictureFolder,
                            QStringList& keptPictures) const;
    QString decodeBlocks(const QJsonArray& blocks, const QString& pictureFolder) const;
    QString decodeImage(const QJsonObject& part, const QString& pictureFolder) const;
    static void removeUnkeptPictures(const QString& pictureFolder, const QStringList& keptPictures);

    QString groupId_;
    FaceImageParser* faces_;
    DraftStore store_;
    QString owner_;
    QPointer<QQuickTextDocument> pendingDoc_;
    QVariantMap pendingReply_;
    QTimer writeTimer_;
};
