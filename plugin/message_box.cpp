// Message boxes of the editor. Questions and failures are shown only while an editor exists:
// without one a message is dropped and every question counts as No.
#include "plugin/ondivale.h"

#ifndef _WIN32
#include "framework/graphics/igraphics.h"
#endif

namespace ondivale {

void Ondivale::ShowMessage(const std::string& text, const char* title) {
#ifndef _WIN32
  if (iplug::igraphics::IGraphics* ui = GetUI()) ui->ShowMessageBox(text, title, iplug::igraphics::kMB_OK);
#else
  (void)text;
  (void)title;
#endif
}

bool Ondivale::AskYesNo(const std::string& text, const char* title) {
#ifndef _WIN32
  if (iplug::igraphics::IGraphics* ui = GetUI()) {
    return ui->ShowMessageBox(text, title, iplug::igraphics::kMB_YESNO) == iplug::igraphics::kYES;
  }
#else
  (void)text;
  (void)title;
#endif
  return false;
}

}  // namespace ondivale
