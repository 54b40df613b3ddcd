#pragma once

#include <velmoclient/report_impl.h>

// The chat room's analytics transport; stamps its own version and the
// logged-in user on every event.
class ChatReportBase : public ReportImpl {
    Q_OBJECT
public:
    explicit ChatReportBase(QObject* parent = nullptr);

protected:
    bool getReportIdentity(QString& appVersion, QString& userId) override;
};
