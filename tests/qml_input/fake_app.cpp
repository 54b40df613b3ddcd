/*
 * Logs each openClientWeb call with its url in the shared recorder.
 */
#include "fake_app.h"

#include "call_recorder.h"

void FakeApp::openClientWeb(QString url) { recorder_->record("openClientWeb", {url}); }
