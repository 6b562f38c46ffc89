#include "support/feed_documents.hpp"

namespace lvtest {

std::string feedOfManyRows(long long rows, const std::string& firstName) {
  std::string text = R"({"dataFeed":{"columns":[{"id":"name","name":"Name"},{"id":"price","name":"Price"}],"rows":[)";
  text.reserve(static_cast<size_t>(rows) * 60 + 200);
  for (long long i = 0; i < rows; ++i) {
    const long long order = rows - i;
    if (i > 0) text += ',';
    text += R"({"order_index":)" + std::to_string(order) + R"(,"column_values":{"Name":")" +
            (order == 1 ? firstName : std::string()) + R"(","Price":"9.99"}})";
  }
  text += "]}}";
  return text;
}

}  // namespace lvtest
