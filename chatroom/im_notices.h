#pragma once

#include <QCoreApplication>
#include <QString>

// What the user is told of the IM library's results in a room's window
// (through ChatRoom::showErrorMsg). An empty text means nothing is shown.
class ImNotices {
    Q_DECLARE_TR_FUNCTIONS(ImNotices)

public:
    // A send of the user's completed with `sendCode`; a mute is not told
    // here: the room reads the mute's time instead.
    static QString ofSendResult(int sendCode);
    // A send the group's pace refused (slow mode, flood shield); waitSeconds
    // until the user may send again. Empty for any other result.
    static QString ofPaceRefusal(int sendCode, int waitSeconds);
    // The connection's state changed to `status`.
    static QString ofNetworkStatus(int status);
    // Taking back a message failed with `code`.
    static QString ofRevokeFailure(int code);
};
