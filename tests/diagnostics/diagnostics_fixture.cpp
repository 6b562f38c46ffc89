#include "diagnostics_fixture.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "utils/debug_log.hpp"

namespace lvtest {

std::vector<std::string> DiagnosticsTest::spoolTexts() const {
  return lv::Preferences::instance()
      .getStringList(lv::LinuxDiagnostics::kSpoolKey)
      .value_or(std::vector<std::string>{});
}

std::vector<lv::ordered_json> DiagnosticsTest::spool() const {
  std::vector<lv::ordered_json> out;
  for (const std::string& text : spoolTexts()) out.push_back(lv::ordered_json::parse(text));
  return out;
}

std::vector<std::string> DiagnosticsTest::debugLines() const {
  std::vector<std::string> out;
  auto text = lv::readFileText(lv::debugLogPath());
  if (!text) return out;
  for (const std::string& line : lv::splitText(*text, '\n')) {
    if (line.empty()) continue;
    size_t tag = line.find(" [");
    out.push_back(tag == std::string::npos ? line : line.substr(tag + 1));
  }
  return out;
}

std::string DiagnosticsTest::fixture(const std::string& name) const {
  return sourceDir() + "/tests/diagnostics/fixtures/" + name;
}

}  // namespace lvtest
