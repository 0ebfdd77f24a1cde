// What a Windows host sees of the module, checked against literal values rather than our own
// declarations: the exports, the bundle layout, the class identifier in GUID byte order, the
// interface identifiers a Windows host sends, HRESULT result codes and no editor.
#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "module_fixture.h"

namespace moduletest {
namespace {

using namespace iplug::vst3;

std::set<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::set<std::string> names;
  if (entry.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

TEST_F(ModuleTest, WindowsModuleExportsExactlyItsThreeEntryPoints) {
  EXPECT_EQ(ExportedNames(static_cast<HMODULE>(module.Handle())),
            (std::set<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
  const std::string binary = module.BinaryPath();
  const std::string tail = "Ondivale.vst3\\Contents\\x86_64-win\\Ondivale.vst3";
  ASSERT_GE(binary.size(), tail.size());
  EXPECT_EQ(binary.substr(binary.size() - tail.size()), tail);

  // A second load (another host component in the same process) runs InitDll and ExitDll again.
  auto init = reinterpret_cast<bool (*)()>(module.Symbol("InitDll"));
  auto exit = reinterpret_cast<bool (*)()>(module.Symbol("ExitDll"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(exit, nullptr);
  EXPECT_TRUE(init());
  EXPECT_TRUE(exit());
}

TEST_F(ModuleTest, WindowsClassIdentifierIsInGuidByteOrder) {
  PClassInfo info{};
  ASSERT_EQ(module.Factory()->getClassInfo(0, &info), 0);
  // F2AEE70D 00DE4F4E 54737672 54734F64: Data1 and Data2/Data3 little-endian, the rest as is.
  const unsigned char expected[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                      0x54, 0x73, 0x76, 0x72, 0x54, 0x73, 0x4F, 0x64};
  EXPECT_EQ(std::memcmp(info.cid, expected, 16), 0);

  // IComponent as a Windows host has it in memory (GUID order of E831FF31 F2D54301 928EBBEE 25697802).
  const unsigned char iComponent[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
  void* obj = nullptr;
  ASSERT_EQ(module.Factory()->createInstance(reinterpret_cast<const char*>(expected),
                                             reinterpret_cast<const char*>(iComponent), &obj),
            0);
  ASSERT_NE(obj, nullptr);
  static_cast<FUnknown*>(obj)->release();
}

TEST_F(ModuleTest, WindowsResultCodesAreHResults) {
  const unsigned char unknownIid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      static_cast<std::uint32_t>(plugin.Component()->queryInterface(reinterpret_cast<const char*>(unknownIid), &obj)),
      0x80004002u);  // E_NOINTERFACE
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(static_cast<std::uint32_t>(module.Factory()->createInstance(reinterpret_cast<const char*>(unknownIid),
                                                                        IComponent::iid.data(), &obj)),
            0x80004002u);
  EXPECT_EQ(static_cast<std::uint32_t>(plugin.Component()->queryInterface(FUnknown::iid.data(), nullptr)),
            0x80070057u);  // E_INVALIDARG
}

// The editor view itself is tested in tests/editor_windows (it needs windows, so a display).
TEST_F(ModuleTest, WindowsModuleHasAnEditorViewForHwnd) {
  ASSERT_NE(plugin.Controller(), nullptr);
  EXPECT_EQ(plugin.Controller()->createView("other"), nullptr);
  IPlugView* view = plugin.Controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
  view->release();
}

}  // namespace
}  // namespace moduletest

#endif
