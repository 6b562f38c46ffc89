#include "platform/process_runner.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

#include "core/gio_await.hpp"
#include "core/text.hpp"

namespace lv {

namespace {
SubprocessRunner& realRunner() {
  static SubprocessRunner r;
  return r;
}
ProcessRunner*& current() {
  static ProcessRunner* r = nullptr;
  return r;
}
}  // namespace

ProcessRunner& ProcessRunner::instance() {
  auto* r = current();
  return r ? *r : realRunner();
}
void ProcessRunner::setInstance(ProcessRunner* runner) { current() = runner; }

Task<ProcessResult> runProcess(std::vector<std::string> argv, Millis timeout, std::string stdinText) {
  ProcessRequest req;
  req.argv = std::move(argv);
  req.timeout = timeout;
  req.stdinText = std::move(stdinText);
  co_return co_await ProcessRunner::instance().run(std::move(req));
}

namespace {
// Input that a child does not read must give a write error, not end the player.
void ignoreBrokenPipes() {
  static bool done = false;
  if (!done) ::signal(SIGPIPE, SIG_IGN);
  done = true;
}

// Each child leads a process group of its own, so a kill reaches what it started too (a script
// that runs a hung program must not leave that program behind).
void ownProcessGroup(gpointer) { setpgid(0, 0); }

void killGroup(GSubprocess* p) {
  const char* id = g_subprocess_get_identifier(p);  // null once the child has been reaped
  if (id) ::kill(-std::atoi(id), SIGKILL);
  g_subprocess_force_exit(p);
}

GSubprocess* spawnChild(const ProcessRequest& req, GSubprocessFlags flags, std::string& error) {
  if (req.argv.empty()) {
    error = "empty command";
    return nullptr;
  }
  ignoreBrokenPipes();
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  g_subprocess_launcher_set_child_setup(launcher, ownProcessGroup, nullptr, nullptr);
  for (auto& [k, v] : req.extraEnv) g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
  std::vector<const char*> cargv;
  for (auto& a : req.argv) cargv.push_back(a.c_str());
  cargv.push_back(nullptr);
  GError* e = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher, cargv.data(), &e);
  g_object_unref(launcher);
  if (!p) {
    error = e ? e->message : "could not start " + req.argv[0];
    if (e) g_error_free(e);
  }
  return p;
}
}  // namespace

Task<ProcessResult> SubprocessRunner::run(ProcessRequest req) {
  ProcessResult result;
  auto flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                G_SUBPROCESS_FLAGS_STDERR_PIPE);
  GSubprocess* p = spawnChild(req, flags, result.error);
  if (!p) co_return result;
  result.started = true;
  {
    std::unique_ptr<CancelAfter> limit =
        req.timeout ? std::make_unique<CancelAfter>(req.timeout->count()) : std::make_unique<CancelAfter>();
    GBytes* input = g_bytes_new(req.stdinText.data(), req.stdinText.size());
    GAsyncResult* r = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) {
      g_subprocess_communicate_async(p, input, limit->get(), cb, ud);
    });
    g_bytes_unref(input);
    GBytes *out = nullptr, *err = nullptr;
    GError* e = nullptr;
    if (g_subprocess_communicate_finish(p, r, &out, &err, &e)) {
      auto text = [](GBytes* b) {
        if (!b) return std::string();
        gsize n = 0;
        auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
        return trim(std::string(d ? d : "", n));
      };
      result.stdoutText = text(out);
      result.stderrText = text(err);
    } else {
      result.timedOut = limit->fired();
      result.error = result.timedOut ? "timed out after " + std::to_string(req.timeout->count()) + " ms"
                                     : (e ? e->message : "communication failed");
      killGroup(p);
    }
    if (e) g_error_free(e);
    if (out) g_bytes_unref(out);
    if (err) g_bytes_unref(err);
  }
  // Reap the child so no zombie is left behind.
  GAsyncResult* w = co_await GAsync([&](GAsyncReadyCallback cb, gpointer ud) { g_subprocess_wait_async(p, nullptr, cb, ud); });
  g_subprocess_wait_finish(p, w, nullptr);
  if (!result.timedOut && g_subprocess_get_if_exited(p)) result.exitCode = g_subprocess_get_exit_status(p);
  g_object_unref(p);
  co_return result;
}

// ---------------------------------------------------------------- long-running child
ChildProcess::~ChildProcess() {
  *alive_ = false;
  kill();
  if (cancel_) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancel_));
    g_object_unref(static_cast<GCancellable*>(cancel_));
  }
  if (stdoutData_) g_object_unref(static_cast<GObject*>(stdoutData_));
  if (proc_) {
    // Reap asynchronously; the subprocess object keeps itself alive until then.
    auto* p = static_cast<GSubprocess*>(proc_);
    g_subprocess_wait_async(p, nullptr, [](GObject* o, GAsyncResult* r, gpointer) {
      g_subprocess_wait_finish(G_SUBPROCESS(o), r, nullptr);
      g_object_unref(o);
    }, nullptr);
  }
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, bool pipeStdin, std::string& error,
                                                 bool discardStderr) {
  ChildOptions options;
  options.pipeStdin = pipeStdin;
  options.lines = discardStderr ? ChildOptions::Lines::output : ChildOptions::Lines::outputAndErrors;
  return start(argv, options, error);
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options,
                                                 std::string& error) {
  ProcessRequest req;
  req.argv = argv;
  req.extraEnv = options.extraEnv;
  using Lines = ChildOptions::Lines;
  auto outputs = options.lines == Lines::outputAndErrors ? G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE
                 : options.lines == Lines::output        ? G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE
                                                         : G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE;
  auto flags = GSubprocessFlags(outputs | (options.pipeStdin ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_NONE));
  GSubprocess* p = spawnChild(req, flags, error);
  if (!p) return nullptr;
  std::unique_ptr<ChildProcess> c(new ChildProcess());
  c->proc_ = p;
  c->running_ = true;
  const char* id = g_subprocess_get_identifier(p);
  c->pid_ = id ? std::atoi(id) : 0;
  c->cancel_ = g_cancellable_new();
  c->stdoutData_ = g_data_input_stream_new(options.lines == Lines::errors ? g_subprocess_get_stderr_pipe(p)
                                                                          : g_subprocess_get_stdout_pipe(p));
  c->readNext();
  auto alive = c->alive_;
  ChildProcess* self = c.get();
  g_subprocess_wait_async(p, static_cast<GCancellable*>(c->cancel_), [](GObject* o, GAsyncResult* r, gpointer ud) {
    auto* holder = static_cast<std::pair<std::shared_ptr<bool>, ChildProcess*>*>(ud);
    GError* e = nullptr;
    bool ok = g_subprocess_wait_finish(G_SUBPROCESS(o), r, &e);
    if (e) g_error_free(e);
    if (ok && *holder->first) {
      ChildProcess* cp = holder->second;
      cp->running_ = false;
      int code = g_subprocess_get_if_exited(G_SUBPROCESS(o)) ? g_subprocess_get_exit_status(G_SUBPROCESS(o)) : -1;
      if (cp->exitFn_) cp->exitFn_(code);
    }
    delete holder;
  }, new std::pair<std::shared_ptr<bool>, ChildProcess*>(alive, self));
  return c;
}

void ChildProcess::readNext() {
  auto* holder = new std::pair<std::shared_ptr<bool>, ChildProcess*>(alive_, this);
  g_data_input_stream_read_line_async(static_cast<GDataInputStream*>(stdoutData_), G_PRIORITY_DEFAULT,
      static_cast<GCancellable*>(cancel_), [](GObject* o, GAsyncResult* r, gpointer ud) {
        auto* h = static_cast<std::pair<std::shared_ptr<bool>, ChildProcess*>*>(ud);
        gsize len = 0;
        GError* e = nullptr;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(o), r, &len, &e);
        if (e) g_error_free(e);
        if (*h->first && line) {
          ChildProcess* cp = h->second;
          std::string text(line, len);
          if (cp->lineFn_) cp->lineFn_(text);
          if (*h->first) cp->readNext();
        } else if (*h->first) {
          ChildProcess* cp = h->second;  // the end of the output (or a read that failed)
          if (cp->linesEndFn_) cp->linesEndFn_();
        }
        g_free(line);
        delete h;
      }, holder);
}

bool ChildProcess::writeLine(const std::string& line) {
  if (!proc_ || !running_) return false;
  GOutputStream* in = g_subprocess_get_stdin_pipe(static_cast<GSubprocess*>(proc_));
  if (!in) return false;
  std::string data = line + "\n";
  gsize written = 0;
  return g_output_stream_write_all(in, data.data(), data.size(), &written, nullptr, nullptr) && written == data.size();
}

bool ChildProcess::queueLine(const std::string& line, size_t maxQueued) {
  if (!proc_ || !running_ || !g_subprocess_get_stdin_pipe(static_cast<GSubprocess*>(proc_))) return false;
  if (queued_.size() + writingBytes_ > maxQueued) return false;
  queued_ += line;
  queued_ += '\n';
  if (!writing_) writeNext();
  return true;
}

void ChildProcess::writeNext() {
  if (queued_.empty() || !running_) return;
  // The block lives with the pending write, which may outlast this object.
  struct Pending {
    std::shared_ptr<bool> alive;
    ChildProcess* child;
    std::string data;
  };
  auto* pending = new Pending{alive_, this, std::move(queued_)};
  queued_.clear();
  writing_ = true;
  writingBytes_ = pending->data.size();
  GOutputStream* in = g_subprocess_get_stdin_pipe(static_cast<GSubprocess*>(proc_));
  g_output_stream_write_all_async(in, pending->data.data(), pending->data.size(), G_PRIORITY_DEFAULT,
      static_cast<GCancellable*>(cancel_), [](GObject* o, GAsyncResult* r, gpointer ud) {
        auto* p = static_cast<Pending*>(ud);
        GError* e = nullptr;
        bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(o), r, nullptr, &e);
        if (e) g_error_free(e);
        if (*p->alive) {
          ChildProcess* cp = p->child;
          cp->writing_ = false;
          cp->writingBytes_ = 0;
          if (ok)
            cp->writeNext();
          else
            cp->queued_.clear();  // the child no longer reads
          if (cp->closeWhenWritten_ && !cp->writing_) cp->closeInputNow();
        }
        delete p;
      }, pending);
}

void ChildProcess::closeInput() {
  closeWhenWritten_ = true;
  if (!writing_) closeInputNow();
}

void ChildProcess::closeInputNow() {
  closeWhenWritten_ = false;
  if (!proc_) return;
  if (GOutputStream* in = g_subprocess_get_stdin_pipe(static_cast<GSubprocess*>(proc_)))
    g_output_stream_close(in, nullptr, nullptr);
}

void ChildProcess::kill() {
  if (proc_ && running_) killGroup(static_cast<GSubprocess*>(proc_));
}

bool startDetached(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  GError* e = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice, so the program is re-parented and
  // reaped by the system; setsid() keeps it out of the player's session and process group.
  gboolean ok = g_spawn_async(nullptr, cargv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                              +[](gpointer) { setsid(); }, nullptr, nullptr, &e);
  if (!ok) {
    error = e ? e->message : "could not start " + argv.front();
    if (e) g_error_free(e);
  }
  return ok;
}

}  // namespace lv
