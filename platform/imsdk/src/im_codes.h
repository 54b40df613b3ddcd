#pragma once

// Result codes of the library beyond TIM_OK. The 10xxx codes are the ones the
// program gives a meaning to; the 6xxx codes describe local failures.
namespace imsdk {

enum Code {
    kOk = 0,
    kErrInvalidParam = 6017,      // a request that does not parse or lacks a field
    kErrNotInitialised = 6013,    // TIMInit has not succeeded
    kErrNotLoggedIn = 6014,       // no session to carry the request
    kErrTimeout = 6012,           // no answer within the request time-out
    kErrConnectionLost = 6015,    // the connection went down before the answer
    kErrConnectFailed = 6016,     // the server could not be reached (TLS, socket)
    kErrNotAPicture = 6018,       // an image element's file does not read as a picture
    kErrSigRefused = 6206,        // the user signature was refused
    kErrOffline = 6019,           // a send to a joined group while the connection is down
    kErrServerBusy = 6020,        // every server turned the login away as busy, for longer than it waits
    kErrNotGroupMember = 10007,   // not in the group
    kErrGroupNotFound = 10010,    // no such group
    kErrAlreadyMember = 10013,    // already joined in this session
    kErrMuted = 10017,            // muted in the group
    kErrRevokeTooLate = 10031,    // take-back after the window
    kErrWordFilter = 10103,       // text refused by the word filter
    kErrSlowMode = 10024,         // sent within the group's slow mode ("message_retry_after")
    kErrFloodLimit = 10025,       // more messages than the group lets a member send in a short time
    kErrRepeatedText = 10026,     // the same text as the member's last message, too soon
    kErrNotAllowed = 10004,       // the server refused the request
};

// Message states of "message_status".
enum MessageStatus { kStatusSending = 1, kStatusSent = 2, kStatusFailed = 3, kStatusRevoked = 6 };

} // namespace imsdk
