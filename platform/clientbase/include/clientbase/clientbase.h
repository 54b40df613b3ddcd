// ClientBase: command line, crash reports, client identity, server time.
#pragma once

#include "clientbase/command_line.h"
#include "clientbase/crash_rpt_mgr.h"
#include "clientbase/client_identity.h"
#include "clientbase/server_time_manager.h"
