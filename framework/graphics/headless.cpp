#include "framework/graphics/headless.h"

#include <algorithm>

#include "framework/graphics/cairo_canvas.h"

namespace iplug::igraphics {

HeadlessPlatform::HeadlessPlatform(float screenScale) : mScreenScale(screenScale) {}

HeadlessPlatform::~HeadlessPlatform() {
  if (mSurface) cairo_surface_destroy(mSurface);
}

void HeadlessPlatform::WindowSizeChanged(int width, int height) {
  // A zero or negative size becomes 1 so that there is a surface to draw on; an unchanged size
  // keeps the surface and its pixels.
  width = std::max(1, width);
  height = std::max(1, height);
  if (mSurface && width == mWidth && height == mHeight) return;
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  mWidth = width;
  mHeight = height;
}

void HeadlessPlatform::Render(IGraphics& g, const IRECT& region) {
  if (!mSurface) WindowSizeChanged(g.WindowWidth(), g.WindowHeight());
  cairo_t* cr = cairo_create(mSurface);
  {
    // The inner scope ends the canvas before cairo_destroy releases the context it draws through.
    CairoCanvas canvas(cr, static_cast<double>(g.GetTotalScale()), g.GetFonts());
    g.DrawRegion(canvas, region);
  }
  cairo_destroy(cr);
  cairo_surface_flush(mSurface);
}

void HeadlessPlatform::RenderAll() {
  if (!mGraphics) return;
  IRECT ignored;
  // Taking the dirty region clears it, so the next frame does not repeat this full redraw.
  mGraphics->IsDirty(ignored);
  Render(*mGraphics, mGraphics->GetBounds());
}

IColor HeadlessPlatform::Pixel(int x, int y) const {
  if (!mSurface || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return COLOR_TRANSPARENT;
  cairo_surface_flush(mSurface);
  const unsigned char* data = cairo_image_surface_get_data(mSurface);
  const int stride = cairo_image_surface_get_stride(mSurface);
  uint32_t px;
  std::copy_n(data + y * stride + x * 4, 4, reinterpret_cast<unsigned char*>(&px));
  const int a = static_cast<int>((px >> 24) & 0xFF);
  if (a == 0) return COLOR_TRANSPARENT;
  // Cairo stores premultiplied alpha.
  auto un = [a](uint32_t v) {
    return std::min(255, static_cast<int>((v * 255 + static_cast<uint32_t>(a) / 2) / static_cast<uint32_t>(a)));
  };
  return IColor(a, un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF));
}

bool HeadlessPlatform::WritePNG(const std::string& path) const {
  return mSurface && cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void HeadlessPlatform::ShowMessageBox(std::string_view text, std::string_view title, EMsgBoxType type) {
  messageBoxes.push_back({std::string(text), std::string(title), type, type == kMB_YESNO ? kNO : kOK});
  mBoxOpen = true;
  if (holdMessageBoxes) return;
  EMsgBoxResult answer = type == kMB_YESNO ? kNO : kOK;
  if (!messageBoxAnswers.empty()) {
    answer = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
  }
  AnswerMessageBox(answer);
}

bool HeadlessPlatform::AnswerMessageBox(EMsgBoxResult answer) {
  if (!mBoxOpen) return false;
  mBoxOpen = false;
  messageBoxes.back().answer = answer;
  if (mGraphics) mGraphics->OnMessageBoxClosed(answer);
  return true;
}

void HeadlessPlatform::OpenPopupMenu(IPopupMenu& menu, const IRECT& anchor) {
  mMenu = &menu;
  mMenuAnchor = anchor;
}

bool HeadlessPlatform::AnswerMenu(const MenuPath& path) {
  if (!mMenu || !mGraphics) return false;
  IPopupMenu* menu = mMenu;
  // Cleared before the graphics object is told, because its handler may open another menu.
  mMenu = nullptr;
  if (path.empty()) {
    mGraphics->OnPopupMenuClosed(nullptr);
    return true;
  }
  // Path {2, 0} enters the submenu of item 2 and chooses its item 0; a step that leads nowhere
  // closes the menu as dismissed.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    IPopupMenu::Item* item = menu->GetItem(path[i]);
    if (!item || !item->GetSubmenu()) {
      mGraphics->OnPopupMenuClosed(nullptr);
      return false;
    }
    menu = item->GetSubmenu();
  }
  if (!menu->GetItem(path.back())) {
    mGraphics->OnPopupMenuClosed(nullptr);
    return false;
  }
  menu->SetChosenItemIdx(path.back());
  mGraphics->OnPopupMenuClosed(menu);
  return true;
}

void HeadlessPlatform::PromptForFile(std::string_view fileName, std::string_view path, bool open,
                                     std::string_view extensions, std::function<void(const std::string&)> done) {
  filePrompts.push_back({std::string(fileName), std::string(path), open, std::string(extensions)});
  mFileCallbacks.push_back(std::move(done));
}

void HeadlessPlatform::RunPending() {
  // One menu answer is used per call; file prompts its handler raises are still answered below.
  if (mMenu && !menuAnswers.empty()) {
    MenuPath path = menuAnswers.front();
    menuAnswers.pop_front();
    AnswerMenu(path);
  }
  std::vector<std::function<void(const std::string&)>> due;
  // Swapping first lets a callback raise a new prompt, which waits for the next call. Prompts
  // beyond the scripted answers get an empty path, meaning cancel.
  due.swap(mFileCallbacks);
  for (auto& done : due) {
    std::string answer;
    if (!fileAnswers.empty()) {
      answer = fileAnswers.front();
      fileAnswers.pop_front();
    }
    if (done) done(answer);
  }
}

bool HeadlessPlatform::OpenURL(std::string_view url) {
  openedURLs.emplace_back(url);
  return canOpenURLs;
}

void HeadlessPlatform::CancelPending() {
  mMenu = nullptr;
  mBoxOpen = false;
  mFileCallbacks.clear();
}

}  // namespace iplug::igraphics
