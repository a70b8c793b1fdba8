#pragma once

#include <cstdint>
#include <functional>

#include "engine/PartFile.h"

// The arithmetic of a job's section table: which range a new section fills, how ranges are
// split, advanced, joined and repaired, and when the table holds the whole file. Nothing
// here knows sections, files or timers; `filled` tells whether a section fills a record.
using TFilledRecord = std::function<bool(int record)>;

// --- Records ---
bool IsFinished(const TSectionRange& r);
bool IsEmpty(const TSectionRange& r);
// Split off from another range and not one byte received yet.
bool IsUnstarted(const TSectionRange& r);
void ClearPositions(TSectionRange& r);

// A table with one open-ended range from the first byte: a download from scratch.
TSectionTable FreshTable();
// Bytes the table holds, saturated at kLargestSize: the records of a table read from a file
// may together claim more than any file holds.
std::int64_t PresentBytes(const TSectionTable& table);
// Open ends become `size`.
void CloseOpenEnds(TSectionTable& table, std::int64_t size);
// A range whose last bytes came through a proxy steps back 2048 bytes (not behind its start)
// and loses its mark; false when it has no mark.
bool BackOffProxyBytes(TSectionRange& r);
// Split off and not one byte received, while the range it came from still claims its bytes
// (a split made before the server showed that it serves ranges).
bool IsPendingSplit(const TSectionTable& table, int record);
// Clears the pending splits: their part is their parent's.
void ClearUnstarted(TSectionTable& table);
// Clears every proxy mark; true when there was one.
bool ClearProxyMarks(TSectionTable& table);

// --- Planning a section, in the order the job asks ---
// Some pending split has no byte yet: splitting again would ramp up blindly.
bool HasUnstartedSplit(const TSectionTable& table);
// The first unfinished record that no section fills, in index order, after passing over
// `skip` of them (running sections that stand for them); -1 when there is none.
int FirstUnfilledRange(const TSectionTable& table, int skip, const TFilledRecord& filled);
// The record with the largest gap between position and end, where an open end counts as ten
// minimum sections; Record -1 when no range has a gap.
struct TLargestGap {
  int Record = -1;
  std::int64_t Gap = 0;
};
TLargestGap LargestGap(const TSectionTable& table, std::int64_t minSize);
// The gap is worth splitting: each half is larger than a minimum section.
bool WorthSplitting(const TLargestGap& gap, std::int64_t minSize);
// Splits the gap of `record` at its middle (an open end ten minimum sections on) into the
// first free record, which it returns; -1 when no record is free or the split leaves no
// room. A cleared record that a section still fills is not free.
int SplitOff(TSectionTable& table, int record, std::int64_t minSize, const TFilledRecord& filled);
// For a server that has shown that it serves ranges: the last `parts`-th of the gap of
// `record` (a known end) goes to the first free record, which it returns, and `record` ends at
// once where that begins, so that no two ranges claim a byte and each section can ask for
// exactly its own. Splitting the same range again with one part fewer each time gives equal
// parts. The cut is never before `keepUntil` (what the running section has on its way), and
// no part is smaller than `minSize`; -1 when no record is free or no room is left.
int SplitOffAndCut(TSectionTable& table, int record, std::int64_t minSize,
                   const TFilledRecord& filled, int parts, std::int64_t keepUntil = 0);
// Finished records that hold data.
int FinishedWithData(const TSectionTable& table);
// Every range is finished, yet holes lie between them: the range before each hole reaches
// on to the next start, or the neighbour that starts at its end takes its stretch over. The
// last record reopened, or -1.
int ReopenBeforeHoles(TSectionTable& table);

// --- Receiving ---
// `count` bytes arrived for `record`. On its first data, the range it was split from ends
// where it begins; its position moves on (to its end at most); split-off ranges without a
// byte that it has run over are cleared, each reported to `absorbed` at once: their part
// is its now.
void AdvanceRecord(TSectionTable& table, int record, std::int64_t count,
                   const std::function<void(int record)>& absorbed);
// `record` is finished: a range that starts at its end takes its stretch over, and it is
// cleared.
void JoinFinished(TSectionTable& table, int record);
// `other` ends where finished `record` ends: both fill the same bytes, and `other` hangs.
bool EndsWithFinished(const TSectionTable& table, int record, int other);

// --- Completion ---
// The record that shows the whole file present, or -1: with every range from the first
// byte, one that is finished or has data of an open end; else one from the first byte to
// the file's size, finished.
int CompleteRecord(const TSectionTable& table, std::int64_t fileSize);
// No record claims a byte.
bool ClaimsNoByte(const TSectionTable& table);

// --- Repair ---
// Two records claim the same bytes, other than a split waiting for its first byte.
bool Overlapping(const TSectionTable& table);
// The table rebuilt from the bytes it holds: every stretch of present bytes once, each in a
// record that runs on to the next stretch (the last one to the file's end), and a record for
// the gap before the first. Stretches the 11 records cannot hold, the shortest first, count
// as missing and are fetched again.
TSectionTable RebuiltTable(const TSectionTable& table);
