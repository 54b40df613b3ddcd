#pragma once

#include <string>

// What a load generator's process needs before it opens thousands of
// member connections.
namespace generator_process {

// Raises the open-file limit to `sockets` plus room for the rest (the soft
// limit up to the hard one, the hard one too where we may): every member
// is a socket, and the default soft limit (1 024) is far too low. Says on
// stderr, naming `program`, when fewer may be open.
void raiseFileLimit(long sockets, const char* program);
// A node killed under a member's write resets its socket: the write then
// fails with EPIPE instead of the signal ending the whole run.
void ignoreBrokenPipes();
// The first line of a file (a password file), empty when unreadable.
std::string firstLine(const std::string& path);

} // namespace generator_process
