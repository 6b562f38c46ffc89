#include "view_models/content_message_reading.hpp"

#include <iostream>
#include <utility>

#include "core/json_text.hpp"
#include "core/json.hpp"
#include "core/ordered_text_work.hpp"
#include "models/compaign_document.hpp"
#include "models/compaign_nesting.hpp"
#include "view_models/campaign_media_collection.hpp"

namespace lv {

namespace {
// One after another, each handed back in the order given (the intake's chain already gives
// them one at a time).
OrderedTextWork& contentMessageWork() {
  static OrderedTextWork work;
  return work;
}
}  // namespace

namespace {
// The model of the text in `out.text`.
void readModelOfText(ContentMessageReading& out, bool campaign) {
  CompositionLogCapture log;
  try {
    if (campaign) {
      const CampaignDocument document = decodeCampaignDocument(out.text);
      out.campaign = campaignModelFromDocument(document);
      out.compositions = readMessageCompositions(document);
    } else
      out.playlist = std::make_shared<PlayListModel>(playListModelFromJson(out.text));
  } catch (...) {
    out.refusal = std::current_exception();
  }
  out.modelLog = std::move(log.lines);
}

bool isCampaignMessage(const json& message) {
  auto action = message.find("action");
  return action != message.end() && action->is_string() && *action == "publish_campaign";
}
}  // namespace

ContentMessageReading readContentMessage(json message) {
  ContentMessageReading out;
  try {
    out.text = encodeJson(message);
  } catch (...) {
    out.refusal = std::current_exception();
    out.message = std::move(message);
    return out;
  }
  readModelOfText(out, isCampaignMessage(message));
  // The intake's walk over every item, made here while the model is this reading's alone.
  if (out.campaign) out.collected = collectCampaignMedia(campaignListOf(out.campaign));
  out.message = std::move(message);
  return out;
}

Future<std::shared_ptr<ContentMessageReading>> readContentMessageOffLoop(json message, std::size_t textBytes) {
  auto reading = std::make_shared<ContentMessageReading>();
  auto given = std::make_shared<json>(std::move(message));
  Completer<std::shared_ptr<ContentMessageReading>> done;
  Future<std::shared_ptr<ContentMessageReading>> future = done.future();
  contentMessageWork().run(
      textBytes, [reading, given] { *reading = readContentMessage(std::move(*given)); },
      [reading, done]() mutable { done.complete(std::move(reading)); });
  return future;
}

ContentMessageReading readStoredContent(std::string text, StoredContentNeed need) {
  ContentMessageReading out;
  out.text = std::move(text);
  std::optional<json> message = parseJson(out.text);
  if (!message || !message->is_object()) {
    out.unreadable = true;
    return out;
  }
  auto action = message->find("action");
  const bool content = action != message->end() && action->is_string() &&
                       (*action == "publish_campaign" || *action == "publish_playlist");
  if (content) readModelOfText(out, isCampaignMessage(*message));
  if (need == StoredContentNeed::messageAndModel) out.message = std::move(*message);
  return out;
}

Future<std::shared_ptr<ContentMessageReading>> readStoredContentOffLoop(std::string text, StoredContentNeed need) {
  return readStoredContentOffLoop(std::make_shared<const std::string>(std::move(text)), need);
}

Future<std::shared_ptr<ContentMessageReading>> readStoredContentOffLoop(std::shared_ptr<const std::string> text,
                                                                        StoredContentNeed need) {
  auto reading = std::make_shared<ContentMessageReading>();
  const std::size_t bytes = text->size();
  Completer<std::shared_ptr<ContentMessageReading>> done;
  Future<std::shared_ptr<ContentMessageReading>> future = done.future();
  contentMessageWork().run(
      bytes, [reading, text = std::move(text), need]() mutable {
        *reading = readStoredContent(std::string(*text), need);
        text.reset();
      },
      [reading, done]() mutable { done.complete(std::move(reading)); });
  return future;
}

Future<std::shared_ptr<EncodedMessage>> encodeMessageOffLoop(json message, std::size_t textBytes) {
  static OrderedTextWork encodings;
  auto encoded = std::make_shared<EncodedMessage>();
  encoded->message = std::move(message);
  Completer<std::shared_ptr<EncodedMessage>> done;
  Future<std::shared_ptr<EncodedMessage>> future = done.future();
  encodings.run(
      textBytes,
      [encoded] {
        try {
          encoded->text = encodeJson(encoded->message);
        } catch (...) {
          encoded->refusal = std::current_exception();
        }
      },
      [encoded, done]() mutable { done.complete(std::move(encoded)); });
  return future;
}

void printContentModelLog(ContentMessageReading& reading) {
  for (const std::string& line : reading.modelLog) std::cout << line << std::endl;
  reading.modelLog.clear();
}

}  // namespace lv
