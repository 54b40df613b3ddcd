#pragma once

#include "emoticon/face_item.h"

#include <QAbstractListModel>
#include <QVector>

// List model of the emotion panel: the emoticons of one package, or one tab
// per package.
class FaceImageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = 0, NameRole = 1 };

    explicit FaceImageModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void appendFace(const FaceItem& item);
    void clearFaces();

private:
    QVector<FaceItem> items_;
};
