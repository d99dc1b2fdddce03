#pragma once
// Writes a value to a file and reads it back, in one of three formats. The game
// uses Xml for the save file; Binary and Json are offered for other values.
//
// Values: std::string and SaveClass.
//   Xml    indented XML serialisation of the value's type (<string> / <SaveClass>).
//   Json   a JSON string, or an object with the record's fields by name.
//   Binary little-endian: u32 length + bytes for a string; for the record the
//          stars count and strings (u32 length + bytes each), u8 noAds, three
//          i32 counts, i32 bonus, f32 best time.
//
// Writes replace the file atomically (temporary file, fsync, rename), so a
// failed write leaves the old file as it was. Files over kMaxFileBytes are
// refused unread. Failures are logged once, naming the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brask {

enum class FileFormat { Binary = 0, Xml = 1, Json = 2 };

class FileSave {
public:
    static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

    explicit FileSave(FileFormat fileFormat) : fileFormat(fileFormat) {}

    // True when the file now holds the value. Logs "Error while saving..." otherwise.
    template <class T>
    bool WriteToFile(const std::filesystem::path& filePath, const T& toSave) const;

    // Nothing (and no log) when the file does not exist; nothing and one
    // "Error while loading..." line when it cannot be read in this format.
    template <class T>
    std::optional<T> ReadFromFile(const std::filesystem::path& filePath) const;
    // The same, but defaultValue when the file does not exist.
    template <class T>
    std::optional<T> ReadFromFile(const std::filesystem::path& filePath, T defaultValue) const;

    // The same read, without logging, telling a missing file from a bad one.
    enum class ReadStatus { Ok, Missing, Failed };
    template <class T>
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        T value{};
        std::string error;  // why it failed; names no content of the file
    };
    template <class T>
    ReadResult<T> TryReadFromFile(const std::filesystem::path& filePath) const;

    FileFormat fileFormat;
};

}  // namespace brask
