// Read-aloud for kiosk pages. A small script injected into every kiosk page (the read-aloud
// shim) takes the place of the page's speechSynthesis and sends its requests through the page
// title as "lqk-say:" + a JSON message; the kiosk view hands those titles here, and the player
// speaks them with espeak-ng, one at a time, in order. The text goes to the program on its
// standard input, never through a shell.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct KioskSpeechRequest {
  std::string lang;
  double rate = 1;
  std::string text;
};

class KioskSpeech {
 public:
  static constexpr const char* kTitlePrefix = "lqk-say:";
  static constexpr const char* kProgram = "espeak-ng";
  static constexpr size_t kMaxTextLength = 4000;  // characters spoken of one request
  // Requests waiting here; past them a page's requests wait in the page, unacknowledged, and
  // come again until they are taken (at most 32 x 4,000 characters held by the player).
  static constexpr size_t kMaxQueued = 32;
  static constexpr size_t kErrorTextLimit = 300;  // characters of the program's complaints kept

  static KioskSpeech& instance();
  KioskSpeech();
  ~KioskSpeech();
  KioskSpeech(const KioskSpeech&) = delete;
  KioskSpeech& operator=(const KioskSpeech&) = delete;

  // True when the title is a read-aloud message (it is then handled); false otherwise.
  bool handleTitle(const std::string& title);
  // One shim message, without its prefix.
  void handle(const std::string& message);
  // The script that tells the page its message numbered `sequence` was taken, so that it sends
  // the next one.
  static std::string acknowledgementScript(long long sequence);
  // The number of the last message handled (0 when it had none).
  long long lastSequence() const { return lastSequence_; }
  // A new page is on screen: its messages are numbered from 1 again.
  void pageStarted() { pageSequence_ = 0; }
  // Drops the waiting requests and stops the one speaking.
  void cancel();
  // A line of the debug log under "Kiosk".
  static void log(const std::string& line);

  // "-v" voice "-s" words-per-minute "--stdin".
  static std::vector<std::string> espeakArguments(const std::string& language, double rate);
  static std::string espeakVoice(const std::string& languageTag);
  // userRuntimeBase + the user's id when that folder exists.
  std::optional<std::string> userRuntimeDir() const;
  // The page-side replacement of speechSynthesis and SpeechSynthesisUtterance.
  static const std::string& shimScript();

  std::deque<KioskSpeechRequest> queue;
  bool busy = false;        // a request is being started or spoken
  bool warnedMissing = false;
  // Where the sessions' runtime folders live.
  std::string userRuntimeBase = "/run/user/";
  // The process speaking now (its pid), 0 when none.
  int speakingPid() const;

 private:
  struct Run;
  void _next();
  std::shared_ptr<Run> _startWithSound(const std::vector<std::string>& argv, std::string& error);
  void _finished(const std::shared_ptr<Run>& run);

  std::shared_ptr<Run> process_;
  long long lastSequence_ = 0;
  long long pageSequence_ = 0;  // the highest message number of the page taken so far
  std::vector<std::shared_ptr<Run>> runs_;  // every started run until it has ended (cancelled ones too)
};

}  // namespace lv
