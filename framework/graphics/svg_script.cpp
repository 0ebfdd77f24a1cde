// SVG pictures on Windows: librsvg is not part of the Windows module, so the build turns each
// embedded SVG into a cairo script (librsvg on the build machine draws it into a script surface)
// and embeds that under the SVG's name. Here cairo's script interpreter replays it, vector for
// vector, onto the cache image at whatever size the editor needs.
#if defined(_WIN32)

#include <cairo-script-interpreter.h>

#include <climits>

#include "framework/graphics/svg_impl.h"

namespace iplug::igraphics {

namespace {

constexpr std::string_view kScriptMagic = "%!CairoScript";
// The build draws the picture at eight times its size (finer rounding of the script's fixed-point
// coordinates; resources/script_tool/svg_to_cairo_script.cpp).
constexpr double kOversampling = 8.0;

// Where a replay draws: the script's one surface is `target`, or (when null) a small image that
// only records the size the script asks for.
struct Replay {
  cairo_surface_t* target = nullptr;
  double width = 0.0;
  double height = 0.0;
  int surfaces = 0;
};

cairo_surface_t* CreateSurface(void* closure, cairo_content_t, double width, double height, long) {
  auto* replay = static_cast<Replay*>(closure);
  if (replay->surfaces++ == 0) {
    replay->width = width;
    replay->height = height;
  }
  if (replay->target && replay->surfaces == 1) return cairo_surface_reference(replay->target);
  // A second surface (a picture drawn through an intermediate one) or the size probe.
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
}

bool RunScript(const std::string& script, Replay& replay) {
  if (script.size() > static_cast<size_t>(INT_MAX)) return false;
  cairo_script_interpreter_t* csi = cairo_script_interpreter_create();
  cairo_script_interpreter_hooks_t hooks{};
  hooks.closure = &replay;
  hooks.surface_create = CreateSurface;
  cairo_script_interpreter_install_hooks(csi, &hooks);
  const cairo_status_t fed = cairo_script_interpreter_feed_string(csi, script.data(), static_cast<int>(script.size()));
  const cairo_status_t finished = cairo_script_interpreter_finish(csi);
  const cairo_status_t destroyed = cairo_script_interpreter_destroy(csi);
  return fed == CAIRO_STATUS_SUCCESS && finished == CAIRO_STATUS_SUCCESS && destroyed == CAIRO_STATUS_SUCCESS;
}

}  // namespace

ISVG::Impl::~Impl() {
  if (cache) cairo_surface_destroy(cache);
}

ISVG LoadSVGFromMemory(const unsigned char* data, size_t size, std::string_view units, float dpi) {
  // The script was drawn at the picture's size in pixels, as the Linux loader measures it for "px".
  (void)units;
  (void)dpi;
  if (!data || size < kScriptMagic.size()) return ISVG();
  std::string script(reinterpret_cast<const char*>(data), size);
  if (script.compare(0, kScriptMagic.size(), kScriptMagic) != 0) return ISVG();
  Replay probe;
  if (!RunScript(script, probe) || probe.surfaces == 0) return ISVG();
  if (!(probe.width > 0.0) || !(probe.height > 0.0)) return ISVG();
  auto impl = std::make_shared<SVGImpl>();
  impl->script = std::move(script);
  impl->width = probe.width / kOversampling;
  impl->height = probe.height / kOversampling;
  return ISVG(std::move(impl));
}

void DrawPictureInto(const SVGImpl& impl, cairo_t* cr, int width, int height) {
  // The script draws at the picture's intrinsic size on a surface of its own: a view of the
  // target whose device scale and offset fit it into width x height, centred, as librsvg fits a
  // document into a viewport. The interpreter keeps its bookkeeping on that view, which goes
  // with it.
  cairo_surface_t* view = cairo_surface_create_for_rectangle(cairo_get_target(cr), 0.0, 0.0, width, height);
  const double s = std::min(width / impl.width, height / impl.height) / kOversampling;
  cairo_surface_set_device_scale(view, s, s);
  cairo_surface_set_device_offset(view, 0.5 * (width - impl.width * kOversampling * s),
                                  0.5 * (height - impl.height * kOversampling * s));
  Replay replay;
  replay.target = view;
  RunScript(impl.script, replay);
  cairo_surface_finish(view);
  cairo_surface_destroy(view);
  cairo_surface_mark_dirty(cairo_get_target(cr));
}

}  // namespace iplug::igraphics

#endif  // _WIN32
