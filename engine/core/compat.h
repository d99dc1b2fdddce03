#pragma once
// What the C++ library of the web build (emscripten's libc++ 13) lacks, in one
// place: <coroutine> (it has the Coroutines TS under std::experimental) and
// floating-point to_chars/from_chars. The desktop build uses the standard ones.
#include <charconv>
#include <string_view>

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif

namespace eng::compat {

// The shortest text that reads back as the same value (std::to_chars(first, last, v)),
// or, with fixed, the same without an exponent (std::chars_format::fixed).
std::to_chars_result toChars(char* first, char* last, float v, bool fixed = false);
std::to_chars_result toChars(char* first, char* last, double v, bool fixed = false);
// std::from_chars(first, last, v) in the general format.
std::from_chars_result fromChars(const char* first, const char* last, float& v);
std::from_chars_result fromChars(const char* first, const char* last, double& v);

// The same over printf and strtod, for a library without them; always built, so
// the desktop's tests hold it to the standard's results.
namespace portable {
std::to_chars_result toChars(char* first, char* last, double v, bool fixed, bool single);
std::from_chars_result fromChars(const char* first, const char* last, double& v, bool single);
}  // namespace portable

}  // namespace eng::compat
