// RIFF WAVE writer: PCM, mono, 16-bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio {

std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& samples, int rate);

}  // namespace audio
