#include "pc/frontend/wav.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pc {
namespace {

constexpr uint64_t kHeaderBytes = 44;
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes + 8;  // RIFF sizes are 32 bits

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

constexpr uint32_t kOpenSize = 0xFFFFFFFF;  // a stream's sizes, unknown while it is written

std::array<uint8_t, kHeaderBytes> Header(uint32_t rate, uint32_t dataBytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  Put32(h.data() + 4, dataBytes == kOpenSize ? kOpenSize : 36 + dataBytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, 1);  // mono
  Put32(h.data() + 24, rate);
  Put32(h.data() + 28, rate * 2);
  Put16(h.data() + 32, 2);
  Put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, dataBytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) Close();
}

void WavWriter::Fail(const char* what) {
  if (error_.empty()) error_ = "cannot write the WAV file " + path_ + ": " + what;
}

bool WavWriter::Open(const std::string& path, uint32_t rate) {
  path_ = path;
  error_.clear();
  samples_ = samplesInHeader_ = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    Fail(std::strerror(errno));
    return false;
  }
  // A pipe cannot be rewound for the sizes: it gets the open sizes players take for a stream.
  seekable_ = std::fseek(file_, 0, SEEK_CUR) == 0;
  const auto h = Header(rate, seekable_ ? 0 : kOpenSize);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) Fail(std::strerror(errno));
  rate_ = rate;
  return ok();
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (!file_ || !ok() || count == 0) return;
  if ((samples_ + count) * 2 > kMaxDataBytes) {
    Fail("it reached the 4 GB limit of the format");
    return;
  }
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) Put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Fail(std::strerror(errno));
    return;
  }
  samples_ += count;
  // Once a second of sound the header gets the sizes so far, so a file the run never closed (the process
  // ended by the X server going away, say) still plays up to there.
  if (seekable_ && samples_ - samplesInHeader_ >= rate_) WriteSizes();
}

void WavWriter::WriteSizes() {
  const auto h = Header(rate_, static_cast<uint32_t>(samples_ * 2));
  const long end = std::ftell(file_);
  if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size() ||
      std::fseek(file_, end, SEEK_SET) != 0 || std::fflush(file_) != 0) {
    Fail(std::strerror(errno));
    return;
  }
  samplesInHeader_ = samples_;
}

bool WavWriter::Close() {
  if (!file_) return ok();
  if (seekable_ && ok()) WriteSizes();
  if (std::fflush(file_) != 0) Fail(std::strerror(errno));
  if (std::fclose(file_) != 0) Fail(std::strerror(errno));
  file_ = nullptr;
  return ok();
}

}  // namespace pc
