#pragma once

#include <QObject>
#include <QString>

// The current user's standing in one chat group. The room writes it from
// the IM service's member information and group tips; the window binds to
// it to decide the moderation menu and whether the user may type.
class UserInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY uidChanged)
    Q_PROPERTY(int joinTime READ joinTime WRITE setJoinTime NOTIFY joinTimeChanged)
    // 0 no rights (not a member), 1 member, 2 administrator, 3 owner.
    Q_PROPERTY(int memberRole READ memberRole WRITE setMemberRole NOTIFY memberRoleChanged)
    // Mute end: 0 not muted, -1 muted without end, else seconds since the epoch.
    Q_PROPERTY(int shutupTime READ shutupTime WRITE setShutupTime NOTIFY shutupTimeChanged)
    Q_PROPERTY(QString nickName READ nickName WRITE setNickName NOTIFY nickNameChanged)
    Q_PROPERTY(QString faceUrl READ faceUrl WRITE setFaceUrl NOTIFY faceUrlChanged)
public:
    explicit UserInfo(QObject* parent = nullptr);

    QString uid() const { return uid_; }
    int joinTime() const { return joinTime_; }
    int memberRole() const { return memberRole_; }
    int shutupTime() const { return shutupTime_; }
    QString nickName() const { return nickName_; }
    QString faceUrl() const { return faceUrl_; }

public slots:
    // Each setter signals only a real change, so repeated refreshes of the
    // same member information do not wake the bindings.
    void setUid(QString uid);
    void setJoinTime(int joinTime);
    void setMemberRole(int memberRole);
    void setShutupTime(int shutupTime);
    void setNickName(QString nickName);
    void setFaceUrl(QString faceUrl);

signals:
    void uidChanged();
    void joinTimeChanged();
    void memberRoleChanged();
    void shutupTimeChanged();
    void nickNameChanged();
    void faceUrlChanged();

private:
    QString uid_;
    int joinTime_ = 0;
    int memberRole_ = 0;
    int shutupTime_ = 0;
    QString nickName_;
    QString faceUrl_;
};
