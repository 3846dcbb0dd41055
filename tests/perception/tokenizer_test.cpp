// The part cutter and the word counter.
#include "perception/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "perception/fixtures.h"

namespace {

using namespace perceptiontest;

// Holds copies, so that an earlier cut can still be checked after later calls have overwritten the
// shared buffers.
struct Cut {
  std::string head, values;
  int cursor;
};

// Plants a known text in the values buffer first; finding it again afterwards proves that the part
// had no values and getpart() did not touch the buffer. The cursor is a local copy that getpart()
// moves, and its new position goes back in the result.
Cut cut(const char* text, int cursor = 0, const char* before = "old") {
  std::snprintf(perception.out[1], TextSize, "%s", before);
  PartBuffers& out = getpart(text, cursor);
  EXPECT_EQ(&out, &perception.out);
  return {out[0], out[1], cursor};
}

// The first head runs up to the next '(' without meeting a ')', so it keeps its trailing blank and
// the values stay "old". For the flag both opening parentheses are skipped, the first ')' ends the
// head, and the later ')' is dropped while the blanks around it stay.
TEST(Getpart, WorkedExampleOfAVisualMessage) {
  const char* text = "(see 35 ((f c) 12.2 -5) ((b) 3.3 20 0.1 2))";
  Cut first = cut(text);
  EXPECT_EQ(first.head, "see 35 ");
  EXPECT_EQ(first.values, "old");
  EXPECT_EQ(text[first.cursor], '(');
  Cut flag = cut(text, first.cursor);
  EXPECT_EQ(flag.head, "f c");
  EXPECT_EQ(flag.values, " 12.2 -5 ");
  Cut ball = cut(text, flag.cursor);
  EXPECT_EQ(ball.head, "b");
  EXPECT_EQ(ball.values, " 3.3 20 0.1 2");
  EXPECT_EQ(ball.cursor, int(std::strlen(text)));
}

// Closing parentheses after the first never reach the values: "(a)b)c(d" gives head "a" and values
// "bc", with the cursor on the second '('. An empty head is possible, as in "(()) 5 6(".
TEST(Getpart, OddTexts) {
  struct Case {
    const char* text;
    int cursor;
    const char* head;
    const char* values;  // "old": out[1] untouched
    char at;             // the character the cursor is left on
  } cases[] = {
      {"", 0, "", "old", '\0'},
      {"(see 1)", 7, "", "old", '\0'},  // cursor on the end mark: it stays
      {"((((x)", 0, "x", "", '\0'},
      {"(a)b)c(d", 0, "a", "bc", '('},
      {"abc", 0, "abc", "old", '\0'},
      {"(()) 5 6(", 0, "", " 5 6", '('},
      {"(p \"tovi\" 3) 1 2", 0, "p \"tovi\" 3", " 1 2", '\0'},
  };
  for (const Case& c : cases) {
    Cut got = cut(c.text, c.cursor);
    EXPECT_EQ(got.head, c.head) << c.text;
    EXPECT_EQ(got.values, c.values) << c.text;
    EXPECT_EQ(c.text[got.cursor], c.at) << c.text;
  }
  // The table compares only the character under the cursor; this pins the position itself.
  EXPECT_EQ(cut("(see 1)", 7).cursor, 7);
}

// The values of a sub-part here are just the text up to the next '(', a single blank.
TEST(Getpart, BodyMessageGivesOneSubPartPerCall) {
  const char* text = "(sense_body 0 (view_mode high normal) (stamina 3500 1) (speed 0 0))";
  int cursor = 0;
  EXPECT_STREQ(getpart(text, cursor)[0], "sense_body 0 ");
  EXPECT_STREQ(getpart(text, cursor)[0], "view_mode high normal");
  EXPECT_STREQ(perception.out[1], " ");
  EXPECT_STREQ(getpart(text, cursor)[0], "stamina 3500 1");
  EXPECT_STREQ(getpart(text, cursor)[0], "speed 0 0");
  EXPECT_EQ(text[cursor], '\0');
}

// What does not fit is dropped, but the cursor must still pass all 10002 characters, or the rest
// would be read as another part.
TEST(Getpart, OverlongTextKeepsWhatFitsInBothBuffers) {
  std::string text = "(" + std::string(5000, 'h') + ")" + std::string(5000, 'v');
  Cut got = cut(text.c_str());
  EXPECT_EQ(got.head, std::string(TextSize - 1, 'h'));
  EXPECT_EQ(got.values, std::string(TextSize - 1, 'v'));
  EXPECT_EQ(got.cursor, int(text.size()));
}

// Every part of every real datagram ends where the next opening parenthesis
// is, and the loop of the dispatcher visits them all.
TEST(Getpart, VisitsEveryPartOfEveryFixtureDatagram) {
  for (const char* file : FixtureFiles)
    for (const std::string& line : fixturelines(file)) {
      int cursor = 0, parts = 0, runs = 0;  // runs of opening parentheses
      // A run starts at a '(' that does not follow another one. "(see 9 ((f c) 1 2) ((b) 3 4))"
      // has three runs, and the loop must cut it into three parts.
      for (size_t i = 0; i < line.size(); i++) runs += line[i] == '(' && (i == 0 || line[i - 1] != '(');
      while (line[cursor] != '\0') {
        getpart(line.c_str(), cursor);
        parts++;
        ASSERT_TRUE(line[cursor] == '\0' || line[cursor] == '(') << line;
      }
      EXPECT_EQ(parts, runs) << line;
    }
}

// Only the blank separates words here: "a\tb" is one word, although a %s would stop at the tab.
// Repeated, leading and trailing blanks add nothing.
TEST(Getnbrargs, CountsRunsOfNonBlanks) {
  struct Case {
    const char* text;
    int words;
  } cases[] = {
      {"", 0},  {"   x   ", 1}, {"p \"tovi\" 3", 3}, {"p \"tovi\" 1 goalie", 4}, {"a\tb", 1}, {"p  \"opp\"  ", 2},
      {"p", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(getnbrargs(c.text), c.words) << '"' << c.text << '"';
}

}  // namespace
