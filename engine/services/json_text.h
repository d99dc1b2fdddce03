#pragma once
// JSON text into a document, with every failure of the parser (bad syntax, bad
// UTF-8, a number beyond double such as 1e999, nesting too deep to copy safely)
// as a line, a column and a reason, never as an exception. For the readers of
// authored and saved files; include it only where nlohmann-json is used anyway.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace eng::jsontext {

// Documents nest at most this deep; copies and comparisons of a document recurse.
constexpr std::size_t kMaxDepth = 256;

struct Problem {
    std::size_t line = 0, column = 0;  // 1-based; the place the parser stopped at
    std::string reason;                 // "syntax error while parsing ...", "number out of range: 1e999"
    std::string place() const;          // "line 2, column 14"
    std::string text() const;           // "line 2, column 14: number out of range: 1e999"
};

// True and `out` set when `text` is one JSON document; false and `problem` set otherwise.
bool parse(std::string_view text, nlohmann::json& out, Problem& problem);

// The line and column of a byte offset of `text`.
Problem placeOf(std::string_view text, std::size_t offset, std::string reason);

}  // namespace eng::jsontext
