#include "widgets/linux_plugin_host.hpp"

#include "core/task.hpp"
#include "platform/warm_web_process.hpp"
#include "platform/web_view.hpp"

namespace lv {

// The web view of one plugin, inside its 1 x 1 box.
class _PluginView {
 public:
  _PluginView(const PluginSpec& spec, int generation, GtkWidget* column) : spec_(spec), generation_(generation) {
    box_ = GTK_WIDGET(g_object_ref_sink(gtk_event_box_new()));
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box_), FALSE);
    gtk_widget_set_name(box_, ("plugin-" + spec.instanceId).c_str());
    gtk_widget_set_size_request(box_, 1, 1);
    gtk_widget_set_opacity(box_, 0.0);
    gtk_box_pack_start(GTK_BOX(column), box_, FALSE, FALSE, 0);
    gtk_widget_show(box_);
    std::string id = spec.instanceId;
    controller_.onTitleChanged([id](const std::string& title) { LinuxPlugins::instance().onTitle(id, title); });
    controller_.onLoadEnd([id](const std::string&) { LinuxPlugins::instance().pageLoaded(id); });
    WebViewController* controller = &controller_;
    std::weak_ptr<bool> alive = alive_;
    LinuxPlugins::instance().attachView(id, [controller, alive](const std::string& script) {
      if (alive.expired() || !controller->ready()) return;
      spawn(settle(controller->runJavaScript(script)), "plugin script");
    });
    readyListener_ = ListenerHandle(controller_, [this] { showBrowser(); });
    spawn(settle(controller_.initialize(LinuxPlugins::wrapperUrl(spec.url))), "plugin view");
  }
  ~_PluginView() {
    LinuxPlugins::instance().detachView(spec_.instanceId);
    readyListener_.reset();
    controller_.dispose();
    gtk_widget_destroy(box_);
    g_object_unref(box_);
  }
  void update(const PluginSpec& spec, int generation) {
    bool reload = spec.version != spec_.version || spec.url != spec_.url || generation != generation_;
    spec_ = spec;
    generation_ = generation;
    if (reload) spawn(reloadWhenReady(&controller_, alive_, LinuxPlugins::wrapperUrl(spec.url)), "plugin reload");
  }
  WebViewController& controller() { return controller_; }

 private:
  static Task<void> reloadWhenReady(WebViewController* controller, std::shared_ptr<bool> alive, std::string url) {
    std::weak_ptr<bool> weak = alive;
    alive.reset();
    try {
      co_await controller->whenReady();
      if (weak.expired()) co_return;
      co_await controller->loadUrl(url);
    } catch (...) {
    }
  }
  void showBrowser() {
    GtkWidget* browser = controller_.widget();
    if (!browser || gtk_widget_get_parent(browser)) return;
    gtk_widget_set_size_request(browser, 1, 1);
    gtk_container_add(GTK_CONTAINER(box_), browser);
    gtk_widget_show(browser);
  }

  PluginSpec spec_;
  int generation_;
  GtkWidget* box_;
  WebViewController controller_;
  ListenerHandle readyListener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

LinuxPluginHost::LinuxPluginHost(GtkWidget* child)
    : Layer(child, "LinuxPluginHost"), processes_(std::make_shared<WarmWebProcess>()) {
  column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column_, GTK_ALIGN_START);
  gtk_widget_set_valign(column_, GTK_ALIGN_START);
  gtk_widget_set_size_request(column_, 1, 1);
  gtk_overlay_add_overlay(overlay(), column_);
  gtk_overlay_set_overlay_pass_through(overlay(), column_, TRUE);
  // Shown while it holds plugins: empty, nothing of it lies over the layers below.
  gtk_widget_set_no_show_all(column_, TRUE);
  listener_ = ListenerHandle(LinuxPlugins::instance(), [this] { rebuild(); });
  rebuild();
}

LinuxPluginHost::~LinuxPluginHost() {
  listener_.reset();
  if (makeSource_) g_source_remove(makeSource_);
  views_.clear();
}

void LinuxPluginHost::rebuild() {
  auto& plugins = LinuxPlugins::instance();
  std::map<std::string, std::unique_ptr<_PluginView>> kept;
  waiting_.clear();
  for (const PluginSpec& spec : plugins.specs) {
    auto it = views_.find(spec.instanceId);
    if (it != views_.end()) {
      it->second->update(spec, plugins.generation);
      kept[spec.instanceId] = std::move(it->second);
      views_.erase(it);
    } else {
      waiting_.push_back(spec);
    }
  }
  views_.clear();  // the plugins no longer listed
  views_ = std::move(kept);
  gtk_widget_set_visible(column_, !views_.empty() || !waiting_.empty());
  if (!waiting_.empty() && !makeSource_)
    makeSource_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* host = static_cast<LinuxPluginHost*>(self);
          if (host->makeNextView()) return G_SOURCE_CONTINUE;
          host->makeSource_ = 0;
          return G_SOURCE_REMOVE;
        },
        this);
}

bool LinuxPluginHost::makeNextView() {
  if (waiting_.empty()) return false;
  PluginSpec spec = std::move(waiting_.front());
  waiting_.pop_front();
  if (!views_.count(spec.instanceId)) {
    WarmWebProcess::Sharing shared(processes_);
    views_[spec.instanceId] = std::make_unique<_PluginView>(spec, LinuxPlugins::instance().generation, column_);
  }
  return !waiting_.empty();
}

}  // namespace lv
