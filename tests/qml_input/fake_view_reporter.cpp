/*
 * Logs each right-menu click as reportRightMenu with group, name, type and uid.
 */
#include "fake_view_reporter.h"

#include "call_recorder.h"

void FakeViewReporter::reportChatRoomRightMenuClick(const QString& gid, const QString& name, int type,
                                                    const QString& uid)
{
    recorder_->record("reportRightMenu", {gid, name, type, uid});
}
