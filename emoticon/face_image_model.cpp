/*
 * Holds the emotion panel's rows in a vector and hands each row's path and name to QML under the
 * roles _role_Path and _role_Name. Rows are only appended one at a time or all cleared at once,
 * each change wrapped in the model's notifications.
 */
#include "emoticon/face_image_model.h"

FaceImageModel::FaceImageModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int FaceImageModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows hang only off the invisible root.
    return parent.isValid() ? 0 : items_.size();
}

QVariant FaceImageModel::data(const QModelIndex& index, int role) const
{
    // Rows outside the vector give an empty QVariant instead of reading past its end.
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size())
        return QVariant();
    const FaceItem& item = items_.at(index.row());
    switch (role) {
    case PathRole:
        return item.path;
    case NameRole:
        return item.name;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> FaceImageModel::roleNames() const
{
    return {{PathRole, QByteArrayLiteral("_role_Path")}, {NameRole, QByteArrayLiteral("_role_Name")}};
}

void FaceImageModel::appendFace(const FaceItem& item)
{
    const int row = items_.size();
    beginInsertRows(QModelIndex(), row, row);
    items_.append(item);
    endInsertRows();
}

void FaceImageModel::clearFaces()
{
    // An empty list returns early, since removing rows 0 to -1 is no valid range.
    if (items_.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, items_.size() - 1);
    items_.clear();
    endRemoveRows();
}
