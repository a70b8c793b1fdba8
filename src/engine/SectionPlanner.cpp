/*
 * Works on a fixed table of section records, each holding StartPos, Position and EndPos: bytes
 * from StartPos to Position count as present, and Position to EndPos is still owed. A section is
 * split by giving half its gap, or a fixed lead on an open end, to an empty record whose start
 * equals its position until its first byte arrives. AdvanceRecord then cuts the donor at that
 * start and absorbs split-offs it has run over. JoinFinished and ReopenBeforeHoles merge finished
 * stretches into their neighbours, CompleteRecord looks for one record covering the whole file,
 * and RebuiltTable replaces a table whose ranges overlap.
 */
#include "engine/SectionPlanner.h"

#include <algorithm>
#include <vector>

#include "base/Rounding.h"

// ---------------------------------------------------------------------------------------
// Records

bool IsFinished(const TSectionRange& r) {
  return r.Position == r.EndPos;
}

bool IsEmpty(const TSectionRange& r) {
  // An all-zero record is free to receive a split; the fresh table's record 0 is not, since its
  // end is open.
  return r.StartPos == 0 && r.Position == 0 && r.EndPos == 0;
}

bool IsUnstarted(const TSectionRange& r) {
  // A range at byte 0 and a free record never count as unstarted.
  return r.StartPos == r.Position && r.StartPos > 0 && r.EndPos > 0;
}

void ClearPositions(TSectionRange& r) {
  r.StartPos = r.Position = r.EndPos = 0;
}

TSectionTable FreshTable() {
  TSectionTable table;
  table.fill(TSectionRange{});
  // Record 0 starts as one range from byte 0 with an open end, for use while the size is unknown.
  table[0].EndPos = kOpenEnd;
  return table;
}

std::int64_t PresentBytes(const TSectionTable& table) {
  std::int64_t sum = 0;
  for (const TSectionRange& r : table) {
    // A record whose Position lies behind its StartPos adds nothing.
    const std::int64_t present = std::max<std::int64_t>(r.Position - r.StartPos, 0);
    // The sum stops at kLargestSize instead of overflowing.
    sum = present > kLargestSize - sum ? kLargestSize : sum + present;
  }
  return sum;
}

void CloseOpenEnds(TSectionTable& table, std::int64_t size) {
  for (TSectionRange& r : table)
    if (r.EndPos == kOpenEnd) r.EndPos = size;
}

bool BackOffProxyBytes(TSectionRange& r) {
  if (r.ViaProxy != 1) return false;
  // A proxy may have passed on bytes that never came from the server intact.
  r.Position = std::max(r.Position - 2048, r.StartPos);
  r.ViaProxy = 0;
  return true;
}

bool IsPendingSplit(const TSectionTable& table, int record) {
  const TSectionRange& r = table[record];
  if (!IsUnstarted(r)) return false;
  // The range is pending while another live range still covers its start, that is, while its donor
  // has not yet been cut by AdvanceRecord.
  return std::any_of(table.begin(), table.end(), [&r](const TSectionRange& from) {
    return &from != &r && from.EndPos > 0 && from.StartPos <= r.StartPos &&
           r.StartPos < from.EndPos;
  });
}

void ClearUnstarted(TSectionTable& table) {
  for (int i = 0; i < kSectionRecords; ++i)
    if (IsPendingSplit(table, i)) table[i] = TSectionRange{};
}

bool ClearProxyMarks(TSectionTable& table) {
  bool changed = false;
  for (TSectionRange& r : table) {
    if (r.ViaProxy == 1) {
      r.ViaProxy = 0;
      changed = true;
    }
  }
  return changed;
}

// ---------------------------------------------------------------------------------------
// Planning a section

bool HasUnstartedSplit(const TSectionTable& table) {
  for (int i = 0; i < kSectionRecords; ++i)
    if (IsPendingSplit(table, i)) return true;
  return false;
}

int FirstUnfilledRange(const TSectionTable& table, int skip, const TFilledRecord& filled) {
  for (int i = 0; i < kSectionRecords; ++i) {
    // skip passes over usable records, so skip 1 returns the second record that is neither
    // finished nor filled; the result is -1 when there are too few.
    if (IsFinished(table[i]) || filled(i)) continue;
    if (skip == 0) return i;
    --skip;
  }
  return -1;
}

TLargestGap LargestGap(const TSectionTable& table, std::int64_t minSize) {
  TLargestGap largest;
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& r = table[i];
    // The test uses the raw gap, but an open end is stored as ten minimum sizes, so a later finite
    // gap larger than that still replaces it; on a tie the earlier record stays.
    if (largest.Gap < static_cast<std::int64_t>(r.EndPos) - r.Position) {
      largest.Gap =
          r.EndPos == kOpenEnd ? minSize * 10 : static_cast<std::int64_t>(r.EndPos) - r.Position;
      largest.Record = i;
    }
  }
  return largest;
}

bool WorthSplitting(const TLargestGap& gap, std::int64_t minSize) {
  // A split is worth making only when half the gap exceeds the minimum: with minSize 1000, a gap
  // of 2002 (half 1001) qualifies and 2000 does not.
  return gap.Record != -1 && minSize < R(static_cast<double>(gap.Gap) / 2);
}

int SplitOff(TSectionTable& table, int record, std::int64_t minSize, const TFilledRecord& filled) {
  auto free = table.begin();
  // The first all-zero record that no running section fills receives the split.
  while (free != table.end() && (!IsEmpty(*free) || filled(static_cast<int>(free - table.begin()))))
    ++free;
  if (free == table.end()) return -1;
  const TSectionRange& b = table[record];
  // For example, Position 1000 and EndPos 5000 split at 3000, and an open end splits ten minimum
  // sizes ahead of Position. The donor keeps its end and overlaps the new range until that range
  // gets its first byte.
  const std::int64_t start = b.EndPos == kOpenEnd
                                 ? b.Position + minSize * 10
                                 : b.Position + R((static_cast<double>(b.EndPos) - b.Position) / 2);
  // Near the engine's size limit an open end may leave no room behind the split point.
  if (start >= b.EndPos) return -1;
  // Start equals Position, so the new range is unstarted.
  free->StartPos = free->Position = start;
  free->EndPos = b.EndPos;
  return static_cast<int>(free - table.begin());
}

int SplitOffAndCut(TSectionTable& table, int record, std::int64_t minSize,
                   const TFilledRecord& filled, int parts, std::int64_t keepUntil) {
  TSectionRange& from = table[record];
  // A donor with an open end, or one already finished, is refused, since the cut needs a known
  // remaining gap.
  if (from.EndPos == kOpenEnd || from.EndPos <= from.Position) return -1;
  auto free = table.begin();
  while (free != table.end() && (!IsEmpty(*free) || filled(static_cast<int>(free - table.begin()))))
    ++free;
  if (free == table.end()) return -1;
  const std::int64_t gap = from.EndPos - from.Position;
  // Never a part below the minimum section size.
  const std::int64_t most = minSize > 0 ? gap / minSize : gap;
  const std::int64_t n = std::clamp<std::int64_t>(parts, 2, std::max<std::int64_t>(most, 2));
  const std::int64_t start = std::max(from.EndPos - gap / n, keepUntil);
  // The split is refused when keepUntil pushes the start to the end or leaves less than minSize
  // behind it, or when the start falls at or before Position.
  if (start <= from.Position || start >= from.EndPos || from.EndPos - start < minSize) return -1;
  free->StartPos = free->Position = start;
  free->EndPos = from.EndPos;
  free->ViaProxy = 0;
  // Unlike SplitOff, the donor is cut at once, so the two ranges never overlap.
  from.EndPos = start;
  return static_cast<int>(free - table.begin());
}

int FinishedWithData(const TSectionTable& table) {
  return static_cast<int>(std::count_if(table.begin(), table.end(), [](const TSectionRange& r) {
    // Position != 0 leaves out free all-zero records, which also count as finished.
    return IsFinished(r) && r.Position != 0;
  }));
}

int ReopenBeforeHoles(TSectionTable& table) {
  int result = -1;
  for (int k = 0; k < kSectionRecords; ++k) {
    TSectionRange& r = table[k];
    // Only finished records with a real end are merged or reopened.
    if (!IsFinished(r) || r.EndPos <= 0) continue;
    const std::int64_t end = r.EndPos;
    auto next = std::find_if(table.begin(), table.end(),
                             [&](const TSectionRange& o) { return &o != &r && o.StartPos == end; });
    if (next != table.end()) {
      // The neighbour takes over this stretch, as when a range runs into it.
      next->StartPos = r.StartPos;
      r = TSectionRange{};
      continue;
    }
    // With no neighbour starting at the end, the nearest start beyond it is found. For example, a
    // finished 0..100 with the next range at 300 keeps its data at 100 and gets end 300, so its
    // section can fill the hole.
    std::int64_t successor = kOpenEnd;
    bool found = false;
    for (const TSectionRange& o : table) {
      if (o.StartPos > end && o.StartPos <= successor) {
        successor = o.StartPos;
        found = true;
      }
    }
    if (found) {
      r.EndPos = successor;
      result = k;
    }
  }
  // The result is the last record reopened, or -1 when none was.
  return result;
}

// ---------------------------------------------------------------------------------------
// Receiving

void AdvanceRecord(TSectionTable& table, int record, std::int64_t count,
                   const std::function<void(int record)>& absorbed) {
  TSectionRange& a = table[record];

  if (a.StartPos == a.Position) {
    // A has its first data: the range it was split from, the one whose remaining part holds
    // A's start, ends where A begins. Found by position, not by a shared end, which a merge
    // or an earlier cut may have changed meanwhile.
    for (int i = 0; i < kSectionRecords; ++i) {
      TSectionRange& from = table[i];
      if (i != record && from.EndPos > 0 && from.Position <= a.StartPos &&
          a.StartPos < from.EndPos && !IsUnstarted(from)) {
        from.EndPos = a.StartPos;
        break;
      }
    }
  }

  // Position never passes EndPos, even when count overruns the range.
  a.Position = std::min(a.Position + count, a.EndPos);

  // A has run over split-off ranges whose sections never got a byte: their part is A's now.
  // This holds for the chunk that finishes A too, or the join that follows would leave them
  // claiming bytes of the joined stretch.
  for (int i = 0; i < kSectionRecords; ++i) {
    TSectionRange& r = table[i];
    if (i != record && IsUnstarted(r) && a.StartPos <= r.StartPos && r.StartPos < a.Position) {
      ClearPositions(r);
      absorbed(i);
    }
  }
}

void JoinFinished(TSectionTable& table, int record) {
  TSectionRange& a = table[record];
  for (int i = 0; i < kSectionRecords; ++i) {
    // The record's stretch goes to the live range that starts at its end, and the record becomes
    // free; with no such neighbour it stays as it is.
    if (i != record && table[i].EndPos > 0 && table[i].StartPos == a.EndPos) {
      table[i].StartPos = a.StartPos;
      ClearPositions(a);
      break;
    }
  }
}

bool EndsWithFinished(const TSectionTable& table, int record, int other) {
  const TSectionRange& a = table[record];
  if (other == record || !IsFinished(a)) return false;
  // True when `other` is a live range that ends where the finished `record` ends.
  return table[other].EndPos > 0 && table[other].EndPos == a.EndPos;
}

// ---------------------------------------------------------------------------------------
// Completion

int CompleteRecord(const TSectionTable& table, std::int64_t fileSize) {
  int complete = -1;
  // While every record starts at 0, a record counts as complete once it is finished with data, or
  // once it has data and an open end.
  const bool allFromZero = std::all_of(table.begin(), table.end(),
                                       [](const TSectionRange& r) { return r.StartPos == 0; });
  if (allFromZero) {
    for (int i = 0; i < kSectionRecords && complete < 0; ++i) {
      const TSectionRange& r = table[i];
      if ((r.Position > 0 && r.Position == r.EndPos) || (r.Position != 0 && r.EndPos == kOpenEnd))
        complete = i;
    }
  }
  // Otherwise a single finished record from 0 to the known fileSize is required.
  for (int i = 0; i < kSectionRecords && complete < 0; ++i) {
    const TSectionRange& r = table[i];
    if (r.StartPos == 0 && r.EndPos == fileSize && r.EndPos > 0 && r.EndPos != kOpenEnd &&
        r.Position == r.EndPos)
      complete = i;
  }
  return complete;
}

bool ClaimsNoByte(const TSectionTable& table) {
  // True for a fresh table and for any table whose ranges are all unstarted or free.
  return std::all_of(table.begin(), table.end(),
                     [](const TSectionRange& r) { return r.Position == r.StartPos; });
}

// ---------------------------------------------------------------------------------------
// Repair

namespace {

// A range split off `from` whose section has no byte yet: until it has, it overlaps the rest
// of `from`, which is cut at its first byte.
bool PendingSplit(const TSectionRange& split, const TSectionRange& from) {
  return IsUnstarted(split) && split.EndPos == from.EndPos && from.Position <= split.StartPos;
}

}  // namespace

bool Overlapping(const TSectionTable& table) {
  for (int i = 0; i < kSectionRecords; ++i) {
    const TSectionRange& a = table[i];
    // Free records, with EndPos 0 or less, are skipped; ranges that only touch at an end do not
    // overlap.
    if (a.EndPos <= 0) continue;
    for (int j = i + 1; j < kSectionRecords; ++j) {
      const TSectionRange& b = table[j];
      if (b.EndPos <= 0 || a.EndPos <= b.StartPos || b.EndPos <= a.StartPos) continue;
      // A split-off still waiting for its first byte is allowed to overlap its donor.
      if (!PendingSplit(a, b) && !PendingSplit(b, a)) return true;
    }
  }
  return false;
}

TSectionTable RebuiltTable(const TSectionTable& table) {
  struct TStretch {
    std::int64_t Start;
    std::int64_t End;
    std::int32_t ViaProxy;
  };
  std::int64_t fileEnd = 0;
  std::vector<TStretch> stretches;
  // Only present stretches are kept, and the largest end seen becomes the file's end.
  for (const TSectionRange& r : table) {
    if (r.EndPos <= 0) continue;
    fileEnd = std::max(fileEnd, r.EndPos);
    if (r.Position > r.StartPos) stretches.push_back({r.StartPos, r.Position, r.ViaProxy});
  }
  std::sort(stretches.begin(), stretches.end(),
            [](const TStretch& a, const TStretch& b) { return a.Start < b.Start; });
  std::vector<TStretch> merged;
  for (const TStretch& s : stretches) {
    // Touching or overlapping stretches merge. The proxy mark comes from the stretch whose end
    // survives, and both marks are ORed when the ends are equal; a stretch lying inside the
    // previous one adds nothing.
    if (!merged.empty() && s.Start <= merged.back().End) {
      if (s.End >= merged.back().End) {
        merged.back().ViaProxy =
            s.End == merged.back().End ? merged.back().ViaProxy | s.ViaProxy : s.ViaProxy;
        merged.back().End = s.End;
      }
    } else {
      merged.push_back(s);
    }
  }
  const auto records = [&merged] {
    // One record is needed per stretch, plus a leading empty range when byte 0 is not covered.
    return static_cast<int>(merged.size()) + (merged.empty() || merged.front().Start > 0 ? 1 : 0);
  };
  // When there are too many, the shortest stretches are dropped and their bytes fall back into
  // gaps.
  while (records() > kSectionRecords) {
    const auto shortest = std::min_element(
        merged.begin(), merged.end(),
        [](const TStretch& a, const TStretch& b) { return a.End - a.Start < b.End - b.Start; });
    merged.erase(shortest);
  }
  TSectionTable rebuilt{};
  int k = 0;
  // The leading range starts at 0 with no data and ends at the first stretch, or at the file end
  // when nothing was kept.
  if (merged.empty() || merged.front().Start > 0)
    rebuilt[k++] = {0, 0, merged.empty() ? fileEnd : merged.front().Start, 0};
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const std::int64_t next = i + 1 < merged.size() ? merged[i + 1].Start : fileEnd;
    // Each stretch keeps its data and reaches to the next stretch's start, so every gap is owed by
    // the range before it. For example, stretches 0..100 and 300..400 with file end 1000 become
    // start 0, data to 100, end 300, and start 300, data to 400, end 1000.
    rebuilt[k++] = {merged[i].Start, merged[i].End, std::max(next, merged[i].End),
                    merged[i].ViaProxy};
  }
  return rebuilt;
}
