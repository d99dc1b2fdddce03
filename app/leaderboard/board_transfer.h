#pragma once
// Moving a board between stores: --export writes every player and score as
// JSON lines (a first line naming the format, one line a row, a last line
// with the counts, so a file cut short is told apart), --import reads such a
// file into an empty store in one transaction.
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace brask::lbserver {

class ScoreStore;

// A file that is not a whole, sound export: names the file and the line.
struct TransferError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TransferCounts {
    int64_t players = 0;
    int64_t scores = 0;
};

// Writes to a file of its own beside `file`, readable by its owner only, and
// renames it when complete; an existing `file` is left alone (TransferError).
TransferCounts exportBoard(ScoreStore& store, const std::filesystem::path& file);
// Everything or nothing; TransferError for the file, std::runtime_error for
// the store (one that already holds a board refuses).
TransferCounts importBoard(ScoreStore& store, const std::filesystem::path& file);

}  // namespace brask::lbserver
