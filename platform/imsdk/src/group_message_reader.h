#pragma once

#include "room_archive.h"

#include <QDomElement>
#include <QString>
#include <QStringList>

// What one groupchat message stanza means to the library, read without a
// connection (live copies and archived ones alike, and the stanza fuzzer):
//  - our own messages: the element array in <payload xmlns="urn:velmo:im:0">;
//  - group tips from the service accounts (group_tips.h);
//  - messages of standard clients: a plain <body> becomes a text element,
//    an out-of-band https address (XEP-0066, what clients send after an
//    HTTP upload) a picture;
//  - take-backs: a message retraction (XEP-0424) in either spelling,
//      <apply-to xmlns="urn:xmpp:fasten:0" id="ARCHIVE-ID"><retract xmlns="urn:xmpp:message-retract:0"/></apply-to>
//      <retract xmlns="urn:xmpp:message-retract:1" id="ARCHIVE-ID"/>
//    whose fallback body (XEP-0428) is not shown;
//  - corrections (XEP-0308) and reactions (XEP-0444) are ignored: the row
//    they refer to stays as it was, and they never become rows of their own.
// The sender's role comes from the server's stamp (sender_role.h) only.
// A stanza with any element named under a namespace prefix (<v:retract .../>)
// is ignored whole, as the server refuses it.
struct GroupStanza
{
    enum class Kind { Message, Retraction, Ignored };
    Kind kind = Kind::Ignored;
    ArchivedMessage message; // a message; for a take-back its sender and archive id
    quint64 target = 0;      // the archive id a take-back names
    QString why;             // why a stanza is ignored, for the log; empty when unremarkable
};

class GroupMessageReader
{
public:
    // message: the <message/> element; nick: the sender's nick in the room
    // (empty for the room itself); archiveId: the room's archive id of it;
    // trusted: who may send group tips.
    static GroupStanza read(const QDomElement& message, const QString& groupId, const QString& nick,
                            quint64 archiveId, const QStringList& trusted);

    // The archive id the room stamped on a live message (<stanza-id by=room/>), 0 when none.
    static quint64 archiveIdOf(const QDomElement& message, const QString& roomJid);

private:
    static bool readRetraction(const QDomElement& message, quint64* target, bool* isRetraction);
    static bool readTips(const QDomElement& tips, const QString& groupId, ArchivedMessage& out, QString* why);
    static bool readPlain(const QDomElement& message, ArchivedMessage& out, QString* why);
};
