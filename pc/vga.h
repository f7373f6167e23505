// VGA adapter in 80x25 colour text mode: DAC, CRT controller, attribute controller,
// Input Status 1 timing, text memory, font memory and the renderer.
#pragma once
#include <array>
#include <cstddef>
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
  static constexpr uint64_t kHBlankStartNs = kLineNs * kHBlankFirst / kCharClocks;
  static constexpr uint64_t kHBlankEndNs = kLineNs * (kHBlankLast + 1) / kCharClocks;
};

struct Rgb { uint8_t r, g, b; };

class Vga {
 public:
  static constexpr int kWidth = 720, kHeight = 400;
  Vga();                                                    // in mode 3, as the BIOS leaves it

  // Port access at emulated time now_ns (0x3C7, 0x3C8, 0x3C9, 0x3C0/0x3C1, 0x3D4, 0x3D5, 0x3DA,
  // also 0x3C6 pixel mask and 0x3C2/0x3CC misc output). Other ports read 0xFF.
  uint8_t Read(uint16_t port, uint64_t now_ns);
  void Write(uint16_t port, uint8_t value, uint64_t now_ns);

  // Input Status 1 at now_ns: bit 0 blanking, bit 3 vertical retrace. Reading it resets the
  // attribute controller's index/data flip-flop, as a read of 0x3DA does.
  uint8_t InputStatus1(uint64_t now_ns) {
    attrFlipFlop_ = false;
    return StatusAt(now_ns);
  }
  // The same bits without the side effect.
  static uint8_t StatusAt(uint64_t now_ns) {
    using T = VgaTiming;
    const uint64_t phase = now_ns % T::kFrameNs;
    if (phase >= T::kVisibleLines * T::kLineNs) {
      const bool retrace = phase >= T::kRetraceFirst * T::kLineNs && phase < (T::kRetraceLast + 1) * T::kLineNs;
      return retrace ? 0x09 : 0x01;
    }
    const uint64_t inLine = phase % T::kLineNs;
    return inLine >= T::kHBlankStartNs && inLine < T::kHBlankEndNs ? 0x01 : 0x00;
  }

  // Video BIOS level operations.
  void SetMode3();                                          // registers, DAC, ROM font, memory cleared
  // Copies count glyphs of bytesPerChar rows (1-32) from table into character generator
  // block 0-7, from code first on; codes past 255 are dropped, bad arguments load nothing.
  void LoadFont(const uint8_t* table, int count, int first, int block, int bytesPerChar);
  uint8_t* TextMemory() { return text_.data(); }           // 32 KB at B800:0
  const uint8_t* TextMemory() const { return text_.data(); }
  uint8_t Crtc(int index) const { return crtc_[static_cast<size_t>(index & 0x1F)]; }
  void SetCrtc(int index, uint8_t v) { crtc_[static_cast<size_t>(index & 0x1F)] = v; }
  uint8_t AttributeReg(int index) const { return attr_[static_cast<size_t>(index & 0x1F)]; }
  Rgb Dac(int entry) const;                                 // 6-bit components
  const uint8_t* FontPlane() const { return font_.data(); } // plane 2 (64 KB): 32 bytes a glyph, block 0 first
  uint8_t DacMask() const { return dacMask_; }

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
  // Byte offset in the font plane of glyph slot 0 of a character generator block
  // (blocks 0-3 at 16 KB steps, 4-7 between them, as the sequencer addresses them).
  static size_t FontBlockOffset(int block) {
    return static_cast<size_t>((block & 3) << 14 | (block & 4) << 11);
  }
  void WriteCrtc(uint8_t value);
  void WriteAttribute(uint8_t value);

  std::array<uint8_t, 32768> text_{};
  std::array<uint8_t, 8192 * 8> font_{};   // plane 2: 8 blocks of 256 glyph slots x 32 bytes
  std::array<uint8_t, 32> crtc_{};
  std::array<uint8_t, 32> attr_{};
  std::array<uint8_t, 768> dac_{};
  uint8_t crtcIndex_ = 0, attrIndex_ = 0, dacWrite_ = 0, dacRead_ = 0;
  uint8_t dacMask_ = 0xFF, misc_ = 0x67;
  int dacWritePhase_ = 0, dacReadPhase_ = 0;
  bool dacReading_ = false;                // which index was set last, as 0x3C7 reports it
  bool attrFlipFlop_ = false;              // false: next 0x3C0 write is an index
  uint16_t latchedStart_ = 0;
  uint8_t latchedPresetRowScan_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace pc
