// The default window icon, drawn here rather than stored: an off-white rounded square (radius 7) with
// transparent corners and a dark "T" glyph, anti-aliased by 4 x 4 supersampling.
#include <array>
#include <cstdint>

#include "config/app_context.hpp"

namespace tamri::config {
namespace {

constexpr int SIZE = 32;
constexpr double RADIUS = 7.0;

// Clamps the point into the inner square from 7 to 25 and measures the distance to that nearest
// point, so just the corners are cut. (0.5, 0.5) is 6.5 off on both axes, 84.5 > 49, so outside;
// (0.5, 16) is off on one axis, 42.25, so inside.
constexpr bool in_rounded_square(double x, double y) {
  const double cx = x < RADIUS ? RADIUS : (x > SIZE - RADIUS ? SIZE - RADIUS : x);
  const double cy = y < RADIUS ? RADIUS : (y > SIZE - RADIUS ? SIZE - RADIUS : y);
  const double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= RADIUS * RADIUS;
}

constexpr bool in_glyph(double x, double y) {
  const bool bar = x >= 8 && x < 24 && y >= 8 && y < 12;
  const bool stem = x >= 14 && x < 18 && y >= 8 && y < 25;
  return bar || stem;
}

constexpr std::array<std::uint8_t, SIZE * SIZE * 4> draw() {
  constexpr int SAMPLES = 4;
  constexpr int BG[3] = {0xf4, 0xf1, 0xec};
  constexpr int FG[3] = {0x2b, 0x29, 0x25};
  std::array<std::uint8_t, SIZE * SIZE * 4> rgba{};
  for (int py = 0; py < SIZE; ++py) {
    for (int px = 0; px < SIZE; ++px) {
      int square = 0, glyph = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid: offsets .125, .375, .625 and .875.
          const double x = px + (sx + 0.5) / SAMPLES, y = py + (sy + 0.5) / SAMPLES;
          if (in_rounded_square(x, y)) {
            ++square;
            if (in_glyph(x, y)) ++glyph;
          }
        }
      }
      const int i = (py * SIZE + px) * 4;
      for (int c = 0; c < 3; ++c) {
        // The colour averages the covered samples alone and coverage goes to alpha, so edge pixels
        // don't darken; an uncovered pixel skips the division by zero. With 8 of 16 covered and no
        // glyph, BG stays unmixed and alpha is 8 * 255 / 16 = 127.
        const int mixed = square == 0 ? 0 : (BG[c] * (square - glyph) + FG[c] * glyph) / square;
        rgba[i + c] = static_cast<std::uint8_t>(mixed);
      }
      rgba[i + 3] = static_cast<std::uint8_t>(square * 255 / (SAMPLES * SAMPLES));
    }
  }
  return rgba;
}

constexpr auto ICON = draw();

}  // namespace

framework::WindowIcon default_window_icon() {
  return framework::WindowIcon{SIZE, SIZE, std::vector<std::uint8_t>(ICON.begin(), ICON.end())};
}

}  // namespace tamri::config
