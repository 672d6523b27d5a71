/*
 * Builds an in-memory RIFF/WAVE image of interleaved 32-bit float stereo. Small local helpers
 * append four-character tags and little-endian integers to a byte vector. encode_wav_stereo_float
 * checks every size in 64 bits first, then writes the RIFF, fmt, fact and data chunks in that
 * order, and last the frames as left/right pairs.
 */
#include "tools/host_support/src/wav_file.hpp"

#include <cstring>

#include "tools/host_support/src/host_error.hpp"

namespace polymobbet::host {

namespace {

constexpr uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t CHANNELS = 2;
constexpr uint16_t BITS = 32;
constexpr uint32_t FMT_SIZE = 18;  // with the zero extension size
// 12 bytes of "RIFF", size and "WAVE", then the 26-byte fmt chunk, the 12-byte fact chunk and the
// 8-byte data chunk header: 58 bytes before the first sample.
constexpr uint32_t HEADER_SIZE = 12 + (8 + FMT_SIZE) + (8 + 4) + 8;

void put_tag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    // Only the four characters go out; the literal's fifth char is its terminator.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Little-endian, as RIFF requires: low byte first.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t bits = 0;
    // memcpy takes the float's bit pattern without breaking aliasing rules, so the IEEE bits are
    // written unchanged.
    std::memcpy(&bits, &f, sizeof(bits));
    put_u32(out, bits);
}

}  // namespace

std::vector<uint8_t> encode_wav_stereo_float(std::span<const float> left,
                                             std::span<const float> right, uint32_t sample_rate) {
    if (left.size() != right.size()) throw HostError("WAV channels differ in length");
    const uint64_t frames = left.size();
    // 2 channels of 4 bytes: 8 bytes per frame.
    const uint64_t block_align = CHANNELS * (BITS / 8);
    const uint64_t data_size = frames * block_align;
    // The data must fit the 32-bit RIFF size field with its header, and the byte rate (sample_rate
    // * 8) must fit its 32-bit field.
    if (data_size + HEADER_SIZE > UINT32_MAX || uint64_t{sample_rate} * block_align > UINT32_MAX) {
        throw HostError("the audio is too long for a WAV file");
    }
    std::vector<uint8_t> out;
    out.reserve(HEADER_SIZE + data_size);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte tag and size field; for 3 frames that is 58 - 8 + 24
    // = 74.
    put_u32(out, static_cast<uint32_t>(HEADER_SIZE - 8 + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, FMT_SIZE);
    put_u16(out, FORMAT_IEEE_FLOAT);
    put_u16(out, CHANNELS);
    put_u32(out, sample_rate);
    put_u32(out, static_cast<uint32_t>(sample_rate * block_align));
    put_u16(out, static_cast<uint16_t>(block_align));
    put_u16(out, BITS);
    // Extension size 0; FMT_SIZE counts these 2 bytes.
    put_u16(out, 0);
    put_tag(out, "fact");
    put_u32(out, 4);
    // The fact chunk holds the frame count.
    put_u32(out, static_cast<uint32_t>(frames));
    put_tag(out, "data");
    put_u32(out, static_cast<uint32_t>(data_size));
    for (uint64_t i = 0; i < frames; ++i) {
        put_f32(out, left[i]);
        put_f32(out, right[i]);
    }
    return out;
}

}  // namespace polymobbet::host
