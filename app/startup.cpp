/*
 * Sets up the crash reporter with product details, a dump folder under the data directory and the
 * MAC address, then attaches the current day's info log by the same name the logger gives it.
 */
#include "app/startup.h"

#include <clientbase/crash_rpt_mgr.h>
#include <clientbase/client_identity.h>

QString crashReportLogFileName(const QDate& day)
{
    return QStringLiteral("VelmoChatRoom.exe.INFO.") + day.toString(QStringLiteral("yyyyMMdd"));
}

void setUpCrashReporting(const QString& dataDirectory, const QString& logDirectory, const QString& version)
{
    stCrashEssentialInfo info;
    info.productName = QStringLiteral("ChatRoom");
    info.productVersion = version;
    info.dumpDirectory = dataDirectory + QStringLiteral("/dump");
    info.uploadImmediately = false;
    info.reserved1 = 0;
    info.reserved2 = 0;
    // A failed set-up only costs the reports; start-up goes on.
    CrashRptMgr::Instance()->initialize(info);
    CrashRptMgr::Instance()->setAdditionalInfo(CrashAdditionMacAddress, queryMacAddress());

    // The date is taken once, at set-up, so a run that passes midnight attaches the log of the day
    // it started, not the newer one.
    const QString fileName = crashReportLogFileName(QDate::currentDate());
    CrashRptMgr::Instance()->addLogFile(logDirectory + QStringLiteral("/") + fileName, fileName);
}
