// The linearisation table in the sensor's external flash memory, the X-FLASH:
// cleared as a whole, written in blocks of eight values.
#include "sim/handlers.h"

namespace sim
{

std::array<uint16_t, kFlashWords> erasedFlash()
{
    std::array<uint16_t, kFlashWords> flash;
    flash.fill(kErasedFlash);
    return flash;
}

namespace handlers
{

Reply clearFlash(SensorState &state, const CommandFrame &command)
{
    state.flash = erasedFlash();
    return acknowledge(command);
}

// Eight table values into page word 0 (2-9) from the offset in the argument on.
// Like any flash, programming only clears bits: a block lands as written only
// after a clear. The reply names the block: offset in word 0, page in word 1.
Reply writeFlash(SensorState &state, const CommandFrame &command)
{
    constexpr uint16_t kFirstPage = 2;
    constexpr uint16_t kPageWords = 256;
    constexpr std::size_t kBlockValues = 8;
    const uint16_t page = command.payload[0];
    const uint16_t offset = command.arg;
    const std::size_t start = std::size_t(page - kFirstPage) * kPageWords + offset;
    if (page >= kFirstPage && offset + kBlockValues <= kPageWords &&
        start + kBlockValues <= kFlashWords) {
        for (std::size_t i = 0; i < kBlockValues; ++i)
            state.flash[start + i] &= command.payload[1 + i];
    }
    Payload progress{};
    progress[0] = offset;
    progress[1] = page;
    return replyFrame(command.code, command.arg, progress);
}

} // namespace handlers

} // namespace sim
