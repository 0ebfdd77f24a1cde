#pragma once
// The seam where the editor's IPlugView is made. createView("editor") on the component calls
// CreateEditorView; without an editor implementation it returns null and hosts show their own
// parameter view.

#include "framework/vst3/abi.h"
#include "framework/vst3/factory.h"
#include "framework/vst3/idle_timer.h"

namespace iplug {
class IPlugVST3;
}

namespace iplug::vst3 {

// Returns a new view with one reference, or null. The view holds a reference to `owner` (the
// component) while it lives and may run `idleTimer` from its plug frame when the host
// context offered no run loop. UI thread.
IPlugView* CreateEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer);

}  // namespace iplug::vst3
