// A 16-bit mono PCM WAV file written as the samples come; the sizes are filled in once a second
// and at Close (a pipe keeps the open sizes of a stream).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file; false (with error()) when it cannot be created.
  bool Open(const std::string& path, uint32_t rate);
  void Write(const int16_t* samples, size_t count);
  // Writes the header's sizes and closes; false when any write failed.
  bool Close();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t samples() const { return samples_; }

 private:
  void Fail(const char* what);
  void WriteSizes();  // the header's sizes for what is written so far, then on at the end

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  uint64_t samples_ = 0;
  uint64_t samplesInHeader_ = 0;
  uint32_t rate_ = 0;
  bool seekable_ = true;
};

}  // namespace pc
