#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class ApiStore;
class EjabberdModeration;

// Adds a crowd of load-test members to one group: users crowd1..crowdN
// (uids from kFirstUid on), members of the group in the database and on the
// IM server, all with one password kept in <stateDir>/crowd-password. They
// let a load generator log thousands of real members in the way the client
// does (login, then the IM signature). Running it again with a larger count
// adds only the missing ones; <stateDir>/crowd-provisioned remembers how
// many the IM server already holds.
class CrowdSeeder {
public:
    static constexpr int64_t kFirstUid = 300001;
    // Each IM call opens its own HTTPS connection: a few run side by side.
    static constexpr int kImCallsInParallel = 4;

    using ImFactory = std::function<std::unique_ptr<EjabberdModeration>()>;

    CrowdSeeder(ApiStore& store, QString stateDir);

    // False when the password file cannot be written or the IM server
    // refused a member; the log says which.
    bool run(const std::string& groupId, int count, const ImFactory& im);

private:
    std::string password();
    void addUsers(int count, const std::string& passwordHash);
    bool provision(const std::string& groupId, int from, int count, const ImFactory& im);
    int provisioned() const;

    ApiStore& store_;
    QString stateDir_;
};
