// The module's factory entry: the plug-in's class, with the editor's hooks where the build has
// an editor. Everything it refers to is constant-initialised, so loading the module runs no
// global constructor.
#include "framework/vst3/module.h"
#include "plugin/factory.h"

#if defined(ONDIVALE_WITH_EDITOR)
#include "module/editor_wiring.h"
#endif

namespace {

#if defined(ONDIVALE_WITH_EDITOR)
constinit ondivale::EditorHooks gEditorHooks = ondivale::kEditorHooks;
constexpr iplug::vst3::ClassDefinition kClass = ondivale::PluginClass(&gEditorHooks);
#else
constexpr iplug::vst3::ClassDefinition kClass = ondivale::PluginClass(nullptr);
#endif

}  // namespace

VST3_EXPORT iplug::vst3::IPluginFactory* VST3_API GetPluginFactory() {
  return iplug::vst3::AcquirePluginFactory(ondivale::kFactory, &kClass, 1);
}
