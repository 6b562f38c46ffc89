// Text helpers that count like the wire does: lengths and cuts in UTF-16 code units, never
// splitting a UTF-8 sequence or a surrogate pair.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv {

size_t utf16Length(const std::string& utf8);
// The longest prefix of at most maxUnits UTF-16 code units that ends on a whole character.
std::string utf16Prefix(const std::string& utf8, size_t maxUnits);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitizeUtf8(const std::string& text);

std::string trim(const std::string& s);
// The same part of the text, without a copy (for texts that may be megabytes long).
std::string_view trimmedView(std::string_view s);
// ASCII letters lowered (keywords, media types, header names: their byte lengths stay).
std::string toLower(std::string s);
// Names and other free text as people write them, lower-cased by Unicode ("ÉCRAN" and "écran"
// are one name); ASCII text at toLower's speed. Text that is not UTF-8 has its ASCII letters
// lowered and its other bytes kept.
std::string lowerText(std::string s);
std::string toUpper(std::string s);
// Equal once ASCII letters are lowered, without a copy of either; and the same for a part of s.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix);
bool endsWithIgnoringAsciiCase(std::string_view s, std::string_view suffix);
bool containsIgnoringAsciiCase(std::string_view s, std::string_view part);
bool startsWith(const std::string& s, const std::string& prefix);
bool endsWith(const std::string& s, const std::string& suffix);
bool contains(const std::string& s, const std::string& part);
std::vector<std::string> splitText(const std::string& s, char sep);
// JavaScript's encodeURIComponent over UTF-8 bytes: letters, digits and -_.!~*'() stay.
std::string encodeUriComponent(const std::string& text);
// A URL as error texts, logs and reports show it: without its query and fragment, which may
// carry signatures and tokens (the scheme, host and path stay).
std::string urlForReport(const std::string& url);
// A lower-case name: a letter a-z, then letters, digits and "_", at most maxLength bytes.
bool isLowerName(const std::string& s, size_t maxLength);
// The non-empty runs between blanks, tabs and line breaks.
std::vector<std::string> splitWhitespace(const std::string& s);

}  // namespace lv
