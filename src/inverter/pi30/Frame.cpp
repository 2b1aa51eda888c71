/*
 * Builds and checks the frames of the "(" protocol. InverterCrc computes the adjusted checksum:
 * FrameCommand appends it to outgoing command letters, and ReplyCrcOk compares it with the two
 * bytes after a reply's text. For replies, SplitReply drops the leading byte and SplitFields cuts
 * the rest at spaces. FillReplySlots then writes field n into slot n, passing every byte through
 * MapReplyChar. StripLeadingZeros trims a slot's text before it becomes a record value.
 */
#include "inverter/pi30/Frame.h"

#include <algorithm>

namespace quorvane {

namespace {

// Entry i is the CRC-16/XMODEM of the single nibble i.
constexpr std::array<std::uint16_t, 16> kNibbleTable = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};

constexpr std::uint8_t adjustCrcByte(std::uint8_t byte)
{
    // Adding one sends 0x28 to 0x29, 0x0D to 0x0E and 0x0A to 0x0B, none of which is in the set
    // again, so a single step always leaves a byte outside it.
    return (byte == 0x28 || byte == 0x0D || byte == 0x0A) ? static_cast<std::uint8_t>(byte + 1) : byte;
}

} // namespace

std::uint16_t InverterCrc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        // Each byte is fed as two nibbles, high first. The CRC's top four bits XOR the input
        // nibble give a table index in 0..15, and the cast drops the bits shifted past sixteen.
        crc = static_cast<std::uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (byte >> 4)]);
        crc = static_cast<std::uint16_t>((crc << 4) ^ kNibbleTable[(crc >> 12) ^ (byte & 0x0F)]);
    }
    // The adjustment is made once, after all input, on each byte separately. The returned value
    // therefore differs from plain XMODEM only when a byte hit one of the three values.
    const auto high = adjustCrcByte(static_cast<std::uint8_t>(crc >> 8));
    const auto low = adjustCrcByte(static_cast<std::uint8_t>(crc & 0xFF));
    return static_cast<std::uint16_t>((high << 8) | low);
}

Bytes FrameCommand(std::string_view command)
{
    // AsBytes only views the command's characters, so `command` must stay alive until the copy on
    // the next line is made.
    const auto letters = AsBytes(command);
    Bytes frame(letters.begin(), letters.end());
    const std::uint16_t crc = InverterCrc(letters);
    // High byte first, then low, then CR with no LF: "QPIGS" becomes a frame of 5 + 2 + 1 = 8
    // bytes.
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(kCarriageReturn);
    return frame;
}

bool ReplyCrcOk(std::span<const std::uint8_t> received, int k)
{
    // Casting before adding keeps k + 2 from overflowing int. For a 5-byte reply, k = 3 passes (3
    // + 2 = 5) and k = 4 fails.
    if (k < 0 || static_cast<size_t>(k) + 2 > received.size())
        return false;
    const std::uint16_t crc = InverterCrc(received.first(static_cast<size_t>(k)));
    return received[k] == (crc >> 8) && received[k + 1] == (crc & 0xFF);
}

char MapReplyChar(std::uint8_t byte)
{
    if ((byte >= '0' && byte <= '9') || byte == '.')
        return static_cast<char>(byte);
    return '0';
}

std::vector<std::string_view> SplitFields(std::string_view payload)
{
    std::vector<std::string_view> fields;
    std::size_t p = 0;
    do {
        // find gives npos after the last space; clamping to the size makes the last field run to
        // the end.
        const std::size_t space = std::min(payload.find(' ', p), payload.size());
        fields.push_back(payload.substr(p, space - p));
        p = space + 1;
    } while (p < payload.size());
    return fields;
}

void FillReplySlots(const std::vector<std::string_view>& fields, ReplySlots& slots)
{
    // Slot s takes field s-1, and the loop stops at the fewer of 99 slots and the field count.
    // Fields past the 99th are dropped and slot 0 is never touched.
    for (std::size_t s = 1; s < slots.size() && s <= fields.size(); ++s) {
        std::string& slot = slots[s];
        // Clearing first keeps a shorter new field from leaving the tail of the old text.
        slot.clear();
        for (const char letter : fields[s - 1])
            slot += MapReplyChar(static_cast<std::uint8_t>(letter));
    }
}

void SplitReply(std::span<const std::uint8_t> received, ReplySlots& slots)
{
    // Byte 0 is skipped whatever it holds. An empty input yields one empty field, which empties
    // slot 1.
    const auto text = received.empty() ? received : received.subspan(1);
    FillReplySlots(SplitFields(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())), slots);
}

std::string StripLeadingZeros(std::string_view text)
{
    if (text.size() <= 1 || text.front() != '0')
        return std::string(text);
    size_t first = 0;
    // Stopping one short of the end keeps a last character: "0012" gives "12" and "000" gives "0".
    while (first + 1 < text.size() && text[first] == '0')
        ++first;
    return std::string(text.substr(first));
}

} // namespace quorvane
