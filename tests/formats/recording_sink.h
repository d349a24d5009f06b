#pragma once
// A ContentSink that keeps everything it is given, for the format tests.

#include <string>
#include <string_view>
#include <vector>

#include "formats/content.h"

namespace kestrune::testing {

class RecordingSink : public ContentSink {
 public:
  struct Piece {
    std::string what;   ///< "text", "line", "member" or "skipped"
    std::string where;  ///< the prefix, location or member name
    std::string bytes;  ///< the text, line or member bytes ("" when skipped)
    bool operator==(const Piece&) const = default;
  };

  void Text(std::string_view text, std::string_view prefix) override {
    pieces.push_back({"text", std::string(prefix), std::string(text)});
  }
  void Line(std::string_view line, const std::string& location) override {
    pieces.push_back({"line", location, std::string(line)});
  }
  void Member(std::string_view name, std::string_view bytes) override {
    pieces.push_back({"member", std::string(name), std::string(bytes)});
  }
  void SkippedMember(std::string_view name) override {
    pieces.push_back({"skipped", std::string(name), ""});
  }
  bool Stopped() const override {
    return stopAfter >= 0 && static_cast<int>(pieces.size()) >= stopAfter;
  }

  /// The pieces of one kind, in order.
  std::vector<Piece> Of(std::string_view what) const {
    std::vector<Piece> out;
    for (const Piece& p : pieces) {
      if (p.what == what) out.push_back(p);
    }
    return out;
  }

  std::vector<Piece> pieces;
  int stopAfter = -1;  ///< Stopped() turns true once this many pieces are in
};

}  // namespace kestrune::testing
