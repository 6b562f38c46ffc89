#include "support/display_shots.hpp"

#include <cstdio>
#include <cstdlib>

namespace lvtest {

std::string runCapture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string screenshot(const std::string& dir, const std::string& name) {
  std::string file = dir + "/" + name + ".png";
  runCapture("import -window root '" + file + "' 2>/dev/null");
  return file;
}

std::array<double, 3> meanColour(const std::string& file, int x, int y, int w, int h) {
  std::string out = runCapture("convert '" + file + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                               std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -scale 1x1! -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:");
  std::array<double, 3> c{-1, -1, -1};
  std::sscanf(out.c_str(), "%lf,%lf,%lf", &c[0], &c[1], &c[2]);
  return c;
}

long differingPixels(const std::string& a, const std::string& b, int x, int y, int w, int h) {
  std::string crop = " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                     std::to_string(y) + " +repage ";
  std::string out = runCapture("compare -metric AE \\( '" + a + "'" + crop + "\\) \\( '" + b + "'" + crop +
                               "\\) null: 2>&1");
  return std::atol(out.c_str());
}

}  // namespace lvtest
