/*
 * Tables of input and expected text for reducing a slash-separated path to its shortest form and
 * for taking its last element.
 */
#include "util/path_clean.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// A ".." cancels the name before it: in "a/../.." the first removes a and the second stays, while
// directly under the root it is dropped.
TEST(CleanPathTest, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../a/..", "../.."},
      {"a/../..", ".."},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../c", "/a/c"},
      {"/a/./b/", "/a/b"},
      {"a//b///c/", "a/b/c"},
      {"./a", "a"},
      {"a/.", "a"},
      {"a/..", "."},
      {"..a/.b/..", "..a"},
      {"/a/...", "/a/..."},
      {"abc/def/../../..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "in: " << c.in;
}

// The path is not cleaned first: "a/.." gives "..", where CleanPath gives ".".
TEST(BaseNameTest, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},     {".", "."},  {"..", ".."},        {"/", "/"},
      {"///", "/"},  {"a", "a"},  {"/x/.git", ".git"}, {"/x/.git//", ".git"},
      {"x/y/", "y"}, {"./", "."}, {"a/..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(BaseName(c.in), c.want) << "in: " << c.in;
}

}  // namespace
}  // namespace kestrune
