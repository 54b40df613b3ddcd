#pragma once

#include "im_moderation.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <utility>

// Records every IM change the service asks for as one line of text, and can
// be told to refuse them to stand in for an unreachable IM server. Its
// archive knows the senders of the messages a test puts there.
class RecordingModeration : public ImModeration {
public:
    bool setRole(const std::string& g, const std::string& u, Role role) override
    {
        return record(QString("role %1 %2 %3").arg(g.c_str(), u.c_str()).arg(static_cast<int>(role)));
    }
    bool setMute(const std::string& g, const std::string& u, int64_t until) override
    {
        return record(QString("mute %1 %2 %3").arg(g.c_str(), u.c_str()).arg(until));
    }
    bool liftMute(const std::string& g, const std::string& u) override
    {
        return record(QString("unmute %1 %2").arg(g.c_str(), u.c_str()));
    }
    bool takeBack(const std::string& g, const std::string& seq, const std::string& sender,
                  const std::string& by) override
    {
        return record(QString("takeback %1 %2 %3 %4").arg(g.c_str(), seq.c_str(), sender.c_str(), by.c_str()));
    }
    bool setSlowMode(const std::string& g, int seconds) override
    {
        return record(QString("slowmode %1 %2").arg(g.c_str()).arg(seconds));
    }
    MessageSender messageSender(const std::string& g, const std::string& seq) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MessageSender sender;
        if (refuse_)
            return sender;
        const auto found = archive_.find({g, seq});
        sender.status = found == archive_.end() ? MessageSender::Status::Unknown : MessageSender::Status::Found;
        if (found != archive_.end())
            sender.userId = found->second;
        return sender;
    }
    bool sendGroupTips(const std::string& g, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tips_ << QString::fromStdString(g);
        return !refuse_;
    }

    void archive(const std::string& groupId, const std::string& msgSeq, const std::string& senderId)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        archive_[{groupId, msgSeq}] = senderId;
    }

    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int tipsCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tips_.size();
    }
    void reset(bool refuse = false)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        tips_.clear();
        refuse_ = refuse;
    }

private:
    bool record(const QString& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_ << call;
        return !refuse_;
    }

    mutable std::mutex mutex_;
    QStringList calls_, tips_;
    std::map<std::pair<std::string, std::string>, std::string> archive_;
    bool refuse_ = false;
};
