// The "content_synced" that the stored campaign message is still owed, kept in the preferences
// so that it survives a restart (a process killed during the download, a power cut): noted when
// the message's intake begins, cleared once an answer to it has gone out on a live connection.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace lv {

// request: {"action", "sync_id"?} of the message; revision: the cache revision it was stored under.
void noteOwedContentAnswer(const json& request, const std::string& revision);
// The request still owed its answer when it belongs to the content stored under revision.
std::optional<json> owedContentAnswer(const std::string& revision);
// An answer went out to `message`: when it is the owed one, nothing is owed any more.
void settleOwedContentAnswer(const json& message);

}  // namespace lv
