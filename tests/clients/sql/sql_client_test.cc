#include "clients/sql/sql_client.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(CheckSettingsTest, RefusesNulBytesWithoutShowingTheValue) {
  struct Case {
    ConnSettings s;
    std::string want;  // empty: accepted
  } cases[] = {
      {{"h", 1, "u", "p", "d"}, ""},
      {{std::string("h\0x", 3), 1, "u", "p", "d"}, "the host holds a NUL byte"},
      {{"h", 1, std::string("u\0", 2), "p", "d"}, "the user holds a NUL byte"},
      {{"h", 1, "u", std::string("sec\0ret", 7), "d"}, "the password holds a NUL byte"},
      {{"h", 1, "u", "p", std::string("d\0b", 3)}, "the database holds a NUL byte"},
  };
  for (const Case& c : cases) {
    Status st = CheckSettings(c.s);
    if (c.want.empty()) {
      EXPECT_TRUE(st.Ok()) << st.Message();
    } else {
      EXPECT_EQ(st.Message(), "invalid connection setting: " + c.want);
      EXPECT_EQ(st.Message().find("sec"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrune
