#pragma once
// The seam where the editor's IPlugView is made. createView("editor") on the component calls
// CreateEditorView; without an editor implementation it returns null and hosts show their own
// parameter view.

#include "framework/vst3/abi.h"

namespace iplug {
class IPlugVST3;
}

namespace vst3 {

// Returns a new view with one reference, or null. UI thread.
IPlugView* CreateEditorView(iplug::IPlugVST3& plugin);

}  // namespace vst3
