// Kiosk read-aloud: shim messages in, espeak-ng runs out (a recording fake on PATH), one at a
// time; cancels, the missing program, complaints of the program, and one real espeak-ng run.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/linux_kiosk_speech.hpp"
#include "support/temp_home.hpp"
#include "utils/debug_log.hpp"

namespace {

using lv::json;
using lv::KioskSpeech;

// What one fake run received: its arguments, its standard input and its XDG_RUNTIME_DIR.
struct Heard {
  std::vector<std::string> args;
  std::string text;
  std::string runtimeDir;
};

class KioskSpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lv::resetDebugLogForTests();
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    savedRuntimeDir_ = dir ? std::optional<std::string>(dir) : std::nullopt;
  }
  void TearDown() override {
    speech.cancel();
    lvtest::runLoopUntil([&] { return !speech.busy; }, lvtest::kEventBoundMs);
    if (savedRuntimeDir_)
      setenv("XDG_RUNTIME_DIR", savedRuntimeDir_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  // A fake espeak-ng that records its input (one file per run, in order) and then runs body.
  void fakeEspeak(const std::string& body = "exit 0") {
    const std::string d = programs.dir();
    programs.add("espeak-ng", "n=$(cat '" + d + "/runs' 2>/dev/null || echo 0); echo $((n + 1)) > '" + d + "/runs';\n"
                              "f='" + d + "/heard.'$n;\n"
                              "printf '%s' \"${XDG_RUNTIME_DIR-unset}\" > \"$f.env\"; cat > \"$f.tmp\"; mv \"$f.tmp\" \"$f\";\n" +
                              body);
  }
  std::vector<Heard> heard() const {
    std::vector<Heard> out;
    auto calls = programs.calls("espeak-ng");
    for (size_t i = 0;; ++i) {
      const std::string f = programs.dir() + "/heard." + std::to_string(i);
      auto text = lv::readFileText(f);
      if (!text) break;
      Heard h;
      h.args = i < calls.size() ? calls[i] : std::vector<std::string>{};
      h.text = *text;
      h.runtimeDir = lv::readFileText(f + ".env").value_or("");
      out.push_back(h);
    }
    return out;
  }
  static std::string say(const std::string& text, json lang = "en-US", json rate = 1) {
    static int n = 0;
    json m{{"a", "speak"}, {"n", ++n}, {"text", text}, {"rate", rate}};
    if (!lang.is_null()) m["lang"] = lang;
    return std::string(KioskSpeech::kTitlePrefix) + m.dump();
  }
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    auto text = lv::readFileText(lv::debugLogPath());
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      auto tag = line.find(" [Kiosk] ");
      if (tag != std::string::npos) out.push_back(line.substr(tag + 9));
    }
    return out;
  }
  static size_t count(const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines()) n += l.find(part) != std::string::npos;
    return n;
  }
  bool idle(int ms = lvtest::kEventBoundMs) {
    return lvtest::runLoopUntil([&] { return !speech.busy && speech.queue.empty(); }, ms);
  }

  lvtest::TempHome home;
  lvtest::FakePrograms programs;
  KioskSpeech speech;
  std::optional<std::string> savedRuntimeDir_;
};

TEST(KioskSpeechRules, VoicesAndSpeeds) {
  struct Case {
    const char* tag;
    const char* voice;
  };
  for (const Case& c : std::vector<Case>{{"en_GB", "en-gb"},
                                         {"en-US", "en-us"},
                                         {"en-AU", "en-gb"},
                                         {"es-MX", "es-419"},
                                         {"es-ES", "es"},
                                         {"pt", "pt-br"},
                                         {"pt-PT", "pt"},
                                         {"de-AT", "de"},
                                         {" FR ", "fr"},
                                         {"", "en-us"},
                                         {"x", "en-us"},
                                         {"de;rm -rf /", "en-us"},
                                         {"--help", "en-us"}})
    EXPECT_EQ(KioskSpeech::espeakVoice(c.tag), c.voice) << c.tag;

  struct Speed {
    double rate;
    const char* wpm;
  };
  for (const Speed& s : std::vector<Speed>{{0.1, "80"}, {3, "450"}, {1, "175"}, {1.5, "263"}, {0.5, "88"},
                                           {std::numeric_limits<double>::infinity(), "175"}})
    EXPECT_EQ(KioskSpeech::espeakArguments("de", s.rate), (std::vector<std::string>{"-v", "de", "-s", s.wpm, "--stdin"}))
        << s.rate;
}

TEST_F(KioskSpeechTest, RequestsAreSpokenOneAfterAnotherWithTheirVoiceAndSpeed) {
  fakeEspeak("sleep 0.2");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(speech.handleTitle("lqk:ready"));
  EXPECT_FALSE(speech.handleTitle("Welcome"));
  EXPECT_TRUE(speech.handleTitle(say("Hello there", "en_GB", 1.2)));
  // The same request twice (the page numbers its messages) is spoken twice; the text of a rate
  // that is no number reads as 1.
  EXPECT_TRUE(speech.handleTitle(say("Again", "es-MX", "fast")));
  EXPECT_TRUE(speech.handleTitle(say("Again", "es-MX", "fast")));
  EXPECT_TRUE(speech.busy);
  EXPECT_EQ(speech.queue.size(), 2u);  // one speaks, the others wait
  ASSERT_TRUE(idle());
  auto runs = heard();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-v", "en-gb", "-s", "210", "--stdin"}));
  EXPECT_EQ(lv::trim(runs[0].text), "Hello there");
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"-v", "es-419", "-s", "175", "--stdin"}));
  EXPECT_EQ(lv::trim(runs[2].text), "Again");
  EXPECT_EQ(runs[0].runtimeDir, "unset");  // this machine has no runtime folder for the user
  EXPECT_EQ(count("read-aloud: 11 characters (en_GB)"), 1u);
  EXPECT_EQ(count("read-aloud: 5 characters (es-MX)"), 2u);
  EXPECT_EQ(count("espeak-ng exit"), 0u);
}

TEST_F(KioskSpeechTest, LongTextsAreCutAndPageTextIsEscapedInTheLog) {
  fakeEspeak();
  std::string text(5000, 'a');
  speech.handle(json{{"a", "speak"}, {"text", "  " + text + "\n"}, {"lang", "en\n[Kiosk] forged"}}.dump());
  ASSERT_TRUE(idle());
  EXPECT_EQ(count("read-aloud: 5000 characters (en\\n[Kiosk] forged)"), 1u);
  EXPECT_EQ(count("forged"), 1u);  // no second line
  auto runs = heard();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(lv::trim(runs[0].text), std::string(4000, 'a'));
  EXPECT_EQ(runs[0].args[1], "en-us");
  // Empty texts, unknown kinds and text that is no JSON object are ignored.
  speech.handle(R"({"a":"speak","text":"   "})");
  speech.handle(R"({"a":"shout","text":"x"})");
  speech.handle("[1,2]");
  speech.handle("{oops");
  ASSERT_TRUE(idle());
  EXPECT_EQ(heard().size(), 1u);
  speech.handle(R"({"a":"ready","replaced":true,"n":1})");
  EXPECT_EQ(count("read-aloud hook is live on the page (speech replaced: true)"), 1u);
}

TEST_F(KioskSpeechTest, TheRuntimeFolderIsSuppliedWhenTheSessionHasNone) {
  fakeEspeak();
  programs.add("id", "echo 4242");
  lv::makeDirs(home.path("run/4242"));
  speech.userRuntimeBase = home.path("run/");
  unsetenv("XDG_RUNTIME_DIR");
  speech.handle(R"({"a":"speak","text":"one"})");
  ASSERT_TRUE(idle());
  setenv("XDG_RUNTIME_DIR", "/somewhere/else", 1);
  speech.handle(R"({"a":"speak","text":"two"})");
  ASSERT_TRUE(idle());
  setenv("XDG_RUNTIME_DIR", "", 1);
  programs.add("id", "echo 'not a number'");
  speech.handle(R"({"a":"speak","text":"three"})");
  ASSERT_TRUE(idle());
  auto runs = heard();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].runtimeDir, home.path("run/4242"));
  EXPECT_EQ(runs[1].runtimeDir, "/somewhere/else");
  EXPECT_EQ(runs[2].runtimeDir, "");
}

TEST_F(KioskSpeechTest, CancelStopsTheSpeakingProgramAndDropsTheWaitingOnes) {
  fakeEspeak("exec sleep 30");
  speech.handle(R"({"a":"speak","text":"long story"})");
  speech.handle(R"({"a":"speak","text":"second"})");
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return heard().size() == 1; }, lvtest::kEventBoundMs));
  const int pid = speech.speakingPid();
  ASSERT_GT(pid, 0);
  speech.handle(R"({"a":"cancel","n":3})");
  EXPECT_EQ(count("read-aloud: stopped by the page"), 1u);
  EXPECT_TRUE(speech.queue.empty());
  EXPECT_EQ(speech.speakingPid(), 0);
  ASSERT_TRUE(idle());
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_EQ(count("espeak-ng exit"), 0u);  // a cancelled run that said nothing leaves no line
  // Nothing speaking or waiting: a cancel of the page is quiet.
  speech.handle(R"({"a":"cancel","n":4})");
  EXPECT_EQ(count("read-aloud: stopped by the page"), 1u);
}

TEST_F(KioskSpeechTest, ComplaintsOfTheProgramAreLoggedAndTheQueueGoesOn) {
  fakeEspeak("printf 'no voice\\n\\033[31mred\\n' >&2; echo 'ignored output'; exit 3");
  speech.handle(R"({"a":"speak","text":"one"})");
  speech.handle(R"({"a":"speak","text":"two"})");
  ASSERT_TRUE(idle());
  EXPECT_EQ(heard().size(), 2u);
  EXPECT_EQ(count("read-aloud: espeak-ng exit 3: no voice\\n\\u001b[31mred"), 2u);
  EXPECT_EQ(count("ignored output"), 0u);
}

TEST_F(KioskSpeechTest, WithoutTheProgramTheFirstRequestLogsTheHintAndLaterOnesNothing) {
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", home.path("nothing-here").c_str(), 1);
  speech.handle(R"({"a":"speak","text":"one"})");
  speech.handle(R"({"a":"speak","text":"two"})");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(speech.busy);
  EXPECT_TRUE(speech.queue.empty());
  EXPECT_EQ(count("read-aloud needs espeak-ng (sudo apt install espeak-ng): "), 1u);
}

// Past the requests the player holds, the page's next request is not taken (no number to
// acknowledge), so the page keeps it and sends it again; once a place is free it is taken, once.
TEST_F(KioskSpeechTest, AFullQueueLeavesTheNextRequestWithThePageUntilAPlaceIsFree) {
  fakeEspeak("exec sleep 30");
  auto request = [](size_t n) { return json{{"a", "speak"}, {"n", n}, {"text", "request " + std::to_string(n)}}.dump(); };
  const size_t held = KioskSpeech::kMaxQueued + 1;  // one speaks, the rest wait
  for (size_t n = 1; n <= held; ++n) {
    speech.handle(request(n));
    EXPECT_EQ(speech.lastSequence(), static_cast<long long>(n));
  }
  ASSERT_EQ(speech.queue.size(), KioskSpeech::kMaxQueued);
  for (int again = 0; again < 2; ++again) {
    speech.handle(request(held + 1));
    EXPECT_EQ(speech.lastSequence(), 0) << "a request was taken past the bound";
  }
  EXPECT_EQ(speech.queue.size(), KioskSpeech::kMaxQueued);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return speech.speakingPid() > 0; }, lvtest::kEventBoundMs));
  ::kill(speech.speakingPid(), SIGTERM);
  ASSERT_TRUE(lvtest::runLoopUntil([&] { return speech.queue.size() < KioskSpeech::kMaxQueued; }, lvtest::kEventBoundMs));
  speech.handle(request(held + 1));
  EXPECT_EQ(speech.lastSequence(), static_cast<long long>(held + 1));
  EXPECT_EQ(speech.queue.back().text, "request " + std::to_string(held + 1));
  EXPECT_EQ(speech.queue.front().text, "request 3");
  EXPECT_EQ(count("characters ()"), held + 1) << "a request was counted twice or lost";
}

// The arguments the player gives are ones the real program takes: a wrapper adds "-w" so that
// the speech goes into a file instead of a sound card.
TEST_F(KioskSpeechTest, TheRealProgramSpeaksTheRequestIntoAWave) {
  g_autofree gchar* sox = g_find_program_in_path("sox");
  if (!g_file_test("/usr/bin/espeak-ng", G_FILE_TEST_IS_EXECUTABLE) || !sox)
    GTEST_SKIP() << "espeak-ng and sox are installed by scripts/install-deps.sh";
  const std::string wav = home.path("spoken.wav");
  programs.add("espeak-ng", "exec /usr/bin/espeak-ng -w '" + wav + "' \"$@\"");
  speech.handle(R"({"a":"speak","text":"Welcome to the kiosk.","lang":"en-GB","rate":1.2})");
  ASSERT_TRUE(idle(30000));
  EXPECT_EQ(count("espeak-ng exit"), 0u);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  const std::string cmd = "sox --i -D '" + wav + "'";
  ASSERT_TRUE(g_spawn_command_line_sync(cmd.c_str(), &out, &err, &status, nullptr));
  const double seconds = std::atof(out ? out : "0");
  g_free(out);
  g_free(err);
  EXPECT_EQ(status, 0);
  EXPECT_GT(seconds, 0.3) << "the wave holds no speech";
}

}  // namespace
