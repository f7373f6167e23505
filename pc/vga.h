// VGA adapter in 80x25 colour text mode: DAC, CRT controller, attribute controller,
// Input Status 1 timing, text memory, font memory and the renderer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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

// One character cell of text memory: the code page 437 byte and its attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};
constexpr int kTextCols = 80, kTextRows = 25;
using TextScreen = std::array<Cell, kTextCols * kTextRows>;

// A screen position of the text cursor, 0-based.
struct CursorPos {
  int row, col;
};

// An attribute's two colours as 0xRRGGBB, and whether the cell blinks.
struct CellColours {
  uint32_t fg, bg;
  bool blink;
  // The colour its characters are drawn in: a blinking cell's hide in its background while
  // blinking text is in its hidden phase.
  uint32_t Foreground(bool blinkingTextShown) const { return blink && !blinkingTextShown ? bg : fg; }
};

// What one of the 400 scan lines shows: the video memory cell of its first column and the
// glyph line drawn from each character.
struct ScanLine {
  uint16_t address;  // in cells; the 32 KB window wraps at 16384
  uint8_t rowScan;   // 0..31
  bool operator==(const ScanLine&) const = default;
};

// A frame as the CRT controller scans it out: every scan line, and the frame's number,
// which sets the phases of the blinking cursor and the blinking text.
struct ScanOut {
  std::array<ScanLine, VgaTiming::kVisibleLines> lines{};
  uint64_t frame = 0;
};

// The scan lines [first, end) of a picture that were drawn anew; none when first == end.
struct LineSpan {
  int first = 0, end = 0;
  bool Empty() const { return first >= end; }
  bool operator==(const LineSpan&) const = default;
};

// A picture kept from frame to frame: its 720x400 pixels and what each scan line was drawn
// from, so that the next frame redraws only the lines it would draw differently.
class Picture {
 public:
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  friend class Vga;
  // What a scan line was drawn from; where in memory its cells came from does not matter.
  struct Line {
    uint8_t rowScan = 0;
    std::array<Cell, kTextCols> cells{};
    uint16_t nibbles = 0;  // the colour nibbles its cells draw with, a bit each
    bool blinks = false;   // one of its cells blinks
    int cursorColumn = -1;
  };
  std::vector<uint32_t> pixels_;
  std::array<Line, VgaTiming::kVisibleLines> lines_{};
  std::array<uint32_t, 16> colours_{};
  std::vector<uint8_t> glyphs_;  // character generator block 0 as drawn
  bool blinkEnabled_ = false, lineGraphics_ = false, textShown_ = false;
  bool drawn_ = false;
};

class Vga {
 public:
  static constexpr int kWidth = 720, kHeight = 400;
  static constexpr uint16_t kCellMask = 0x3FFF;  // the 32 KB window holds 16384 cells; addresses wrap there
  // The ports the adapter decodes in colour mode, and Input Status 1 among them.
  static constexpr uint16_t kFirstPort = 0x3C0, kLastPort = 0x3DF, kStatusPort = 0x3DA;
  Vga();                                                    // in mode 3, as the BIOS leaves it

  // Port access at emulated time now_ns (0x3C7, 0x3C8, 0x3C9, 0x3C0/0x3C1, 0x3D4, 0x3D5, 0x3DA,
  // also 0x3C6 pixel mask and 0x3C2/0x3CC misc output). Other ports read 0xFF.
  uint8_t Read(uint16_t port, uint64_t now_ns) {
    if (port == kStatusPort) [[likely]] return InputStatus1(now_ns);  // what a busy program reads
    return ReadRegister(port);
  }
  void Write(uint16_t port, uint8_t value, uint64_t now_ns);

  // Input Status 1 at now_ns: bit 0 blanking, bit 3 vertical retrace. Reading it resets the
  // attribute controller's index/data flip-flop, as a read of 0x3DA does.
  // A program polls it in a loop: the bits are kept with the stretch of time they hold for.
  uint8_t InputStatus1(uint64_t now_ns) {
    attrFlipFlop_ = false;
    statusPolled_ = true;
    if (now_ns - status_.from >= status_.length) status_ = StatusSpanAt(now_ns);  // also when before from
    return status_.bits;
  }
  // Whether Input Status 1 was read since the last time this was asked: a program waiting on
  // it sees nothing new before the next device event.
  bool TakeStatusPolled() { return std::exchange(statusPolled_, false); }
  // The same bits without the side effect.
  static uint8_t StatusAt(uint64_t now_ns) { return StatusSpanAt(now_ns).bits; }
  // The bits at now_ns and the stretch [from, from + length) of time they hold for.
  struct StatusSpan {
    uint8_t bits = 0;
    uint64_t from = 0, length = 0;
  };
  static StatusSpan StatusSpanAt(uint64_t now_ns) {
    using T = VgaTiming;
    const uint64_t phase = now_ns % T::kFrameNs, frame = now_ns - phase;
    const auto span = [&](uint8_t bits, uint64_t begin, uint64_t end) { return StatusSpan{bits, frame + begin, end - begin}; };
    constexpr uint64_t kBlank = T::kVisibleLines * T::kLineNs, kRetrace = T::kRetraceFirst * T::kLineNs,
                       kRetraceEnd = (T::kRetraceLast + 1) * T::kLineNs;
    if (phase >= kRetraceEnd) return span(0x01, kRetraceEnd, T::kFrameNs);
    if (phase >= kRetrace) return span(0x09, kRetrace, kRetraceEnd);
    if (phase >= kBlank) return span(0x01, kBlank, kRetrace);
    const uint64_t line = phase - phase % T::kLineNs, inLine = phase - line;
    if (inLine < T::kHBlankStartNs) return span(0x00, line, line + T::kHBlankStartNs);
    if (inLine < T::kHBlankEndNs) return span(0x01, line + T::kHBlankStartNs, line + T::kHBlankEndNs);
    return span(0x00, line + T::kHBlankEndNs, line + T::kLineNs);
  }

  // Video BIOS level operations.
  void SetMode3();                                          // registers, DAC, ROM font, memory cleared
  // Copies count glyphs of bytesPerChar rows (1-32) from table into character generator
  // block 0-7, from code first on; codes past 255 are dropped, bad arguments load nothing.
  void LoadFont(const uint8_t* table, int count, int first, int block, int bytesPerChar);
  uint8_t* TextMemory() { return text_.data(); }           // 32 KB at B800:0
  const uint8_t* TextMemory() const { return text_.data(); }
  // The register files as the ports see them.
  uint8_t Crtc(int index) const { return crtc_[static_cast<size_t>(index & 0x1F)]; }
  void SetCrtc(int index, uint8_t v) { crtc_[static_cast<size_t>(index & 0x1F)] = v; }
  uint8_t AttributeReg(int index) const { return attr_[static_cast<size_t>(index & 0x1F)]; }
  Rgb Dac(int entry) const;                                 // 6-bit components
  const uint8_t* FontPlane() const { return font_.data(); } // plane 2 (64 KB): 32 bytes a glyph, block 0 first
  uint8_t DacMask() const { return dacMask_; }

  // The registers the picture depends on, as last written (the scan-out latches the start
  // address at the vertical retrace and the preset row scan at the frame's first line).
  // Start address: CRTC 0Ch bits 15-8, 0Dh bits 7-0, in cells.
  uint16_t StartAddress() const { return static_cast<uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]); }
  // Preset row scan: CRTC 08h bits 4-0, the glyph line the top text row starts with.
  int PresetRowScan() const { return crtc_[0x08] & 0x1F; }
  // Line compare: CRTC 18h bits 7-0, overflow (07h) bit 4 as bit 8, maximum scan line (09h)
  // bit 6 as bit 9. The scan line after it shows video memory from cell 0, row scan 0.
  int LineCompare() const { return crtc_[0x18] | (crtc_[0x07] & 0x10) << 4 | (crtc_[0x09] & 0x40) << 3; }
  // Character height: CRTC 09h bits 4-0 (the maximum scan line), plus one.
  int CharacterHeight() const { return (crtc_[0x09] & 0x1F) + 1; }
  // Offset: CRTC 13h, the distance between text rows in words; one cell is a word here.
  int RowCells() const { return crtc_[0x13] * 2; }
  // Cursor: CRTC 0Ah bit 5 turns it off, bits 4-0 its first glyph line; 0Bh bits 4-0 its
  // last; 0Eh (bits 15-8) and 0Fh (bits 7-0) the cell it sits on.
  bool CursorOff() const { return (crtc_[0x0A] & 0x20) != 0; }
  int CursorStart() const { return crtc_[0x0A] & 0x1F; }
  int CursorEnd() const { return crtc_[0x0B] & 0x1F; }
  uint16_t CursorLocation() const { return static_cast<uint16_t>(crtc_[0x0E] << 8 | crtc_[0x0F]); }
  // Sets 0Ah bits 5-0 (off bit and first line) and 0Bh bits 4-0, keeping the other bits.
  void SetCursorShape(uint8_t start, uint8_t end);
  void SetCursorOff(bool off);
  void SetCursorLocation(uint16_t cell);
  // Attribute mode control (AR10): bit 2 repeats dot 8 into the 9th dot for the line
  // graphics codes C0h-DFh; bit 3 makes attribute bit 7 a blink instead of a bright background;
  // bit 7 takes palette bits 5-4 from the colour select instead of the palette register.
  bool LineGraphics() const { return (attr_[0x10] & 0x04) != 0; }
  bool BlinkEnabled() const { return (attr_[0x10] & 0x08) != 0; }
  bool PaletteBits54Select() const { return (attr_[0x10] & 0x80) != 0; }
  // Palette registers AR00-AR0F: the 6-bit colour each of the 16 nibbles stands for.
  uint8_t PaletteRegister(int nibble) const { return attr_[static_cast<size_t>(nibble & 0x0F)] & 0x3F; }
  // Colour plane enable (AR12) bits 3-0: the nibble bits that reach the palette.
  uint8_t ColourPlanes() const { return attr_[0x12] & 0x0F; }
  // Colour select (AR14): bits 1-0 are palette bits 5-4 under PaletteBits54Select, bits 3-2
  // are DAC index bits 7-6.
  uint8_t ColourSelect54() const { return attr_[0x14] & 0x03; }
  uint8_t ColourSelect76() const { return attr_[0x14] >> 2 & 0x03; }
  // An attribute byte: foreground nibble in bits 3-0; background in bits 7-4, or bits 6-4
  // with bit 7 the blink while blinking is enabled.
  static int ForegroundNibble(uint8_t attr) { return attr & 0x0F; }
  int BackgroundNibble(uint8_t attr) const { return BlinkEnabled() ? (attr >> 4 & 7) : (attr >> 4); }
  bool Blinks(uint8_t attr) const { return BlinkEnabled() && (attr & 0x80); }
  CellColours ColoursOf(uint8_t attr) const;

  // Blink phases by frame number: the cursor is on for 8 frames and off for 8, blinking
  // text shown for 16 and hidden for 16.
  static bool CursorPhaseOn(uint64_t frame) { return !(frame & 8); }
  static bool TextPhaseOn(uint64_t frame) { return !(frame & 16); }

  // Frame sequencing: the machine calls FrameStart at emulated line 0 of each frame and
  // RetraceStart when the vertical retrace begins, which ends the frame being shown
  // (Shown() keeps it) and latches the start address for the next.
  void FrameStart();
  void RetraceStart();
  uint64_t FrameCount() const { return frames_; }

  // The scan-out of the frame in progress, from the latched start address and preset row
  // scan and the character height, offset and line compare: which memory cell and glyph
  // line each scan line shows. The pixels, the visible cells and the cursor all come from it.
  ScanOut Scan() const;
  // The scan-out of the frame the last vertical retrace ended.
  const ScanOut& Shown() const { return shown_; }
  // Draws a scan-out into 720x400 0xRRGGBB pixels; without one, the frame in progress.
  void Render(const ScanOut& scan, std::vector<uint32_t>& pixels) const;
  void Render(std::vector<uint32_t>& pixels) const { Render(Scan(), pixels); }
  // Brings a kept picture to a scan-out, the same pixels as a whole render, by drawing only
  // the scan lines whose memory cells, glyph lines, colours, blink phase or cursor differ
  // from what they were drawn from; returns the span of the lines drawn.
  LineSpan Render(const ScanOut& scan, Picture& picture) const;
  // The 25 text rows a scan-out shows, each the 80 cells of the memory row on its first
  // scan line (the 1st of 16): whole rows that follow the start address while the preset
  // row scan moves the picture by part of a row, and below the line compare, the split's.
  TextScreen Cells(const ScanOut& scan) const;
  // Where the cursor is among those rows, when it is on and one of them holds its cell.
  std::optional<CursorPos> Cursor(const ScanOut& scan) const;

  // Colour a text attribute nibble shows (through the attribute palette and the DAC), as 0xRRGGBB.
  uint32_t ColourOf(int nibble) const;

 private:
  // Byte offset in the font plane of glyph slot 0 of a character generator block
  // (blocks 0-3 at 16 KB steps, 4-7 between them, as the sequencer addresses them).
  static size_t FontBlockOffset(int block) {
    return static_cast<size_t>((block & 3) << 14 | (block & 4) << 11);
  }
  uint8_t ReadRegister(uint16_t port);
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
  StatusSpan status_;                      // Input Status 1 as last read, and how long it holds
  bool statusPolled_ = false;
  uint16_t latchedStart_ = 0;
  uint8_t latchedPresetRowScan_ = 0;
  uint64_t frames_ = 0;
  ScanOut shown_;
};

}  // namespace pc
