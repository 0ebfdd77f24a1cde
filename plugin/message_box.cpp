// Message boxes of the editor. Questions and failures are shown only while an editor exists:
// without one a message is dropped and every question counts as No. A box never waits: the
// answer reaches its continuation when the box closes, so the host's interface keeps running.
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

void Ondivale::AskYesNo(const std::string& text, const char* title, std::function<void(bool yes)> answered) {
#ifndef _WIN32
  if (iplug::igraphics::IGraphics* ui = GetUI()) {
    ui->ShowMessageBox(text, title, iplug::igraphics::kMB_YESNO,
                       [answered = std::move(answered)](iplug::igraphics::EMsgBoxResult r) {
                         if (answered) answered(r == iplug::igraphics::kYES);
                       });
    return;
  }
#else
  (void)text;
  (void)title;
#endif
  if (answered) answered(false);
}

}  // namespace ondivale
