#include "widgets/configured_player_logo.hpp"

#include "widgets/fitted_image.hpp"
#include "widgets/screen_paint.hpp"

namespace lv {

ConfiguredPlayerLogo::ConfiguredPlayerLogo(WidgetBuilder fallback, double magnification, float xalign,
                                           LinuxConfiguration& settings)
    : RebuildingView("ConfiguredPlayerLogo"),
      fallback_(std::move(fallback)),
      magnification_(magnification),
      xalign_(xalign),
      settings_(settings) {
  shown_ = current();
  listen(settings_, [this] {
    Shown now = current();
    if (now == shown_) return;
    shown_ = now;
    rebuild();
  });
  rebuild();
}

ConfiguredPlayerLogo::Shown ConfiguredPlayerLogo::current() const {
  Shown s;
  s.removed = settings_.removeLogo();
  if (s.removed) return s;
  s.path = settings_.logoPath();
  if (!s.path) return s;
  s.revision = settings_.revision;
  s.generation = settings_.logoGeneration;
  return s;
}

GtkWidget* ConfiguredPlayerLogo::build() {
  if (shown_.removed) return nullptr;
  PixbufPtr logo = shown_.path ? loadImageFile(*shown_.path) : nullptr;
  if (!logo) return fallback_ ? fallback_() : nullptr;
  FitOptions fit{boxWidth * magnification_, boxHeight * magnification_, xalign_};
  GtkWidget* image = makeView<FittedImage>(logo, fit);
  gtk_widget_set_name(image, "custom-logo");
  return image;
}

}  // namespace lv
