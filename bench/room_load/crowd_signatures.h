#pragma once

#include <string>
#include <vector>

// The IM signatures of the crowd members (crowd1..crowdN, made by
// `velmo-platform-api --seed DIR --crowd N`), fetched from the platform
// service as the client fetches its own: login with name and password, then
// the signed user-signature request. They are kept in a file (uid and
// signature a line) and reused while younger than a day's lifetime allows.
class CrowdSignatures {
public:
    struct Member {
        std::string uid, signature;
    };

    struct Service {
        std::string host = "127.0.0.1";
        int port = 0;
        std::string caFile, password;
    };

    // Members 1..count from the file when it holds them and is fresh enough,
    // else from the service (then written to the file). Empty on failure;
    // error says why.
    static std::vector<Member> obtain(const std::string& file, int count, const Service& service, std::string* error);

private:
    static std::vector<Member> read(const std::string& file, int count);
    static std::vector<Member> fetch(int count, const Service& service, std::string* error);
};
