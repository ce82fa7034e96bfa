/*
 * Fills the "%s" markers of the layer's error texts in one pass from left to right.
 */
#include "IBXText.h"

namespace ibx_text {

std::string Format(std::string_view text, std::initializer_list<std::string_view> names) {
  std::string out;
  auto name = names.begin();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t marker = text.find("%s", at);
    // Markers beyond the last name stay as they are; surplus names are dropped.
    if (marker == std::string_view::npos || name == names.end()) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, marker - at);
    out += *name++;
    // Resumes after the marker in `text`, so a "%s" inside an inserted name stays literal.
    at = marker + 2;
  }
  return out;
}

}  // namespace ibx_text
