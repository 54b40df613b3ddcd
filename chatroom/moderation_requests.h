#pragma once

#include <QList>
#include <QObject>
#include <QString>

class BlackListRequest;
class MemberModel;
struct BlackListEntry;
class RecallRequest;
class ReportRequest;
class SetAdminRequest;
class SetBlackRequest;
class ShutTimeRequest;

// The platform requests of one group's moderation: report, take back, make
// or unmake administrator, black-list, read the black list, read a mute end.
// Each request object is made on first use and reused; the black list's
// model is the same object for the window. Results come back through the
// signals below, never inside the call that asked.
class ModerationRequests : public QObject {
    Q_OBJECT
public:
    ModerationRequests(const QString& groupId, QObject* parent = nullptr);

    void report(const QString& msgSeq, int reason);
    void recall(const QString& msgSeq, const QString& uid);
    void setAdmin(const QString& uid, int type);
    void setBlack(const QString& uid, const QString& duration, int isGlobe);
    void blackList();
    void shutTime(const QString& uid);

signals:
    // The outcome of report, recall, setAdmin and setBlack: the window's
    // notice dialog waits for it.
    void noticeRequestFinished(int errorType, int code, QString message);
    // The outcome of blackList and shutTime.
    void requestFinished(int errorType, int code, QString message);
    void blackListResult(QObject* model);
    void shutTimeResult(int time);

private:
    void showBlackList(const QList<BlackListEntry>& entries, bool isList);

    QString groupId_;
    MemberModel* blackListModel_;
    ReportRequest* report_ = nullptr;
    RecallRequest* recall_ = nullptr;
    SetAdminRequest* setAdmin_ = nullptr;
    SetBlackRequest* setBlack_ = nullptr;
    BlackListRequest* blackList_ = nullptr;
    ShutTimeRequest* shutTime_ = nullptr;
};
