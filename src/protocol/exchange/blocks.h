// The start exchange of a run or video fetch, and 64-word data blocks read as raw bytes.
#pragma once

#include <cstdint>

constexpr int kBlockWords = 64;
constexpr int kBlockBytes = 128;

// Sends a RUN command with the present pp and waits for its measurement reply: 8, or 0 on time-out.
int PushGETRAW();
// Reads the 64 words from `first` of the video samples (source 0) or a stored threshold
// curve (any other source): 1 when the block arrived complete, else 0.
int ReadData64(uint16_t first, uint16_t source);
// Whether the last block read ended with more than 128 bytes on the line (rather than too
// few): a reply that was no block, not a silent sensor.
bool LastBlockTooLong();
// Reads blocks 0, 64, 128 and 192 of one source with the notification off; stops at the
// first block that fails. Returns the number of blocks read; 0 at once when called while
// another series is under way.
int ReadDataBlocks(uint16_t source);
// Whether a block series is reading now: no other command may use the line meanwhile.
bool BlockSeriesRunning();
