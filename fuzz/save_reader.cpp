// Feeds arbitrary bytes to each layer of the save-file reader: the outer XML
// string, the cipher text and the inner record document, and to the JSON and
// binary record formats of FileSave.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/services/log.h"
#include "game/save/cryptography.h"
#include "game/save/file_save.h"
#include "game/save/save_xml.h"

namespace {
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("brask-fuzz-save-" + std::to_string(::getpid()));
    return p;
}

void readAsFile(brask::FileFormat format, const std::string& bytes) {
    {
        std::ofstream f(scratchFile(), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const brask::FileSave io(format);
    (void)io.TryReadFromFile<brask::SaveClass>(scratchFile());
    (void)io.TryReadFromFile<std::string>(scratchFile());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (eng::log::setQuiet(true), true);
    (void)quiet;
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out, error;
    brask::SaveClass record;
    static const brask::Cryptography cipher("fuzzing key with one non-ASCII letter: Ґ");
    switch (data[0] % 5) {
        case 0: brask::savexml::readString(text, out, error); break;
        case 1: cipher.TryDecrypt(text, record, error); break;
        case 2: brask::savexml::readRecord(text, record, error); break;
        case 3: readAsFile(brask::FileFormat::Json, text); break;
        default: readAsFile(brask::FileFormat::Binary, text); break;
    }
    return 0;
}
