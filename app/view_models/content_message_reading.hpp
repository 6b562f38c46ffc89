// Reading an accepted content message into what the intake stores and shows: its text, encoded
// once (stored as it stands and compared with the last one), and its content model. Both are
// pure functions of the message, so for a large message they are made on a worker thread and
// handed back to the main loop, where everything that uses them runs.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/task.hpp"
#include "models/compaign_model.hpp"
#include "models/compaign_registry.hpp"
#include "models/play_list_model.hpp"

namespace lv {

// Where the last accepted content message is stored, as its text.
inline constexpr const char* kStoredContentKey = "jsonObj";

struct ContentMessageReading {
  json message;                                // the message, handed back untouched
  std::string text;                            // its encoded form (until the store takes it)
  std::shared_ptr<CampaignResponse> campaign;  // for "publish_campaign": the model read from `text`
  MessageCompositions compositions;            // and the compositions that its normalisation takes
  std::optional<MediaItemList> collected;      // and the items of its campaigns to fetch, as read
  std::shared_ptr<PlayListModel> playlist;     // for "publish_playlist"
  std::exception_ptr refusal;                  // the model refused the message (as its reader threw)
  std::vector<std::string> modelLog;           // console lines the model's reader printed
  bool unreadable = false;                     // a stored text that is not a JSON object
};

// Encodes the message and reads its model; never throws, touches no shared state.
ContentMessageReading readContentMessage(json message);

// The reading of a message whose text was `textBytes` long: on a worker thread for a long one,
// at once for a short one (the future is then complete on return).
Future<std::shared_ptr<ContentMessageReading>> readContentMessageOffLoop(json message, std::size_t textBytes);

// What a reading of the stored content is for: the start takes the message and its model's
// verdict; a rebuild of the stored content needs only the model.
enum class StoredContentNeed { messageAndModel, modelOnly };

// Reads stored content from its text: its message (when asked for) and, for a content message,
// its model; `unreadable` when the text is not a JSON object. Never throws, touches no shared
// state. The model of a content message that holds hundreds of thousands of values takes
// seconds to read: off the main loop, in the order of the other content readings.
ContentMessageReading readStoredContent(std::string text, StoredContentNeed need);
Future<std::shared_ptr<ContentMessageReading>> readStoredContentOffLoop(std::string text, StoredContentNeed need);
// The same for a text shared with the preferences store: copied where it is read.
Future<std::shared_ptr<ContentMessageReading>> readStoredContentOffLoop(std::shared_ptr<const std::string> text,
                                                                        StoredContentNeed need);

// A message handed back with its encoded text, for a message stored as text beside the one kept
// in memory (held content, the pending trigger list).
struct EncodedMessage {
  json message;
  std::string text;
  std::exception_ptr refusal;  // it could not be encoded (`text` is empty)
};

// Encodes the message of a text that was `textBytes` long: on a worker thread for a long one, at
// once for a short one (the future is then complete on return unless a long one is ahead of it).
// Hand-overs come in the order of the calls.
Future<std::shared_ptr<EncodedMessage>> encodeMessageOffLoop(json message, std::size_t textBytes);

// Prints the model's console lines (once), where the intake reads the model.
void printContentModelLog(ContentMessageReading& reading);

}  // namespace lv
