#include "core/json_scan.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/json.hpp"

namespace lv {

namespace {

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  JsonScan run() {
    JsonScan out;
    enum class Want { value, key, afterValue };
    Want want = Want::value;
    std::vector<char> open;  // '{' or '[' for each container entered
    bool capture = false;    // the value being read belongs to the top-level "action"
    while (true) {
      skipBlanks();
      if (want == Want::value) {
        if (atEnd()) return out;
        char c = s_[i_];
        if (c == '{' || c == '[') {
          if (open.size() >= static_cast<size_t>(kJsonDepthLimit)) {
            out.tooDeep = true;
            return out;
          }
          open.push_back(c);
          ++i_;
          skipBlanks();
          char close = c == '{' ? '}' : ']';
          if (!atEnd() && s_[i_] == close) {
            ++i_;
            open.pop_back();
            want = Want::afterValue;
          } else {
            want = c == '{' ? Want::key : Want::value;
          }
          if (capture) out.action.reset();
          capture = false;
          continue;
        }
        bool ok;
        if (c == '"') {
          std::string text;
          ok = readString(capture ? &text : nullptr);
          if (ok && capture) out.action = std::move(text);
        } else {
          ok = c == 't' ? readWord("true") : c == 'f' ? readWord("false") : c == 'n' ? readWord("null") : readNumber();
          if (capture) out.action.reset();
        }
        if (!ok) return out;
        capture = false;
        want = Want::afterValue;
      } else if (want == Want::key) {
        if (atEnd() || s_[i_] != '"') return out;
        bool topLevel = open.size() == 1;
        std::string key;
        if (!readString(topLevel ? &key : nullptr)) return out;
        skipBlanks();
        if (atEnd() || s_[i_] != ':') return out;
        ++i_;
        capture = topLevel && key == "action";
        want = Want::value;
      } else {  // afterValue
        if (open.empty()) {
          out.valid = atEnd();
          return out;
        }
        if (atEnd()) return out;
        char c = s_[i_++];
        if (c == ',') {
          want = open.back() == '{' ? Want::key : Want::value;
        } else if ((c == '}' && open.back() == '{') || (c == ']' && open.back() == '[')) {
          open.pop_back();
        } else {
          return out;
        }
      }
    }
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  unsigned char at(size_t k) const { return static_cast<unsigned char>(s_[k]); }

  bool readWord(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool digits() {
    size_t start = i_;
    while (!atEnd() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // A number the parser reads as a double must lie within its range.
  bool readNumber() {
    const size_t start = i_;
    if (!readNumberSyntax()) return false;
    const std::string_view token = s_.substr(start, i_ - start);
    if (token.size() < 300 && token.find_first_of("eE") == std::string_view::npos) return true;
    return std::isfinite(std::strtod(std::string(token).c_str(), nullptr));
  }

  bool readNumberSyntax() {
    if (!atEnd() && s_[i_] == '-') ++i_;
    if (atEnd()) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (!atEnd() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (!atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(unsigned& value) {
    if (i_ + 4 > s_.size()) return false;
    value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Length of the well-formed UTF-8 sequence starting at i_, 0 when there is none.
  size_t utf8Length() const {
    auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
      return k < s_.size() && at(k) >= lo && at(k) <= hi;
    };
    unsigned c = at(i_);
    if (c >= 0xC2 && c <= 0xDF) return cont(i_ + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return cont(i_ + 1, lo, hi) && cont(i_ + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return cont(i_ + 1, lo, hi) && cont(i_ + 2) && cont(i_ + 3) ? 4 : 0;
    }
    return 0;
  }

  // At the opening quote; decodes into out when given.
  bool readString(std::string* out) {
    ++i_;
    const size_t n = s_.size();
    while (i_ < n) {
      // Plain characters, the bulk of any large text.
      size_t start = i_;
      while (i_ < n) {
        unsigned char c = at(i_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++i_;
      }
      if (out) out->append(s_.substr(start, i_ - start));
      if (i_ >= n) return false;
      unsigned char c = at(i_);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t len = utf8Length();
        if (!len) return false;
        if (out) out->append(s_.substr(i_, len));
        i_ += len;
        continue;
      }
      // An escape.
      if (++i_ >= n) return false;
      char e = s_[i_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (i_ + 1 >= n || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          if (out) appendUtf8(*out, cp);
          continue;
        }
        default:
          return false;
      }
      if (out) out->push_back(plain);
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

JsonScan scanJson(std::string_view text) {
  JsonScan result = Scanner(text).run();
  if (!result.valid) result.action.reset();
  return result;
}

}  // namespace lv
