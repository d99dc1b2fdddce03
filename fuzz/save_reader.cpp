// Feeds arbitrary bytes to each layer of the save-file reader: the outer XML
// string, the cipher text, and the inner record document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/services/log.h"
#include "game/save/cryptography.h"
#include "game/save/save_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (eng::log::setQuiet(true), true);
    (void)quiet;
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string out, error;
    brask::SaveClass record;
    static const brask::Cryptography cipher("fuzzing key with one non-ASCII letter: Ґ");
    switch (data[0] % 3) {
        case 0: brask::savexml::readString(text, out, error); break;
        case 1: cipher.TryDecrypt(text, record, error); break;
        default: brask::savexml::readRecord(text, record, error); break;
    }
    return 0;
}
