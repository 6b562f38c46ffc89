#pragma once
// Feed documents of the CMS's shape, written as text, for tests and benchmarks of data feeds.
#include <string>

namespace lvtest {

// A feed of `rows` rows under the columns "name" (Name) and "price" (Price), written in the
// reverse of their order: the row of the lowest "order_index", the first shown, comes last in
// the text and alone has a name (`firstName`); every other name is empty.
std::string feedOfManyRows(long long rows, const std::string& firstName);

}  // namespace lvtest
