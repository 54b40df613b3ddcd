#pragma once

namespace im_sdk {

// Result codes of the IM library that the program gives a meaning to, as its
// completions report them (a send's `sendCode`, an error's `code`).
enum ResultCode : int {
    ResultOk = 0,
    ResultNotInitialised = 6013, // the library was not set up
    ResultNotLoggedIn = 6014,   // no connection to carry the request
    ResultConnectionLost = 6015, // the connection went down before the answer
    ResultInvalidParam = 6017,  // a request that lacks a field or does not parse
    ResultNotAPicture = 6018,   // an image element's file is not a picture
    ResultOffline = 6019,       // a send while the connection is down
    ResultSignatureRefused = 6206, // the user signature was refused (network code of a reconnect)
    ResultNotMember = 10007,    // the user is not (or no longer) in the group
    ResultMuted = 10017,        // the user is muted in the group
    ResultRevokeTooLate = 10031, // a take-back after the allowed time
    ResultSensitive = 10103,    // the text was refused by the word filter
    ResultSlowMode = 10024,     // sent within the group's slow mode
    ResultFloodLimit = 10025,   // more messages than the group allows in a short time
    ResultRepeatedText = 10026, // the same text as the user's last message, too soon
};

// The network states the IM library's network listener reports.
enum NetworkStatus : int {
    NetworkConnected = 0,
    NetworkDisconnected = 1,
    NetworkConnecting = 2,
    NetworkFailed = 3,
};

} // namespace im_sdk
