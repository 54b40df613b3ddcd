#pragma once

#include "room_archive.h"

#include <QString>

#include <functional>

// The stanzas the library writes for a group, readable by every standard
// client as well as by ours:
//  - a message carries its content for our clients in <payload/> and, for
//    everyone else, a <body> with the text (emoticons as their bracketed
//    names), "[image]" and the address of each picture (which also goes into
//    an out-of-band element, XEP-0066), a quote line for a reply and the
//    names of mentioned members;
//  - a take-back is a message retraction (XEP-0424) in both spellings the
//    server understands, with a fallback body (XEP-0428) for clients that
//    know neither.
// QXmpp 1.4 has no types for retractions, fallbacks or our payload, so these
// are written out here.
namespace OutgoingStanzas {

// nameOf: the name a member is shown with (mentions).
using NameOf = std::function<QString(const QString& userId)>;

QString readableBody(const ArchivedMessage& m, const NameOf& nameOf);
QString message(const QString& roomJid, const QString& stanzaId, const ArchivedMessage& m, const QByteArray& payload,
                const NameOf& nameOf);
QString retraction(const QString& roomJid, const QString& stanzaId, quint64 target);

// What the fallback body of our take-backs says.
inline QString retractionFallback() { return QStringLiteral("This message was taken back"); }

} // namespace OutgoingStanzas
