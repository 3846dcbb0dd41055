// Landmarks: the server's name of every flag mapped to its record by a small
// hash table, so a sighting costs one hash and usually one compare.
#include "perception/landmarks.h"

#include <array>
#include <cstdint>

#include "perception/scan.h"

namespace {

// Ties a flag name to a member of World by pointer to member, so the table can be a compile-time
// constant; findflag applies the pointer to `world` at lookup.
struct FlagName {
  const char* name;
  ObjectInfo World::*record;
};

// Names must be unique: the probe in findflag stops at the first match, so a second row with the
// same name would never be reached.
constexpr FlagName flagnames[] = {
    {"f l t", &World::FlagLT},      {"f l b", &World::FlagLB},      {"f r t", &World::FlagRT},
    {"f r b", &World::FlagRB},      {"f g l t", &World::FlagGLT},   {"f g l b", &World::FlagGLB},
    {"f g r t", &World::FlagGRT},   {"f g r b", &World::FlagGRB},   {"f p l t", &World::FlagPLT},
    {"f p l c", &World::FlagPLC},   {"f p l b", &World::FlagPLB},   {"f p r t", &World::FlagPRT},
    {"f p r c", &World::FlagPRC},   {"f p r b", &World::FlagPRB},   {"f c t", &World::FlagCT},
    {"f c", &World::FlagC},         {"f c b", &World::FlagCB},      {"f l 0", &World::FlagL0},
    {"f t 0", &World::FlagT0},      {"f b 0", &World::FlagB0},      {"f r 0", &World::FlagR0},
    {"f l t 10", &World::FlagLT10}, {"f l t 20", &World::FlagLT20}, {"f l t 30", &World::FlagLT30},
    {"f l b 10", &World::FlagLB10}, {"f l b 20", &World::FlagLB20}, {"f l b 30", &World::FlagLB30},
    {"f r t 10", &World::FlagRT10}, {"f r t 20", &World::FlagRT20}, {"f r t 30", &World::FlagRT30},
    {"f r b 10", &World::FlagRB10}, {"f r b 20", &World::FlagRB20}, {"f r b 30", &World::FlagRB30},
    {"f t l 10", &World::FlagTL10}, {"f t l 20", &World::FlagTL20}, {"f t l 30", &World::FlagTL30},
    {"f t l 40", &World::FlagTL40}, {"f t l 50", &World::FlagTL50}, {"f t r 10", &World::FlagTR10},
    {"f t r 20", &World::FlagTR20}, {"f t r 30", &World::FlagTR30}, {"f t r 40", &World::FlagTR40},
    {"f t r 50", &World::FlagTR50}, {"f b l 10", &World::FlagBL10}, {"f b l 20", &World::FlagBL20},
    {"f b l 30", &World::FlagBL30}, {"f b l 40", &World::FlagBL40}, {"f b l 50", &World::FlagBL50},
    {"f b r 10", &World::FlagBR10}, {"f b r 20", &World::FlagBR20}, {"f b r 30", &World::FlagBR30},
    {"f b r 40", &World::FlagBR40}, {"f b r 50", &World::FlagBR50},
};
constexpr int FlagCount = sizeof flagnames / sizeof flagnames[0];
// Adding or removing a row stops the build here until the number is changed too.
static_assert(FlagCount == 53);

constexpr unsigned HashSize = 128;  // a power of two, well above the 53 names

// The mask keeps the low seven bits, 0 to 127, which equals a remainder only because HashSize is a
// power of two.
constexpr unsigned namehash(const char* name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (; *name; name++) h = (h ^ std::uint8_t(*name)) * 16777619u;
  return h & (HashSize - 1);
}

// Open addressing: each bucket holds an index into flagnames plus one, 0 empty.
constexpr std::array<std::uint8_t, HashSize> buildbuckets() {
  std::array<std::uint8_t, HashSize> buckets{};
  for (int i = 0; i < FlagCount; i++) {
    // A taken bucket passes the entry on to the next, with 127 wrapping to 0; the loop ends
    // because 53 names cannot fill 128 buckets.
    unsigned h = namehash(flagnames[i].name);
    while (buckets[h] != 0) h = (h + 1) & (HashSize - 1);
    // The first row, "f l t" at index 0, is stored as 1, since 0 marks an empty bucket.
    buckets[h] = std::uint8_t(i + 1);
  }
  return buckets;
}
constexpr std::array<std::uint8_t, HashSize> buckets = buildbuckets();

}  // namespace

// Follows the same probe path as buildbuckets, so an empty bucket proves the name is not in the
// table and gives null. The text compare is needed because different names can share a bucket.
ObjectInfo* findflag(const char* name) {
  for (unsigned h = namehash(name); buckets[h] != 0; h = (h + 1) & (HashSize - 1)) {
    const FlagName& flag = flagnames[buckets[h] - 1];
    if (sametext(flag.name, name)) return &(world.*flag.record);
  }
  return nullptr;
}

// Takes the name from out[0] and the values from out[1]; an unknown name changes nothing. see()
// must have read world.Turn from the message head first, as it stamps the sighting.
void handleflag(PartBuffers& out) {
  ObjectInfo* flag = findflag(out[0]);
  if (!flag) return;
  flag->turn = world.Turn;
  scantext(out[1], "%f%d", &flag->distance, &flag->direction);
}
