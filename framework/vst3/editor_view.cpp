#include "framework/vst3/editor_view.h"

namespace vst3 {

IPlugView* CreateEditorView(iplug::IPlugVST3& plugin) {
  (void)plugin;
  return nullptr;
}

}  // namespace vst3
