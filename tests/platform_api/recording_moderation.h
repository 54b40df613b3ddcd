#pragma once

#include "im_moderation.h"

#include <QString>
#include <QStringList>

#include <mutex>

// Records every IM change the service asks for as one line of text, and can
// be told to refuse them to stand in for an unreachable IM server.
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
    bool sendGroupTips(const std::string& g, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tips_ << QString::fromStdString(g);
        return !refuse_;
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
    bool refuse_ = false;
};
