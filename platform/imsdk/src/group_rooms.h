#pragma once

#include "group_roster.h"
#include "im_session.h"
#include "room_archive.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class IqChannel;
class ProfileCache;
class QTimer;
class ServiceDiscovery;

// One group as this session knows it.
struct GroupRoom
{
    QString id;
    bool joined = false;
    bool wanted = false; // rejoin after a reconnect
    QString hello;
    ImSession::Completion joinDone;
    QTimer* joinTimer = nullptr;
    QTimer* rejoinTimer = nullptr; // runs while a rejoin after a reconnect waits for its answer
    QString subject;
    qint64 joinTime = 0;
    struct Occupant
    {
        QString affiliation, role;
        qint64 since = 0;
    };
    QMap<QString, Occupant> occupants;
    RoomArchive archive;

    // Where live delivery stands, so that what a rejoin missed is read from
    // the archive (RoomCatchUp) and nothing is delivered twice.
    bool everJoined = false;
    quint64 newestSeen = 0;    // archive id of the newest message delivered or settled
    bool newestKnown = false;  // newestSeen is the room's newest at some moment, not a guess
    bool catchingUp = false;   // live messages wait in heldLive meanwhile
    int catchUpRun = 0;        // the running (or last) catch-up; stale answers name an older one
    bool catchUpAgain = false; // another catch-up is wanted once this one ends
    QList<QDomElement> heldLive;

    // The group's info as last read while in the room, its figures (online
    // number, members, owner, group-wide mute) kept current by the room's
    // own notices; read again from the server once it is older than a
    // refresh, or the room or the connection was left meanwhile.
    QJsonObject info;
    QElapsedTimer infoAge;
};

// The groups of the session: joining and leaving (MUC, XEP-0045), who is
// present, the group's public info and its member list with roles and mutes.
// Members on any client count alike: presence is the room's, and the member
// list is the server's.
class GroupRooms
{
public:
    GroupRooms(ImSession& session, IqChannel& iq, ServiceDiscovery& services, ProfileCache& profiles);

    std::shared_ptr<GroupRoom> room(const QString& groupId) const { return rooms.value(groupId); }
    // The room, created (not joined) when unknown.
    std::shared_ptr<GroupRoom> ensure(const QString& groupId);
    bool isJoined(const QString& groupId) const;
    // Entered before, out of the room for now, and asking to be let in again.
    bool isRejoining(const QString& groupId) const;

    int join(const QString& groupId, const QString& hello, ImSession::Completion done);
    int quit(const QString& groupId, ImSession::Completion done);
    void getInfo(const QStringList& groupIds, ImSession::Completion done);
    void getMembers(const QJsonObject& param, ImSession::Completion done);

    // A presence from the group service.
    void handlePresence(const QDomElement& presence);
    // A groupchat subject change.
    void setSubject(const QString& groupId, const QString& subject);
    // The room's figures, told unasked (a <figures/> notice from the room).
    void takeFigures(const QString& groupId, const QDomElement& figures);

    // Called when the server confirms a join; rejoined: the room was joined
    // before in this session (after a reconnect or a fresh signature).
    std::function<void(const QString& groupId, bool rejoined)> onJoined;
    // Called when a rejoin after a reconnect is refused (the room is gone,
    // the member was banned; `refused`) or has no answer in time.
    std::function<void(const QString& groupId, int code, bool refused)> onRejoinFailed;
    // Called when the room dropped us while the connection stayed: the room
    // went away with the server node that ran it and started again without
    // us. The room is entered again at once and catches up on the rejoin.
    std::function<void(const QString& groupId)> onRoomLost;

    void rejoinWanted();
    // The room no longer counts us among its occupants (its own word, or a
    // message of ours it refused as from a stranger).
    void roomLost(const QString& groupId);
    void connectionLost();
    void failJoins(int code, const QString& desc);
    void clear();

private:
    using RosterHandler = std::function<void(int code, const QString& desc, const GroupRoster& roster)>;
    void sendJoinPresence(const QString& groupId, const QString& hello);
    void rejoin(GroupRoom& room);
    static void forgetPresence(GroupRoom& room);
    void finishJoin(const QString& groupId, int code, const QString& desc);
    void finishRejoin(const QString& groupId, int code, bool refused);
    // A page of limit members after the cursor (0: from the start), or the members named in only.
    void fetchRoster(const QString& groupId, int after, int limit, const QStringList& only, RosterHandler handler);
    QJsonObject publicInfo(const QString& groupId, const QDomElement& answer) const;
    // The info just read in full, kept while in the room.
    void keepInfo(const QString& groupId, const QJsonObject& info);

    ImSession& session;
    IqChannel& iq;
    ServiceDiscovery& services;
    ProfileCache& profiles;
    QMap<QString, std::shared_ptr<GroupRoom>> rooms;
};
