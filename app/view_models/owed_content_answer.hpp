// The "content_synced" that the stored campaign message is still owed, kept in the preferences
// so that it survives a restart (a process killed during the download, a power cut): noted when
// the message's intake begins, cleared once an answer to it has gone out on a live connection.
//
// An "error" that went out leaves the record in place, marked as told: the content stays stored
// and a later run of it (after a restart, or the retry of what failed) that gets every file
// tells the CMS "ok", so the CMS does not keep the error of a disk that has since been cleared.
// A later run that fails again says nothing more: the CMS already has that error.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace lv {

// What the answer to a content message names: {"action", "sync_id"?} (a null id is left out).
json owedAnswerRequestOf(const json& message);
// request: {"action", "sync_id"?} of the message; revision: the cache revision it was stored under.
// Noting the record already stored writes nothing.
void noteOwedContentAnswer(const json& request, const std::string& revision);
// The request still owed its answer when it belongs to the content stored under revision.
std::optional<json> owedContentAnswer(const std::string& revision);
// An answer went out to `message` on a live connection: when it is the owed one, nothing more is
// owed after "ok"; after "error" only the "ok" of a later run is.
void settleOwedContentAnswer(const json& message, bool failed);
// The CMS has heard the error of `request`, which is still the stored content's.
bool owedAnswerToldFailure(const json& request);

}  // namespace lv
