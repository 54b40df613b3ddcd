/*
 * Gets one IM signature per crowd member. The cache file is used when it is fresh and complete;
 * otherwise each member logs in to the platform service over TLS and requests a signed user
 * signature. obtain drives this: read checks the file's age and line count, and on a miss fetch
 * shares the members among worker threads through an atomic counter, each thread with its own
 * keep-alive client. A single refusal stops all workers and empties the whole result; a successful
 * fetch is written back to the file.
 */
#include "crowd_signatures.h"

#include "request_signature.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

// The service's signatures live a day; reuse them for most of it.
constexpr int64_t kReuseSeconds = 20 * 3600;
// Each worker thread opens its own client, so this is also the number of concurrent connections to
// the service.
constexpr int kParallelLogins = 4;
constexpr int64_t kFirstUid = 300001;

std::string nonce()
{
    // thread_local gives each worker its own generator, seeded separately, so no thread shares
    // one.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return "load" + std::to_string(random());
}

std::string nowMs()
{
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, sent as the signed timestamp header.
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// data of the reply envelope, or null when the call was refused.
nlohmann::json data(const httplib::Result& reply)
{
    // A missing reply or any status other than 200 counts as a refusal.
    if (!reply || reply->status != 200)
        return nullptr;
    // Parsing with exceptions disabled turns a malformed body into a discarded value, which fails
    // the object check below.
    const nlohmann::json envelope = nlohmann::json::parse(reply->body, nullptr, false);
    // A missing "error" field defaults to -1, so only an explicit 0 is accepted.
    if (!envelope.is_object() || envelope.value("error", -1) != 0)
        return nullptr;
    return envelope["data"];
}

bool fetchOne(httplib::SSLClient& client, int index, const std::string& password, CrowdSignatures::Member* member)
{
    const std::string name = "crowd" + std::to_string(index);
    // Only the password is percent-encoded; the name "crowdN" is letters and digits.
    const nlohmann::json login = data(client.Post("/user/login", "username=" + name + "&password="
                                                  + RequestSignature::percentEncode(password),
                                                  "application/x-www-form-urlencoded"));
    if (!login.is_object() || !login["token"].is_string())
        return false;
    const std::string token = login["token"];
    const std::string timestamp = nowMs(), once = nonce();
    const httplib::Headers headers{
        {"X-Velmo-Timestamp", timestamp},
        {"X-Velmo-Nonce", once},
        {"X-Velmo-Signature", RequestSignature::sign(token, "POST", "/im/usersig", {{"token", token}}, timestamp, once)}};
    const nlohmann::json sig = data(client.Post("/im/usersig", headers, "token=" + RequestSignature::percentEncode(token),
                                                "application/x-www-form-urlencoded"));
    if (!sig.is_object() || !sig["sig"].is_string())
        return false;
    // Crowd index i maps to uid kFirstUid + i - 1, so crowd1 becomes 300001 and crowd3 becomes
    // 300003.
    member->uid = std::to_string(kFirstUid + index - 1);
    member->signature = sig["sig"];
    return true;
}

} // namespace

std::vector<CrowdSignatures::Member> CrowdSignatures::read(const std::string& file, int count)
{
    struct stat info {};
    // If the file is missing or was last written more than kReuseSeconds (20 h) ago, read returns
    // empty, which makes obtain fetch again.
    if (::stat(file.c_str(), &info) != 0 || std::time(nullptr) - info.st_mtime > kReuseSeconds)
        return {};
    std::ifstream in(file);
    std::vector<Member> members;
    Member m;
    // Reads whitespace-separated uid/signature pairs and stops after count; extra lines are
    // ignored.
    while (int(members.size()) < count && in >> m.uid >> m.signature)
        members.push_back(m);
    // A file with fewer than count pairs is treated like no file at all.
    return int(members.size()) == count ? members : std::vector<Member>{};
}

std::vector<CrowdSignatures::Member> CrowdSignatures::fetch(int count, const Service& service, std::string* error)
{
    // Pre-sized so each worker writes only slot i - 1 of the index it claimed, which needs no
    // lock.
    std::vector<Member> members(static_cast<size_t>(count));
    // Indexes start at 1 to match the crowdN names; each next++ hands out a distinct index.
    std::atomic<int> next{1};
    std::atomic<int> failedAt{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kParallelLogins; ++w) {
        workers.emplace_back([&] {
            httplib::SSLClient client(service.host, service.port);
            client.set_ca_cert_path(service.caFile.c_str());
            client.enable_server_certificate_verification(true);
            client.set_keep_alive(true);
            // A worker stops once its claimed index passes count or any worker has recorded a
            // failure. If two workers fail, the later store to failedAt wins.
            for (int i = next++; i <= count && !failedAt; i = next++) {
                if (!fetchOne(client, i, service.password, &members[size_t(i - 1)]))
                    failedAt = i;
            }
        });
    }
    // All workers are joined before failedAt or members is read.
    for (std::thread& worker : workers)
        worker.join();
    if (failedAt) {
        *error = "the platform service refused crowd" + std::to_string(failedAt.load())
            + " (seeded with --crowd? right password?)";
        return {};
    }
    return members;
}

std::vector<CrowdSignatures::Member> CrowdSignatures::obtain(const std::string& file, int count,
                                                             const Service& service, std::string* error)
{
    // A fresh, complete file skips the service entirely.
    std::vector<Member> members = read(file, count);
    if (!members.empty())
        return members;
    members = fetch(count, service, error);
    if (members.empty())
        return members;
    // The file is truncated and restricted to the owner (0600) before the signatures are written
    // into it.
    std::ofstream out(file, std::ios::trunc);
    ::chmod(file.c_str(), 0600);
    for (const Member& m : members)
        out << m.uid << ' ' << m.signature << '\n';
    return members;
}
