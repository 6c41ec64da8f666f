// The page channel a view delivers to: the framework's per-call channel,
// ordered raw bytes and JSON texts. A send only queues; a failed one (the
// page is gone) is ignored.
#pragma once

#include "desktop/webvue/canal_page.h"

namespace qv {

using CanalVue = webvue::CanalPage;

}  // namespace qv
