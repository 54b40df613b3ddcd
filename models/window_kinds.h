#pragma once

#include "im/message.h"

#include <QObject>

// The kinds the chat window names by number on both sides of the QML line:
// each an enum here, made known to QML once (registerWindowKindsForQml) and
// read there by name (SendState.Failed, MemberRole.Owner, ...). The numbers
// are what the IM service, the platform service and the analytics reports
// carry, so they stay as they are.

// Where an own message's send stands, as a row's "_Role_MsgStatus" gives it:
// the IM library's message status.
namespace SendState {
Q_NAMESPACE
enum State {
    Sending = im_sdk::Message::StatusSending,
    Sent = im_sdk::Message::StatusSent,
    Failed = im_sdk::Message::StatusFailed,
    Revoked = im_sdk::Message::StatusRevoked,
};
Q_ENUM_NS(State)
} // namespace SendState

// A group member's standing, as the IM service stamps it on messages
// ("admin_identity") and the member list gives it; None while unknown.
namespace MemberRole {
Q_NAMESPACE
enum Role {
    None = 0,
    Member = 1,
    Admin = 2,
    Owner = 3,
};
Q_ENUM_NS(Role)
} // namespace MemberRole

// Which context menu opens: on a member of the member list, on a
// black-listed user, on a message, or on a message's sender (its avatar).
namespace MenuKind {
Q_NAMESPACE
enum Kind {
    Member = 0,
    BlackListed = 2,
    Message = 3,
    Sender = 4,
};
Q_ENUM_NS(Kind)
} // namespace MenuKind

// What the notice dialog asks to confirm or tells.
namespace NoticeKind {
Q_NAMESPACE
enum Kind {
    Recall = 0,
    AddToBlackList = 1,
    Report = 2,
    RemoveFromBlackList = 3,
    RemoveAdmin = 4,
    MakeAdmin = 5,
    LoggedOut = 6,
    LoggedInElsewhere = 7,
};
Q_ENUM_NS(Kind)
} // namespace NoticeKind

// The title bar's buttons, as the analytics report of a click names them.
namespace TopButton {
Q_NAMESPACE
enum Button {
    Refresh = 1,
    Pin = 2,
    Minimize = 3,
    Close = 4,
};
Q_ENUM_NS(Button)
} // namespace TopButton

// Why the group's basic information is asked for; the reply carries it back
// as "pointType", and only a window being shown is reported to analytics.
namespace BasicInfoReason {
Q_NAMESPACE
enum Reason {
    MembersChanged = 0,
    WindowShown = 1,
};
Q_ENUM_NS(Reason)
} // namespace BasicInfoReason

// The context menu's and the notice dialog's entries, as the analytics
// report of a click names them.
namespace MenuClick {
Q_NAMESPACE
enum Click {
    Copy = 1,
    Reply = 2,
    Recall = 3,
    Report = 4,
    AddToBlackList = 5,
    RemoveFromBlackList = 6,
    MakeAdmin = 7,
    RemoveAdmin = 8,
};
Q_ENUM_NS(Click)
} // namespace MenuClick

// What an owner asks of the platform service for a member
// (requestSetAdmin's "type").
namespace AdminChange {
Q_NAMESPACE
enum Change {
    Grant = 1,
    Revoke = 2,
};
Q_ENUM_NS(Change)
} // namespace AdminChange

// How far a black-listing reaches (requestSetBlack's "isGlobe"): the window
// only ever black-lists within its group; the platform-wide list is not ours.
namespace BlackListReach {
Q_NAMESPACE
enum Reach {
    Group = 0,
    PlatformWide = 1,
};
Q_ENUM_NS(Reach)
} // namespace BlackListReach

// How long the window waits, in milliseconds, where C++ and QML must agree.
namespace WindowDelay {
Q_NAMESPACE
enum Delay {
    // Longer than the desktop takes to report that a window lost the
    // keyboard (X11 waits 400 ms to see whether another window of ours takes
    // it), with room for a busy machine: a message or mention arriving in
    // that moment counts as unseen once the loss is reported.
    FocusSettleMs = 1000,
};
Q_ENUM_NS(Delay)
} // namespace WindowDelay

// Makes these kinds and the message part kinds known to QML in module
// "Velmo" 1.0, each under its namespace's name.
void registerWindowKindsForQml();
