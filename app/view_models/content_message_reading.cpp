#include "view_models/content_message_reading.hpp"

#include <iostream>
#include <utility>

#include "core/json_text.hpp"
#include "core/ordered_text_work.hpp"
#include "models/compaign_document.hpp"
#include "models/compaign_nesting.hpp"

namespace lv {

namespace {
// One after another, each handed back in the order given (the intake's chain already gives
// them one at a time).
OrderedTextWork& contentMessageWork() {
  static OrderedTextWork work;
  return work;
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
  auto action = message.find("action");
  const bool campaign = action != message.end() && action->is_string() && *action == "publish_campaign";
  {
    CompositionLogCapture log;
    try {
      if (campaign) {
        ordered_json document = ordered_json::parse(out.text);
        out.campaign = campaignModelFromDocument(document);
        out.compositions = readMessageCompositions(document);
      } else
        out.playlist = std::make_shared<PlayListModel>(playListModelFromJson(out.text));
    } catch (...) {
      out.refusal = std::current_exception();
    }
    out.modelLog = std::move(log.lines);
  }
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

void printContentModelLog(ContentMessageReading& reading) {
  for (const std::string& line : reading.modelLog) std::cout << line << std::endl;
  reading.modelLog.clear();
}

}  // namespace lv
