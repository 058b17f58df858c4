// The region merge scan against the plain form that starts its pair scan over
// after every merge.
#include <gtest/gtest.h>

#include <random>

#include "kvx/writer/page_encoder.h"

using namespace kvx;

namespace {

// Looks for the first pair that may merge, in the order of set.order, merges it and returns 1 at
// once; 0 means no pair is left. Dropped regions stay in the list and are skipped, so indices
// remain valid.
int PlainMergeRegionPair(RegionSet& set) {
  const size_t n = set.order.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = set.order[i];
    if (set.regions[p].dropped) continue;
    for (size_t j = i + 1; j < n; ++j) {
      const uint32_t q = set.order[j];
      if (set.regions[q].dropped) continue;
      if (RegionsMayMerge(set.regions[p], set.regions[q])) {
        MergeRegions(set, p, q);
        return 1;
      }
    }
  }
  return 0;
}

// Orders the regions by area, largest first, drops the white ones and merges until nothing
// changes. Order_And_Merge_Regions must give the same result.
void PlainOrderAndMerge(RegionSet& set) {
  const size_t n = set.regions.size();
  std::vector<bool> taken(n, false);
  set.order.clear();
  for (size_t k = 0; k < n; ++k) {
    // Starts below zero so that a region without area is still chosen. The strict comparison gives
    // ties to the lower index: areas 4, 9, 9 are ordered 1, 2, 0.
    int64_t best_area = -1;
    size_t best = 0;
    for (size_t i = 0; i < n; ++i) {
      const Region& r = set.regions[i];
      // The cast comes before the multiplication, so a large region does not overflow an int.
      const int64_t area = static_cast<int64_t>(r.x2 - r.x1) * (r.y2 - r.y1);
      if (!taken[i] && area > best_area) best_area = area, best = i;
    }
    taken[best] = true;
    set.order.push_back(static_cast<uint32_t>(best));
  }
  for (Region& r : set.regions) {
    // Only two-colour regions can be white, and both colours need 250 or more in each channel:
    // {252, 251, 255} passes, {250, 250, 249} does not. Dropping comes after the ordering, so
    // these regions still have a place in the order.
    bool white = r.cls == kClassTwoColour;
    for (int c = 0; c < 3; ++c) white = white && r.a[c] >= 250 && r.b[c] >= 250;
    if (white) r.dropped = true;
  }
  while (PlainMergeRegionPair(set)) {
  }
}

std::vector<Region> RandomRegions(std::mt19937& rng, size_t n, int field, int max_side) {
  // The colours include values just inside and just outside the limit for white, and near-equal
  // blacks, to exercise both comparisons.
  static const Colour3 kColours[] = {{255, 255, 255}, {252, 251, 255}, {0, 0, 0},      {3, 4, 2},
                                     {90, 90, 90},    {0, 0, 200},     {250, 250, 249}};
  static const int kClasses[] = {1, 2, 2, 2, 2, 3, 5, 15, 20};
  std::uniform_int_distribution<int> pos(0, field), side(0, max_side);
  // Both ends of these ranges can occur, hence the size minus one below. A side of 0 gives regions
  // without area. How numbers are drawn is left to the standard library, so the sets may differ
  // between platforms in spite of the fixed seed.
  std::uniform_int_distribution<size_t> colour(0, std::size(kColours) - 1),
      cls(0, std::size(kClasses) - 1);
  std::vector<Region> out(n);
  for (Region& r : out) {
    r.x1 = pos(rng);
    r.y1 = pos(rng);
    r.x2 = r.x1 + side(rng);
    r.y2 = r.y1 + side(rng);
    r.cls = kClasses[cls(rng)];
    r.a = kColours[colour(rng)];
    r.b = kColours[colour(rng)];
  }
  return out;
}

}  // namespace

TEST(RegionMerge, ScanMergesAsThePlainFormOnRandomRegionSets) {
  std::mt19937 rng(67);
  struct Shape {
    size_t count;
    int field, max_side;
  };
  // From sparse pages to crowded ones where chains of merges grow regions
  // back into earlier ones.
  const Shape shapes[] = {{0, 100, 10},     {1, 100, 10},  {2, 30, 10},     {12, 60, 20},
                          {40, 400, 30},    {80, 200, 40}, {150, 1000, 60}, {300, 600, 15},
                          {400, 3000, 400}, {700, 2500, 8}};
  size_t merges = 0;
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 30; ++round) {
      const std::vector<Region> regions =
          RandomRegions(rng, shape.count, shape.field, shape.max_side);
      // The region sets keep pointers to these logs, so the logs are declared first and outlive
      // them.
      std::vector<std::pair<uint32_t, uint32_t>> plain_log, scan_log;
      RegionSet plain, scan;
      plain.Reset(regions);
      scan.Reset(regions);
      plain.log = &plain_log;
      scan.log = &scan_log;
      PlainOrderAndMerge(plain);
      Order_And_Merge_Regions(scan);
      SCOPED_TRACE(testing::Message() << shape.count << " regions, round " << round);
      ASSERT_EQ(scan.order, plain.order);
      // The logs must agree pair by pair: reaching the same final regions through other merges is
      // not enough.
      ASSERT_EQ(scan_log, plain_log);
      for (size_t i = 0; i < regions.size(); ++i) {
        const Region &x = scan.regions[i], &y = plain.regions[i];
        ASSERT_EQ(std::tie(x.x1, x.y1, x.x2, x.y2, x.dropped, x.cls),
                  std::tie(y.x1, y.y1, y.x2, y.y2, y.dropped, y.cls))
            << i;
        ASSERT_EQ(scan.Owner(i), plain.Owner(i));
      }
      merges += plain_log.size();
    }
  }
  // Guards the comparison itself: sets with hardly any merges would agree without proving
  // anything.
  EXPECT_GT(merges, 5000u);  // the sets did exercise merging
}

TEST(RegionMerge, KindsAndDistances) {
  const Colour3 white{255, 255, 255}, black{0, 0, 0}, red{0, 0, 220};
  auto region = [](int x1, int x2, int cls, Colour3 a, Colour3 b) {
    Region r;
    // All regions span the same rows, so only the gap in x, the class and the colours decide. With
    // an end at 29, a start at 39 still merges and 40 does not.
    r.x1 = x1, r.x2 = x2, r.y1 = 0, r.y2 = 20, r.cls = cls, r.a = a, r.b = b;
    return r;
  };
  struct Case {
    const char* name;
    Region p, q;
    bool merge;
  };
  const Case cases[] = {
      // Boxes merge while one starts at most 10 pixels past the other's end.
      {"text blocks 8 apart", region(0, 29, 2, white, black), region(38, 60, 2, white, black),
       true},
      {"text blocks, 10 past the end", region(0, 29, 2, white, black),
       region(39, 60, 2, white, black), true},
      {"text blocks, 11 past the end", region(0, 29, 2, white, black),
       region(40, 60, 2, white, black), false},
      {"two colours not alike", region(0, 29, 2, white, black), region(35, 60, 2, white, red),
       false},
      {"photo and logo", region(0, 29, 20, white, white), region(35, 60, 2, white, red), false},
      {"two photos", region(0, 29, 20, {}, {}), region(35, 60, 18, {}, {}), true},
      {"photo and a two-colour region on colour", region(0, 29, 20, {}, {}),
       region(35, 60, 2, red, black), true},
      {"palette candidate and photo", region(0, 29, 1, {}, {}), region(35, 60, 16, {}, {}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegionsMayMerge(c.p, c.q), c.merge) << c.name;
    // The answer must not depend on which region comes first, so each case is asked both ways.
    EXPECT_EQ(RegionsMayMerge(c.q, c.p), c.merge) << c.name;
  }
}
