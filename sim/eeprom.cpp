/*
 * Converts the stored parameter sets and the optional threshold curve to text and back, and keeps
 * that text in a file. Saving formats the whole state first, writes it to a temporary file and
 * renames that over the old one. Loading parses into copies and commits them only when every line
 * is good, then restarts the RAM side from the result. Failures return false with a message, and
 * callers may pass a null error pointer.
 */
#include "sim/eeprom.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sim
{

namespace
{

// Starts with #, so the parser skips it like any other comment line.
constexpr std::string_view kHeader = "# orbex-sensor-sim EEPROM\n";

// Each word becomes a space and four hex digits, so 500 is written as " 01F4"; with the terminator
// that is six of the eight bytes in the buffer.
template <std::size_t N>
void appendLine(std::string &text, const char *key, const std::array<uint16_t, N> &words)
{
    text += key;
    char word[8];
    for (const uint16_t value : words) {
        std::snprintf(word, sizeof word, " %04X", value);
        text += word;
    }
    text += '\n';
}

// Succeeds only with exactly N words. Words read before a failure stay in the array, so callers
// pass a copy, and error must not be null here.
template <std::size_t N>
bool parseWords(std::string_view rest, std::array<uint16_t, N> &words, std::string *error,
                const std::string &where)
{
    std::size_t count = 0;
    while (true) {
        const std::size_t start = rest.find_first_not_of(" \t\r");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last word has no separator after it; the minimum turns npos into the remaining
        // length.
        const std::size_t length = std::min(rest.find_first_of(" \t\r"), rest.size());
        const std::string_view token = rest.substr(0, length);
        unsigned value = 0;
        // The whole token has to be consumed: 1F4 passes, while 0x1F stops at the x and is
        // refused. 10000 parses but exceeds 16 bits.
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value, 16);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size() ||
            value > 0xFFFF) {
            *error = where + ": not a 16-bit hexadecimal word: " + std::string(token);
            return false;
        }
        // Tested before the store, so a surplus word never lands past the end of the array.
        if (count == N) {
            *error = where + ": more than " + std::to_string(N) + " words";
            return false;
        }
        words[count++] = uint16_t(value);
        rest.remove_prefix(length);
    }
    if (count != N) {
        *error = where + ": " + std::to_string(count) + " words instead of " + std::to_string(N);
        return false;
    }
    return true;
}

// Reads errno as it stands, so call it before any cleanup such as unlink can overwrite it.
std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string eepromText(const SensorState &state)
{
    std::string text(kHeader);
    appendLine(text, "PARA0", state.eeprom[0]);
    appendLine(text, "PARA1", state.eeprom[1]);
    if (state.eepromThreshold)
        appendLine(text, "THRESHOLD", *state.eepromThreshold);
    return text;
}

bool parseEepromText(std::string_view text, SensorState &state, std::string *error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    // Work on copies: an error on a later line then leaves the state untouched, and items the text
    // does not name keep their present values. If a key is repeated, its last line wins.
    std::array<Payload, 2> sets = state.eeprom;
    std::optional<Curve> threshold = state.eepromThreshold;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // A last line without a newline ends at the text's size; stepping one further would remove
        // more than is left, which string_view does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        const std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos || line[start] == '#')
            continue;
        line.remove_prefix(start);
        // A key with nothing after it leaves rest empty, which parseWords reports as 0 words.
        const std::size_t keyEnd = std::min(line.find_first_of(" \t\r"), line.size());
        const std::string_view key = line.substr(0, keyEnd);
        const std::string_view rest = line.substr(keyEnd);
        const std::string where = "line " + std::to_string(lineNumber);
        bool ok = true;
        if (key == "PARA0") {
            ok = parseWords(rest, sets[0], error, where);
        } else if (key == "PARA1") {
            ok = parseWords(rest, sets[1], error, where);
        } else if (key == "THRESHOLD") {
            Curve curve{};
            ok = parseWords(rest, curve, error, where);
            threshold = curve;
        } else {
            *error = where + ": unknown item " + std::string(key);
            return false;
        }
        if (!ok)
            return false;
    }
    state.eeprom = sets;
    state.eepromThreshold = threshold;
    return true;
}

bool loadEeprom(const std::string &path, SensorState &state, std::string *error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    std::error_code fsError;
    const auto status = std::filesystem::status(path, fsError);
    // A missing file counts as success and returns before the RAM is touched, so a first run keeps
    // its starting values.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    if (status.type() != std::filesystem::file_type::regular) {
        *error = path + " is not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) {
        *error = systemError("cannot read " + path);
        return false;
    }
    std::string why;
    if (!parseEepromText(text, state, &why)) {
        *error = path + ": " + why;
        return false;
    }
    // Reached only after a complete parse. The RAM threshold and the scan held in the state are
    // dropped as well, so nothing from before the load outlives it.
    state.ram = state.eeprom;
    state.ramThreshold.reset();
    state.scan.reset();
    return true;
}

bool saveEeprom(const std::string &path, const SensorState &state, std::string *error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    // Placed beside the target so that the rename stays within one file system; the process id
    // keeps two simulators from writing the same temporary file.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    const std::string text = eepromText(state);
    std::FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        *error = systemError("cannot write " + temporary);
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content. Each step runs only if the one before succeeded.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose comes first in the condition so that the file is closed even when writing has already
    // failed.
    if (std::fclose(file) != 0 || !written) {
        *error = systemError("cannot write " + temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    // On POSIX the rename replaces the target atomically: a reader finds either the old content or
    // the new, and a failure leaves the old file in place.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = systemError("cannot replace " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace sim
