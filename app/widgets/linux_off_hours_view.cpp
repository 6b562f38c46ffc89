#include "widgets/linux_off_hours_view.hpp"

#include <chrono>
#include <cstdio>

#include "core/time_format.hpp"
#include "widgets/configured_player_logo.hpp"
#include "widgets/fitted_image.hpp"
#include "widgets/off_hours_video.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

namespace {

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
long long civilDay(int year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

const char* weekdayName(int weekday) {  // 0 = Sunday
  static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return names[((weekday % 7) + 7) % 7];
}

}  // namespace

std::string LinuxOffHoursView::opensText(WallTime opening, WallTime now) {
  const LocalParts at = localParts(opening);
  const LocalParts today = localParts(now);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", at.hour, at.minute);
  const long long days = civilDay(at.year, at.month, at.day) - civilDay(today.year, today.month, today.day);
  if (days == 0) return std::string("Opens today at ") + time;
  if (days == 1) return std::string("Opens tomorrow at ") + time;
  return std::string("Opens on ") + weekdayName(at.weekday) + " at " + time;
}

LinuxOffHoursView::LinuxOffHoursView(LinuxConfiguration& settings)
    : RebuildingView("LinuxOffHoursView"), settings_(settings), shown_(current()) {
  listen(settings_, [this] {
    Shown now = current();
    if (now == shown_) return;
    shown_ = std::move(now);
    rebuild();
  });
  rebuild();
}

LinuxOffHoursView::Shown LinuxOffHoursView::current() const {
  Shown s;
  s.mode = settings_.offHoursMode;
  if (s.mode == "message") {
    s.message = settings_.offHoursMessage.value_or("");
    s.opening = settings_.nextScheduleStart;
  } else if (s.mode == "content") {
    s.mediaPath = settings_.offHoursMediaPath;
    s.mediaIsVideo = settings_.offHoursMediaIsVideo;
  }
  return s;
}

GtkWidget* LinuxOffHoursView::build() {
  midnight_.reset();
  if (shown_.mode == "message") return buildMessage();
  if (shown_.mode == "content") return buildContent();
  return blackArea();
}

GtkWidget* LinuxOffHoursView::buildMessage() {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(column, 48);
  gtk_widget_set_margin_end(column, 48);

  // Only a custom logo shows here: there is no built-in one in its place.
  GtkWidget* logo = makeView<ConfiguredPlayerLogo>(WidgetBuilder{}, 1.0, 0.5f, settings_);
  gtk_widget_set_halign(logo, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(logo, 28);
  gtk_box_pack_start(GTK_BOX(column), logo, FALSE, FALSE, 0);

  TextStyle messageStyle;
  messageStyle.size = 40;
  messageStyle.weight = 600;
  GtkWidget* message = styledLabel(shown_.message, messageStyle);
  gtk_widget_set_name(message, "off-hours-message");
  gtk_box_pack_start(GTK_BOX(column), message, FALSE, FALSE, 0);

  if (shown_.opening) {
    const WallTime now = Clock::instance().now();
    TextStyle opensStyle;
    opensStyle.size = 24;
    opensStyle.colour = 0xC8CDD4;
    GtkWidget* opens = styledLabel(opensText(*shown_.opening, now), opensStyle);
    gtk_widget_set_name(opens, "off-hours-opens");
    gtk_widget_set_margin_top(opens, 16);
    gtk_box_pack_start(GTK_BOX(column), opens, FALSE, FALSE, 0);

    const LocalParts p = localParts(now);
    const WallTime nextMidnight = localTime(p.year, p.month, p.day + 1);
    const auto wait = std::chrono::duration_cast<Millis>(nextMidnight - now) + Millis(1);
    midnight_ = Clock::instance().oneShot(wait, [this] { rebuild(); });
  }
  return blackArea(column);
}

GtkWidget* LinuxOffHoursView::buildContent() const {
  if (!shown_.mediaPath) return blackArea();
  if (shown_.mediaIsVideo) return makeView<OffHoursVideo>(*shown_.mediaPath);
  PixbufPtr picture = loadImageFile(*shown_.mediaPath);
  if (!picture) return blackArea();
  GtkWidget* image = makeView<FittedImage>(picture, FitOptions{});
  gtk_widget_set_name(image, "off-hours-image");
  return blackArea(image);
}

}  // namespace lv
