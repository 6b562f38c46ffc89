#include "view_models/model_log.hpp"

#include <iostream>

#include "utils/debug_log.hpp"

namespace lv {

void modelDebug(const std::string& message) { debugLog("MqttViewModel", message); }
void consoleLine(const std::string& line) { std::cout << line << std::endl; }
std::string cyanText(const std::string& text) { return "\x1b[36m" + text + "\x1b[0m"; }
std::string redText(const std::string& text) { return "\x1b[31m" + text + "\x1b[0m"; }

}  // namespace lv
