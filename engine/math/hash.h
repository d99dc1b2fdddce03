#pragma once
// FNV-1a over raw bytes: cheap fingerprints of geometry, to tell what changed.
#include <cstddef>
#include <cstdint>

namespace eng::hash {

inline constexpr uint64_t kSeed = 1469598103934665603ull;

inline void bytes(uint64_t& h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
}
template <class T>
inline void value(uint64_t& h, const T& v) { bytes(h, &v, sizeof(T)); }

}  // namespace eng::hash
