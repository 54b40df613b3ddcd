#pragma once

namespace httplib {
struct Request;
}

// Has the kernel acknowledge what the client sent so far at once, rather
// than up to 40 ms later. Called as each request's headers are in, before
// its body is read: Qt's HTTP client writes a POST's head and body
// separately and, with Nagle's algorithm on, holds the body until the head
// is acknowledged; on a connection the kernel treats as interactive (after
// the first reply), the acknowledgement would wait for the delayed-ACK timer.
// The setting lasts only until the next acknowledgement, hence every request.
void acknowledgeAtOnce(const httplib::Request& request);
