// Reading order of a page's hidden text.
//
// The order is that of an exchange sort over every pair: for i < j, entries
// i and j change places unless entry i may come first, that is unless it
// starts no lower than entry j's bottom and either lies left of it or ends
// above it. That is no order (boxes that overlap a little chain across
// lines), so the result depends on the sort's own steps; it is kept exactly.
//
// The exchange of places i and j touches those two places only, so the
// exchanges may be made column by column (j, then i from 0) instead of row by
// row: every two exchanges that change their order touch four different
// places. Column j is one walk: entry j goes through the places before it from
// the front; where the entry standing there may not stay before the walking
// one, the two change places and the displaced entry walks on; the last
// walking entry takes place j.
//
// The walk is kept short on a tree of the places (an implicit treap):
//   - each subtree knows the rightmost left edge, the lowest top and the
//     lowest bottom of its entries, so the next place where the walker
//     displaces an entry is found without looking at the places it passes;
//   - each place knows whether its entry is displaced by the one before it;
//     a run of such places is one step: the walker takes the run's first
//     place, the run moves one place on, and the run's last entry walks on.
// On a page whose boxes form lines, given line by line in either direction,
// from the top or from the bottom, a walk is a step or two and the sort takes
// n log n. Boxes that overlap across lines and come in no order break the
// runs; past a budget of work the sort finishes with the remaining exchanges
// one by one, so such a page costs about what the exchange sort costs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kvx/writer/picture_intake.h"

namespace kvx {
namespace {

int32_t Bottom(const HiddenTextEntry& e) {
  return int32_t{e.y} + e.height - 1;
}

constexpr int32_t kNone = -1;

class ColumnWalks {
 public:
  explicit ColumnWalks(const std::vector<HiddenTextEntry>& entries) : e_(entries) {
    nodes_.resize(entries.size());
    uint32_t seed = 0x9E3779B9u;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Node& n = nodes_[i];
      n.x = entries[i].x;
      n.y = entries[i].y;
      n.bottom = Bottom(entries[i]);
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      n.priority = seed;
    }
  }

  // Walks the next column's entry through the places before it.
  void Add(int32_t walker) {
    int32_t from = 0;
    for (;;) {
      const int32_t q = FirstDisplaced(root_, 0, from, walker);
      if (q == kNone) break;
      const int32_t run_end = FirstRunBreak(root_, 0, q + 1);
      const int32_t k = run_end == kNone ? count_ - 1 : run_end - 1;
      // Places q..k: the walker takes q, the run moves one on, k walks on.
      int32_t front, rest, run, last;
      Split(root_, q, front, rest);
      Split(rest, k - q + 1, run, rest);
      Split(run, k - q, run, last);
      Reset(walker);
      root_ = Merge(Merge(front, walker), Merge(run, rest));
      MarkRun(q);
      MarkRun(q + 1);
      MarkRun(k + 1);
      walker = last;
      from = k + 2;
    }
    Reset(walker);
    root_ = Merge(root_, walker);
    ++count_;
    MarkRun(count_ - 1);
  }

  void Collect(std::vector<HiddenTextEntry>& out) const {
    out.clear();
    out.reserve(nodes_.size());
    Collect(root_, out);
  }

  uint64_t work() const { return work_; }

 private:
  struct Node {
    int32_t left = kNone, right = kNone, size = 1;
    uint32_t priority = 0;
    int32_t x = 0, y = 0, bottom = 0;              // the entry's own
    int32_t max_x = 0, max_y = 0, max_bottom = 0;  // of the subtree
    bool displaced = true;  // by the entry at the place before (the first: true)
    bool all_displaced = true;
  };

  // The entry standing at a place before the walker may not stay there.
  bool Displaces(int32_t walker, const Node& standing) const {
    const Node& w = nodes_[walker];
    return standing.y > w.bottom || (standing.x > w.x && standing.bottom > w.y);
  }
  bool MayDisplaceIn(int32_t walker, const Node& subtree) const {
    const Node& w = nodes_[walker];
    return subtree.max_y > w.bottom || (subtree.max_x > w.x && subtree.max_bottom > w.y);
  }

  int32_t Size(int32_t t) const { return t == kNone ? 0 : nodes_[t].size; }

  void Pull(int32_t t) {
    Node& n = nodes_[t];
    n.size = 1;
    n.all_displaced = n.displaced;
    n.max_x = n.x;
    n.max_y = n.y;
    n.max_bottom = n.bottom;
    for (int32_t c : {n.left, n.right}) {
      if (c == kNone) continue;
      const Node& m = nodes_[c];
      n.size += m.size;
      n.all_displaced = n.all_displaced && m.all_displaced;
      n.max_x = std::max(n.max_x, m.max_x);
      n.max_y = std::max(n.max_y, m.max_y);
      n.max_bottom = std::max(n.max_bottom, m.max_bottom);
    }
  }

  void Reset(int32_t t) {
    Node& n = nodes_[t];
    n.left = n.right = kNone;
    n.displaced = true;
    Pull(t);
  }

  int32_t Merge(int32_t a, int32_t b) {
    if (a == kNone) return b;
    if (b == kNone) return a;
    ++work_;
    if (nodes_[a].priority > nodes_[b].priority) {
      nodes_[a].right = Merge(nodes_[a].right, b);
      Pull(a);
      return a;
    }
    nodes_[b].left = Merge(a, nodes_[b].left);
    Pull(b);
    return b;
  }

  // The first k places to a, the others to b.
  void Split(int32_t t, int32_t k, int32_t& a, int32_t& b) {
    if (t == kNone) {
      a = b = kNone;
      return;
    }
    ++work_;
    Node& n = nodes_[t];
    const int32_t left = Size(n.left);
    if (left < k) {
      Split(n.right, k - left - 1, n.right, b);
      a = t;
    } else {
      Split(n.left, k, a, n.left);
      b = t;
    }
    Pull(t);
  }

  int32_t At(int32_t place) {
    int32_t t = root_;
    for (;;) {
      ++work_;
      const int32_t left = Size(nodes_[t].left);
      if (place == left) return t;
      if (place < left) {
        t = nodes_[t].left;
      } else {
        place -= left + 1;
        t = nodes_[t].right;
      }
    }
  }

  void SetDisplaced(int32_t t, int32_t place, bool value) {
    ++work_;
    Node& n = nodes_[t];
    const int32_t left = Size(n.left);
    if (place < left)
      SetDisplaced(n.left, place, value);
    else if (place > left)
      SetDisplaced(n.right, place - left - 1, value);
    else
      n.displaced = value;
    Pull(t);
  }

  // Whether the entry at the place is displaced by the one before it.
  void MarkRun(int32_t place) {
    if (place <= 0 || place >= count_) return;
    SetDisplaced(root_, place, Displaces(At(place - 1), nodes_[At(place)]));
  }

  // The first place from `from` on whose entry the walker displaces.
  int32_t FirstDisplaced(int32_t t, int32_t offset, int32_t from, int32_t walker) {
    if (t == kNone) return kNone;
    const Node& n = nodes_[t];
    if (offset + n.size <= from || !MayDisplaceIn(walker, n)) return kNone;
    ++work_;
    const int32_t found = FirstDisplaced(n.left, offset, from, walker);
    if (found != kNone) return found;
    const int32_t at = offset + Size(n.left);
    if (at >= from && Displaces(walker, n)) return at;
    return FirstDisplaced(n.right, at + 1, from, walker);
  }

  // The first place from `from` on whose entry the one before does not
  // displace.
  int32_t FirstRunBreak(int32_t t, int32_t offset, int32_t from) {
    if (t == kNone) return kNone;
    const Node& n = nodes_[t];
    if (offset + n.size <= from || n.all_displaced) return kNone;
    ++work_;
    const int32_t found = FirstRunBreak(n.left, offset, from);
    if (found != kNone) return found;
    const int32_t at = offset + Size(n.left);
    if (at >= from && !n.displaced) return at;
    return FirstRunBreak(n.right, at + 1, from);
  }

  void Collect(int32_t t, std::vector<HiddenTextEntry>& out) const {
    if (t == kNone) return;
    Collect(nodes_[t].left, out);
    out.push_back(e_[t]);
    Collect(nodes_[t].right, out);
  }

  const std::vector<HiddenTextEntry>& e_;
  std::vector<Node> nodes_;
  int32_t root_ = kNone;
  int32_t count_ = 0;
  uint64_t work_ = 0;
};

// The exchanges of the columns from `from` on, row by row: the entry at
// place i against every later place. Where a whole stretch of places keeps
// the entry, the stretch is passed over at once; elsewhere the exchange is
// made without branches, which a crowded page needs at every other place.
void ExchangeFrom(std::vector<HiddenTextEntry>& entries, size_t from) {
  const size_t n = entries.size();
  std::vector<int32_t> xs(n), ys(n), bottoms(n), ids(n);
  for (size_t i = 0; i < n; ++i) {
    xs[i] = entries[i].x;
    ys[i] = entries[i].y;
    bottoms[i] = Bottom(entries[i]);
    ids[i] = static_cast<int32_t>(i);
  }
  constexpr size_t kStretch = 16;
  for (size_t i = 0; i < n; ++i) {
    int32_t x = xs[i], y = ys[i], bottom = bottoms[i], id = ids[i];
    for (size_t j = std::max(i + 1, from); j < n;) {
      const size_t end = std::min(n, j + kStretch);
      if (end - j == kStretch) {
        uint32_t exchanged = 0;
        for (size_t k = 0; k < kStretch; ++k)
          exchanged |= static_cast<uint32_t>((y > bottoms[j + k]) |
                                             ((x > xs[j + k]) & (bottom > ys[j + k])));
        if (!exchanged) {
          j = end;
          continue;
        }
      }
      for (; j < end; ++j) {
        // All ones when the entry at i may not come first.
        const int32_t m =
            -static_cast<int32_t>((y > bottoms[j]) | ((x > xs[j]) & (bottom > ys[j])));
        const int32_t dx = (x ^ xs[j]) & m, dy = (y ^ ys[j]) & m;
        const int32_t db = (bottom ^ bottoms[j]) & m, di = (id ^ ids[j]) & m;
        xs[j] ^= dx, ys[j] ^= dy, bottoms[j] ^= db, ids[j] ^= di;
        x ^= dx, y ^= dy, bottom ^= db, id ^= di;
      }
    }
    xs[i] = x, ys[i] = y, bottoms[i] = bottom, ids[i] = id;
  }
  std::vector<HiddenTextEntry> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = entries[ids[i]];
  entries = std::move(sorted);
}

}  // namespace

void SortHiddenText(std::vector<HiddenTextEntry>& entries, uint64_t work_limit) {
  const std::vector<HiddenTextEntry> given = entries;
  ColumnWalks walks(given);
  size_t column = 0;
  for (; column < given.size() && walks.work() <= work_limit; ++column)
    walks.Add(static_cast<int32_t>(column));
  walks.Collect(entries);
  if (column == given.size()) return;
  entries.insert(entries.end(), given.begin() + column, given.end());
  ExchangeFrom(entries, column);
}

void SortHiddenText(std::vector<HiddenTextEntry>& entries) {
  // A small part of what the exchanges one by one would cost.
  const uint64_t n = entries.size();
  SortHiddenText(entries, n * n / 64 + 64 * n);
}

}  // namespace kvx
