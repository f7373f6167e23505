// The headless frontend: no window, no terminal, no wall clock; the run is a pure function of
// the program, the script and the options. Everything it does is the session's.
#pragma once
#include "pc/frontend.h"
#include "pc/frontend/session.h"

namespace pc {

class HeadlessFrontend : public Frontend {
 public:
  explicit HeadlessFrontend(Session& session) : session_(session) {}
  bool WantsPixels() const override { return session_.WantsPixels(); }
  void Present(const Machine& machine, const std::vector<uint32_t>& pixels) override {
    session_.Present(machine, pixels);
  }
  bool WantsAudio() const override { return session_.WantsAudio(); }
  void Audio(const int16_t* samples, size_t count) override { session_.Audio(samples, count); }
  void Poll(Machine& machine) override { session_.Poll(machine); }

 private:
  Session& session_;
};

}  // namespace pc
