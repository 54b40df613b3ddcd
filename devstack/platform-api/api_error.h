#pragma once

// Codes of the reply envelope's "error" member. Refusals travel with HTTP
// status 200 so that the client shows "msg" instead of a transport error.
namespace api_error {
constexpr int Ok = 0;
constexpr int BadInput = 1001;
constexpr int TooLarge = 1002;
constexpr int NotFound = 1003;
constexpr int QuotaExceeded = 1004;
constexpr int InvalidToken = 2001;
constexpr int BadSignature = 2002;
constexpr int StaleTimestamp = 2003;
constexpr int Replayed = 2004;
constexpr int LoginFailed = 2005;
constexpr int LoginThrottled = 2006;
constexpr int UnknownGroup = 3001;
constexpr int UnknownUser = 3002;
constexpr int Forbidden = 3003;
constexpr int UnknownItem = 3004;
constexpr int ImFailed = 4001;
constexpr int Internal = 5000;
// Sent with HTTP 503 and Retry-After: too many requests of the kind at once.
constexpr int Busy = 5001;
} // namespace api_error
