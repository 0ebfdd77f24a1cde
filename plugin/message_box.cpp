// Message boxes of the editor. Questions and failures are shown only while an editor exists:
// without one a message is dropped and every question counts as No. A box never waits: the
// answer reaches its continuation when the box closes, so the host's interface keeps running.
#include "plugin/ondivale.h"

#include "framework/graphics/igraphics.h"

namespace ondivale {

void Ondivale::ShowMessage(const std::string& text, const char* title) {
  if (iplug::igraphics::IGraphics* ui = GetUI()) ui->ShowMessageBox(text, title, iplug::igraphics::kMB_OK);
}

void Ondivale::AskYesNo(const std::string& text, const char* title, std::function<void(bool yes)> answered) {
  if (iplug::igraphics::IGraphics* ui = GetUI()) {
    ui->ShowMessageBox(text, title, iplug::igraphics::kMB_YESNO,
                       [answered = std::move(answered)](iplug::igraphics::EMsgBoxResult r) {
                         if (answered) answered(r == iplug::igraphics::kYES);
                       });
    return;
  }
  if (answered) answered(false);
}

}  // namespace ondivale
