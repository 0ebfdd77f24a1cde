// Message boxes of the editor. Questions and failures are shown only while an editor exists:
// without one a message is dropped and every question counts as No.
#include "plugin/ondivale.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

void Ondivale::ShowMessage(const std::string& text, const char* title) {
  if (iplug::igraphics::IGraphics* ui = GetUI()) ui->ShowMessageBox(text, title, iplug::igraphics::kMB_OK);
}

bool Ondivale::AskYesNo(const std::string& text, const char* title) {
  if (iplug::igraphics::IGraphics* ui = GetUI()) {
    return ui->ShowMessageBox(text, title, iplug::igraphics::kMB_YESNO) == iplug::igraphics::kYES;
  }
  return false;
}

}  // namespace ondivale
