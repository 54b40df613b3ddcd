// Sets up logging and crash reporting as the chat room does, then dies.
// Usage: crash_child <dump dir> <log dir> segv|abort
#include <clientbase/clientbase.h>
#include <vllog2/vllog2.h>

#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashChildNullWrite(volatile int* target)
{
    *target = 42;
}

__attribute__((noinline)) void crashChildAbort()
{
    std::abort();
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    // The test expects a death by signal, not a core file in its folder.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    vl::InitVLLog(argv[0], argv[2], false, vl::LogNeverOverdure);
    stCrashEssentialInfo info;
    info.productName = "ChatRoom";
    info.productVersion = "1.0.0.0";
    info.dumpDirectory = QString::fromLocal8Bit(argv[1]);
    if (!CrashRptMgr::Instance()->initialize(info))
        return 3;
    CrashRptMgr::Instance()->setAdditionalInfo(CrashAdditionMacAddress, queryMacAddress());
    CrashRptMgr::Instance()->setAdditionalInfo(CrashAdditionUser, "user-77");
    const QString logFile = vl::CurrentInfoLogFile();
    CrashRptMgr::Instance()->addLogFile(logFile, QFileInfo(logFile).fileName());

    VLOG_INFO("test") << "before the crash";
    if (std::strcmp(argv[3], "abort") == 0)
        crashChildAbort();
    volatile int* nowhere = nullptr;
    crashChildNullWrite(nowhere);
    return 0;
}
