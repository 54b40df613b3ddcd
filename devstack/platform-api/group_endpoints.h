#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ApiServer;
class ApiStore;
class ImModeration;
class ModerationEndpoints;

// The group endpoints: base information, reports, roles, black list,
// recall, mute time and slow mode. Every moderation call is checked against the
// caller's rank in the group (member 1 < administrator 2 < owner 3).
class GroupEndpoints {
public:
    using Guard = std::function<httplib::Server::Handler(httplib::Server::Handler)>;

    GroupEndpoints(ApiServer& server, ApiStore& store, ImModeration& im);
    ~GroupEndpoints();

    void registerRoutes(httplib::Server& server, const Guard& guard);

    struct Caller {
        int64_t uid = 0;
        std::string groupId;
        int role = 1;
    };
    // Authenticates, reads "groupId" and checks that the group exists.
    std::optional<Caller> caller(const httplib::Request& request, httplib::Response& response);
    // Reads "uid" and checks that the user exists.
    std::optional<int64_t> targetUser(const httplib::Request& request, httplib::Response& response);

private:
    // The platform user who wrote the group message msgSeq, read from the IM server.
    std::optional<int64_t> messageSender(const Caller& who, const std::string& msgSeq, httplib::Response& response);

    void baseInfo(const httplib::Request& request, httplib::Response& response);
    void report(const httplib::Request& request, httplib::Response& response);
    void setAdmin(const httplib::Request& request, httplib::Response& response);
    void setBlack(const httplib::Request& request, httplib::Response& response);
    void blackList(const httplib::Request& request, httplib::Response& response);
    void recall(const httplib::Request& request, httplib::Response& response);
    void shutTime(const httplib::Request& request, httplib::Response& response);
    void slowMode(const httplib::Request& request, httplib::Response& response);

    void notify(const std::string& groupId, const std::string& tipJson);

    ApiServer& server_;
    ApiStore& store_;
    ImModeration& im_;
    std::unique_ptr<ModerationEndpoints> moderation_;
};
