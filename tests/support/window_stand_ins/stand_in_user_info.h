#pragma once

#include <QObject>

// The user's standing in the group as the window reads it.
class StandInUserInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(int memberRole MEMBER memberRole_ NOTIFY memberRoleChanged)
    Q_PROPERTY(int shutupTime MEMBER shutupTime_ NOTIFY shutupTimeChanged)
public:
    using QObject::QObject;

signals:
    void memberRoleChanged();
    void shutupTimeChanged();

private:
    int memberRole_ = 1;
    int shutupTime_ = 0;
};
