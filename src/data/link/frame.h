// Wire format of command and reply frames, and the link state they pass through.
//
// Every word on the line travels high byte first. A command frame is
// 00 55 | code | argument | 15 payload words; a reply frame is
// 00 AA | reply code | 16 body words.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFrameSize = 36;
constexpr int kLinkBufferSize = 4096; // as large as the port's input queue
constexpr int kPayloadWords = 16;

// Link state: one line, one exchange in flight.
extern char szWriteBuf[kLinkBufferSize]; // command frame in its first 36 bytes
extern char szReadBuf[kLinkBufferSize];  // reply frame or raw reply
extern int rx_flag;                      // 0, or the kind of the last reply
extern int graph_flag;                   // 1 after every reply frame
extern double TIMEOUT;                   // reply time-out, seconds
extern int eventMask;                    // receive event of the notification

// Writes a command frame into out[0..35]; payload words 0-14 are sent, word 15 never.
void EncodeCommandFrame(uint8_t *out, unsigned code, unsigned argument, const uint16_t *payload);
// Decodes a reply frame into payload (16 words) and returns its kind (1, 8 or 18).
int DecodeReplyFrame(const uint8_t *in, uint16_t *payload);
// Big-endian word at byte offset.
inline uint16_t WordAt(const char *buffer, int offset)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(buffer[offset]) << 8) |
                                 static_cast<uint8_t>(buffer[offset + 1]));
}

// Puts a big-endian word at byte offset (a frame built by hand in szWriteBuf).
inline void PutWordAt(char *buffer, int offset, uint16_t word)
{
    buffer[offset] = static_cast<char>(word >> 8);
    buffer[offset + 1] = static_cast<char>(word & 0xFF);
}

// Builds the command frame in szWriteBuf (codes and argument modulo 65536).
void FillTxBuf(unsigned code, unsigned argument, const uint16_t *payload);
// Decodes the reply frame in szReadBuf into pp and returns its kind.
int GetRxBuf36();
