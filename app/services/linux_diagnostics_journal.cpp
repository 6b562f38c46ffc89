// The journal scan of LinuxDiagnostics: crashes of the player's own user unit during the last
// 24 hours, each reported once (its journal cursor is remembered in "linux_native_incidents").
#include <algorithm>
#include <optional>

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/preferences.hpp"
#include "platform/process_runner.hpp"
#include "services/linux_diagnostics.hpp"
#include "services/linux_diagnostics_record.hpp"

namespace lv {

namespace {

// A journal field as text; the journal gives fields that are not valid UTF-8 as byte lists.
std::optional<std::string> journalField(const json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_array() && std::all_of(it->begin(), it->end(), [](const json& b) { return b.is_number_unsigned(); })) {
    std::string bytes;
    for (const json& b : *it) bytes.push_back(static_cast<char>(b.get<unsigned>() & 0xFF));
    return bytes;
  }
  return textForm(*it);
}

bool isRemembered(const std::vector<std::string>& cursors, const std::string& cursor) {
  return std::find(cursors.begin(), cursors.end(), cursor) != cursors.end();
}

}  // namespace

Task<void> LinuxDiagnostics::collectNativeIncidents() {
  try {
    ProcessRequest request;
    request.argv = {"journalctl", "--user-unit=lumenvia-player.service", "--since=24 hours ago",
                    "--no-pager", "-o", "json", "-n", "5", "--grep=Main process exited"};
    ProcessResult result = co_await ProcessRunner::instance().run(std::move(request));
    if (!result.ok()) co_return;

    auto& prefs = Preferences::instance();
    std::vector<std::string> remembered =
        prefs.getStringList(kNativeIncidentsKey).value_or(std::vector<std::string>{});
    const std::vector<std::string> lines = splitText(result.stdoutText, '\n');
    for (const std::string& line : lines) {
      if (!startsWith(line, "{")) continue;
      std::optional<json> entry = parseJson(line);
      if (!entry || !entry->is_object()) co_return;  // an unreadable journal: nothing is saved
      const std::string message = journalField(*entry, "MESSAGE").value_or("");
      const std::optional<std::string> cursor = journalField(*entry, "__CURSOR");
      if (!cursor || isRemembered(remembered, *cursor)) continue;
      // An ordinary failed exit is not remembered: the next start looks at it again.
      if (!isCrashExitMessage(message)) continue;
      DiagnosticsDetails details;
      details.incident = "crash";
      details.identity = *cursor;
      Future<void> reported = record(message, "error", details);
      co_await reported;
      remembered.push_back(*cursor);
    }
    if (remembered.size() > kMaxNativeIncidents)
      remembered.erase(remembered.begin(), remembered.end() - static_cast<long>(kMaxNativeIncidents));
    prefs.setStringList(kNativeIncidentsKey, remembered);
  } catch (...) {
    // A failed scan is dropped; the next start scans again.
  }
}

}  // namespace lv
