#include "apply/player/memory_provider.h"

#include <binstr.h>

binistream* MemoryProvider::open(std::string) const {
  auto* stream = new binisstream(const_cast<uint8_t*>(data_), size_);
  stream->setFlag(binio::BigEndian, false);
  stream->setFlag(binio::FloatIEEE);
  return stream;
}

void MemoryProvider::close(binistream* stream) const { delete stream; }
