// Log output of the player model's rules: debug-log lines under the model's tag, console lines,
// and the ANSI colours some console lines carry.
#pragma once

#include <string>

namespace lv {

// A debug-log line with the tag "MqttViewModel".
void modelDebug(const std::string& message);
// One line on standard output.
void consoleLine(const std::string& line);
std::string cyanText(const std::string& text);  // ESC[36m ... ESC[0m
std::string redText(const std::string& text);   // ESC[31m ... ESC[0m

}  // namespace lv
