// Which of the scanning fast paths run here, and the switch that makes the
// tests take their plain twins instead.
//
// Each fast path has a plain twin that gives the same result, and a test
// that runs both on the same bytes and compares them (fast path -> plain
// twin -> the test):
//
// tail search, AVX2 + PDEP (tail_search.cpp, driven by store/entry_tails.h)
//   -> the line scanner's walk over every entry (store/entry_scanner.h)
//   -> EntryTails.FinderAndScannerCountAndFetchAlike and the other
//      EntryTails tests, which run each input both ways
// unchanged runs, AVX2 + PDEP (unchanged_runs.cpp)
//   -> WritesBackUnchanged, one entry at a time (store/entry_file_format.h)
//   -> UnchangedRuns.SavesWriteTheSameBytesEitherWay, and
//      UnchangedRuns.ReachEveryEntryOfAWrittenFileWhereverTheBlocksFall
// bulk line-feed count, AVX2 (line_feed_count.cpp)
//   -> the same count with SSE2 (CountLineFeedsOfBlocks, line_feeds.h)
//   -> EntryScanner.CountsLongRunsOfLineFeedsExactly
// line scanner masks, SSE2 (MasksOf, line_feeds.h)
//   -> byte compares in 64-bit words (MasksOfWords)
//   -> LineFeedMasks.SixteenAtATimeMatchWordAtATime
// stop-byte search, SSE2 (FindStopByte, byte_words.h)
//   -> 64-bit words, then single bytes: the same function ends every search
//      in them, so each runs on every call shorter than 16 bytes
//
// The AVX2 paths are chosen at run time, by FastPathsOn(); the SSE2 ones at
// compile time, by the target (every x86_64 processor has SSE2, and the
// i686 build asks for it).
#pragma once

namespace tavrelo::scan {

// Whether this processor can run the AVX2 fast paths: AVX2, BMI1, BMI2,
// POPCNT, and a PDEP that is not microcoded. A fact of the machine: tests
// ask it to know whether the fast paths ran at all.
bool FastPathsAvailable();

// Whether the AVX2 fast paths run now: available, and not switched off by
// ForcePlainForTests. Each tail finder asks once, when made; the other fast
// paths at every call.
bool FastPathsOn();

// While `forced`, the AVX2 fast paths do not run, as on a processor without
// them, so that a test can run the same inputs through the plain twins.
void ForcePlainForTests(bool forced);

}  // namespace tavrelo::scan
