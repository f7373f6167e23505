// VGA adapter in 80x25 colour text mode: DAC, CRT controller, attribute controller,
// Input Status 1 timing, text memory, font memory and the renderer.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// Timing of mode 3 (25.175 MHz dot clock, 900 dots a line, 449 lines a frame).
struct VgaTiming {
  static constexpr uint64_t kLineNs = 31778;               // 31.777 us, rounded
  static constexpr int kLines = 449;
  static constexpr uint64_t kFrameNs = kLineNs * kLines;   // 14.268 ms, 70.087 Hz
  static constexpr int kVisibleLines = 400;
  static constexpr int kRetraceFirst = 412, kRetraceLast = 413;
  static constexpr int kCharClocks = 100, kHBlankFirst = 80, kHBlankLast = 98;
};

struct Rgb { uint8_t r, g, b; };

class Vga {
 public:
  static constexpr int kWidth = 720, kHeight = 400;
  Vga();

  // Port access at emulated time now_ns (0x3C7, 0x3C8, 0x3C9, 0x3C0/0x3C1, 0x3D4, 0x3D5, 0x3DA).
  uint8_t Read(uint16_t port, uint64_t now_ns);
  void Write(uint16_t port, uint8_t value, uint64_t now_ns);

  // Video BIOS level operations.
  void SetMode3();                                          // registers, DAC, ROM font, memory cleared
  void LoadFont(const uint8_t* table, int count, int first, int block, int bytesPerChar);
  uint8_t* TextMemory() { return text_.data(); }           // 32 KB at B800:0
  const uint8_t* TextMemory() const { return text_.data(); }
  uint8_t Crtc(int index) const { return crtc_[static_cast<size_t>(index & 0x1F)]; }
  void SetCrtc(int index, uint8_t v) { crtc_[static_cast<size_t>(index & 0x1F)] = v; }
  uint8_t AttributeReg(int index) const { return attr_[static_cast<size_t>(index & 0x1F)]; }
  Rgb Dac(int entry) const;                                 // 6-bit components
  const uint8_t* FontPlane() const { return font_.data(); } // plane 2: 32 bytes a glyph, block 0 first

  // Frame sequencing: the machine calls FrameStart at emulated line 0 of each frame and
  // RetraceStart when the vertical retrace begins (start address latched there); Render
  // draws the current frame into 720x400 0xRRGGBB pixels.
  void FrameStart();
  void RetraceStart();
  void Render(std::vector<uint32_t>& pixels);
  uint64_t FrameCount() const { return frames_; }

  // Colour a text attribute nibble shows (through the attribute palette and the DAC), as 0xRRGGBB.
  uint32_t ColourOf(int nibble) const;

 private:
  std::array<uint8_t, 32768> text_{};
  std::array<uint8_t, 8192 * 8> font_{};   // 8 blocks of 256 glyphs x 32 bytes
  std::array<uint8_t, 32> crtc_{};
  std::array<uint8_t, 32> attr_{};
  std::array<uint8_t, 768> dac_{};
  uint8_t crtcIndex_ = 0, attrIndex_ = 0, dacWrite_ = 0, dacRead_ = 0;
  int dacWritePhase_ = 0, dacReadPhase_ = 0;
  bool attrFlipFlop_ = false;
  uint16_t latchedStart_ = 0;
  uint8_t latchedPresetRowScan_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace pc
