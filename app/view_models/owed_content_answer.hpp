// The "content_synced" answers that campaign messages are still owed, kept in the preferences so
// that they survive a restart (a process killed during the download, a power cut) and a broker
// that is away when an answer falls due. Each message taken in is noted once, in the order the
// messages came; its answer is decided once (the first "ok" or "error" is the answer: a later
// run of the same content changes what plays, never what the CMS was told) and kept until it has
// gone out on a connected session. Every change is one write of one value, so a process killed
// at any point leaves each owed answer on disk exactly once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace lv {

// The error told a message whose content newer content replaced before its media were on disk.
inline constexpr const char* kSupersededContentAnswer = "superseded by newer content before its media were downloaded";

struct OwedContentAnswer {
  json request;          // {"action", "sync_id"?} of the message
  std::string revision;  // the cache revision its content was stored under (one per message)
  std::optional<std::string> answer;  // the "content_synced" text, once decided
};

// What the answer to a content message names: {"action", "sync_id"?} (a null id is left out).
json owedAnswerRequestOf(const json& message);

// Every owed answer, oldest first. The single record that earlier versions kept is read into
// the list the first time (an answer it had already told the CMS is not owed any more).
std::vector<OwedContentAnswer> owedContentAnswers();
// A message taken in under revision is owed its answer; noting one already noted writes nothing.
void noteOwedContentAnswer(const json& request, const std::string& revision);
// The request of the message taken in under revision, while its answer is still undecided.
std::optional<json> undecidedContentAnswer(const std::string& revision);

enum class OwedAnswerDecision {
  decided,          // the answer is kept until it has gone out
  answeredAlready,  // the message has had its answer: this one is not sent
};
// Decides the answer of the message taken in under revision.
OwedAnswerDecision decideOwedContentAnswer(const std::string& revision, const std::string& answer);
// The answer of the message taken in under revision has gone out on a connected session.
void forgetDeliveredContentAnswer(const std::string& revision);

}  // namespace lv
