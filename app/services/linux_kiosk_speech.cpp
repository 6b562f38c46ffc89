#include "services/linux_kiosk_speech.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/json.hpp"
#include "core/outside_values.hpp"
#include "core/text.hpp"
#include "platform/process_runner.hpp"
#include "platform/sync_process.hpp"
#include "utils/debug_log.hpp"

namespace lv {

// One run of the speech program: the child, its complaints so far, and what has ended.
struct KioskSpeech::Run {
  std::unique_ptr<ChildProcess> child;
  std::string errors;
  bool outputEnded = false;
  bool exited = false;
  int status = -1;
};

KioskSpeech& KioskSpeech::instance() {
  static auto* speech = new KioskSpeech();
  return *speech;
}

KioskSpeech::KioskSpeech() = default;

KioskSpeech::~KioskSpeech() {
  for (auto& run : runs_) {
    run->child->onExit(nullptr);
    run->child->onLine(nullptr);
    run->child->onLinesEnd(nullptr);
  }
}

void KioskSpeech::log(const std::string& line) { (void)debugLog("Kiosk", line); }

int KioskSpeech::speakingPid() const { return process_ ? process_->child->pid() : 0; }

bool KioskSpeech::handleTitle(const std::string& title) {
  if (!startsWith(title, kTitlePrefix)) return false;
  handle(title.substr(std::string(kTitlePrefix).size()));
  return true;
}

std::string KioskSpeech::acknowledgementScript(long long sequence) {
  return "window.__lqKioskSpeechAck && window.__lqKioskSpeechAck(" + std::to_string(sequence) + ")";
}

void KioskSpeech::handle(const std::string& message) {
  lastSequence_ = 0;
  auto decoded = parseJson(message);
  if (!decoded || !decoded->is_object()) return;
  const json& m = *decoded;
  if (auto n = m.find("n"); n != m.end()) lastSequence_ = truncatedWhole(*n).value_or(0);
  // A message the page sent again before it heard that it was taken.
  if (lastSequence_ > 0 && lastSequence_ <= pageSequence_) return;
  const std::string kind = m.contains("a") ? textForm(m["a"]) : "";
  if (kind == "speak" && queue.size() >= kMaxQueued) {
    // Not taken: the page keeps the request and sends it again until a place is free here, so
    // every request is spoken, in order.
    lastSequence_ = 0;
    return;
  }
  pageSequence_ = std::max(pageSequence_, lastSequence_);
  if (kind == "ready") {
    log("read-aloud hook is live on the page (speech replaced: " +
        escapeControlCharacters(m.contains("replaced") ? textForm(m["replaced"]) : "null") + ")");
    return;
  }
  if (kind == "cancel") {
    if (busy || !queue.empty()) log("read-aloud: stopped by the page");
    cancel();
    return;
  }
  if (kind != "speak") return;
  auto textOf = [&](const char* key) {
    auto it = m.find(key);
    return it == m.end() || it->is_null() ? std::string() : textForm(*it);
  };
  std::string text = trim(textOf("text"));
  if (text.empty()) return;
  const std::string lang = textOf("lang");
  log("read-aloud: " + std::to_string(utf16Length(text)) + " characters (" + escapeControlCharacters(lang) + ")");
  KioskSpeechRequest request;
  request.text = utf16Prefix(text, kMaxTextLength);
  request.lang = lang;
  auto rate = m.find("rate");
  if (rate != m.end() && rate->is_number() && std::isfinite(rate->get<double>())) request.rate = rate->get<double>();
  queue.push_back(std::move(request));
  _next();
}

void KioskSpeech::cancel() {
  queue.clear();
  if (auto run = std::move(process_)) {
    process_.reset();
    run->child->kill();
  }
}

// Starting the program does not wait on the loop, so no cancel can come in between.
void KioskSpeech::_next() {
  if (busy || queue.empty()) return;
  busy = true;
  KioskSpeechRequest request = std::move(queue.front());
  queue.pop_front();
  std::vector<std::string> argv{kProgram};
  for (auto& a : espeakArguments(request.lang, request.rate)) argv.push_back(std::move(a));
  std::string error;
  std::shared_ptr<Run> run = _startWithSound(argv, error);
  if (!run) {
    queue.clear();
    busy = false;
    if (!warnedMissing) {
      warnedMissing = true;
      log("read-aloud needs espeak-ng (sudo apt install espeak-ng): " + error);
    }
    return;
  }
  process_ = run;
  run->child->queueLine(request.text);
  run->child->closeInput();
}

std::shared_ptr<KioskSpeech::Run> KioskSpeech::_startWithSound(const std::vector<std::string>& argv,
                                                               std::string& error) {
  ChildOptions options;
  options.pipeStdin = true;
  options.lines = ChildOptions::Lines::errors;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || !*runtimeDir) {
    // Started from a system service the player may lack the session's runtime folder, where
    // the sound server listens.
    if (auto dir = userRuntimeDir()) options.extraEnv["XDG_RUNTIME_DIR"] = *dir;
  }
  std::unique_ptr<ChildProcess> child = ChildProcess::start(argv, options, error);
  if (!child) return nullptr;
  auto run = std::make_shared<Run>();
  run->child = std::move(child);
  std::weak_ptr<Run> weak = run;
  run->child->onLine([weak](const std::string& line) {
    auto r = weak.lock();
    if (!r || utf16Length(r->errors) >= kErrorTextLimit) return;
    if (!r->errors.empty()) r->errors += '\n';
    r->errors += sanitizeUtf8(line);
  });
  run->child->onLinesEnd([this, weak] {
    if (auto r = weak.lock()) {
      r->outputEnded = true;
      _finished(r);
    }
  });
  run->child->onExit([this, weak](int status) {
    if (auto r = weak.lock()) {
      r->exited = true;
      r->status = status;
      _finished(r);
    }
  });
  runs_.push_back(run);
  return run;
}

void KioskSpeech::_finished(const std::shared_ptr<Run>& run) {
  // Both the exit and the end of the complaints, so that the last words of the error text count.
  if (!run->exited || !run->outputEnded) return;
  const bool current = process_ == run;
  const std::string errors = trim(run->errors);
  if (!errors.empty() || (run->status != 0 && current))
    log("read-aloud: espeak-ng exit " + std::to_string(run->status) +
        (errors.empty() ? std::string() : ": " + escapeControlCharacters(errors)));
  if (current) process_.reset();
  std::shared_ptr<Run> keep = run;  // the child's callbacks are running: let it go afterwards
  std::erase(runs_, run);
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, new std::shared_ptr<Run>(keep),
      [](gpointer data) { delete static_cast<std::shared_ptr<Run>*>(data); });
  busy = false;
  _next();
}

std::vector<std::string> KioskSpeech::espeakArguments(const std::string& language, double rate) {
  if (!std::isfinite(rate)) rate = 1;
  const double wordsPerMinute = std::clamp(rate * 175, 80.0, 450.0);
  return {"-v", espeakVoice(language), "-s", std::to_string(std::lround(wordsPerMinute)), "--stdin"};
}

namespace {
// ^[a-z]{2,3}(-[a-z0-9]{2,8})*$
bool wellFormedTag(const std::string& tag) {
  std::vector<std::string> parts = splitText(tag, '-');
  if (parts.empty()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.size() < 2 || p.size() > (i == 0 ? 3u : 8u)) return false;
    for (char c : p) {
      const bool letter = c >= 'a' && c <= 'z';
      const bool digit = c >= '0' && c <= '9';
      if (!(letter || (i > 0 && digit))) return false;
    }
  }
  return true;
}
}  // namespace

std::string KioskSpeech::espeakVoice(const std::string& languageTag) {
  std::string tag = toLower(trim(languageTag));
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (!wellFormedTag(tag)) return "en-us";
  const std::string language = tag.substr(0, tag.find('-'));
  if (language == "en") {
    for (const char* british : {"en-gb", "en-ie", "en-au", "en-nz", "en-za", "en-in"})
      if (startsWith(tag, british)) return "en-gb";
    return "en-us";
  }
  if (language == "es") return tag == "es-es" ? "es" : "es-419";
  if (language == "pt") return tag == "pt-pt" ? "pt" : "pt-br";
  return language;
}

std::optional<std::string> KioskSpeech::userRuntimeDir() const {
  try {
    ProcessResult id = runProgramSync({"id", "-u"});
    const std::string uid = trim(id.stdoutText);
    if (!id.started || uid.empty() || !std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const std::string dir = userRuntimeBase + uid;
    if (g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) return dir;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace lv
