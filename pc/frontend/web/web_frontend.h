// The page frontend: the picture into the page's canvas, the sound to its audio worklet, the
// keys the page saw as the PC keyboard's make and break codes, and the files the program leaves
// offered for download. Its hooks run inside the page's step of the machine and call out to the
// page's script (page.js); whatever the page saw between steps (keys, the focus lost, the
// canvas's new size, an end asked for) waits there until the frame's Poll asks for it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontend/held_keys.h"
#include "pc/frontend/options.h"
#include "pc/frontend/script.h"
#include "pc/frontend/web/written_files.h"

namespace pc {

class WebFrontend : public Frontend {
 public:
  // directory: where the program saves its files.
  WebFrontend(Aspect aspect, std::filesystem::path directory);

  bool WantsPixels() const override { return true; }
  void Present(const Frame& frame) override;
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

  // A script's shot or text: the frame is put on the canvas and the page is told; the page
  // steps the machine again once it has taken it.
  bool Capture(const Frame& frame, const ScriptAction& action);
  // The screen the program left, on the canvas for good, and its last files offered.
  void ShowEnd(const Frame& screen);

 private:
  void Draw(const Frame& frame, LineSpan rows);
  void TakeKeys(Controls& controls);
  void OfferFiles();
  void Place();

  Aspect aspect_;
  WrittenFiles files_;
  HeldKeys held_;
  std::vector<uint32_t> rgba_;  // the canvas's pixels, RGBA bytes in memory order
  bool endAsked_ = false;
};

}  // namespace pc
