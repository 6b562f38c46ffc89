#include "zone_media_fixture.hpp"

#include "support/test_clips.hpp"

#include <cstdlib>

namespace mediatest {

using lv::campaign_view::VideoPlayerWidget;

VideoPlayerWidget* findVideo(GtkWidget* root) {
  if (VideoPlayerWidget* v = VideoPlayerWidget::from(root)) return v;
  VideoPlayerWidget* found = nullptr;
  if (GTK_IS_CONTAINER(root)) {
    std::pair<VideoPlayerWidget**, VideoPlayerWidget* (*)(GtkWidget*)> ctx{&found, &findVideo};
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer p) {
      auto* c = static_cast<std::pair<VideoPlayerWidget**, VideoPlayerWidget* (*)(GtkWidget*)>*>(p);
      if (!*c->first) *c->first = c->second(child);
    }, &ctx);
  }
  return found;
}

double differingShare(GdkPixbuf* a, GdkPixbuf* b, int x, int y, int w, int h) {
  int differing = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      Rgb p = pixelOf(a, i, j), q = pixelOf(b, i, j);
      if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30) ++differing;
    }
  return double(differing) / (w * h);
}

void ZoneMediaTest::SetUp() {
  MediaTest::SetUp();
  lv::setGlobalCompositionCampaigns({});
}

lv::CampaignView* ZoneMediaTest::showCampaign(lv::ordered_json zones, int width, int height, bool fromLoop) {
  lv::ordered_json campaign = {{"campaign_id", "c1"},
                               {"canvas", {{"width", width}, {"height", height}}},
                               {"zones", std::move(zones)}};
  list_ = {lv::Campaign::fromJson(campaign)};
  GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  show(holder, width, height);
  auto build = [this, holder] {
    lv::campaign_view::PlaybackContext ctx;
    lv::CampaignList list = list_;
    ctx.campaigns = [list] { return list; };
    if (environment_) ctx.zones = environment_;
    view_ = new lv::CampaignView(std::move(ctx));
    gtk_box_pack_start(GTK_BOX(holder), view_->widget(), TRUE, TRUE, 0);
    gtk_widget_show_all(view_->widget());
  };
  if (!fromLoop) {
    build();
    waitFrames(2);
    return view_;
  }
  pending_ = build;
  g_idle_add([](gpointer self) {
    auto* me = static_cast<ZoneMediaTest*>(self);
    me->pending_();
    return G_SOURCE_REMOVE;
  }, this);
  lvtest::runLoopUntil([&] { return view_ != nullptr; });
  return view_;
}

std::string ZoneMediaTest::ffmpegFile(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string out = home.path(name);
  return lvtest::ffmpegMake(out, arguments) ? out : "";
}

}  // namespace mediatest
