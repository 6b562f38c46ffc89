#include "platform/process_runner.hpp"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

#include "core/gio_await.hpp"
#include "core/text.hpp"
#include "platform/spawned_child.hpp"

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

namespace {
// One run's traffic with its program: the input written and closed and both outputs read to
// their end (what the time-out covers), then its exit. Every pending operation holds it, so it
// lives until the last one ends.
struct Exchange {
  pid_t pid = 0;
  GCancellable* cancel = nullptr;
  GMemoryOutputStream* output = G_MEMORY_OUTPUT_STREAM(g_memory_output_stream_new_resizable());
  GMemoryOutputStream* errors = G_MEMORY_OUTPUT_STREAM(g_memory_output_stream_new_resizable());
  gulong cancelHandler = 0;
  int pending = 0;  // input and outputs not yet at their end
  bool exited = false;
  int waitStatus = 0;
  std::string failure;
  Completer<void> traffic;
  Completer<void> exit;

  ~Exchange() {
    g_object_unref(output);
    g_object_unref(errors);
    g_object_unref(cancel);
  }
  // The pid names the child only until it has been reaped.
  void killGroup() const {
    if (!exited) ::kill(-pid, SIGKILL);
  }
  void finishOne() {
    if (--pending == 0) traffic.complete();
  }
  void stopKillingAtTimeOut() {
    if (cancelHandler) g_cancellable_disconnect(cancel, cancelHandler);
    cancelHandler = 0;
  }
  static std::string text(GMemoryOutputStream* stream) {
    auto* data = static_cast<const char*>(g_memory_output_stream_get_data(stream));
    return trim(std::string(data ? data : "", data ? g_memory_output_stream_get_data_size(stream) : 0));
  }
};
using ExchangeRef = std::shared_ptr<Exchange>;

// The pipe and the buffer are closed here once the splice ends, not by the splice: its closes
// would each be handed to the worker pool and wait there for a free worker (tens of
// milliseconds on a busy machine), while closing a pipe's end takes no time.
void readToEnd(const ExchangeRef& ex, int fd, GMemoryOutputStream* into) {
  struct Reading {
    ExchangeRef ex;
    GInputStream* from;
  };
  GInputStream* from = g_unix_input_stream_new(fd, TRUE);
  ++ex->pending;
  g_output_stream_splice_async(
      G_OUTPUT_STREAM(into), from, G_OUTPUT_STREAM_SPLICE_NONE, G_PRIORITY_DEFAULT, ex->cancel,
      [](GObject* o, GAsyncResult* r, gpointer ud) {
        std::unique_ptr<Reading> reading(static_cast<Reading*>(ud));
        const ExchangeRef& ex = reading->ex;
        GError* e = nullptr;
        if (g_output_stream_splice_finish(G_OUTPUT_STREAM(o), r, &e) < 0) {
          if (!g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) && ex->failure.empty()) {
            ex->failure = e->message;
            ex->killGroup();
          }
          g_error_free(e);
        }
        g_input_stream_close(reading->from, nullptr, nullptr);
        g_object_unref(reading->from);
        g_output_stream_close(G_OUTPUT_STREAM(o), nullptr, nullptr);
        ex->finishOne();
      },
      new Reading{ex, from});
}

// A child that does not read its input ends the write with a broken pipe: not an error of the run.
void writeAndClose(const ExchangeRef& ex, int fd, const std::string& text) {
  GOutputStream* to = g_unix_output_stream_new(fd, TRUE);
  if (text.empty()) {
    g_output_stream_close(to, nullptr, nullptr);
    g_object_unref(to);
    return;
  }
  struct Pending {
    ExchangeRef ex;
    std::string data;
  };
  auto* pending = new Pending{ex, text};
  ++ex->pending;
  g_output_stream_write_all_async(
      to, pending->data.data(), pending->data.size(), G_PRIORITY_DEFAULT, ex->cancel,
      [](GObject* o, GAsyncResult* r, gpointer ud) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(ud));
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(o), r, nullptr, nullptr);
        g_output_stream_close(G_OUTPUT_STREAM(o), nullptr, nullptr);
        g_object_unref(o);
        p->ex->finishOne();
      },
      pending);
}

void watchExit(const ExchangeRef& ex) {
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, ex->pid,
      [](GPid, gint status, gpointer ud) {
        auto& ex = *static_cast<ExchangeRef*>(ud);
        ex->exited = true;
        ex->waitStatus = status;
        ex->exit.complete();
      },
      new ExchangeRef(ex), [](gpointer ud) { delete static_cast<ExchangeRef*>(ud); });
}
}  // namespace

Task<ProcessResult> SubprocessRunner::run(ProcessRequest req) {
  ProcessResult result;
  ignoreBrokenPipes();
  std::optional<SpawnedChild> child = spawnWithPipes(req.argv, req.extraEnv, result.error);
  if (!child) co_return result;
  result.started = true;
  std::unique_ptr<CancelAfter> limit =
      req.timeout ? std::make_unique<CancelAfter>(req.timeout->count()) : std::make_unique<CancelAfter>();
  auto ex = std::make_shared<Exchange>();
  ex->pid = child->pid;
  ex->cancel = G_CANCELLABLE(g_object_ref(limit->get()));
  // At its time-out the child's whole group goes; its exit is still waited for, so no zombie stays.
  ex->cancelHandler = g_cancellable_connect(
      ex->cancel, G_CALLBACK(+[](GCancellable*, gpointer ud) { static_cast<Exchange*>(ud)->killGroup(); }), ex.get(),
      nullptr);
  ++ex->pending;  // held until every operation has started
  watchExit(ex);
  writeAndClose(ex, child->input, req.stdinText);
  readToEnd(ex, child->output, ex->output);
  readToEnd(ex, child->errors, ex->errors);
  ex->finishOne();
  co_await ex->traffic.future();
  // The time-out covers the exchange; a child that has closed its outputs is waited for as long
  // as it takes to end.
  ex->stopKillingAtTimeOut();
  limit->stop();
  co_await ex->exit.future();

  if (limit->fired()) {
    result.timedOut = true;
    result.error = "timed out after " + std::to_string(req.timeout->count()) + " ms";
    co_return result;
  }
  if (ex->failure.empty()) {
    result.stdoutText = Exchange::text(ex->output);
    result.stderrText = Exchange::text(ex->errors);
  } else {
    result.error = ex->failure;
  }
  if (WIFEXITED(ex->waitStatus)) result.exitCode = WEXITSTATUS(ex->waitStatus);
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
