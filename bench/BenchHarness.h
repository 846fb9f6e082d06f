#pragma once
// A small benchmark harness: each case runs in the same process beside its peer, is repeated,
// and the medians and the ratio peer/ours are printed (above 1 means ours is faster).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace orvn::bench {

inline double NowSeconds() {
  static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return (double)t.QuadPart / (double)frequency.QuadPart;
}

// Runs `body` (which performs `operations` operations) `repeats` times; median ns per operation.
inline double MedianNsPerOp(const std::function<void()>& body, double operations, int repeats = 7) {
  std::vector<double> samples;
  body();  // warm-up
  for (int i = 0; i < repeats; ++i) {
    const double start = NowSeconds();
    body();
    samples.push_back((NowSeconds() - start) * 1e9 / operations);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

struct Peer {
  const char* name;
  std::function<void()> body;
};

// Prints one line per peer: case, ours, the peer, and the ratio peer/ours.
inline void Compare(const char* caseName, double operations, const std::function<void()>& ours,
                    const std::vector<Peer>& peers, int repeats = 7) {
  const double mine = MedianNsPerOp(ours, operations, repeats);
  for (const Peer& peer : peers) {
    const double theirs = MedianNsPerOp(peer.body, operations, repeats);
    std::printf("%-40s ours %9.1f ns/op  %-14s %9.1f ns/op  ratio %6.2fx\n", caseName, mine, peer.name, theirs,
                theirs / mine);
  }
  std::fflush(stdout);
}

}  // namespace orvn::bench
