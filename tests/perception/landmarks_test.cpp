// Landmarks: every flag name to its own record, exact heads only.
#include "perception/landmarks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "perception/fixtures.h"

namespace {

using namespace perceptiontest;

// The server's name of a flag record: its letters one by one, digits as one
// number ("FlagTL10" is "f t l 10").
std::string servername(const char* member) {
  std::string name = "f";
  for (const char* c = member + 4; *c; c++) {
    if (std::isdigit(static_cast<unsigned char>(*c)) && std::isdigit(static_cast<unsigned char>(c[-1])))
      name += *c;
    else
      name += std::string(" ") + char(std::tolower(static_cast<unsigned char>(*c)));
  }
  return name;
}

TEST(Handleflag, EveryServerNameFindsItsOwnRecord) {
  freshagent();
  std::set<const ObjectInfo*> records;
#define TOVI_CHECK(member)                                                    \
  EXPECT_EQ(findflag(servername(#member).c_str()), &world.member) << #member; \
  records.insert(&world.member);
  TOVI_FLAGS(TOVI_CHECK)
#undef TOVI_CHECK
  EXPECT_EQ(records.size(), 53u);
  EXPECT_EQ(servername("FlagGLT"), "f g l t");
  EXPECT_EQ(servername("FlagL0"), "f l 0");
}

TEST(Handleflag, OnlyExactHeadsMatch) {
  freshagent();
  const char* none[] = {"f", "f  c", "f c ", " f c", "f c t 10", "f l t 40", "f t l 60", "f c\tt", "g l", "", "f x"};
  for (const char* head : none) EXPECT_EQ(findflag(head), nullptr) << '"' << head << '"';
  const std::string before = perceived();
  recvmess("(see 9 ((f) 1 2) ((f  c) 3 4) ((f c t 10) 5 6))");
  EXPECT_EQ(perceived(), before);
}

TEST(Handleflag, StoresTheLaterSightingWithWholeDegrees) {
  freshagent();
  recvmess("(see 12 ((f c) 35.2 -12 0.3 1) ((f c t) 56.3 -37) ((f l t) 7 -3.9))");
  EXPECT_EQ(world.FlagC.turn, 12);
  EXPECT_FLOAT_EQ(world.FlagC.distance, 35.2f);
  EXPECT_EQ(world.FlagC.direction, -12);
  EXPECT_EQ(world.FlagCT.direction, -37);
  EXPECT_EQ(world.FlagLT.direction, -3);
  EXPECT_EQ(world.FlagCB.turn, -1);
  recvmess("(see 13 ((f c) 1 2) ((f c) 3 4) ((f c t)) ((f l t) 8))");
  EXPECT_FLOAT_EQ(world.FlagC.distance, 3);
  EXPECT_EQ(world.FlagC.direction, 4);
  // Missing values keep the old ones; the sighting is still stamped.
  EXPECT_EQ(world.FlagCT.turn, 13);
  EXPECT_FLOAT_EQ(world.FlagCT.distance, 56.3f);
  EXPECT_FLOAT_EQ(world.FlagLT.distance, 8);
  EXPECT_EQ(world.FlagLT.direction, -3);
}

// Every flag head the real server sends is found, only the lone close "f" is not.
TEST(Handleflag, EveryFixtureFlagHeadIsKnown) {
  std::set<std::string> heads;
  for (const char* file : FixtureFiles)
    for (const std::string& line : fixturelines(file)) {
      if (line.rfind("(see ", 0) != 0) continue;
      int cursor = 0;
      while (line[cursor] != '\0') {
        PartBuffers& out = getpart(line.c_str(), cursor);
        if (out[0][0] == 'f') heads.insert(out[0]);
      }
    }
  EXPECT_EQ(heads.size(), 54u);
  for (const std::string& head : heads) EXPECT_EQ(findflag(head.c_str()) == nullptr, head == "f") << head;
}

}  // namespace
