// The page frontend: the picture into the page's canvas, the sound to its audio worklet, the
// keys the page saw as the PC keyboard's make and break codes, and the files the program leaves
// offered for download. It talks to the page's script (page.js) only through calls out of the
// program (the page never calls in while the machine runs): whatever the page saw meanwhile,
// keys, focus, the tab hidden, the canvas's new size, waits in the page until the frame's Poll
// asks for it.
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
  // realTime: the machine keeps the wall clock; else it runs as fast as it can (emulated
  // clock) and the frontend gives the page its turn now and then. directory: where the
  // program saves its files.
  WebFrontend(bool realTime, Aspect aspect, std::filesystem::path directory);

  bool WantsPixels() const override { return true; }
  void Present(const Frame& frame) override;
  bool WantsAudio() const override { return true; }
  void Audio(const int16_t* samples, size_t count) override;
  void Poll(Controls& controls) override;

  // A script's shot or text: the frame is put on the canvas, the page is told, and the run
  // waits until the page has taken it.
  bool Capture(const Frame& frame, const ScriptAction& action);
  // The screen the program left, on the canvas for good, and its last files offered.
  void ShowEnd(const Frame& screen);

 private:
  void Draw(const Frame& frame, LineSpan rows);
  void TakeKeys(Controls& controls);
  void OfferFiles();
  void Place();
  void GiveTurn();  // lets the page run (Asyncify) without letting emulated time pass

  bool realTime_;
  Aspect aspect_;
  WrittenFiles files_;
  HeldKeys held_;
  std::vector<uint32_t> rgba_;  // the canvas's pixels, RGBA bytes in memory order
  double lastTurnMs_ = 0;
  bool endAsked_ = false;
};

}  // namespace pc
