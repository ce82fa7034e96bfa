#pragma once
// The demo's own generator: splitmix64 gives the same numbers for the same seed on every
// compiler and library, which the standard distributions do not promise.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

class DemoRandom {
 public:
  explicit DemoRandom(std::uint64_t seed) : state_(seed) {}

  // A separate stream for one part of the data, so that parts do not shift each other.
  DemoRandom Stream(std::uint64_t salt) const { return DemoRandom(Mix(state_ ^ Mix(salt + 0x632be59bd9b4e019ULL))); }

  std::uint64_t Next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return Mix(state_);
  }

  // Uniform in [0, bound); bound > 0.
  std::uint64_t Below(std::uint64_t bound) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64);
  }

  // Uniform in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<std::uint64_t>(high - low) + 1));
  }

  // True with the chance percent / 100.
  bool Percent(double percent) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 * 100.0 < percent; }

  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

  // An index chosen with the given integer weights (at least one positive).
  std::size_t Weighted(std::span<const int> weights) {
    long long total = 0;
    for (const int w : weights) total += w;
    long long roll = static_cast<long long>(Below(static_cast<std::uint64_t>(total)));
    for (std::size_t i = 0; i < weights.size(); ++i) {
      roll -= weights[i];
      if (roll < 0) return i;
    }
    return weights.size() - 1;
  }
  std::size_t Weighted(std::initializer_list<int> weights) {
    return Weighted(std::span<const int>(weights.begin(), weights.size()));
  }

 private:
  static std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};
