#pragma once

#include <string>

class ApiStore;
class EjabberdModeration;

// Makes the IM server hold what the database says: one room per group (title,
// description, the first pinned notice as subject), every user's affiliation
// in every group (owner, admin, member; none while muted), and a profile
// vCard per user. Safe to run again: each step sets, never adds.
class ImProvisioner {
public:
    // publicUrl turns the stored avatar paths into the URLs the service serves.
    ImProvisioner(ApiStore& store, EjabberdModeration& im, std::string publicUrl);

    // False at the first step the IM server refused; the log names it.
    bool run(int64_t nowSeconds);

private:
    bool provisionGroup(const std::string& groupId, int64_t nowSeconds);
    std::string absolute(const std::string& path) const;

    ApiStore& store_;
    EjabberdModeration& im_;
    std::string publicUrl_;
};
