// Windows has no editor: hosts show their own parameter view. Linux: editor_view_x11.cpp.
#if defined(_WIN32)

#include "framework/vst3/editor_view.h"

namespace iplug::vst3 {

IPlugView* CreateEditorView(iplug::IPlugVST3& plugin, FUnknown* owner, IdleTimer& idleTimer) {
  (void)plugin;
  (void)owner;
  (void)idleTimer;
  return nullptr;
}

}  // namespace iplug::vst3

#endif
