#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// Rows as a busy room shows them: mostly short texts, some with emoticons or
// a link, now and then a picture, a reply, a link card, a time label, a
// moderator or an anchor. Pictures are written once into `folder`.
class RowFactory {
public:
    explicit RowFactory(const QString& folder);

    // The n-th row; the same n always gives the same row.
    QVariantMap row(int n) const;

private:
    QString writePicture(const QString& name, int width, int height, const char* colour) const;

    QString folder_;
    QStringList avatars_;
    QString emoticon_;
    QString picture_;
    QString cardImage_;
};
