// The terminal frontend: the text screen drawn in the terminal the program was started from,
// keys decoded from what the terminal sends, the sound through SDL audio when there is a
// device, in real time. Raw mode and the alternate screen are undone on every way out.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/screen_text.h"
#include "pc/frontend/sdl_audio.h"
#include "pc/frontend/session.h"
#include "pc/frontend/terminal_input.h"
#include "pc/frontend/terminal_screen.h"

namespace pc {

class TerminalFrontend : public Frontend {
 public:
  // Standard input and output are a terminal.
  static bool Usable();
  // name: what messages on stderr are signed with.
  static std::unique_ptr<TerminalFrontend> Open(Session& session, const std::string& name);
  ~TerminalFrontend() override;

  bool WantsPixels() const override { return session_.WantsPixels(); }
  void Present(const Machine& machine, const std::vector<uint32_t>& pixels) override;
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Machine& machine) override;

 private:
  explicit TerminalFrontend(Session& session);

  Session& session_;
  TerminalScreen screen_;
  TerminalInput input_;
  SdlAudio audio_;
  bool endAsked_ = false;
};

}  // namespace pc
