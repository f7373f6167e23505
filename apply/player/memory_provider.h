// Hands AdPlug a module image that lives in memory as if it were a file.
#pragma once
#include <cstddef>
#include <cstdint>

#include <adplug/fprovide.h>

class MemoryProvider : public CFileProvider {
 public:
  MemoryProvider(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  binistream* open(std::string name) const override;
  void close(binistream* stream) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};
