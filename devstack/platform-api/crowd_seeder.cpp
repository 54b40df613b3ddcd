#include "crowd_seeder.h"

#include "api_store.h"
#include "crypto.h"
#include "ejabberd_moderation.h"
#include "seeder.h"

#include <QFile>

#include <spdlog/spdlog.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Thousands of logins in a row must not cost the service seconds of key
// stretching each: crowd accounts are load-test accounts of a local stack.
constexpr int kCrowdHashIterations = 1000;
} // namespace

CrowdSeeder::CrowdSeeder(ApiStore& store, QString stateDir)
    : store_(store)
    , stateDir_(std::move(stateDir))
{
}

std::string CrowdSeeder::password()
{
    const QString path = stateDir_ + "/crowd-password";
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray text = existing.readAll().trimmed();
        if (!text.isEmpty())
            return text.toStdString();
    }
    const std::string fresh = Crypto::base64UrlEncode(Crypto::randomBytes(12));
    return Seeder::writePrivateFile(path, QByteArray::fromStdString(fresh + "\n")) ? fresh : std::string();
}

void CrowdSeeder::addUsers(int count, const std::string& passwordHash)
{
    // One transaction: row by row, every insert would wait for its own sync.
    store_.exclusively("crowd", [&] {
        for (int i = 1; i <= count; ++i) {
            ApiStore::User user;
            user.uid = kFirstUid + i - 1;
            user.name = "crowd" + std::to_string(i);
            user.nickname = "观众" + std::to_string(i);
            user.avatar = "/www/img/avatar3.png";
            user.passwordHash = passwordHash;
            user.hasPhone = true;
            store_.upsertUser(user);
        }
    });
}

int CrowdSeeder::provisioned() const
{
    QFile file(stateDir_ + "/crowd-provisioned");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

bool CrowdSeeder::provision(const std::string& groupId, int from, int count, const ImFactory& im)
{
    std::atomic<int> next{from};
    std::atomic<bool> refused{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kImCallsInParallel; ++w) {
        workers.emplace_back([&] {
            const std::unique_ptr<EjabberdModeration> client = im();
            for (int i = next++; client && i <= count && !refused; i = next++) {
                const std::string uid = std::to_string(kFirstUid + i - 1);
                if (!client->setRole(groupId, uid, ImModeration::Role::Member)) {
                    spdlog::error("crowd: the IM server refused member {} in {}", uid, groupId);
                    refused = true;
                }
            }
            if (!client)
                refused = true;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return !refused;
}

bool CrowdSeeder::run(const std::string& groupId, int count, const ImFactory& im)
{
    const std::string secret = password();
    if (secret.empty()) {
        spdlog::error("crowd: cannot write {}/crowd-password", stateDir_.toStdString());
        return false;
    }
    // Without a role row a user is a plain member of every group.
    // One hash for all: the salt is shared, which only matters for real users.
    addUsers(count, Crypto::hashPassword(secret, kCrowdHashIterations));
    const int done = provisioned();
    if (done < count && !provision(groupId, done + 1, count, im))
        return false;
    return done >= count
        || Seeder::writePrivateFile(stateDir_ + "/crowd-provisioned", QByteArray::number(count) + "\n");
}
