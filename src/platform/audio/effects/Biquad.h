#pragma once
// Second-order sections for the filter units: the usual cookbook designs, direct form I with
// one state per channel.

#include <algorithm>
#include <cmath>

namespace tvx::audio {

struct BiquadCoefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  // Bounds the frequency into (0, Nyquist) so that extreme settings stay stable.
  static double omega(double frequency, double sampleRate) {
    const double f = std::clamp(frequency, 1.0, sampleRate * 0.49);
    return 2.0 * M_PI * f / sampleRate;
  }
  static BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  }
  static BiquadCoefficients lowPass(double f, double q, double sr) {
    const double w = omega(f, sr), c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  static BiquadCoefficients highPass(double f, double q, double sr) {
    const double w = omega(f, sr), c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  // The all-pass that a Linkwitz-Riley low- and high-pass pair at f sums to.
  static BiquadCoefficients allPass(double f, double q, double sr) {
    const double w = omega(f, sr), c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
  }
  static BiquadCoefficients peaking(double f, double q, double gainDb, double sr) {
    const double a = std::pow(10.0, gainDb / 40), w = omega(f, sr), c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
  }
  // Shelves with slope 1: the full gain beyond the corner, half of it (in dB) at the corner.
  static BiquadCoefficients lowShelf(double f, double gainDb, double sr) {
    const double a = std::pow(10.0, gainDb / 40), w = omega(f, sr), c = std::cos(w);
    const double alpha = std::sin(w) / 2 * std::sqrt(2.0), sa = 2 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1) - (a - 1) * c + sa), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - sa),
                      (a + 1) + (a - 1) * c + sa, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - sa);
  }
  static BiquadCoefficients highShelf(double f, double gainDb, double sr) {
    const double a = std::pow(10.0, gainDb / 40), w = omega(f, sr), c = std::cos(w);
    const double alpha = std::sin(w) / 2 * std::sqrt(2.0), sa = 2 * std::sqrt(a) * alpha;
    return normalised(a * ((a + 1) + (a - 1) * c + sa), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sa),
                      (a + 1) - (a - 1) * c + sa, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sa);
  }
  // Q of a band `octaves` wide.
  static double qForBandwidth(double octaves) {
    const double n = std::pow(2.0, std::max(octaves, 0.01));
    return std::sqrt(n) / (n - 1);
  }
};

struct BiquadState {
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  void clear() { *this = {}; }
};

// Runs one section over a channel in place, single precision in the loop.
inline void runBiquad(const BiquadCoefficients& k, BiquadState& s, float* data, int frames) {
  const float b0 = float(k.b0), b1 = float(k.b1), b2 = float(k.b2), a1 = float(k.a1), a2 = float(k.a2);
  float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  for (int i = 0; i < frames; ++i) {
    const float x = data[i];
    float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    if (!(std::fabs(y) < 1e30f)) y = 0;  // a state that ran away (non-finite input) starts over
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    data[i] = y;
  }
  // Flush denormals so that silence after a loud signal costs nothing.
  if (std::fabs(y1) < 1e-25f) y1 = 0;
  if (std::fabs(y2) < 1e-25f) y2 = 0;
  s = {x1, x2, y1, y2};
}

}  // namespace tvx::audio
