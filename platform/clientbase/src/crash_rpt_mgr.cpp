#include "clientbase/crash_rpt_mgr.h"

#include "crash_report_writer.h"
#include "crash_settings.h"

#include <vllog2/vllog2.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Large enough for symbolizing with debug information after a stack overflow.
const size_t kAltStackSize = 1024 * 1024;

// Writers (the main thread) build a new snapshot under the mutex; the handler
// only reads the latest published one. Old snapshots stay alive because the
// handler may still be reading one when the next is published.
struct CrashState {
    QMutex mutex;
    CrashSettings draft;
    QMap<int, QString> additional;
    std::vector<std::unique_ptr<const CrashSettings>> published;
    std::atomic<const CrashSettings*> current{nullptr};
    std::atomic<bool> handling{false};
    bool installed = false;
};

CrashState& state()
{
    static CrashState* crashState = new CrashState; // the handler may run during exit
    return *crashState;
}

void publishLocked(CrashState& s)
{
    s.published.push_back(std::make_unique<const CrashSettings>(s.draft));
    s.current = s.published.back().get();
}

QString label(int type)
{
    switch (type) {
    case CrashAdditionUser:
        return QStringLiteral("user");
    case CrashAdditionMacAddress:
        return QStringLiteral("mac address");
    case CrashAdditionChannel:
        return QStringLiteral("channel");
    default:
        return QStringLiteral("info %1").arg(type);
    }
}

// A report folder and its file names are built from these: keep them to one
// harmless path component.
std::string safeName(const QString& name)
{
    QString out = QFileInfo(name).fileName();
    out.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("unnamed");
    return out.toStdString();
}

// The handlers that were there before ours (a sanitizer's, or the default):
// a crash goes on to them once the report is written, so a sanitizer still
// prints its own report and the process still dies by its signal.
struct sigaction previousActions[NSIG];

void restorePreviousAction(int signal)
{
    struct sigaction previous = previousActions[signal];
    // A fatal signal we caught must not be ignored once the report is out.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    sigaction(signal, &previous, nullptr);
}

// A fault raised by the CPU repeats when the handler returns and then meets
// the restored handler with a context of its own. A signal sent by raise(),
// abort() or kill() does not repeat: it is raised again.
void passOnSignal(int signal, const siginfo_t* info)
{
    restorePreviousAction(signal);
    const bool raisedByCpu = info && info->si_code > 0;
    if (raisedByCpu)
        return;
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

void onFatalSignal(int signal, siginfo_t* info, void* context)
{
    CrashState& s = state();
    const CrashSettings* settings = s.current.load();
    if (settings && !s.handling.exchange(true)) {
        CrashReportWriter writer(*settings, signal, info, context);
        const char* folder = writer.write(); // points into writer
        if (folder) {
            static const char prefix[] = "crash report written to ";
            (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
            (void)!::write(STDERR_FILENO, folder, strlen(folder));
            (void)!::write(STDERR_FILENO, "\n", 1);
        }
    }
    passOnSignal(signal, info);
}

bool installAltStack()
{
    static char* stack = new char[kAltStackSize];
    stack_t alt = {};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackSize;
    return sigaltstack(&alt, nullptr) == 0;
}

bool installHandlers()
{
    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        sigaddset(&action.sa_mask, signal);
    bool ok = true;
    for (int signal : kFatalSignals)
        ok = sigaction(signal, &action, &previousActions[signal]) == 0 && ok;
    return ok;
}

} // namespace

CrashRptMgr* CrashRptMgr::Instance()
{
    static CrashRptMgr manager;
    return &manager;
}

// Reports stay in the dump directory; there is no upload back end, so
// uploadImmediately has nothing to act on.
bool CrashRptMgr::initialize(const stCrashEssentialInfo& info)
{
    const QString dump = QDir(info.dumpDirectory).absolutePath();
    if (info.dumpDirectory.isEmpty() || !QDir().mkpath(dump)) {
        VLOG_ERROR("crash") << "crash dump directory cannot be created: " << info.dumpDirectory;
        return false;
    }
    CrashState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.draft.product = safeName(info.productName);
        s.draft.version = info.productVersion.simplified().toStdString();
        s.draft.dumpDirectory = dump.toStdString();
        publishLocked(s);
        if (!s.installed)
            s.installed = installAltStack() && installHandlers();
    }
    if (!s.installed)
        VLOG_ERROR("crash") << "crash handler cannot be installed";
    return s.installed;
}

void CrashRptMgr::setAdditionalInfo(emCrashAdditionType type, const QString& text)
{
    CrashState& s = state();
    QMutexLocker lock(&s.mutex);
    s.additional.insert(type, text.simplified());
    QString lines;
    for (auto it = s.additional.constBegin(); it != s.additional.constEnd(); ++it)
        lines += label(it.key()) + QStringLiteral(": ") + it.value() + QLatin1Char('\n');
    s.draft.additionalInfo = lines.toStdString();
    publishLocked(s);
}

void CrashRptMgr::addLogFile(const QString& path, const QString& name)
{
    CrashState& s = state();
    QMutexLocker lock(&s.mutex);
    const std::string source = QFileInfo(path).absoluteFilePath().toStdString();
    s.draft.logFiles.push_back({source, safeName(name.isEmpty() ? path : name)});
    publishLocked(s);
}
